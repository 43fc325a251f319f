// The collation engine held against the plain reference (full sort keys) on
// random text built from the characters that take each of its paths, on
// canonically equivalent texts, on long runs of combining marks, and on a
// table of cases that pin down levels, variable weighting and encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "nls/collate/uca.h"
#include "nls/collate/uca_src.h"
#include "nls/collate/unidata.h"
#include "support/uca_ref.h"

namespace {

using tlw::uca::Params;
using ucaref::Text;

// Code points that reach every step of the engine.
const std::vector<uint32_t> kPool = {
    // plain letters, digits, variable and ignorable elements
    'a', 'b', 'e', 'o', 'z', 'A', 'E', '1', ' ', '-', '\'', 0x00A0, 0x0001, 0x00AD, 0x200B,
    // contraction starters and what they join with
    'l', 'L', 0x00B7, 0x0387, 0x0418, 0x0438, 0x0306, 0x0627, 0x0653, 0x0654, 0x0655,
    0x0E40, 0x0E44, 0x0E01, 0x0E2E, 0x0EC0, 0x0E81, 0x0FB2, 0x0FB3, 0x0F71, 0x0F72, 0x0F74,
    0x0F80, 0x0F73, 0x0F75, 0x0F81, 0x0DD9, 0x0DCF, 0x0DCA, 0x0DDA, 0x0DDC, 0x0DDD, 0x0CC6,
    0x0CC2, 0x0CD5, 0x0CCA, 0x0CCB, 0x1025, 0x102E, 0x1026,
    // precomposed characters, marks of many classes, marks that decompose
    0x00E9, 0x00C5, 0x1EC7, 0x01D6, 0x0419, 0x0439, 0x0622, 0x1F82, 0x0300, 0x0301, 0x0323,
    0x0327, 0x0334, 0x0345, 0x0344, 0x0340, 0x05B0, 0x05BC, 0x064B, 0x0650, 0x094D, 0x093C,
    0x1D165, 0x1D16E, 0x1D15F,
    // expansions, Hangul, implicit weights, special code points
    0x00C6, 0xFB01, 0xFDFA, 0x3392, 0xAC00, 0xD7A3, 0xAC01, 0x1100, 0x1161, 0x11A8, 0x4E00,
    0x9FA5, 0xF900, 0xFA0E, 0x2F800, 0x20000, 0x3400, 0x17000, 0x1B170, 0x18B00, 0x0378,
    0xE000, 0x10FFFF, 0xFFFD, 0xFFFE, 0xFFFF, 0xD800, 0xDC00};

// A modest Params grid: every strength with both weightings.
std::vector<Params> all_params() {
  std::vector<Params> v;
  for (uint8_t s = 1; s <= 4; ++s)
    for (bool sh : {false, true}) v.push_back(Params{s, sh});
  return v;
}

int sign(int r) { return (r > 0) - (r < 0); }

int engine16(const Text &a, const Text &b, const Params &p) {
  std::u16string x = ucaref::utf16(a), y = ucaref::utf16(b);
  return sign(tlw::uca::compare_utf16(x.data(), x.size(), y.data(), y.size(), p));
}

bool has_surrogate(const Text &t) {
  return std::any_of(t.begin(), t.end(), [](uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

int engine8(const Text &a, const Text &b, const Params &p) {
  std::string x = ucaref::utf8(a), y = ucaref::utf8(b);
  return sign(tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(x.data()), x.size(),
                                     reinterpret_cast<const uint8_t *>(y.data()), y.size(), p));
}

// Code points straight from a vector, through the generic entry (no
// prefix skip).
struct Cps {
  const uint32_t *p, *e;
  int32_t next() { return p == e ? -1 : int32_t(*p++); }
};
int engine_cps(const Text &a, const Text &b, const Params &p) {
  Cps x{a.data(), a.data() + a.size()}, y{b.data(), b.data() + b.size()};
  return sign(tlw::uca::compare(x, y, p));
}

std::string show(const Text &a, const Text &b, const Params &p) {
  return "[" + ucaref::hex(a) + "] vs [" + ucaref::hex(b) + "] strength " +
         std::to_string(p.strength) + (p.shifted ? " shifted" : " non-ignorable");
}

// Every way into the engine against the reference, and antisymmetry.
void expect_agree(const Text &a, const Text &b, const Params &p) {
  int want = sign(ucaref::compare(a, b, p));
  ASSERT_EQ(engine16(a, b, p), want) << show(a, b, p);
  ASSERT_EQ(engine16(b, a, p), -want) << show(b, a, p);
  ASSERT_EQ(engine_cps(a, b, p), want) << show(a, b, p);
  if (!has_surrogate(a) && !has_surrogate(b)) ASSERT_EQ(engine8(a, b, p), want) << show(a, b, p);
}

// A high surrogate before a low one would make a pair in UTF-16.
Text unpaired(Text t) {
  for (size_t k = 1; k < t.size(); ++k)
    if ((t[k - 1] & 0xFC00) == 0xD800 && (t[k] & 0xFC00) == 0xDC00) t.erase(t.begin() + long(k--));
  return t;
}

Text random_text(std::mt19937 &rng, size_t max_len) {
  Text t(std::uniform_int_distribution<size_t>(0, max_len)(rng));
  for (uint32_t &c : t) c = kPool[std::uniform_int_distribution<size_t>(0, kPool.size() - 1)(rng)];
  return unpaired(t);
}

// A near copy: shares a prefix, then one change.
Text mutate(std::mt19937 &rng, Text t) {
  auto pick = [&] { return kPool[std::uniform_int_distribution<size_t>(0, kPool.size() - 1)(rng)]; };
  size_t at = t.empty() ? 0 : std::uniform_int_distribution<size_t>(0, t.size())(rng);
  switch (rng() % 3) {
    case 0: t.insert(t.begin() + long(at), pick()); break;
    case 1:
      if (at < t.size()) t.erase(t.begin() + long(at));
      break;
    default:
      if (at < t.size()) t[at] = pick();
      else t.push_back(pick());
  }
  return unpaired(t);
}

TEST(Uca, RandomTextAgreesWithReference) {
  std::mt19937 rng(11);
  std::vector<Params> ps = all_params();
  for (int i = 0; i < 20000; ++i) {
    Text a = random_text(rng, 8);
    Text b = rng() % 2 ? random_text(rng, 8) : mutate(rng, a);
    expect_agree(a, b, ps[size_t(i) % ps.size()]);
    if (HasFatalFailure()) return;
  }
}

TEST(Uca, CanonicallyEquivalentTextIsEqual) {
  std::mt19937 rng(12);
  for (int i = 0; i < 5000; ++i) {
    Text a = random_text(rng, 10);
    Text d = ucaref::nfd(a);
    // Adjacent non-starters of different classes may trade places.
    Text e = d;
    for (size_t k = 0; k + 1 < e.size(); ++k) {
      uint8_t x = tlw::uni::ccc(e[k]), y = tlw::uni::ccc(e[k + 1]);
      if (x && y && x != y && rng() % 2) std::swap(e[k], e[k + 1]);
    }
    for (const Params &p : {Params{3, false}, Params{4, true}}) {
      ASSERT_EQ(engine16(a, d, p), 0) << show(a, d, p);
      ASSERT_EQ(engine16(d, e, p), 0) << show(d, e, p);
      ASSERT_EQ(engine_cps(e, a, p), 0) << show(e, a, p);
    }
  }
}

// Runs of non-starters far longer than any buffer: the segment is given out
// in canonical order by passes over the text.
TEST(Uca, LongRunsOfMarksAgreeWithReference) {
  const std::vector<uint32_t> marks = {0x0301, 0x0300, 0x0323, 0x0334, 0x0327, 0x0345, 0x0306,
                                       0x0653, 0x0654, 0x0F71, 0x0F72, 0x0F74, 0x0F80, 0x0F73,
                                       0x0344, 0x0DCA, 0x05B0, 0x094D};
  const std::vector<uint32_t> starters = {'a', 0x0418, 0x0627, 0x0FB2, 0x0DD9, 'l', 0x00E9};
  std::mt19937 rng(13);
  for (int i = 0; i < 300; ++i) {
    Text a;
    for (int s = 0; s < 3; ++s) {
      if (rng() % 4) a.push_back(starters[rng() % starters.size()]);
      size_t n = 1 + rng() % (i % 10 == 0 ? 400 : 40);
      for (size_t k = 0; k < n; ++k) a.push_back(marks[rng() % marks.size()]);
    }
    Text b = mutate(rng, a);
    Params p{uint8_t(1 + rng() % 4), bool(rng() % 2)};
    expect_agree(a, b, p);
    if (HasFatalFailure()) return;
    ASSERT_EQ(engine16(a, ucaref::nfd(a), Params{4, true}), 0) << ucaref::hex(a);
  }
}

// More elements than the first pass keeps: the later levels read the texts
// again.
TEST(Uca, LongTextsEqualAtPrimaryReadAgain) {
  std::mt19937 rng(14);
  for (int i = 0; i < 200; ++i) {
    Text a;
    size_t n = 50 + rng() % 150;
    for (size_t k = 0; k < n; ++k) a.push_back(kPool[rng() % kPool.size()]);
    a = unpaired(a);
    Text b = a;
    // same primaries, other lower levels
    for (uint32_t &c : b) {
      if (c == 'a' && rng() % 2) c = 0x00E1;
      else if (c == 'e' && rng() % 2) c = 'E';
    }
    if (rng() % 2) b.push_back(0x0301);
    for (const Params &p : all_params()) expect_agree(a, b, p);
    if (HasFatalFailure()) return;
  }
}

Text T(std::u32string s) { return Text(s.begin(), s.end()); }

struct Case {
  Text a, b;
  Params p;
  int want;
};

TEST(Uca, Cases) {
  const Case cases[] = {
      // levels
      {T(U"a"), T(U"A"), {2, false}, 0},
      {T(U"a"), T(U"A"), {3, false}, -1},
      {T(U"a"), T(U"\u00E1"), {1, false}, 0},
      {T(U"a"), T(U"\u00E1"), {2, false}, -1},
      {T(U"resume"), T(U"r\u00E9sum\u00E9"), {1, true}, 0},
      {T(U"cote"), T(U"c\u00F4te"), {2, false}, -1},
      {T(U"c\u00F4te"), T(U"cot\u00E9"), {2, false}, 1},  // no backwards accents in the root
      // variable weighting: spaces and punctuation
      {T(U"de luge"), T(U"deluge"), {3, false}, -1},
      {T(U"de luge"), T(U"deluge"), {3, true}, 0},
      {T(U"de luge"), T(U"deluge"), {4, true}, -1},
      {T(U"de-luge"), T(U"de luge"), {4, true}, 1},
      {T(U"ab"), T(U"a-c"), {4, true}, -1},
      {T(U"$"), T(U"a"), {3, true}, -1},  // symbols are not variable
      // contractions and their discontiguous forms
      {T(U"l\u00B7"), T(U"l"), {1, false}, 0},  // the dot is part of the letter
      {T(U"l\u00B7"), T(U"l"), {2, false}, 1},
      {T(U"l\u0301\u00B7"), T(U"l"), {1, false}, 1},  // a starter is never reached past a mark
      {T(U"\u0438\u0306"), T(U"\u0439"), {4, true}, 0},
      {T(U"\u0438\u0334\u0306"), T(U"\u0439\u0334"), {4, true}, 0},
      {T(U"\u0438\u0306"), T(U"\u0438\u0301\u0306"), {1, false}, 1},  // 0301 blocks
      {T(U"\u0E40\u0E01"), T(U"\u0E01\u0E40"), {4, true}, 0},  // prevowel after the consonant
      {T(U"\u0E40\u0E01"), T(U"\u0E40\u0E02"), {1, false}, -1},
      {T(U"\u0FB2\u0F71\u0F72"), T(U"\u0FB2\u0F73"), {4, true}, 0},
      {T(U"\u0FB2\u0F72\u0F71"), T(U"\u0FB2\u0F73"), {4, true}, 0},
      // Hangul, implicit weights, code points outside the table
      {T(U"\uAC00"), T(U"\u1100\u1161"), {4, true}, 0},
      {T(U"\uAC01"), T(U"\uAC00\u11A8"), {4, true}, 0},
      {T(U"\u4E00"), T(U"\u4E01"), {1, false}, -1},
      {T(U"\u9FA5"), T(U"\U00020000"), {1, false}, -1},
      {T(U"\U00020000"), T(U"\U00017000"), {1, false}, 1},  // Han before siniform
      {T(U"\U0001B170"), T(U"\U00018B00"), {1, false}, -1},
      {T(U"\U00017000"), T(U"\u0378"), {1, false}, -1},  // unassigned last
      {T(U"\u0378"), T(U"\uFFFD"), {1, false}, -1},
      {T(U"\uFFFE"), T(U"\u0001"), {1, false}, 1},
      {T(U"\uFFFE"), T(U" "), {1, false}, -1},
      {T(U"\uFFFF"), T(U"\uFFFD"), {1, false}, 1},
      {Text{0xD800}, Text{0xFFFD}, {1, false}, -1},  // lone surrogate: unassigned
      {Text{0xDBFF}, Text{'z'}, {1, false}, 1},
      // ignorables and empty text
      {T(U""), T(U"\u0001"), {4, true}, 0},
      {T(U""), T(U"\u0301"), {1, false}, 0},
      {T(U""), T(U"\u0301"), {2, false}, -1},
      {T(U"a\u200Bb"), T(U"ab"), {4, true}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(show(c.a, c.b, c.p));
    EXPECT_EQ(engine16(c.a, c.b, c.p), c.want);
    EXPECT_EQ(engine16(c.b, c.a, c.p), -c.want);
    EXPECT_EQ(sign(ucaref::compare(c.a, c.b, c.p)), c.want);
  }
}

TEST(Uca, Utf8IllFormedWeighsAsReplacement) {
  const Params p{4, true};
  auto cmp = [&](const std::string &a, const std::string &b) {
    return sign(tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(a.data()), a.size(),
                                       reinterpret_cast<const uint8_t *>(b.data()), b.size(), p));
  };
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(cmp("\xC0", fffd), 0);
  EXPECT_EQ(cmp("a\xE0\x80" "b", "a" + fffd + fffd + "b"), 0);  // E0 80: two replacements
  EXPECT_EQ(cmp("a\xF0\x9F\x98", "a" + fffd), 0);               // one truncated sequence
  EXPECT_EQ(cmp("\xED\xA0\x80", fffd + fffd + fffd), 0);        // encoded surrogate
  EXPECT_EQ(cmp("x\x80\x80y", "x" + fffd + fffd + "y"), 0);
  EXPECT_EQ(cmp("\xC3\xA9", "e\xCC\x81"), 0);
  EXPECT_EQ(cmp("ab\xC3", "ab\xC3\xA9"), 1);  // FFFD after "ab" sorts after e-acute
}

// Every pair of a table at every setting, read both ways round.
void expect_all_agree(std::span<const std::pair<std::u32string, std::u32string>> pairs) {
  for (const Params &p : all_params())
    for (const auto &[x, y] : pairs) {
      expect_agree(T(x), T(y), p);
      expect_agree(T(y), T(x), p);
      if (::testing::Test::HasFatalFailure()) return;
    }
}

// The walk's quick steps beside the characters that must leave them: a
// variable character passed over on one side, with or without a mark after
// it; a contraction starter before a letter or its continuation; a
// precomposed letter against its base; first weights of Han, Hangul and a
// contraction; one text ending before the other; a contraction starter or
// precomposed letter before a letter of its own script, a mark or a
// character that begins with one.
TEST(Uca, QuickStepsAgreeWithReference) {
  const std::pair<std::u32string, std::u32string> pairs[] = {
      {U"a-b", U"ab"},           {U"a-́b", U"ab"},       {U"a -b", U"a-b"},
      {U"-", U""},               {U"a ", U"a"},          {U"ab-", U"ab́"},
      {U"list", U"List"},        {U"l·a", U"la"},        {U"L·", U"l·"},
      {U"lb", U"l·"},       {U"ll", U"Ll·"},        {U"иa", U"йa"},
      {U"й", U"иb"}, {U"и", U"И"},   {U"versón", U"versonb"},
      {U"côte", U"cotez"},  {U"éa", U"éb"},   {U"ẹ́", U"ẹa"},
      {U"一a", U"a一"},  {U"一", U"丁"},      {U"가", U"각"},
      {U"가b", U"가a"}, {U"เก", U"เa"}, {U"file", U"files"},
      {U"file", U"filé"},  {U"file", U"file-"},         {U"𠀀", U"一"},
      // settled by the code point after: letters above U+0300, marks that
      // extend or reorder, characters whose decomposition begins with one
      {U"иж", U"йж"},          {U"иж", U"йж"},    {U"ия", U"иа"},
      {U"иж", U"кж"},          {U"й", U"кa"},     {U"ӥ́", U"кa"},
      {U"й̣a", U"кa"},    {U"й̣", U"й"},      {U"йж", U"й̣ж"},
      {U"и́ж", U"иж"},    {U"Й", U"иж"},     {U"lé", U"Lé"},
      {U"lé", U"mé"},          {U"l·", U"mé"},     {U"l·", U"l·"},
      {U"lŀ", U"mŀ"},          {U"ŀ", U"l·"},      {U"кх", U"к़х"},
      {U"कख", U"क़ख"},    {U"क़", U"कख"},     {U"कख", U"गख"},
      {U"क़", U"कग"},           {U"कक़", U"ग"},      {U"เกa", U"เข"},
      {U"เก", U"แ"},      {U"éж", U"eж"},          {U"ẹ́", U"ea"},
  };
  expect_all_agree(pairs);
}

// Where one text ends, or one Hangul syllable has a trailing consonant
// that the other lacks, the first primary to come on the other side
// decides at once; a variable character is passed over on its side alone
// when what follows it has a primary of its own; two implicit weights of
// one lead are settled by their second. Pairs on both sides of each of
// these, read both ways round.
TEST(Uca, FirstPrimariesToComeAgreeWithReference) {
  const std::pair<std::u32string, std::u32string> pairs[] = {
      // one text ends before a character that is not a plain element
      {U"fi", U"fil"},                {U"fi", U"fil\u00B7"},         {U"L", U"L\u00B7"},
      {U"a", U"a\u0439"},             {U"a", U"a\u0438\u0306"},      {U"a", U"a\u00E9\u0323"},
      {U"x", U"x\uAC00"},             {U"x", U"x\u4E00"},            {U"x", U"x\U00020000"},
      {U"x", U"x\u0001"},             {U"x", U"x-"},                 {U"x", U"x\u0301"},
      {U"\u0E40", U"\u0E40\u0E01"},   {U"x", U"x\u0E40\u0E01"},      {U"x", U"x\u00C6"},
      // a trailing consonant against what follows the other syllable
      {U"\uD558", U"\uD55C"},         {U"\uD558\uB098", U"\uD55C"},  {U"\uD558a", U"\uD55C"},
      {U"\uD558\u11AB", U"\uD55C"},   {U"\uD558\u1102", U"\uD55C"},  {U"\uD558 ", U"\uD55C"},
      {U"\uD558-", U"\uD55C"},        {U"\uD558\u0001", U"\uD55C"},  {U"\uD558\u0301", U"\uD55C"},
      {U"\uD558l", U"\uD55C"},        {U"\uD558\u4E00", U"\uD55Ca"}, {U"\uD558\uD7B0", U"\uD55C"},
      {U"\uB418", U"\uB41C"},         {U"\uB418\uC9C0", U"\uB41C"},  {U"\uD558\u00E9", U"\uD55C"},
      {U"\uD559", U"\uD558\uAC00"},   {U"\uD55C\uAE00", U"\uD558\uB098"},
      // a variable character, then something at or above U+0300
      {U"a-\u0439", U"a\u0439"},      {U"-\u4E00", U"\u4E00"},       {U"x-\uAC00", U"x\uAC00"},
      {U"x-\u0301", U"x"},            {U"x-\u0344", U"x"},           {U"x-\uFF9E", U"x"},
      {U"x-\uFF9Ea", U"xa"},          {U"x-\u0E47", U"x"},           {U"x-\u0CD5", U"x"},
      {U"x-\u3099", U"x"},            {U"x-\u0301a", U"x-a"},        {U"x\u201D\u0439", U"x\u0439"},
      {U"\u300D\u662F", U"\u662F"},   {U"-\u201D", U""},             {U"\u201D\u0301", U"\u201D"},
      {U"x-\u0915\u093C", U"x\u0915"}, {U"x-\u0E40\u0E01", U"x\u0E01"}, {U"-\uFF9Ex", U"\uFF9Ex"},
      {U"-\u0301x", U"\u0301x"},    {U"\u0301-\u0301x", U"\u0301\u0301x"}, {U"a-\uFF9E\uFF9E", U"a\uFF9E"},
      // implicit weights
      {U"\u57DF", U"\u5B50"},         {U"\u4E00", U"\u3400"},        {U"\U00020000", U"\U00020001"},
      {U"\uFA0E", U"\u4E00"},         {U"\U00017000", U"\U00017001"}, {U"\u9FFF", U"\U00020000"},
      {U"\U000E0080", U"\U000E0081"}, {U"\u4E00\u0301", U"\u4E01"},  {U"\u4E00a", U"\u4E00\u0301"},
  };
  expect_all_agree(pairs);
}

// After the first difference below the first level the walk passes over
// the text both sides share: the shared run must end where nothing after
// it reaches back, as a common prefix does.
TEST(Uca, SharedRunsAfterALowerDifferenceAgreeWithReference) {
  const std::u32string heads[][2] = {{U"A", U"a"}, {U"\u00C9", U"e"}, {U"\u0414", U"\u0434"}, {U"x\u0301", U"x"}};
  const std::u32string runs[] = {U"",       U"l",       U"al",          U"a-",     U"a ",      U"e",
                                 U"\u0438", U"\u0915", U"\u0E40",      U"\u4E00", U"\uAC00", U"ab\u0301",
                                 U"\u0434\u0435"};
  const std::u32string tails[] = {U"",         U"\u00B7", U"\u0301", U"\u0323\u0301", U"\u0306", U"\u093C",
                                  U"\u0E01",   U"b",      U"-b",     U" ",            U"\u11A8", U"\u0001",
                                  U"\u0435"};
  for (const Params &p : all_params())
    for (const auto &h : heads)
      for (const auto &r : runs)
        for (const auto &x : tails)
          for (const auto &y : {tails[0], tails[1], tails[2], tails[7], tails[8]}) {
            expect_agree(T(h[0] + r + x), T(h[1] + r + y), p);
            if (HasFatalFailure()) return;
          }
}

// A common prefix may end only where nothing after it reaches back.
TEST(Uca, CommonPrefixesEndSafely) {
  const Params ps[] = {{3, false}, {4, true}};
  const std::u32string prefixes[] = {U"al", U"xL", U"\u0E40", U"\u0FB2\u0F71", U"\u0DD9\u0DCF",
                                     U"e\u0301", U"de ", U"\U00020000", U"\uAC00", U"\u0438"};
  const std::u32string tails[] = {U"", U"\u00B7", U"\u0387", U"z", U"\u0E01", U"\u0F72",
                                  U"\u0DCA", U"\u0323", U"\u0306", U"\u0301b", U"\u11A8", U"\u0001",
                                  U"\U0001D400", U"\U0001D401"};
  for (const Params &p : ps)
    for (const auto &pre : prefixes)
      for (const auto &x : tails)
        for (const auto &y : tails) {
          expect_agree(T(pre + x), T(pre + y), p);
          if (HasFatalFailure()) return;
        }
}

TEST(Uca, ElementsOfOneCodePoint) {
  tlw::uca::CE out[tlw::uca::kMaxElements];
  auto text_elements = [](uint32_t cp) { return ucaref::elements(Text{cp}); };
  for (uint32_t cp : kPool) {
    int n = tlw::uca::elements_of(cp, out, tlw::uca::kMaxElements);
    std::vector<uint32_t> want = text_elements(cp);
    ASSERT_EQ(size_t(n), want.size()) << std::hex << cp;
    for (int k = 0; k < n; ++k) {
      uint32_t ce = uint32_t(out[k].primary) << 16 | uint32_t(out[k].secondary) << 7 |
                    uint32_t(out[k].tertiary) << 2 | (out[k].variable ? 2 : 0);
      EXPECT_EQ(ce, want[size_t(k)]) << std::hex << cp << " element " << k;
    }
  }
  // the decomposition's own contraction: one element, its own primary
  ASSERT_EQ(tlw::uca::elements_of(0x0439, out, 4), 1);
  tlw::uca::CE i[4];
  ASSERT_EQ(tlw::uca::elements_of(0x0438, i, 4), 1);
  EXPECT_GT(out[0].primary, i[0].primary);
  EXPECT_EQ(tlw::uca::elements_of(0x4E00, out, 4), 2);
  EXPECT_EQ(tlw::uca::elements_of(' ', out, 4), 1);
  EXPECT_TRUE(out[0].variable);
  // too little room: the count, and no more written than the room
  tlw::uca::CE two[3] = {};
  two[2].primary = 0x1234;
  EXPECT_EQ(tlw::uca::elements_of(0xFDFA, two, 2), tlw::uca::kMaxElements);
  EXPECT_EQ(two[2].primary, 0x1234);
}

}  // namespace
