// Locale data file access with the calls under it replaced: the order of
// sync, close and rename, failing closes, the package file system, and a
// misbehaving environment look-up.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tlwlfv.h"
#include "tlwlx.h"
#include "tlwos.h"

namespace fs = std::filesystem;

namespace {

// Switches that the replaced functions below read, and the log they write. A test sets the
// switches, clears events just before the call it examines and then compares the order. With the
// defaults no call fails, except that lfvpkgname has no package to name.
struct Hooks {
  std::vector<std::string> events;
  bool fail_fsync = false, fail_close = false;
  bool vfs = false;
  const char *package = nullptr;  // null: lfvpkgname fails
  std::string opened;             // path given to lfvopen
  int open_flag = -1;
  int close_result = 0;
  uint32_t close_errno = 0;
  // The marker must be a value that no test uses as an answer; -2, for one, is a faked result.
  int fake_len = -100;            // slzgetevar's answer; -100: the real one
};
Hooks hooks;

}  // namespace

// lfvopen hands out the address of one such object as its handle. Nothing reads the contents; the
// address just has to be non-null.
struct lfvfile {
  int dummy;
};
static lfvfile fake_file;

extern "C" {

// Defined with C linkage in the test program, this takes the place of the C library's function. It
// never syncs anything, because the tests look at the order of calls and at how a failure is
// handled.
int fsync(int fd) {
  hooks.events.push_back("fsync");
  if (hooks.fail_fsync) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int rename(const char *from, const char *to) {
  hooks.events.push_back("rename");
  using Fn = int (*)(const char *, const char *);
  // RTLD_NEXT finds the next definition after this one. Calling rename by name here would recurse
  // without end.
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

int ssOswClose(int fd) {
  hooks.events.push_back("close");
  // The descriptor is passed on even when a failure is to be reported, so the faked error does not
  // leave it open.
  int rc = ss_osw_wclose(fd);
  if (hooks.fail_close) {
    errno = EIO;
    return -1;
  }
  return rc;
}

int lfvIsVfsMode(const char *, int, int) { return hooks.vfs; }

int lfvpkgname(const char *component, char *buf, int size, int) {
  // This also checks the caller: any component but "nls" or any size but 511 gives -1, and the
  // expected package opens then fail.
  if (!hooks.package || std::strcmp(component, "nls") != 0 || size != 511) return -1;
  std::snprintf(buf, size_t(size), "%s", hooks.package);
  return 0;
}

lfvhnd lfvopen(const char *path, lfvstatus *st, int flag) {
  hooks.opened = path;
  hooks.open_flag = flag;
  return &fake_file;
}

int lfvclose(lfvhnd h, lfvstatus *st, int) {
  hooks.events.push_back("lfvclose");
  st->oserr = hooks.close_errno;
  return hooks.close_result;
}

int slzgetevar(sloserr *err, const char *name, size_t namelen, char *buf, long size,
               uint32_t flags) {
  // A faked length leaves buf untouched, so the caller gets a length with no text behind it.
  if (hooks.fake_len != -100) return hooks.fake_len;
  using Fn = int (*)(sloserr *, const char *, size_t, char *, long, uint32_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "slzgetevar"));
  return real(err, name, namelen, buf, size, flags);
}

}  // extern "C"

namespace {

class Hooked : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks = Hooks{};
    char tmpl[] = "/tmp/tlw_lxhook_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // lx1boot.nlb exists before every test, so writing it goes through the temporary file, while
    // lx20001.nlb is a new target.
    std::ofstream(at("lx1boot.nlb")) << "old";
  }
  void TearDown() override {
    hooks = Hooks{};
    fs::remove_all(dir);
  }
  std::string at(const std::string &n) const { return dir + "/" + n; }
  static std::string get(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Opens the existing target for writing and writes "new".
  slxcfile *rewrite() {
    slxcfile *f = slxcfot(dir.c_str(), "lx1boot", ".nlb", "w");
    // ASSERT_NE cannot be used in a function that returns a value, so callers check the result for
    // null themselves.
    EXPECT_NE(f, nullptr);
    if (f) EXPECT_EQ(write(f->file.fd, "new", 3), 3);
    return f;
  }
  std::string dir;
};

TEST_F(Hooked, TemporaryFileIsSyncedBeforeItIsRenamed) {
  slxcfile *f = rewrite();
  ASSERT_NE(f, nullptr);
  hooks.events.clear();
  EXPECT_EQ(slxcfct(f), 0);
  // The rename puts the new content under the final name, so the data must be on disk first. In
  // the other order a crash could leave that name on an incomplete file.
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"fsync", "close", "rename"}));
  EXPECT_EQ(get(at("lx1boot.nlb")), "new");
}

TEST_F(Hooked, FailedSyncOrCloseKeepsTheOldFile) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which ? "close fails" : "sync fails");
    // The first round leaves lx1boot.tmp behind, so the second also shows that a regular file
    // under that name does not block the open and that its old content is replaced.
    slxcfile *f = rewrite();
    ASSERT_NE(f, nullptr);
    hooks.events.clear();
    hooks.fail_fsync = which == 0;
    hooks.fail_close = which == 1;
    EXPECT_EQ(slxcfct(f), -1);
    // Just the missing rename is required; whether the descriptor is still closed after a failed
    // sync is not checked here.
    EXPECT_EQ(std::count(hooks.events.begin(), hooks.events.end(), "rename"), 0);
    EXPECT_EQ(get(at("lx1boot.nlb")), "old");
    EXPECT_EQ(get(at("lx1boot.tmp")), "new");
    hooks.fail_fsync = hooks.fail_close = false;
  }
}

