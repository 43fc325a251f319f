// Virtual-file calls over plain files: no package serves anything.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tlwlfv.h"

namespace {

// Runs the lfv open, seek, read and close calls on real descriptors and checks their results,
// positions and error numbers. The fixture writes a patterned file of 3000 bytes for each test and
// removes it afterwards. Tests take their status records from prepared(), whose stale contents
// show whether a call really stored an error number. Beyond the plain file, the tests use bad
// arguments, null handles, a directory and a pipe fed by a child process, and the last one asks
// the package queries directly.
class Lfv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tlw_lfv_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path = tmpl;
    content.resize(3000);
    // The value wraps to one byte: position 0 holds 1, and position 37 holds 260 - 256 = 4.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  void TearDown() override { unlink(path.c_str()); }

  // A status record as callers prepare it: only the leading word and the
  // flag byte are cleared, the rest holds old values.
  static lfvstatus prepared() {
    lfvstatus st;
    // With this fill oserr starts as a nonzero junk value, so finding the expected errno there
    // means that the call wrote it.
    memset(&st, 0xcc, sizeof st);
    st.status = 0;
    st.flag = 0;
    return st;
  }

  std::string path, content;
};

TEST_F(Lfv, SeekAndReadBlocks) {
  lfvstatus st = prepared();
  lfvhnd h = lfvopen(path.c_str(), &st, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st.status, 0u);
  char block[512];
  // The offsets go backwards as well as forwards, and the last is the final full block: 2488 + 512
  // = 3000.
  for (long off : {1024L, 0L, 512L, 2488L}) {
    st = prepared();
    EXPECT_EQ(lfvseek(h, &st, off, 0, 0), off);
    ASSERT_EQ(lfvread(h, block, 512, &st, 0), 512);
    EXPECT_EQ(memcmp(block, content.data() + off, 512), 0) << "offset " << off;
  }
  st = prepared();
  EXPECT_EQ(lfvclose(h, &st, 0), 0);
  EXPECT_EQ(st.status, 0u);
}

TEST_F(Lfv, ShortReadAtTheEnd) {
  lfvstatus st = prepared();
  lfvhnd h = lfvopen(path.c_str(), &st, 1);
  ASSERT_NE(h, nullptr);
  char block[512];
  EXPECT_EQ(lfvseek(h, &st, 2800, 0, 0), 2800);
  // Only 3000 - 2800 = 200 bytes remain, so the count is short; the next read, at the end, gives 0
  // and not an error.
  EXPECT_EQ(lfvread(h, block, 512, &st, 0), 200);
  EXPECT_EQ(lfvread(h, block, 512, &st, 0), 0);
  EXPECT_EQ(lfvseek(h, &st, 5000, 0, 0), 5000);  // past the end is a position
  EXPECT_EQ(lfvread(h, block, 512, &st, 0), 0);
  EXPECT_EQ(lfvread(h, block, 0, &st, 0), 0);
  EXPECT_EQ(lfvclose(h, &st, 0), 0);
}

TEST_F(Lfv, FailuresCarryTheErrorNumber) {
  lfvstatus st = prepared();
  EXPECT_EQ(lfvopen("/nonexistent/tlw/file.msb", &st, 0), nullptr);
  EXPECT_NE(st.status, 0u);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(ENOENT));

  st = prepared();
  EXPECT_EQ(lfvopen(nullptr, &st, 0), nullptr);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EINVAL));

  lfvhnd h = lfvopen(path.c_str(), &st, 0);
  ASSERT_NE(h, nullptr);
  st = prepared();
  EXPECT_LT(lfvseek(h, &st, -1, 0, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EINVAL));
  char b[4];
  // The failed seek left EINVAL in the record, which would hide a read that stored nothing, so it
  // is prepared again.
  st = prepared();
  EXPECT_LT(lfvread(h, b, -1, &st, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EINVAL));
  EXPECT_EQ(lfvclose(h, &st, 0), 0);

  // A directory opens read-only but cannot be read.
  st = prepared();
  h = lfvopen("/tmp", &st, 0);
  ASSERT_NE(h, nullptr);
  st = prepared();
  EXPECT_LT(lfvread(h, b, 4, &st, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EISDIR));
  EXPECT_EQ(lfvclose(h, &st, 0), 0);

  st = prepared();
  // A null handle is reported as EBADF by all three calls, unlike the null path above, which gives
  // EINVAL.
  EXPECT_NE(lfvclose(nullptr, &st, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EBADF));
  st = prepared();
  EXPECT_LT(lfvseek(nullptr, &st, 0, 0, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EBADF));
  st = prepared();
  EXPECT_LT(lfvread(nullptr, b, 4, &st, 0), 0);
  EXPECT_EQ(st.oserr, static_cast<uint32_t>(EBADF));
}

// A pipe delivers the data in two pieces: the read must wait for the
// second piece instead of returning the first one as a short count.
TEST_F(Lfv, ReadLoopsOverShortReads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Opening this link gives the handle a descriptor of its own for the read end, so lfvclose
  // leaves fds[0] to be closed separately. The open does not wait, because fds[1] is already held
  // for writing.
  std::string proc = "/proc/self/fd/" + std::to_string(fds[0]);
  lfvstatus st = prepared();
  lfvhnd h = lfvopen(proc.c_str(), &st, 0);
  ASSERT_NE(h, nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit on every path, so it never runs the rest of the test or the
  // fixture's TearDown, which would unlink the file.
  if (pid == 0) {
    if (write(fds[1], "abc", 3) != 3) _exit(1);
    // Wait until the parent has taken the first piece.
    for (int i = 0; i < 20000; ++i) {
      int avail = -1;
      // FIONREAD gives the bytes still unread in the pipe; 0 means that "abc" has been taken. The
      // loop gives up after 20000 sleeps of 500 microseconds, about ten seconds, and then writes
      // anyway.
      if (ioctl(fds[0], FIONREAD, &avail) == 0 && avail == 0) break;
      usleep(500);
    }
    _exit(write(fds[1], "defg", 4) == 4 ? 0 : 1);
  }
  char buf[7];
  // The length is exactly 3 + 4. The parent still holds the write end, so the pipe would show no
  // end of file to a longer read.
  EXPECT_EQ(lfvread(h, buf, 7, &st, 0), 7);
  EXPECT_EQ(std::string(buf, 7), "abcdefg");
  int status = 0;
  // Reaps the child; its exit code 0 confirms that both writes went through in full.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(lfvclose(h, &st, 0), 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(LfvPackages, NoneServesAnything) {
  for (const char *name : {"nls", "/home/x/tlwcore/mesg/lmsus.msb", "", "rdbms"}) {
    EXPECT_EQ(lfvIsVfsMode(name, 0, 0), 0);
    EXPECT_EQ(lfvIsVfsMode(name, 1, 1), 0);
  }
  char buf[512];
  memset(buf, 'Q', sizeof buf);
  // A nonzero result is the refusal here, and the 'Q' still in the first byte shows that no name
  // was stored there.
  EXPECT_NE(lfvpkgname("nls", buf, 511, 0), 0);
  EXPECT_EQ(buf[0], 'Q');
}

}  // namespace
