// Collation names and identifiers: keywords, sort names of the boot table
// with their _CI/_AI and UCA forms, buffer rules, validity, pseudo
// collations against a handle, locale items, and name -> id -> name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/coll_fixture.h"

namespace {

// Runs the collation functions against a small table of sorts built in memory, so expected ids can
// be worked out by hand. An id holds a 14-bit base, with 0x10000 for _AI, 0x20000 for _CI and, for
// a UCA sort, strength and shifted bits above those. Table-driven cases go through the fixture's
// world, and failures are read from its shared status. Many tests preset that status to 99, which
// tells a function that writes 0 on success from one that leaves it alone.
constexpr uint32_t kS(unsigned s) { return s << LXUCA_STRENGTH_SHIFT; }
// These ids are given both to the table entry and to the sort object, so a lookup through either
// yields the same base.
constexpr uint32_t kUca = 1, kGerman = 2;

// Googletest builds a new fixture for each test, so a status or handle changed in one test does
// not reach the next.
struct CollId : ::testing::Test {
  // The order of the sorts matters: LocaleItems reaches XSORT as the first sort slot plus 2 and
  // the blank entry as the last one. XSORT's entry id is wider than 14 bits: 0xC005 & 0x3FFF = 5,
  // the id its object carries.
  collfix::World w{{"US7ASCII"},
                   {{"UCA1400_ROOT", kUca, collfix::sort_of("UCA1400_ROOT", 1, 0x80000000u, {}, {})},
                    {"GERMAN", kGerman, collfix::sort_of("GERMAN", 2, 0, {}, {})},
                    {"XSORT", 0xC005, collfix::sort_of("XSORT", 5, 0, {}, {})},
                    {"", 0, {}}}};
  lxglo *glo() { return &w.glo; }
  CollationID id(const std::string &s) { return lxGetCollationID(s.data(), s.size(), glo()); }
  // Returns an empty string when the call reports failure. Size 0 passes a null buffer. The 0xAA
  // fill makes the terminator check meaningful, because a NUL at buf[n] can then only come from
  // the call.
  std::string name(CollationID c, size_t size = 64) {
    std::string buf(size ? size : 1, '\xAA');
    size_t n = lxGetCollationName(c, 0, size ? buf.data() : nullptr, size, glo());
    if (n == 0) return "";
    EXPECT_EQ(buf[n], '\0');
    return buf.substr(0, n);
  }
};

TEST_F(CollId, NamesToIds) {
  struct Case {
    const char *name;
    size_t len;  // 0: the whole name
    CollationID want;
  } cases[] = {
      {"BINARY", 0, 0x3FFF},
      {"binary", 0, 0x3FFF},
      {"USING_NLS_COMP", 0, 0x3FFE},
      {"USING_NLS_SORT", 0, 0x3FFD},
      {"USING_NLS_SORT_CI", 0, 0x3FFC},
      {"USING_NLS_SORT_AI", 0, 0x3FFB},
      {"USING_NLS_SORT_CS", 0, 0x3FFA},
      {"USING_NLS_SORT_VAR1", 0, 0x3FF9},
      {"USING_NLS_SORT_VAR1_CI", 0, 0x3FF8},
      {"USING_NLS_SORT_VAR1_AI", 0, 0x3FF7},
      {"using_nls_sort_var1_cs", 0, 0x3FF6},
      {"USING_NLS_SORT", 13, 0},  // no keyword at that length, no sort
      {"BINARYX", 0, 0},
      {"BINARY_CI", 0, 0x23FFF},
      {"Binary_ai", 0, 0x13FFF},
      {"GERMAN", 0, kGerman},
      {"german_ci", 0, 0x20000 | kGerman},
      {"GERMAN_AI", 0, 0x10000 | kGerman},
      {"GERMAN_CI_AI", 0, 0},
      {"GERMAN_XI", 0, 0},
      {"XSORT", 0, 5},  // the entry's id in 14 bits
      {"UCA1400_ROOT", 0, kUca},
      {"UCA1400_ROOT_S2", 0, kUca | kS(2)},
      {"uca1400_root_vs_s1", 0, kUca | kS(1) | LXUCA_SHIFTED},
      {"UCA1400_ROOT_S4_VS_CI", 0, kUca | kS(4) | LXUCA_SHIFTED | LXCOLL_CI},
      {"UCA1400_ROOT_AI", 0, kUca | LXCOLL_AI},
      {"UCA1400_ROOT_S5", 0, 0},
      {"UCA1400_ROOT_S2_S3", 0, 0},
      {"UCA1400_ROOT_CI_AI", 0, 0},
      {"UCA1400_ROOT_", 0, 0},
      {"UCA1400_ROOTX", 0, 0},
      {"UCA1400_", 0, 0},
  };
  // Success must overwrite the preset 99 with 0, and an unknown name must give id 0 together with
  // LXS_COLL.
  for (const Case &c : cases) {
    w.glo.status = 99;
    size_t len = c.len ? c.len : std::strlen(c.name);
    EXPECT_EQ(lxGetCollationID(c.name, len, glo()), c.want) << c.name << "/" << len;
    EXPECT_EQ(w.glo.status, c.want ? 0u : unsigned(LXS_COLL)) << c.name;
  }
  EXPECT_EQ(lxGetCollationID("", 0, glo()), 0u);
  EXPECT_EQ(w.glo.status, unsigned(LXS_COLL));
  // A null name is an unknown name, not a crash.
  EXPECT_EQ(lxGetCollationID(nullptr, 5, glo()), 0u);
  EXPECT_EQ(w.glo.status, unsigned(LXS_COLL));
}

// Sizes come in pairs around the limit, since the buffer must hold the text and its NUL. BINARY
// has 6 characters, so 7 bytes succeed and 6 give LXS_FULL; UCA1400_ROOT_S2_VS_CI has 21, so 22
// succeed and 21 fail.
TEST_F(CollId, IdsToNamesAndBufferRules) {
  struct Case {
    CollationID id;
    size_t size;
    const char *want;  // empty: failure with the status below
    uint32_t status;
  } cases[] = {
      {0x3FFF, 7, "BINARY", 0},
      {0x3FFF, 6, "", LXS_FULL},
      {0x23FFF, 10, "BINARY_CI", 0},
      {0x23FFF, 9, "", LXS_FULL},
      {0x13FFF, 10, "BINARY_AI", 0},
      {0x33FFF, 64, "", LXS_COLL},
      {0x43FFF, 64, "", LXS_COLL},
      {0x7FFF, 64, "", LXS_COLL},
      {0x13FFE, 64, "", LXS_COLL},
      {0, 64, "", LXS_COLL},
      {0x10000, 64, "", LXS_COLL},
      {0x3FF6, 23, "USING_NLS_SORT_VAR1_CS", 0},
      {0x3FF6, 22, "", LXS_FULL},
      {0x3FFE, 0, "", LXS_FULL},
      {0x123, 64, "", LXS_COLL},
      {kGerman, 7, "GERMAN", 0},
      {0x20000 | kGerman, 10, "GERMAN_CI", 0},
      {0x20000 | kGerman, 9, "", LXS_FULL},
      {0x30000 | kGerman, 64, "", LXS_COLL},
      {kUca, 13, "UCA1400_ROOT", 0},
      {kUca | kS(2) | LXUCA_SHIFTED | LXCOLL_CI, 22, "UCA1400_ROOT_S2_VS_CI", 0},
      {kUca | kS(2) | LXUCA_SHIFTED | LXCOLL_CI, 21, "", LXS_FULL},
      {kUca | kS(5), 64, "", LXS_COLL},
      {kUca | 0x30000, 64, "", LXS_COLL},
      {kUca | 0x40000, 64, "", LXS_COLL},
  };
  for (const Case &c : cases) {
    w.glo.status = 99;
    EXPECT_EQ(name(c.id, c.size), c.want) << std::hex << c.id << " size " << c.size;
    EXPECT_EQ(w.glo.status, c.status) << std::hex << c.id << " size " << c.size;
  }
  // A null buffer is a buffer too small.
  EXPECT_EQ(lxGetCollationName(0x3FFF, 0, nullptr, 100, glo()), 0u);
  EXPECT_EQ(w.glo.status, unsigned(LXS_FULL));
}

TEST_F(CollId, RoundTrips) {
  const char *names[] = {"BINARY",           "BINARY_CI",         "BINARY_AI",
                         "USING_NLS_COMP",   "USING_NLS_SORT_AI", "USING_NLS_SORT_VAR1_CS",
                         "GERMAN",           "GERMAN_CI",         "GERMAN_AI",
                         "UCA1400_ROOT",     "UCA1400_ROOT_S1",   "UCA1400_ROOT_VS",
                         "UCA1400_ROOT_S3_VS_AI", "UCA1400_ROOT_CI"};
  // These names are already in written form, strength before VS before _CI or _AI, so they must
  // come back unchanged.
  for (const char *n : names) {
    CollationID c = id(n);
    ASSERT_NE(c, 0u) << n;
    EXPECT_EQ(name(c), n);
  }
  // Parameters in any order and case come back in the written form.
  EXPECT_EQ(name(id("uca1400_root_ci_vs_s2")), "UCA1400_ROOT_S2_VS_CI");
  // Every valid identifier of these bases survives id -> name -> id.
  for (uint32_t base : {0x3FFFu, kGerman, kUca})
    for (uint32_t mods = 0; mods < 0x800000; mods += 0x10000) {
      // The step of 0x10000 up to 0x800000 tries all 128 combinations of bits 16 to 22 on each
      // base, leaving the 14-bit base untouched.
      CollationID c = base | mods;
      // Many combinations are no collation, such as 0x33FFF with both _CI and _AI set, and have no
      // name to convert back.
      if (!lxCollationIDIsValid(c, glo())) continue;
      EXPECT_EQ(id(name(c)), c) << std::hex << c;
    }
}

// The validity check answers only through its return value. Modifiers must suit the base: 0x13FFF
// is valid, but 0x13FFE puts _AI on a pseudo collation and is refused.
TEST_F(CollId, ValidityKeepsTheStatus) {
  struct Case {
    CollationID id;
    int want;
  } cases[] = {
      {0x3FFF, 1},  {0x13FFF, 1}, {0x23FFF, 1}, {0x33FFF, 0},     {0x43FFF, 0},
      {0x53FFF, 0}, {0x7FFF, 0},  {0xBFFF, 0},  {0x83FFF, 0},     {0x13FFE, 0},
      {0x3FFD, 1},  {0, 0},       {0x10000, 0}, {kGerman, 1},     {0x123, 0},
      {kUca | kS(4) | LXUCA_SHIFTED, 1}, {kUca | kS(5), 0}, {kUca | 0x30000, 0},
      {kUca | 0x1000000, 0}, {0x23FF6, 0},
  };
  for (const Case &c : cases) {
    w.glo.status = 99;
    EXPECT_EQ(lxCollationIDIsValid(c.id, glo()), c.want) << std::hex << c.id;
    EXPECT_EQ(w.glo.status, 99u);
  }
}

// Type 0 alone is ambiguous: id 0 gives it with status 0, an invalid id with LXS_COLL. Pseudo
// collations are type 1, named ones type 2.
TEST_F(CollId, Types) {
  struct Case {
    CollationID id;
    int want;
    uint32_t status;
  } cases[] = {{0, 0, 0},           {0x10000, 0, LXS_COLL}, {0x3FFD, 1, 0},
               {0x13FFD, 0, LXS_COLL}, {0x3FFF, 2, 0},      {0x23FFF, 2, 0},
               {kGerman, 2, 0},     {0x123, 0, LXS_COLL}};
  for (const Case &c : cases) {
    w.glo.status = 99;
    EXPECT_EQ(lxGetCollationType(c.id, glo()), c.want) << std::hex << c.id;
    EXPECT_EQ(w.glo.status, c.status) << std::hex << c.id;
  }
}

TEST_F(CollId, EffectiveCollation) {
  // This handle resolves to the binary sort with the _CI bit. USING_NLS_SORT keeps that bit and
  // gives 0x23FFF, while the _AI form replaces it, giving 0x13FFF rather than the invalid 0x33FFF;
  // the _CS form clears it, giving 0x3FFF.
  lxhnd bin = w.hnd("US7ASCII", "", 0x20000);
  struct Case {
    CollationID pseudo, want;
  } cases[] = {
      {0x3FFE, 0x3FFF},  {0x3FFD, 0x23FFF}, {0x3FFC, 0x23FFF}, {0x3FFB, 0x13FFF},
      {0x3FFA, 0x3FFF},  {0x3FF9, 0x23FFF}, {0x3FF8, 0x23FFF}, {0x3FF7, 0x13FFF},
      {0x3FF6, 0x3FFF},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lxGetEffectiveCollation(&bin, c.pseudo, 0, glo()), c.want) << std::hex << c.pseudo;
    EXPECT_EQ(w.glo.status, 0u);
  }
  lxhnd de = w.hnd("US7ASCII", "GERMAN");
  // With no modifier on the handle the plain form gives the bare sort id, and the _CI form adds
  // 0x20000.
  EXPECT_EQ(lxGetEffectiveCollation(&de, 0x3FFD, 0, glo()), kGerman);
  EXPECT_EQ(lxGetEffectiveCollation(&de, 0x3FFC, 0, glo()), 0x20000 | kGerman);
  // The sort id of the object in 14 bits.
  lxhnd x = w.hnd("US7ASCII", "XSORT");
  EXPECT_EQ(lxGetEffectiveCollation(&x, 0x3FFD, 0, glo()), 5u);
  // A collation that is already named comes back as it is, whatever the handle's sort.
  EXPECT_EQ(lxGetEffectiveCollation(&de, 0x20000 | kGerman, 0, glo()), 0x20000 | kGerman);
  for (CollationID bad : {0u, 0x13FFEu, 0x33FFFu}) {
    w.glo.status = 99;
    EXPECT_EQ(lxGetEffectiveCollation(&de, bad, 0, glo()), 0u);
    EXPECT_EQ(w.glo.status, unsigned(LXS_COLL));
  }
  // A sort slot that holds no loaded sort: an empty slot, one past the
  // table, one that holds a character set.
  for (uint16_t s : {w.slot(""), uint16_t(9999), w.slot("US7ASCII")}) {
    lxhnd h = w.hnd("US7ASCII");
    h.sort_slot = s;
    w.glo.status = 0;
    EXPECT_EQ(lxGetEffectiveCollation(&h, 0x3FFD, 0, glo()), 0u) << s;
    EXPECT_EQ(w.glo.status, unsigned(LXS_COLL));
  }
}

