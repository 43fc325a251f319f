// The engines behind the dispatcher: the UCA engine through lxCmpStr agrees
// with the engine's own UTF-16 comparison on real words in AL32UTF8,
// AL16UTF16 and single-byte sets; the multi-level engine folds case and
// takes accents off; the special sorts keep to their lengths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "nls/collate/uca.h"
#include "support/coll_fixture.h"
#include "support/coll_words.h"

namespace {

constexpr uint32_t kLing = LXCMP_LINGUISTIC;
constexpr uint32_t kS(unsigned s) { return s << LXUCA_STRENGTH_SHIFT; }

int sign(int v) { return (v > 0) - (v < 0); }


struct Engines : ::testing::Test {
  collfix::World w{{"AL32UTF8", "AL16UTF16", "ISO-8859-1", "ISO-8859-5", "US7ASCII"},
                   {{"UCA1400_ROOT", 1, collfix::sort_of("UCA1400_ROOT", 1, 0x80000000u, {}, {})},
                    {"MLUCA", 2, collfix::sort_of("MLUCA", 2, 0xC0000000u, {}, {})},
                    {"THAI", 3, collfix::sort_of("THAI", 3, 0, {}, {}, 0x20, 3)},
                    {"PLAIN", 4, collfix::sort_of("PLAIN", 4, 0, {{'a', 1}}, {})}}};
  int cmp(const std::string &a, const std::string &b, const char *set, uint32_t icoll,
          uint32_t flags = kLing) {
    lxhnd h = w.hnd(set);
    return lxpCmpStr(a.data(), b.data(), a.size(), b.size(), flags, &h, icoll, &w.glo);
  }
};

TEST_F(Engines, UcaAgreesWithTheEngineOnRealWords) {
  std::vector<std::u32string> words;
  for (const char *lang : {"de", "fr", "es", "pl", "ru", "el", "ja", "zh_CN", "ko"}) {
    std::vector<std::u32string> v = collfix::catalog_words(lang, 120);
    words.insert(words.end(), v.begin(), v.end());
  }
  if (words.size() < 200) GTEST_SKIP() << "no message catalogs on this machine";
  const uint32_t uca = w.slot("UCA1400_ROOT");
  struct Param {
    uint32_t mods;
    tlw::uca::Params p;
  } params[] = {{0, {3, false}}, {kS(1), {1, false}}, {kS(2), {2, false}},
                {LXUCA_SHIFTED, {3, true}}, {kS(4) | LXUCA_SHIFTED, {4, true}}};
  std::mt19937 rng(3);
  size_t single = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::u32string &a = words[rng() % words.size()];
    const std::u32string &b = round % 2 ? words[rng() % words.size()] : words[(round / 2) % words.size()];
    const Param &pr = params[round % 5];
    std::u16string a16 = collfix::utf16(a), b16 = collfix::utf16(b);
    int want = sign(tlw::uca::compare_utf16(a16.data(), a16.size(), b16.data(), b16.size(), pr.p));
    ASSERT_EQ(sign(cmp(collfix::utf8(a), collfix::utf8(b), "AL32UTF8", uca | pr.mods)), want);
    ASSERT_EQ(sign(cmp(collfix::utf16be(a), collfix::utf16be(b), "AL16UTF16", uca | pr.mods)), want);
    for (const char *set : {"ISO-8859-1", "ISO-8859-5"}) {
      std::string x, y;
      if (!collfix::single_byte(set, a, &x) || !collfix::single_byte(set, b, &y)) continue;
      ++single;
      ASSERT_EQ(sign(cmp(x, y, set, uca | pr.mods)), want) << set;
    }
  }
  EXPECT_GT(single, 500u);
}

