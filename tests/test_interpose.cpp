// A program that defines the wrapper names replaces them for the whole
// library: it sees every allocation, open, close and raw mutex call the
// library makes, and can make them fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tlwlfv.h"
#include "tlwos.h"

namespace {

// Replaces the library's wrappers for memory, open, close and raw mutex calls and checks what the
// library does through them. The replacements share one global record: each counts its call there
// and hands the work to the matching ss_mem_w or ss_osw_w function, unless a switch in the record
// tells it to fail. A test sets a switch if it needs one, calls the library and compares the
// counts. The fixture clears the record before each test and afterwards requires that the list of
// live blocks is empty.
struct Seen {
  int mallocs = 0, frees = 0, opens = 0, closes = 0, locks = 0, unlocks = 0;
  std::vector<void *> blocks;  // live allocations made through ssMemMalloc
  void *last_freed = nullptr;
  std::string open_path;
  int open_flags = 0;
  bool fail_malloc = false;
  int fail_open_errno = 0;
  int fail_close_errno = 0;
};
Seen seen;

}  // namespace

extern "C" {

// A refused request is counted but adds no block, so mallocs can be 1 while blocks stays empty.
void *ssMemMalloc(size_t n) {
  ++seen.mallocs;
  if (seen.fail_malloc) return nullptr;
  void *p = ss_mem_wmalloc(n);
  seen.blocks.push_back(p);
  return p;
}

void ssMemFree(void *p) {
  ++seen.frees;
  seen.last_freed = p;
  // A pointer that is not in the list is still counted and passed on; it only leaves the list as
  // it is.
  for (auto it = seen.blocks.begin(); it != seen.blocks.end(); ++it)
    if (*it == p) {
      seen.blocks.erase(it);
      break;
    }
  ss_mem_wfree(p);
}

int ssOswOpen(const char *path, int flags, ...) {
  ++seen.opens;
  // A std::string must not be assigned from a null pointer, so a null path is recorded as an empty
  // one.
  seen.open_path = path ? path : "";
  seen.open_flags = flags;
  if (seen.fail_open_errno) {
    errno = seen.fail_open_errno;
    return -1;
  }
  // The mode argument is only there when the caller asks for creation; reading it otherwise would
  // be undefined. It is read as unsigned int because that is how a variadic call passes it.
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = static_cast<mode_t>(va_arg(ap, unsigned int));
    va_end(ap);
    return ss_osw_wopen(path, flags, mode);
  }
  return ss_osw_wopen(path, flags);
}

int ssOswClose(int fd) {
  ++seen.closes;
  // The descriptor is really closed even when a failure is to be reported, so the test process
  // keeps none open. errno is set after this call, which could otherwise overwrite it.
  int rc = ss_osw_wclose(fd);
  if (seen.fail_close_errno) {
    errno = seen.fail_close_errno;
    return -1;
  }
  return rc;
}

int ssOswPthread_mutex_lock(pthread_mutex_t *m) {
  ++seen.locks;
  return ss_osw_wpthread_mutex_lock(m);
}

int ssOswPthread_mutex_unlock(pthread_mutex_t *m) {
  ++seen.unlocks;
  return ss_osw_wpthread_mutex_unlock(m);
}

}  // extern "C"