TEST_F(CollId, LocaleItems) {
  // The two header fields bound the sort slots as a half-open range, so end itself is already
  // outside.
  const uint16_t first = lxfix::get16(w.boot(), 26), end = lxfix::get16(w.boot(), 28);
  ASSERT_EQ(first, w.slot("UCA1400_ROOT"));
  struct Case {
    lxitm item;
    CollationID want;
    uint32_t status;  // after a preset of 99
  } cases[] = {
      {{0, 1, 0, 0, 0}, 0, LXS_BADITEM},
      {{1, 0, 0, 0, 0x10000}, 0, 99},
      {{1, 1, 0, 0, 0x10000}, 0x13FFF, 99},
      {{1, 1, first, 0, 0x20001}, 0x20000 | kUca, 99},
      {{1, 1, uint16_t(first + 2), 0, 0}, 5, 99},
      {{1, 1, uint16_t(end - 1), 0, 0}, 0, LXS_BADITEM},  // the blank entry
      {{1, 1, end, 0, 0}, 0, LXS_BADITEM},
      {{1, 1, uint16_t(first - 1), 0, 0}, 0, LXS_BADITEM},
  };
  // A successful conversion leaves the status at 99, unlike the name lookup, which clears it. Sort
  // slot 0 stands for binary, so 0x10000 gives 0x13FFF, whereas other slots outside the sort range
  // are refused.
  for (const Case &c : cases) {
    w.glo.status = 99;
    EXPECT_EQ(lxLxitmToCollationID(&c.item, glo()), c.want) << c.item.sort_slot;
    EXPECT_EQ(w.glo.status, c.status) << c.item.sort_slot;
  }
  EXPECT_EQ(lxLxitmToCollationID(nullptr, glo()), 0u);
  EXPECT_EQ(w.glo.status, unsigned(LXS_BADITEM));
}

