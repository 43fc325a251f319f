// Message-file access: paths below the home directory and in a given
// directory (written into a buffer with a canary behind it), and open,
// positioned read and close of plain and virtual files, with the statuses
// and OS error numbers of each failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

bool vfs_mode = false;
int close_errno = 0;

}  // namespace

// The virtual file system answers for every path when a test asks it to;
// its calls then run over plain files, as the library's own do.
extern "C" int lfvIsVfsMode(const char *, int, int) { return vfs_mode ? 1 : 0; }

extern "C" int ssOswClose(int fd) {
  int rc = ss_osw_wclose(fd);
  if (close_errno) {
    errno = close_errno;
    return -1;
  }
  return rc;
}

namespace {

constexpr char kCanary = '\x5A';

struct Home {
  std::string old;
  bool had;
  explicit Home(const char *value) {
    const char *o = std::getenv("TALLOW_HOME");
    had = o != nullptr;
    if (had) old = o;
    if (value)
      setenv("TALLOW_HOME", value, 1);
    else
      unsetenv("TALLOW_HOME");
  }
  ~Home() {
    if (had)
      setenv("TALLOW_HOME", old.c_str(), 1);
    else
      unsetenv("TALLOW_HOME");
  }
};

// Composes into a 256-byte buffer followed by canary bytes.
struct Out {
  char buf[256 + 16];
  Out() { std::memset(buf, kCanary, sizeof buf); }
  bool canary_ok() const {
    for (size_t i = 256; i < sizeof buf; ++i)
      if (buf[i] != kCanary) return false;
    return true;
  }
};

struct PathCase {
  const char *home, *product, *facility, *language;
  const char *want;  // null: 7242
};

TEST(MsgPath, HomeRule) {
  // Homes that leave exactly room for the part and its terminator, and
  // one byte less.
  const std::string hfit(255 - std::strlen("/p/mesg/fl.msb"), 'h');
  const std::string hfull = hfit + "h";
  const std::string long_fac(256, 'x');
  const PathCase cases[] = {
      {"/H", "abc", "Xyz", "us", "/H/abc/mesg/xyzus.msb"},
      {"/H", "vx3", "Xyz", "us", "/H/panelkit/vx3/mesg/xyzus.msb"},
      {"/H", "VX3", "Xyz", "us", "/H/vx3/mesg/xyzus.msb"},
      {"/H", "abc", "ABC", "US", "/H/abc/mesg/abcus.msb"},
      {"/Mixed/Case", "P", "f", "l", "/Mixed/Case/p/mesg/fl.msb"},
      {"/H", "dir/sub", "f", "l", "/H/dir/sub/mesg/fl.msb"},  // a '/' in a product stays
      {"/H", "", "f", "l", "/H//mesg/fl.msb"},
      // The home fills the room exactly: the part and its terminator must
      // still fit, so it fails instead of writing one byte too many.
      {hfull.c_str(), "p", "f", "l", nullptr},
      {hfit.c_str(), "p", "f", "l", "exact"},
      {"/H", "p", long_fac.c_str(), "l", nullptr},
      {"", "p", "f", "l", nullptr},
      {nullptr, "p", "f", "l", nullptr},
      {"/H", "p", "../x", "l", nullptr},
      {"/H", "p", "a/b", "l", nullptr},
      {"/H", "p", "f", "../../etc", nullptr},
      {"/H", "p", "f", "x..y", nullptr},
      {"/H", "../p", "f", "l", nullptr},
      {"/H", "a/../../p", "f", "l", nullptr},
      {"/H", "a/..", "f", "l", nullptr},
      {"/H", "a..b/c", "f", "l", "/H/a..b/c/mesg/fl.msb"},
      {"/H", nullptr, "f", "l", nullptr},
      {"/H", "p", nullptr, "l", nullptr},
      {"/H", "p", "f", nullptr, nullptr},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "(unset)").substr(0, 40) + " " +
                 (c.product ? c.product : "(null)") + " " +
                 std::string(c.facility ? c.facility : "(null)").substr(0, 20));
    Home home(c.home);
    Out out;
    sloserr err;
    std::memset(&err, 0xEE, sizeof err);
    slmsbfn(&err, out.buf, 256, c.product, c.facility, c.language);
    EXPECT_TRUE(out.canary_ok());
    if (!c.want) {
      EXPECT_EQ(err.code, SLMS_ENAME);
      EXPECT_EQ(err.info[0], uint64_t(SLMS_ENAME));
      EXPECT_EQ(err.oserr, 0u);
      continue;
    }
    ASSERT_EQ(err.code, 0u);
    if (std::string(c.want) == "exact") {
      EXPECT_EQ(std::strlen(out.buf), 255u);
      EXPECT_EQ(std::string(out.buf).substr(254 - 13), "/p/mesg/fl.msb");
    } else {
      EXPECT_STREQ(out.buf, c.want);
    }
    EXPECT_EQ(err.info[0], 0u);
  }
}

