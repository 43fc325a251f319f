// Reads that fail in the middle of a handle's life. The library opens its
// files through the interposable ssOswOpen; here that hands it copies in
// memory that the test can cut short or replace by a descriptor that fails
// every read. Lookups then answer from the cache or with the read-error
// text, the cache stays sound, and once the files are whole again every
// answer is right.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

struct Copy {
  int fd = -1;       // the descriptor the library holds
  int saved = -1;    // a duplicate of the whole copy
  msbw::Bytes bytes;
};
std::map<std::string, Copy> copies;  // by file name
int opens = 0;

std::string base(const char *path) {
  const char *s = std::strrchr(path, '/');
  return s ? s + 1 : path;
}

}  // namespace

extern "C" int ssOswOpen(const char *path, int flags, ...) {
  ++opens;
  auto it = copies.find(base(path));
  if (it == copies.end() || (flags & O_ACCMODE) != O_RDONLY) {
    if (flags & O_CREAT) {
      va_list ap;
      va_start(ap, flags);
      mode_t m = mode_t(va_arg(ap, unsigned));
      va_end(ap);
      return ss_osw_wopen(path, flags, m);
    }
    return ss_osw_wopen(path, flags);
  }
  Copy &c = it->second;
  c.bytes = msbt::load(path);
  int fd = memfd_create("msb", MFD_CLOEXEC);
  if (fd < 0 || write(fd, c.bytes.data(), c.bytes.size()) != ssize_t(c.bytes.size())) return -1;
  c.fd = fd;
  c.saved = dup(fd);
  return fd;
}

namespace {

// Every read of the copy fails with an error, or the copy ends after n
// bytes, or it is whole again.
void fail_reads(Copy &c) {
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dup2(dir, c.fd), 0);
  close(dir);
}
void cut(Copy &c, off_t n) {
  ASSERT_GE(dup2(c.saved, c.fd), 0);
  ASSERT_EQ(ftruncate(c.fd, n), 0);
}
void mend(Copy &c) {
  ASSERT_GE(dup2(c.saved, c.fd), 0);
  ASSERT_EQ(ftruncate(c.fd, 0), 0);
  ASSERT_EQ(pwrite(c.fd, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
}

msbt::Answer read_error(int32_t n) {
  msbt::Answer a;
  a.text = "Message " + std::to_string(n) +
           " not found; Error in reading message file for product=gnu, facility=cu\n";
  a.status = 4;
  return a;
}

class MsgFault : public ::testing::TestWithParam<int> {
 protected:
  lmshnd h{};
  std::map<int32_t, msbt::Answer> right;
  std::unique_ptr<msbt::Cache> cache;

  void SetUp() override {
    copies.clear();
    copies["cuf.msb"];
    copies["cuus.msb"];
    opens = 0;
    size_t msg, cmt;
    msbt::open_handle(&h, msbt::mesg_home() + "/gnu/mesg", "FRENCH", "AL32UTF8", 0, &msg, &cmt,
                      "gnu", "cu");
    ASSERT_EQ(opens, 2);
    ASSERT_GE(copies["cuf.msb"].fd, 0);
    ASSERT_GE(copies["cuus.msb"].fd, 0);
    ASSERT_EQ(h.primary_only, 0);
    cache = std::make_unique<msbt::Cache>(&h, msbt::cache_modes()[size_t(GetParam())], msg, cmt);
    // The answers of the whole files, before anything fails.
    for (const auto &en : msbt::catalogs().entries())
      right[en.number] = msbt::ask(&h, en.number);
  }
  void TearDown() override {
    lmsatrm(&h);
    for (auto &[name, c] : copies)
      if (c.saved >= 0) close(c.saved);
    copies.clear();
  }

  // Every message is right, or (for a block the cache does not hold) the
  // read-error text; every comment right or missing. Some errors when
  // some_fail.
  void during(bool some_fail) {
    int errors = 0;
    for (auto &[n, want] : right) {
      msbt::Answer got = msbt::ask(&h, n);
      msbt::Answer msg = got, cmt = got;
      msg.has_cmt = false, msg.cmt.clear(), msg.cattr = 0;
      msbt::Answer want_msg = want;
      want_msg.has_cmt = false, want_msg.cmt.clear(), want_msg.cattr = 0;
      if (!(msg == want_msg)) {
        ASSERT_TRUE(msg == read_error(n)) << n << ": " << msbt::show(got);
        ++errors;
      }
      if (got.has_cmt) {
        ASSERT_EQ(got.cmt, want.cmt) << n;
        ASSERT_EQ(got.cattr, want.cattr) << n;
      } else {
        ASSERT_EQ(got.cattr, 0) << n;
      }
    }
    ASSERT_EQ(msbt::lists_fault(&h), "");
    if (some_fail) EXPECT_GT(errors, 0);
  }
  void after() {
    for (int pass = 0; pass < 2; ++pass)
      for (auto &[n, want] : right) ASSERT_TRUE(msbt::ask(&h, n) == want) << n;
    ASSERT_EQ(msbt::lists_fault(&h), "");
  }
};

TEST_P(MsgFault, ReadsFailWithAnError) {
  for (auto &[name, c] : copies) fail_reads(c);
  during(true);
  for (auto &[name, c] : copies) mend(c);
  after();
}

TEST_P(MsgFault, FilesCutShort) {
  // Both files keep their header and first master index: a lookup reads
  // the master index, then fails on the index or the data block.
  for (auto &[name, c] : copies) cut(c, 1024);
  during(true);
  for (auto &[name, c] : copies) mend(c);
  after();
}

TEST_P(MsgFault, FallbackCutMidway) {
  // Only the American file fails, from its middle on: texts of the French
  // file stay right, and what the American file would give is right or
  // the read-error text.
  Copy &us = copies["cuus.msb"];
  cut(us, off_t(us.bytes.size() / 2 / 512 * 512));
  during(false);
  mend(us);
  after();
}

// No cache, a cache of whole blocks and single texts, the index blocks and
// two blocks, and one index entry.
INSTANTIATE_TEST_SUITE_P(Caches, MsgFault, ::testing::Values(0, 5, 6, 9, 10));

}  // namespace