TEST_F(CollId, SortNameLookups) {
  uint32_t aux = 7;
  w.glo.status = 99;
  // On success aux is overwritten with 0, and the global status stays at 99 through found and
  // missing ids alike.
  const char *n = lxphid2name(80, kGerman, &aux, glo());
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n, "GERMAN");
  EXPECT_EQ(aux, 0u);
  EXPECT_EQ(lxphid2name(81, kGerman, &aux, glo()), nullptr);
  EXPECT_EQ(lxphid2name(80, 0x77, &aux, glo()), nullptr);
  EXPECT_EQ(lxphid2name(80, 0, &aux, glo()), nullptr);  // the blank entry
  EXPECT_EQ(w.glo.status, 99u);

  uint32_t mod = 1, uca2 = 1, err = 0;
  uint16_t sid = 0;
  // The name is split three ways: the sort id, the _CI or _AI bit in mod, and strength and
  // shifting in uca2. The merge below joins the last two, without the base.
  lxpsget0("UCA1400_ROOT_VS_S2_CI", 21, *w.glo.objref, 0, &mod, &sid, &uca2, &err);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(sid, kUca);
  EXPECT_EQ(mod, LXCOLL_CI);
  EXPECT_EQ(lxucaMergeCollationParameters(mod, uca2), LXCOLL_CI | kS(2) | LXUCA_SHIFTED);
  lxpsget0("NOSUCH", 6, *w.glo.objref, 0, &mod, &sid, &uca2, &err);
  EXPECT_NE(err, 0u);
  // Without a boot table only the binary forms are known.
  lxpsget0("BINARY_CI", 9, nullptr, 0, &mod, &sid, &uca2, &err);
  // The failed lookup just before left err nonzero, so this also shows that success resets it.
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(sid, 0x3FFF);
  EXPECT_EQ(mod, LXCOLL_CI);
}

