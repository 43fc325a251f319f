// Environment look-up, the run mode word and the processor check.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/cpu.h"
#include "tlwos.h"

namespace {

// Checks the environment look-up, the initial run mode and the processor feature tests. The
// look-up tests set real variables of the process, call slzgetevar and compare its return value,
// error record and buffer, then unset the variables so that later tests do not see them. Buffers
// are filled with a guard byte first, which shows any write that should not have happened.
constexpr char kGuard = '\x5a';

// The return value is the length of the value, 0 for an unset or empty variable and -1 for a value
// that does not fit. A value must be shorter than size: four bytes fit in 5, five do not.
struct Case {
  const char *label;
  const char *value;  // null: unset
  // Signed, because sizes below zero are passed too. They fail only when there is a value to
  // store; an unset variable still gives 0.
  long size;
  int want;           // return value
  bool fail_code;     // nonzero code in the error record
};

// "TLW_T_VAR" is set to the case's value before each look-up.
const Case kCases[] = {
    {"unset", nullptr, 16, 0, false},
    {"empty", "", 16, 0, false},
    {"fits", "abc", 16, 3, false},
    {"exactly size-1", "abcd", 5, 4, false},
    {"exactly size", "abcde", 5, -1, true},
    {"larger than size", "abcdefghij", 5, -1, true},
    {"size 1, one byte", "a", 1, -1, true},
    {"size 0", "a", 0, -1, true},
    {"negative size", "a", -3, -1, true},
    {"negative size, unset", nullptr, -3, 0, false},
    {"non-ASCII bytes", "\xc3\xa4/x", 8, 4, false},
};

TEST(Slzgetevar, TableOfCases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.value)
      setenv("TLW_T_VAR", c.value, 1);
    else
      unsetenv("TLW_T_VAR");
    char buf[32];
    memset(buf, kGuard, sizeof buf);
    sloserr err;
    memset(&err, 0xee, sizeof err);  // the call zeroes it itself
    int r = slzgetevar(&err, "TLW_T_VAR", 9, buf, c.size, 0);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(err.code != 0, c.fail_code);
    if (!c.fail_code) {
      EXPECT_EQ(err.oserr, 0u);
      for (uint64_t item : err.info) EXPECT_EQ(item, 0u);
    }
    if (r > 0) {
      EXPECT_EQ(std::string(buf, static_cast<size_t>(r)), c.value);
    } else {
      EXPECT_EQ(buf[0], kGuard) << "nothing is written without a value";
    }
    // Never a byte at or past the given size.
    long limit = c.size > 0 ? c.size : 0;
    // A size of zero or less makes the limit 0, so the whole buffer must then be untouched.
    for (long i = limit; i < static_cast<long>(sizeof buf); ++i)
      ASSERT_EQ(buf[i], kGuard) << "byte " << i;
  }
  unsetenv("TLW_T_VAR");
}

TEST(Slzgetevar, NameIsTakenByLength) {
  setenv("TLW_T_VAR", "short", 1);
  setenv("TLW_T_VARIANT", "long", 1);
  char buf[16];
  sloserr err{};
  // The name runs on to "TLW_T_VARIANT", but 9 bytes of it are "TLW_T_VAR", whose value is
  // "short".
  EXPECT_EQ(slzgetevar(&err, "TLW_T_VARIANT", 9, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "short");
  EXPECT_EQ(slzgetevar(&err, "TLW_T_VARIANT", 13, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "long");
  unsetenv("TLW_T_VAR");
  unsetenv("TLW_T_VARIANT");
}

// An unusable name or buffer gives -2, apart from the -1 of a value that is too long. The embedded
// NUL matters because a C string look-up would stop there and find TLW_T_VAR.
TEST(Slzgetevar, FailedLookupIsMinusTwo) {
  // getenv("TLW_T_VAR=X") would answer "foo" from this entry.
  setenv("TLW_T_VAR", "X=foo", 1);
  std::string longname(600, 'N');
  char buf[16];
  struct Bad {
    const char *label;
    const char *name;
    size_t len;
    char *buf;
  } bad[] = {
      {"null name", nullptr, 9, buf},
      {"empty name", "TLW_T_VAR", 0, buf},
      {"over-long name", longname.c_str(), longname.size(), buf},
      {"null buffer", "TLW_T_VAR", 9, nullptr},
      {"NUL inside the length", "TLW_T_VAR\0X", 11, buf},
      {"'=' inside the name", "TLW_T_VAR=X", 11, buf},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.label);
    sloserr err{};
    memset(buf, kGuard, sizeof buf);
    EXPECT_EQ(slzgetevar(&err, b.name, b.len, b.buf, sizeof buf, 0), -2);
    EXPECT_NE(err.code, 0u);
    EXPECT_EQ(buf[0], kGuard);
  }
  unsetenv("TLW_T_VAR");
}

TEST(Slzgetevar, LongestNameStillWorks) {
  // 511 bytes are accepted, while the 600 of the test above are refused.
  std::string name(511, 'L');
  setenv(name.c_str(), "ok", 1);
  char buf[8];
  sloserr err{};
  EXPECT_EQ(slzgetevar(&err, name.c_str(), name.size(), buf, sizeof buf, 0), 2);
  EXPECT_EQ(err.code, 0u);
  unsetenv(name.c_str());
}

TEST(RunMode, ZeroAtLoad) { EXPECT_EQ(slts_runmode, 0); }

TEST(Cpu, AgreesWithTheCompilersCheck) {
  // Fills in the processor data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  EXPECT_EQ(tlw::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(tlw::cpu_has_ssse3(), __builtin_cpu_supports("ssse3") != 0);
  // The cached answer is the same.
  EXPECT_EQ(tlw::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