TEST(MsgPath, FormattedPartOf256FailsWithoutTheEnvironment) {
  // 256 characters behind the home: refused whatever the home is.
  std::string fac(256 - std::strlen("/p/mesg/l.msb"), 'f');
  Home home("/H");
  Out out;
  sloserr err;
  slmsbfn(&err, out.buf, 256, "p", fac.c_str(), "l");
  EXPECT_EQ(err.code, SLMS_ENAME);
  EXPECT_TRUE(out.canary_ok());
  // Nothing was written either: not even the home.
  EXPECT_EQ(out.buf[0], kCanary);
}

TEST(MsgPath, ExplicitDirectoryThroughTheNameOperation) {
  // lmsatd composes what the opener opens: in a directory, the file name
  // alone, lower-cased; the directory keeps its case and gets one
  // separator.
  msbt::Env &e = msbt::env();
  lxhnd fr = e.locale("FRENCH", "US7ASCII");
  struct {
    const char *dir, *facility, *want;
  } cases[] = {
      {"/Some/Dir", "ABC", "/Some/Dir/abcf.msb"},
      {"/Some/Dir/", "abc", "/Some/Dir/abcf.msb"},
      {"", "abc", "abcf.msb"},
      {"/d", "a/b", nullptr},
      {"/d", "..", nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.dir);
    Out out;
    size_t n = lmsatd(c.dir, "prod", c.facility, &fr, &e.glo, out.buf, 256);
    if (!c.want) {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(out.buf[0], kCanary);
      continue;
    }
    EXPECT_EQ(n, std::strlen(c.want));
    EXPECT_STREQ(out.buf, c.want);
    EXPECT_TRUE(out.canary_ok());
  }
  // A path that does not fit 256 bytes is refused, never cut.
  std::string dir(250, 'd');
  Out out;
  EXPECT_EQ(lmsatd(dir.c_str(), "p", "abc", &fr, &e.glo, out.buf, 256), 0u);
  EXPECT_EQ(out.buf[0], kCanary);
}

TEST(MsgPath, NameOperationCopiesOnlyWhatFits) {
  msbt::Env &e = msbt::env();
  lxhnd us = e.locale("AMERICAN", "US7ASCII");
  Home home("/H");
  const std::string want = "/H/prod/mesg/facus.msb";
  char out[64];
  std::memset(out, kCanary, sizeof out);
  EXPECT_EQ(lmsatp("prod", "fac", &us, &e.glo, out, want.size()), want.size());
  EXPECT_EQ(out[0], kCanary) << "a length at the size leaves out untouched";
  EXPECT_EQ(lmsatp("prod", "fac", &us, &e.glo, out, want.size() + 1), want.size());
  EXPECT_EQ(std::string(out), want);
  EXPECT_EQ(out[want.size() + 1], kCanary);
  EXPECT_EQ(lmsatp("prod", "fac", &us, &e.glo, nullptr, 100), want.size());
  Home none(nullptr);
  EXPECT_EQ(lmsatp("prod", "fac", &us, &e.glo, out, sizeof out), 0u);
}

TEST(MsgCopy, BoundedCopy) {
  char dst[8];
  sloserr err;
  std::memset(dst, kCanary, sizeof dst);
  slmstr(&err, "1234567", dst, 8);
  EXPECT_EQ(err.code, 0u);
  EXPECT_STREQ(dst, "1234567");
  std::memset(dst, kCanary, sizeof dst);
  slmstr(&err, "12345678", dst, 8);
  EXPECT_EQ(err.code, SLMS_ECOPY);
  EXPECT_EQ(dst[0], kCanary);
  slmstr(&err, "", dst, 0);
  EXPECT_EQ(err.code, SLMS_ECOPY);
}