TEST_F(Engines, MultiLevelFoldsAndTakesAccentsOff) {
  const std::string E_acute = "\xC3\x89", e_acute = "\xC3\xA9", comb = "\xCC\x81";  // U+0301
  struct Case {
    std::string a, b;
    uint32_t icoll;
    int want;
  } cases[] = {
      {E_acute + "COLE", e_acute + "cole", LXCOLL_CI, 0},
      {"ABC", "abd", LXCOLL_CI, -1},
      {"ABC", "abc", LXCOLL_CI, 0},
      {"e" + comb + "cole", "ECOLE", LXCOLL_AI, 0},
      {E_acute + "COLE", "ecole", LXCOLL_AI, 0},             // decomposed, then the mark goes
      {"\xC7\x84", "D\xC5\xBD", LXCOLL_CI, 1},              // U+01C4 folds to U+01C6, not to two letters
      {"\xE1\xB8\x8A", "d", LXCOLL_AI, 0},                  // U+1E0A: D with a dot above
      {"e" + comb + "cole", "ecole", LXCOLL_CI, 1},  // the mark counts when only case is off
      {"abc", "abcd", LXCOLL_AI, -1},
      {"b", "a" + comb, LXCOLL_AI, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sign(cmp(c.a, c.b, "AL32UTF8", c.icoll)), c.want) << c.a << " " << c.b;
  }
  // With a UCA sort the case- and accent-insensitive forms are the UCA
  // engine at reduced strength.
  const uint32_t uca = w.slot("UCA1400_ROOT"), ml = w.slot("MLUCA");
  EXPECT_EQ(cmp(E_acute + "a", e_acute + "a", "AL32UTF8", uca | LXCOLL_CI), 0);
  EXPECT_NE(cmp(E_acute + "a", e_acute + "a", "AL32UTF8", uca), 0);
  EXPECT_NE(cmp(E_acute + "a", e_acute + "a", "AL32UTF8", ml), 0);
  EXPECT_EQ(cmp(E_acute + "a", e_acute + "a", "AL32UTF8", ml | kS(2)), 0);
  // A plain sort with _CI: code points after folding.
  EXPECT_EQ(cmp("ABC", "abc", "US7ASCII", w.slot("PLAIN") | LXCOLL_CI), 0);
}

TEST_F(Engines, SpecialSortsKeepToTheirLengths) {
  const uint32_t thai = w.slot("THAI");
  EXPECT_EQ(cmp("abcX", "abcY", "AL32UTF8", thai), sign(int('X') - int('Y')));
  lxhnd h = w.hnd("AL32UTF8");
  EXPECT_EQ(lxpCmpStr("abcX", "abcY", 3, 3, kLing, &h, thai, &w.glo), 0);
  EXPECT_EQ(lxpCmpStr("ABC", "abc", 3, 3, kLing | LXCMP_FOLD, &h, thai, &w.glo), 0);
  EXPECT_LT(lxpCmpStr("ABC", "abc", 3, 3, kLing, &h, thai, &w.glo), 0);
  EXPECT_LT(lxpCmpStr("ab", "abc", 2, 3, kLing, &h, thai, &w.glo), 0);
  // The iterators have no end of their own: a NUL ends the text first.
  EXPECT_EQ(lxpCmpStr("ab\0zz", "ab\0yy", 5, 5, kLing, &h, thai, &w.glo), 0);
  // Multibyte characters count whole.
  EXPECT_GT(lxpCmpStr("\xC3\xA9", "e", 2, 1, kLing, &h, thai, &w.glo), 0);
}

TEST_F(Engines, NullIteratorsAreRefused) {
  w.glo.status = 0;
  EXPECT_EQ(lxpoCmpStr(nullptr, 0, nullptr, 0, 0, 0, &w.glo), 0);
  EXPECT_EQ(w.glo.status, unsigned(LXS_BADARG));
  uint32_t a = 5, b = 5;
  w.glo.status = 0;
  EXPECT_EQ(lxoCmpStrUCA(nullptr, 0, nullptr, 0, 0, &a, &b, 0, &w.glo), 0);
  EXPECT_EQ(w.glo.status, unsigned(LXS_BADARG));
  EXPECT_EQ(a, 0u);
  w.glo.status = 0;
  EXPECT_EQ(lxsmdth(nullptr, 0, nullptr, 0, 0, 1, &w.glo), 0);
  EXPECT_EQ(w.glo.status, unsigned(LXS_BADARG));
}

}  // namespace