namespace {

class Interpose : public ::testing::Test {
 protected:
  // A full reset also drops the failure switches, so a fault set by one test cannot reach the
  // next.
  void SetUp() override { seen = Seen{}; }
  void TearDown() override { EXPECT_TRUE(seen.blocks.empty()) << "the library leaked a block"; }
};

TEST_F(Interpose, ContextComesFromTheReplacedAllocator) {
  sltsctx ctx = sltsini();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(seen.mallocs, 1);
  ASSERT_EQ(seen.blocks.size(), 1u);
  EXPECT_EQ(static_cast<void *>(ctx), seen.blocks[0]);
  EXPECT_EQ(sltster(ctx), 0);
  EXPECT_EQ(seen.frees, 1);
  EXPECT_EQ(seen.last_freed, static_cast<void *>(ctx));
}

TEST_F(Interpose, FailedAllocationGivesNoContext) {
  seen.fail_malloc = true;
  EXPECT_EQ(sltsini(), nullptr);
  EXPECT_EQ(seen.mallocs, 1);
}

TEST_F(Interpose, MutexGoesThroughTheRawWrappers) {
  sltsctx ctx = sltsini();
  ASSERT_NE(ctx, nullptr);
  sltsmx m{};
  ASSERT_EQ(sltsmxi(ctx, &m), 0);
  sltsmna(ctx, &m);
  sltsmnr(ctx, &m);
  sltsmna(ctx, &m);
  sltsmnr(ctx, &m);
  // Two acquire and release pairs give exactly two of each, so initialising the mutex adds none.
  // The counts are read before sltsmxd and sltster run.
  EXPECT_EQ(seen.locks, 2);
  EXPECT_EQ(seen.unlocks, 2);
  sltsmxd(ctx, &m);
  sltster(ctx);
}

TEST_F(Interpose, StrdupAllocatesThroughTheReplacement) {
  char *s = ssMemStrdup("AMERICAN");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "AMERICAN");
  EXPECT_EQ(seen.mallocs, 1);
  // Freed through the replacement, since a plain free would leave the block in the list and
  // TearDown would report a leak.
  ssMemFree(s);
}

class InterposeFile : public Interpose {
 protected:
  void SetUp() override {
    // The record is cleared first; the mkstemp, write and close calls below go straight to the C
    // library, so a test still starts with opens and closes at 0.
    Interpose::SetUp();
    char tmpl[] = "/tmp/tlw_ip_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    path = tmpl;
  }
  void TearDown() override {
    unlink(path.c_str());
    Interpose::TearDown();
  }
  std::string path;
};

TEST_F(InterposeFile, OpenAndCloseAreSeen) {
  lfvstatus st{};
  lfvhnd h = lfvopen(path.c_str(), &st, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(seen.opens, 1);
  EXPECT_EQ(seen.open_path, path);
  // O_RDONLY is not a bit that can be tested alone, so the access mode is masked out and compared
  // whole.
  EXPECT_EQ(seen.open_flags & O_ACCMODE, O_RDONLY);
  EXPECT_TRUE(seen.open_flags & O_CLOEXEC);
  EXPECT_FALSE(seen.open_flags & (O_CREAT | O_TRUNC));
  EXPECT_EQ(seen.mallocs, 1) << "the handle record";
  char b[4];
  EXPECT_EQ(lfvread(h, b, 4, &st, 0), 4);
  EXPECT_EQ(lfvclose(h, &st, 0), 0);
  EXPECT_EQ(seen.closes, 1);
  EXPECT_EQ(seen.frees, 1);
}

TEST_F(InterposeFile, OpenFailureFromTheWrapper) {
  seen.fail_open_errno = EACCES;
  lfvstatus st{};
  st.oserr = 0;
  EXPECT_EQ(lfvopen(path.c_str(), &st, 0), nullptr);
  EXPECT_NE(st.status, 0u);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EACCES));
  EXPECT_EQ(seen.frees, seen.mallocs) << "the record is given back";
}

TEST_F(InterposeFile, AllocationFailureOpensNothing) {
  seen.fail_malloc = true;
  lfvstatus st{};
  EXPECT_EQ(lfvopen(path.c_str(), &st, 0), nullptr);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(ENOMEM));
  // The record is allocated before the file is opened, so a failed allocation leaves no descriptor
  // to close.
  EXPECT_EQ(seen.opens, 0);
}

TEST_F(InterposeFile, CloseFailureIsReported) {
  lfvstatus st{};
  lfvhnd h = lfvopen(path.c_str(), &st, 0);
  ASSERT_NE(h, nullptr);
  seen.fail_close_errno = EIO;
  EXPECT_NE(lfvclose(h, &st, 0), 0);
  EXPECT_NE(st.status, 0u);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EIO));
  EXPECT_EQ(seen.frees, 1) << "the record is freed all the same";
}

}  // namespace
