// The sort objects of the data: each loads and is named by its name, and a
// generated monolingual sort orders real words as the UCA table's primary
// weights do, wherever those differ.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "nls/collate/uca.h"
#include "nls/env/lxsortimg.h"
#include "support/coll_fixture.h"
#include "support/coll_words.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }


// Whether every character has at most one primary weight.
bool no_expansions(const std::u32string &w) {
  for (char32_t c : w) {
    tlw::uca::CE ce[32];
    int n = tlw::uca::elements_of(c, ce, 32), p = 0;
    for (int i = 0; i < n; ++i) p += ce[i].primary != 0;
    if (p > 1) return false;
  }
  return true;
}

TEST(CollSorts, EverySortOfTheDataLoadsUnderItsName) {
  tlwimg::Table t;
  tlwimg::add_sorts(t);
  lxglo glo;
  t.init(&glo);
  for (const tlwimg::SortDef &d : tlwimg::sort_defs()) {
    CollationID id = lxGetCollationID(d.name, std::strlen(d.name), &glo);
    EXPECT_EQ(id, d.id) << d.name;
    char buf[64];
    ASSERT_GT(lxGetCollationName(id, 0, buf, sizeof buf, &glo), 0u) << d.name;
    EXPECT_STREQ(buf, d.name);
    // The object itself, in its slot.
    int err = 1;
    uint32_t at = lxpbget(d.name, std::strlen(d.name), *glo.objref, &err);
    ASSERT_EQ(err, 0);
    tlw::img::Sort s = tlw::img::Sort::of((*glo.objref)[at]);
    ASSERT_TRUE(s.ok) << d.name;
    EXPECT_EQ(s.id, d.id);
    EXPECT_EQ(s.kind, d.charmap ? 0u : 0x80000000u);
    if (!d.charmap) continue;
    EXPECT_GT(s.n1, 20u) << d.name;
    // Every character with a level-1 key has a level-2 key.
    for (uint32_t i = 0; i < s.n1; ++i) {
      uint16_t v = tlw::img::rd16(s.l1 + 4 * i);
      EXPECT_NE(lxligkey(s.l2, s.n2, v), 0) << d.name << " " << v;
    }
  }
  // Collation names of the data: the UCA root with parameters, and a
  // monolingual sort with _CI.
  EXPECT_EQ(lxGetCollationID("UCA1400_ROOT_S1_VS", 18, &glo), 1u | (1u << 19) | LXUCA_SHIFTED);
  EXPECT_EQ(lxGetCollationID("GERMAN_CI", 9, &glo), 0x20002u);
}

// A sort object read from a file is taken only whole: its lists inside it
// and in order.
TEST(CollSorts, LyingSortObjectsAreRefused) {
  using tlw::img::check_sort_image;
  collfix::Bytes good = collfix::sort_of("S", 1, 0, {{'a', 1}, {'b', 2}}, {{'a', 3}});
  EXPECT_TRUE(check_sort_image(good.data(), good.size()));
  collfix::Bytes past = good;
  lxfix::set32(past, 0xB4, 0x1000);  // level-2 list beyond the image
  EXPECT_FALSE(check_sort_image(past.data(), past.size()));
  collfix::Bytes many = good;
  lxfix::set16(many, 0x76, 0x4000);  // more level-1 entries than it holds
  EXPECT_FALSE(check_sort_image(many.data(), many.size()));
  collfix::Bytes unordered = good;
  size_t l1 = 0x160 + lxfix::get32(good.data(), 0xB0);
  lxfix::set16(unordered, l1, 'c');  // 'c' before 'b'
  EXPECT_FALSE(check_sort_image(unordered.data(), unordered.size()));
  collfix::Bytes shortimg(good.begin(), good.begin() + 0x100);
  lxfix::set32(shortimg, 8, 0x100);
  EXPECT_FALSE(check_sort_image(shortimg.data(), shortimg.size()));
  for (const tlwimg::SortDef &d : tlwimg::sort_defs()) {
    collfix::Bytes b = tlwimg::sort_object(d.name);
    EXPECT_TRUE(check_sort_image(b.data(), b.size())) << d.name;
  }
}