TEST_F(Hooked, NewTargetNeedsNoSync) {
  slxcfile *f = slxcfot(dir.c_str(), "lx20001", ".nlb", "w");
  ASSERT_NE(f, nullptr);
  hooks.events.clear();
  EXPECT_EQ(slxcfct(f), 0);
  // A new target has no old content to protect, so there is neither a sync nor a rename.
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"close"}));
}

TEST_F(Hooked, PackageFiles) {
  hooks.vfs = true;
  // Package kvbicus adds a directory of its own name, so "@" gives "@/kvbicus/x.nlb", while
  // "other" gives "@/x.nlb". With a null package lfvpkgname fails and lfvopen must not be reached.
  struct Case {
    const char *package;
    const char *dir;  // "@" stands for the test directory
    const char *want; // null: the open fails
  } cases[] = {
      {"kvbicus", "@", "@/kvbicus/x.nlb"},
      {"kvbicus", "@/", "@/kvbicus/x.nlb"},
      {"kvbicus", nullptr, "kvbicus/x.nlb"},
      {"other", "@", "@/x.nlb"},
      {nullptr, "@", nullptr},
  };
  for (const Case &c : cases) {
    auto expand = [&](const char *s) {
      std::string r = s;
      return r[0] == '@' ? dir + r.substr(1) : r;
    };
    SCOPED_TRACE(c.package ? c.package : "no package");
    hooks.package = c.package;
    // A path left from the case before would hide whether lfvopen was called in this one.
    hooks.opened.clear();
    std::string d = c.dir ? expand(c.dir) : "";
    slxcfile *f = slxcfot(c.dir ? d.c_str() : nullptr, "x", ".nlb", "r");
    if (!c.want) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(hooks.opened, "");
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, SLXCF_PKG);
    EXPECT_EQ(hooks.opened, expand(c.want));
    EXPECT_EQ(hooks.open_flag, 1);
    EXPECT_EQ(slxcfct(f), 0);
  }
}

TEST_F(Hooked, WritingNeverGoesToAPackage) {
  hooks.vfs = true;
  hooks.package = "kvbicus";
  for (const char *name : {"lx1boot", "lx20001"}) {  // existing and new target
    slxcfile *f = slxcfot(dir.c_str(), name, ".nlb", "w");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->kind, SLXCF_PLAIN);
    EXPECT_EQ(hooks.opened, "");
    EXPECT_EQ(write(f->file.fd, "w", 1), 1);
    EXPECT_EQ(slxcfct(f), 0);
    EXPECT_EQ(get(at(std::string(name) + ".nlb")), "w");
  }
}

// The kind stored at the open must decide the close. Asking for the mode again would pass a
// package handle to the plain close, or a plain descriptor to lfvclose.
TEST_F(Hooked, ClosedByTheKindItWasOpenedAs) {
  hooks.vfs = true;
  hooks.package = "other";
  slxcfile *pkg = slxcfot(dir.c_str(), "x", ".nlb", "r");
  ASSERT_NE(pkg, nullptr);
  hooks.vfs = false;  // the answer changes before the close
  hooks.events.clear();
  EXPECT_EQ(slxcfct(pkg), 0);
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"lfvclose"}));

  slxcfile *plain = slxcfot(dir.c_str(), "lx1boot", ".nlb", "r");
  ASSERT_NE(plain, nullptr);
  hooks.vfs = true;
  hooks.events.clear();
  EXPECT_EQ(slxcfct(plain), 0);
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"close"}));
}

TEST_F(Hooked, FailedPackageCloseIsNeverSuccess) {
  hooks.vfs = true;
  hooks.package = "other";
  // lfvclose returns -1 in both cases. A nonzero oserr is passed on as the result, but 0 would
  // read as success, so -1 is returned instead.
  struct Case {
    uint32_t oserr;
    int want;
  } cases[] = {{0, -1}, {EIO, EIO}};
  for (const Case &c : cases) {
    slxcfile *f = slxcfot(dir.c_str(), "x", ".nlb", "r");
    ASSERT_NE(f, nullptr);
    hooks.close_result = -1;
    hooks.close_errno = c.oserr;
    EXPECT_EQ(slxcfct(f), c.want) << c.oserr;
  }
}

TEST_F(Hooked, LookupLengthBeyondTheBufferIsNotRead) {
  // A heap buffer of exactly the size: reading behind it would be caught.
  char *buf = static_cast<char *>(std::malloc(8));
  // Length 8 is the boundary: the value would fill the buffer and leave no room for a terminator.
  // For 9, even the last character would lie outside it.
  for (int len : {8, 9, 100}) {
    hooks.fake_len = len;
    EXPECT_EQ(slxldgnv("TLW_TEST_ANY", buf, 8), -1) << len;
  }
  // A negative answer is passed through unchanged and not turned into -1.
  hooks.fake_len = -2;
  EXPECT_EQ(slxldgnv("TLW_TEST_ANY", buf, 8), -2);
  std::free(buf);
}

}  // namespace
