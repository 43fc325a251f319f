// Multibyte iterators: text encoded by glibc iconv in many sets comes back
// as the same code points; ill-formed and cut characters give U+FFFD and
// no read past the text; text of no known end stops at its NUL character.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "nls/str/lxmiter.h"
#include "support/coll_fixture.h"

namespace {

// Code points of a mixed text: Latin, Greek, Cyrillic, Han, kana, Hangul,
// a supplementary Han character and an emoji.
const std::u32string kText =
    U"Grüße, naïve café. Καλημέρα! Привет, мир. 日本語のテキスト、漢字。한국어 中文 \U00020000 \U0001F600 end";

std::vector<int32_t> walk(const collfix::World &w, const std::string &set, const std::string &bytes,
                          size_t len) {
  lxhnd h = w.hnd(set);
  lxmiter it;
  lxglo glo = w.glo;
  EXPECT_EQ(lxmcpen(bytes.data(), len, &it, &h, &glo), 0u);
  std::vector<int32_t> out;
  for (int32_t c; (c = tlw::mit::next(it)) >= 0;) out.push_back(c);
  return out;
}

// The characters of kText that iconv can write in the set, and their bytes.
bool encode(const char *name, std::u32string *chars, std::string *bytes) {
  iconv_t cd = iconv_open(name, "UTF-32LE");
  if (cd == iconv_t(-1)) return false;
  for (char32_t c : kText) {
    char in[4] = {char(c), char(c >> 8), char(c >> 16), char(c >> 24)};
    char out[16];
    char *ip = in, *op = out;
    size_t il = 4, ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    chars->push_back(c);
    bytes->append(out, size_t(op - out));
  }
  iconv_close(cd);
  return true;
}

TEST(Lxmiter, DecodesWhatIconvWrites) {
  struct Case {
    const char *ours, *iconv;
  } cases[] = {{"AL32UTF8", "UTF-8"},       {"AL16UTF16", "UTF-16BE"}, {"AL16UTF16LE", "UTF-16LE"},
               {"GB18030", "GB18030"},      {"SHIFT_JIS", "SHIFT_JIS"}, {"EUC-JP", "EUC-JP"},
               {"BIG5", "BIG5"},            {"EUC-KR", "EUC-KR"},       {"ISO-8859-5", "ISO-8859-5"},
               {"ISO-8859-7", "ISO-8859-7"}, {"CP1252", "CP1252"},      {"KOI8-R", "KOI8-R"},
               {"IBM037", "IBM037"}};
  std::vector<std::string> names;
  for (const Case &c : cases) names.push_back(c.ours);
  collfix::World w{names, {}};
  for (const Case &c : cases) {
    std::u32string chars;
    std::string bytes;
    ASSERT_TRUE(encode(c.iconv, &chars, &bytes)) << c.iconv;
    ASSERT_GT(chars.size(), 10u) << c.ours;
    std::vector<int32_t> got = walk(w, c.ours, bytes, bytes.size());
    EXPECT_EQ(got, std::vector<int32_t>(chars.begin(), chars.end())) << c.ours;
  }
}

TEST(Lxmiter, UTF8PairsAndShiftSets) {
  collfix::World w{{"UTF8", "SHIFT_TEST", "US7ASCII"}, {}};
  // UTF8 writes U+1F600 as the two three-byte sequences of its surrogates.
  std::string pair = "a\xED\xA0\xBD\xED\xB8\x80z";
  EXPECT_EQ(walk(w, "UTF8", pair, pair.size()), (std::vector<int32_t>{'a', 0x1F600, 'z'}));
  std::string lone = "\xED\xA0\xBDz";
  EXPECT_EQ(walk(w, "UTF8", lone, lone.size()), (std::vector<int32_t>{0xFFFD, 'z'}));
  // Shift-out 0x0E, shift-in 0x0F; 40 40 is U+3000 in the multibyte mode.
  std::string sh = "a\x0E\x40\x40\x41\x42\x0F" "b";
  EXPECT_EQ(walk(w, "SHIFT_TEST", sh, sh.size()), (std::vector<int32_t>{'a', 0x3000, 0x4E01, 'b'}));
  // Bytes of US7ASCII above 0x7F are no characters.
  EXPECT_EQ(walk(w, "US7ASCII", "a\x80", 2), (std::vector<int32_t>{'a', 0xFFFD}));
}

TEST(Lxmiter, IllFormedAndCutCharacters) {
  collfix::World w{{"AL32UTF8", "AL16UTF16", "GB18030", "SHIFT_JIS"}, {}};
  struct Case {
    const char *set;
    std::string bytes;
    std::vector<int32_t> want;
  } cases[] = {
      {"AL32UTF8", "\xC3", {0xFFFD}},
      {"AL32UTF8", "\xE6\x97", {0xFFFD}},
      {"AL32UTF8", "\xE6\x97z", {0xFFFD, 'z'}},
      {"AL32UTF8", "\xFFz", {0xFFFD, 'z'}},
      {"AL32UTF8", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // no surrogates in AL32UTF8
      {"AL16UTF16", std::string("\x00", 1), {0xFFFD}},
      {"AL16UTF16", std::string("\xD8\x00\x00z", 4), {0xFFFD, 'z'}},
      {"AL16UTF16", std::string("\xDC\x00", 2), {0xFFFD}},
      {"GB18030", "\x81", {0xFFFD}},
      {"GB18030", "\x81\x30\x81", {0xFFFD}},
      {"SHIFT_JIS", "a\x88", {'a', 0xFFFD}},
  };
  for (const Case &c : cases) {
    // An exact-size copy, so a read past it is caught by the sanitizers.
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    std::string buf(exact.begin(), exact.end());
    EXPECT_EQ(walk(w, c.set, buf, buf.size()), c.want) << c.set << " " << testing::PrintToString(c.bytes);
  }
}

TEST(Lxmiter, UnboundedTextEndsAtItsNul) {
  collfix::World w{{"AL32UTF8", "AL16UTF16", "SHIFT_JIS", "US7ASCII"}, {}};
  EXPECT_EQ(walk(w, "AL32UTF8", std::string("ab\0cd", 6), SIZE_MAX),
            (std::vector<int32_t>{'a', 'b'}));
  // A character cut by the terminator is not read beyond it.
  EXPECT_EQ(walk(w, "AL32UTF8", std::string("a\xE6\0", 4), SIZE_MAX),
            (std::vector<int32_t>{'a', 0xFFFD}));
  EXPECT_EQ(walk(w, "SHIFT_JIS", std::string("a\x88\0", 4), SIZE_MAX),
            (std::vector<int32_t>{'a', 0xFFFD}));
  // UTF-16 text ends at a zero unit, not at a zero byte.
  EXPECT_EQ(walk(w, "AL16UTF16", std::string("\x00" "A\x00\x00\x00" "B", 6), SIZE_MAX),
            (std::vector<int32_t>{'A'}));
  // Counted text keeps its NUL characters.
  EXPECT_EQ(walk(w, "US7ASCII", std::string("a\0b", 3), 3), (std::vector<int32_t>{'a', 0, 'b'}));
  // A user may bound an unbounded text later.
  lxhnd h = w.hnd("US7ASCII");
  lxmiter it;
  lxmcpen("abcdef", SIZE_MAX, &it, &h, &w.glo);
  tlw::mit::bound(it, 2);
  EXPECT_EQ(tlw::mit::next(it), 'a');
  EXPECT_EQ(tlw::mit::next(it), 'b');
  EXPECT_EQ(tlw::mit::next(it), -1);
}

TEST(Lxmiter, OpenerEdges) {
  collfix::World w{{"US7ASCII"}, {}};
  lxhnd h = w.hnd("US7ASCII");
  w.glo.status = 0;
  EXPECT_EQ(lxmcpen("a", 1, nullptr, &h, &w.glo), 0u);
  EXPECT_EQ(w.glo.status, unsigned(LXS_BADARG));
  lxmiter it;
  w.glo.status = 99;
  lxmcpen(nullptr, 5, &it, &h, &w.glo);
  EXPECT_EQ(tlw::mit::next(it), -1);
  EXPECT_EQ(w.glo.status, 99u);
  // No character set: bytes are code points.
  h.cs_slot = 0;
  lxmcpen("\xE9", 1, &it, &h, &w.glo);
  EXPECT_EQ(tlw::mit::next(it), 0xE9);
}

}  // namespace