class MsgFile : public ::testing::Test {
 protected:
  msbt::TempDir dir;
  std::string path = dir.file("f.msb");
  std::string content;
  void SetUp() override {
    content.resize(600);
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + 5);
    msbt::save(path, msbw::Bytes(content.begin(), content.end()));
  }
  void TearDown() override {
    vfs_mode = false;
    close_errno = 0;
  }
};

TEST_F(MsgFile, OpenReadCloseOfBothKinds) {
  for (bool vfs : {false, true}) {
    SCOPED_TRACE(vfs ? "virtual" : "plain");
    vfs_mode = vfs;
    slmsfh fh;
    std::memset(&fh, 0xAB, sizeof fh);
    sloserr err;
    slmsop(&err, &fh, path.c_str());
    ASSERT_EQ(err.code, 0u);
    EXPECT_EQ(fh.tag, vfs ? 0x6468666Fu : 0x6468666Du);
    if (!vfs) EXPECT_TRUE(fcntl(fh.file.fd, F_GETFD) & FD_CLOEXEC);

    char buf[600];
    void *res = nullptr;
    slmsrd(&err, &fh, 512, buf, &res, 88);
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(res, buf);
    EXPECT_EQ(std::string(buf, 88), content.substr(512, 88));
    slmsrd(&err, &fh, 0, buf, nullptr, 280);
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(std::string(buf, 280), content.substr(0, 280));

    // Past the end: a short read, no OS error.
    res = nullptr;
    slmsrd(&err, &fh, 512, buf, &res, 512);
    EXPECT_EQ(err.code, SLMS_EREAD);
    EXPECT_EQ(err.oserr, 0u);
    EXPECT_EQ(res, nullptr);
    slmsrd(&err, &fh, -512, buf, nullptr, 512);
    EXPECT_EQ(err.code, SLMS_ESEEK);
    EXPECT_EQ(err.oserr, uint32_t(EINVAL));

    slmscl(&err, &fh);
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(fh.tag, 0u);
    EXPECT_EQ(fh.file.vfs, nullptr);
    slmscl(&err, &fh);
    EXPECT_EQ(err.code, SLMS_ECLNOT);
    slmsrd(&err, &fh, 0, buf, nullptr, 1);
    EXPECT_EQ(err.code, SLMS_ERDNOT);
  }
}

TEST_F(MsgFile, FailedOpens) {
  for (bool vfs : {false, true}) {
    vfs_mode = vfs;
    slmsfh fh;
    sloserr err;
    slmsop(&err, &fh, dir.file("missing.msb").c_str());
    EXPECT_EQ(err.code, SLMS_EOPEN);
    EXPECT_EQ(err.oserr, uint32_t(ENOENT));
    EXPECT_EQ(fh.tag, 0u);
    if (vfs)
      EXPECT_EQ(fh.file.vfs, nullptr);
    else
      EXPECT_LT(fh.file.fd, 0);
    slmscl(&err, &fh);
    EXPECT_EQ(err.code, SLMS_ECLNOT);
  }
}

TEST_F(MsgFile, ReadingADirectoryFailsWithItsError) {
  slmsfh fh;
  sloserr err;
  slmsop(&err, &fh, dir.path().c_str());
  ASSERT_EQ(err.code, 0u);
  char buf[16];
  slmsrd(&err, &fh, 0, buf, nullptr, sizeof buf);
  EXPECT_EQ(err.code, SLMS_EREAD);
  EXPECT_EQ(err.oserr, uint32_t(EISDIR));
  slmscl(&err, &fh);
}

TEST_F(MsgFile, FailedCloseStillClearsTheRecord) {
  // close(2) releases the descriptor even when it fails: the record must
  // not offer it for a second close.
  slmsfh fh;
  sloserr err;
  slmsop(&err, &fh, path.c_str());
  ASSERT_EQ(err.code, 0u);
  int fd = fh.file.fd;
  close_errno = EIO;
  slmscl(&err, &fh);
  close_errno = 0;
  EXPECT_EQ(err.code, SLMS_ECLOSE);
  EXPECT_EQ(err.oserr, uint32_t(EIO));
  EXPECT_EQ(fh.tag, 0u);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
  slmscl(&err, &fh);
  EXPECT_EQ(err.code, SLMS_ECLNOT);
}

}  // namespace