TEST_F(CollId, UcaParameterText) {
  char buf[16];
  uint32_t err = 99;
  EXPECT_EQ(lxucaToParameterString(buf, sizeof buf, kS(1) | LXCOLL_AI, 0, 0, &err), 6u);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(std::string(buf, 6), "_S1_AI");
  // The text and the NUL must fit.
  EXPECT_EQ(lxucaToParameterString(buf, 6, kS(1) | LXCOLL_AI, 0, 0, &err), 0u);
  EXPECT_EQ(err, unsigned(LXS_FULL));
  // With no parameters the text is empty and one byte is enough for its NUL. The result 0 is then
  // a length, not a failure, so callers must look at err.
  EXPECT_EQ(lxucaToParameterString(buf, 1, 0, 0, 0, &err), 0u);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(lxucaToParameterString(buf, sizeof buf, 0x30000, 0, 0, &err), 0u);
  EXPECT_EQ(err, unsigned(LXS_COLL));
  // The same strength passes with a name after the UCA prefix and fails with an empty one. Bit
  // 0x4000 lies between the 14-bit base and the modifiers and is refused.
  EXPECT_EQ(lxucaValidateParameter(kS(3), 1, "ROOT", 4), 1);
  EXPECT_EQ(lxucaValidateParameter(kS(3), 1, "", 0), 0);
  EXPECT_EQ(lxucaValidateParameter(0x4000, 1, "ROOT", 4), 0);
  EXPECT_EQ(lxpPseudoToNamedCollation(kGerman, 0x3FFF, 0, nullptr, 0x1234, 0, glo()), 0u);
}

}  // namespace
