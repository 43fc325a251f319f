// ASCII case mapping, case-insensitive comparison and unbounded formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tlwlst.h"

namespace {

// Runs the string helpers over tables of literal inputs and checks the return values, the bytes
// written and the byte just past the result. Comparison results are first reduced to -1, 0 or 1,
// because the tables fix the direction of a difference and not its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Lstlo, LowersAsciiAndKeepsEveryOtherByte) {
  struct {
    const char *in, *want;
  } cases[] = {
      {"", ""},
      {"ABC xyz 09", "abc xyz 09"},
      {"@[`{", "@[`{"},  // neighbours of the letter ranges
      {"AL32UTF8", "al32utf8"},
      {"\xc3\x84\xc3\xa4X", "\xc3\x84\xc3\xa4x"},  // UTF-8 bytes untouched
      {"\xc4\xd6\xdc\xff", "\xc4\xd6\xdc\xff"},    // Latin-1 capitals untouched
  };
  for (auto &c : cases) {
    char buf[32];
    // The filler makes a stray write visible: for "AL32UTF8" the terminator lands in buf[8], so
    // buf[9] must still be 'Z'. An input may have at most 30 bytes, or that check would read
    // outside buf.
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(lstlo(buf, c.in), buf);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(strlen(buf), strlen(c.in));
    EXPECT_EQ(buf[strlen(c.in) + 1], 'Z') << "wrote past the terminator";
  }
}

TEST(Lstlo, InPlace) {
  char s[] = "MiXeD";
  lstlo(s, s);
  EXPECT_STREQ(s, "mixed");
}

TEST(Lstclo, EqualityAndOrder) {
  struct {
    const char *a, *b;
    int want;  // sign
  } cases[] = {
      {"", "", 0},
      {"abc", "ABC", 0},
      {"American", "AMERICAN", 0},
      {"abc", "abd", -1},
      {"ABD", "abc", 1},
      {"ab", "abc", -1},
      {"abc", "AB", 1},
      {"Z", "_", 1},      // compared lower-cased: 'z' > '_'
      {"\xe4", "a", 1},   // unsigned bytes
      {"\xc4", "\xe4", -1},  // not letters to this helper: different bytes
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sign(lstclo(c.a, c.b)), c.want);
    // Swapping the arguments must flip the sign, so each row also covers the opposite order; a row
    // that wants 0 still wants 0.
    EXPECT_EQ(sign(lstclo(c.b, c.a)), -c.want);
  }
}

TEST(Lstmclo, BoundedComparison) {
  const char *kNo = "NO_CHARACTER_SET_CONVERSION";
  struct {
    const char *a, *b;
    size_t n;
    bool equal;
  } cases[] = {
      {"no_character_set_conversion", kNo, 27, true},
      {"No_Character_Set_Conversion_extra", kNo, 27, true},
      {"no_character_set_conversio", kNo, 27, false},  // shorter text
      {"no_character_set_conversiom", kNo, 27, false},
      {"abcX", "ABCY", 3, true},
      {"abcX", "ABCY", 4, false},
      {"ab", "AB", 10, true},  // stops at the common terminator
      {"ab", "ABC", 10, false},
      {"x", "y", 0, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n));
    // Rows state equality only, so a nonzero result of either sign passes for unequal texts.
    EXPECT_EQ(lstmclo(c.a, c.b, c.n) == 0, c.equal);
  }
}

TEST(Lstprintf, ObjectFileNameFormats) {
  char buf[512] = {};
  // Two letters, one hex digit and four zero-padded digits make 7: the count leaves out the
  // terminator.
  EXPECT_EQ(lstprintf(buf, "%s%01.01x%04.04x", "lx", 2, 0x1f), 7);
  EXPECT_STREQ(buf, "lx2001f");
  memset(buf, 0, sizeof buf);
  lstprintf(buf, "%s%01.01x%04.04x%01.01x", "lx", 0xb, 0xabc, 1);
  EXPECT_STREQ(buf, "lxb0abc1");
}

}  // namespace