TEST(CollSorts, MonolingualOrderFollowsThePrimaryWeights) {
  struct Lang {
    const char *sort, *set;
    std::vector<const char *> langs;
  } langs[] = {{"GERMAN", "ISO-8859-1", {"de", "fr", "es", "sv"}},
               {"POLISH", "ISO-8859-2", {"pl", "cs", "hu"}},
               {"RUSSIAN", "ISO-8859-5", {"ru", "uk"}},
               {"GREEK", "ISO-8859-7", {"el"}},
               {"TURKISH", "ISO-8859-9", {"tr"}}};
  for (const Lang &l : langs) {
    collfix::World w{{l.set}, {{l.sort, 9, tlwimg::sort_object(l.sort)}}};
    std::vector<std::u32string> words;
    std::vector<std::string> bytes;
    for (const char *lang : l.langs)
      for (const std::u32string &word : collfix::catalog_words(lang, 400)) {
        std::string b;
        if (no_expansions(word) && collfix::single_byte(l.set, word, &b)) words.push_back(word), bytes.push_back(b);
      }
    if (words.size() < 50) {
      ADD_FAILURE() << "too few words for " << l.sort;
      continue;
    }
    lxhnd h = w.hnd(l.set, l.sort);
    size_t decided = 0;
    for (size_t i = 0; i < words.size(); ++i)
      for (size_t j = i + 1; j < words.size() && j < i + 40; ++j) {
        std::u16string a = collfix::utf16(words[i]), b = collfix::utf16(words[j]);
        int primary = sign(tlw::uca::compare_utf16(a.data(), a.size(), b.data(), b.size(), {1, false}));
        if (primary == 0) continue;
        ++decided;
        int got = lxCmpStr(bytes[i].data(), bytes[j].data(), bytes[i].size(), bytes[j].size(),
                           LXCMP_LINGUISTIC, &h, &w.glo);
        ASSERT_EQ(sign(got), primary) << l.sort << " " << collfix::utf8(words[i]) << " / "
                                      << collfix::utf8(words[j]);
      }
    EXPECT_GT(decided, 1000u) << l.sort;
  }
}

// Words that differ in one character of the same level-1 key: the second
// level decides, as the UCA table's lower weights do.
TEST(CollSorts, MonolingualSecondLevelFollowsTheLowerWeights) {
  collfix::World w{{"ISO-8859-1"}, {{"GERMAN", 9, tlwimg::sort_object("GERMAN")}}};
  tlw::img::Sort s = tlw::img::Sort::of((*w.glo.objref)[w.slot("GERMAN")]);
  ASSERT_TRUE(s.ok);
  // Characters of the set by their level-1 key.
  std::map<uint8_t, std::vector<char32_t>> groups;
  for (uint32_t i = 0; i < s.n1; ++i) {
    uint16_t v = tlw::img::rd16(s.l1 + 4 * i);
    if (no_expansions(std::u32string(1, v))) groups[s.l1[4 * i + 2]].push_back(v);
  }
  std::map<char32_t, uint8_t> key;
  for (const auto &[k, cs] : groups)
    for (char32_t c : cs) key[c] = k;
  lxhnd h = w.hnd("ISO-8859-1", "GERMAN");
  size_t checked = 0;
  for (const std::u32string &word : collfix::catalog_words("de", 300)) {
    std::string base;
    if (!no_expansions(word) || !collfix::single_byte("ISO-8859-1", word, &base)) continue;
    for (size_t at = 0; at < word.size(); ++at) {
      auto k = key.find(word[at]);
      if (k == key.end()) continue;
      for (char32_t other : groups[k->second]) {
        std::u32string v = word;
        v[at] = other;
        std::string vb;
        ASSERT_TRUE(collfix::single_byte("ISO-8859-1", v, &vb));
        std::u16string a = collfix::utf16(word), b = collfix::utf16(v);
        int want = sign(tlw::uca::compare_utf16(a.data(), a.size(), b.data(), b.size(), {3, false}));
        int got = lxCmpStr(base.data(), vb.data(), base.size(), vb.size(), LXCMP_LINGUISTIC, &h, &w.glo);
        ASSERT_EQ(sign(got), want) << collfix::utf8(word) << " / " << collfix::utf8(v);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000u);
}

}  // namespace
