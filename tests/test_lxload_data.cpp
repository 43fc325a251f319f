// The loader against the data directory the build writes: locale handles
// for many names, every object of the directory loads, conversions through
// loaded sets equal those through the builder's images, the superset pairs
// and base flags that the data carries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/lx_datadir.h"
#include "tlwlx.h"
#include "tlwlxg.h"

namespace im = tlw::img;
using lxdata::Env;
using tlwimg::Bytes;

namespace {

// An area over the build's data directory, found with no variable set.
class Data : public ::testing::Test {
 protected:
  // lxlinit returns 0 even when it finds no data directory and settles for the built-in objects,
  // so the return value alone does not prove that the tests below run on real data. The comparison
  // with slxdfgetobl() does; without it they would fail later with misleading messages.
  void SetUp() override {
    Env env(nullptr, nullptr);
    ASSERT_EQ(lxlinit(&glo, nullptr, 0, nullptr, 0), 0);
    ASSERT_NE(*glo.objref, slxdfgetobl()) << "no data directory beside the library";
  }
  // gtest runs this even after a fatal failure in SetUp. That is harmless when the area fell back
  // on the built-in list, because lxdunld releases nothing of it and returns 0. The loader is the
  // one lxlinit chose, since SetUp passed none.
  void TearDown() override { EXPECT_EQ(lxdunld(glo.loader, *glo.objref), 0); }
  void **tab() { return *glo.objref; }
  // Slot 0 holds the boot table itself, so object indexes start at 1.
  const void *boot() { return tab()[0]; }
  lxglo glo{};
};

// The abbreviation a language takes: the message handle's tables when the
// library has them, else the given code.
std::string expected_abbr(const char *full, const char *code) {
  using Table = const char *const *;
  // The tables are looked up at run time, so the test links and runs without the library that
  // defines them; dlsym then gives null and the pair is skipped.
  Table names[2] = {static_cast<Table>(dlsym(RTLD_DEFAULT, "lms_tlw_fblang")),
                    static_cast<Table>(dlsym(RTLD_DEFAULT, "lms_tlw_pmlang"))};
  Table abbrs[2] = {static_cast<Table>(dlsym(RTLD_DEFAULT, "lms_fblang")),
                    static_cast<Table>(dlsym(RTLD_DEFAULT, "lms_pmlang"))};
  // names[t] and abbrs[t] run in parallel, and a null entry in either ends the pair. The first
  // match wins, so lms_tlw_fblang goes before lms_tlw_pmlang. strcmp minds case, which is why the
  // callers give the full names in lower case.
  for (int t = 0; t < 2; ++t)
    for (int i = 0; names[t] && abbrs[t] && names[t][i] && abbrs[t][i]; ++i)
      if (std::strcmp(names[t][i], full) == 0) return abbrs[t][i];
  return code;
}

// The cases also cover a set name in lower case, a language of two words, and an empty language,
// which takes "american" while its territory and set still count.
TEST_F(Data, LocaleHandles) {
  struct Case {
    const char *text;
    const char *cs;  // the set's name
    const char *full, *code;  // the language, as the message tables name it
  } cases[] = {
      {"AMERICAN_AMERICA.US7ASCII", "US7ASCII", "american", "us"},
      {"american_america.al32utf8", "AL32UTF8", "american", "us"},
      {"GERMAN_GERMANY.AL32UTF8", "AL32UTF8", "german", "de"},
      {"FRENCH_FRANCE.ISO-8859-1", "ISO-8859-1", "french", "fr"},
      {"CANADIAN FRENCH_CANADA.UTF8", "UTF8", "canadian french", "fr"},
      {"JAPANESE_JAPAN.SHIFT_JIS", "SHIFT_JIS", "japanese", "ja"},
      {"JAPANESE_JAPAN.EUC-JP", "EUC-JP", "japanese", "ja"},
      {"CHINESE_CHINA.GB18030", "GB18030", "chinese", "zh"},
      {"KOREAN_SOUTH KOREA.EUC-KR", "EUC-KR", "korean", "ko"},
      {"RUSSIAN_RUSSIA.KOI8-R", "KOI8-R", "russian", "ru"},
      {"NORWEGIAN BOKMAL_NORWAY.ISO-8859-1", "ISO-8859-1", "norwegian bokmal", "nb"},
      {"ASTURIAN_SPAIN.CP1252", "CP1252", "asturian", "ast"},
      {"_GERMANY.IBM037", "IBM037", "american", "us"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    lxhnd h;
    ASSERT_NE(lxhLaToId(c.text, 0, &h, 0, &glo), nullptr) << glo.status;
    lxcshnd cs = lxhchtoid(c.cs, std::strlen(c.cs), &glo);
    ASSERT_NE(cs, nullptr);
    // The handle's slot and the lookup by name must lead to the same object in memory: a set is
    // loaded once per area and shared, not loaded again for the handle.
    EXPECT_EQ(tab()[h.cs_slot], cs);
    EXPECT_EQ(h.csid, lxhh2ci(cs, &glo));
    char abbr[100];
    ASSERT_NE(lxhlinfo(&h, 61, abbr, sizeof abbr, &glo), nullptr);
    // IBM037 writes the abbreviation in EBCDIC: read it back through it.
    char16_t back[16] = {};
    // lxgt2u returns the number of UTF-16 units written, and that count bounds the copy below. For
    // "us" in IBM037 the bytes are A4 A2, which come back as the two units 'u' and 's'. Narrowing
    // them to char loses nothing because the abbreviations are ASCII.
    uint32_t n = lxgt2u(reinterpret_cast<uint16_t *>(back), 16,
                        reinterpret_cast<const uint8_t *>(abbr), cs,
                        uint32_t(std::strlen(abbr)), 0, &glo);
    std::string text(back, back + n);
    EXPECT_EQ(text, expected_abbr(c.full, c.code));
  }
  // One wrong part at a time: the language, the territory, the character set. Each must fail the
  // whole name rather than fall back on a default.
  for (const char *bad : {"KLINGON_GERMANY", "GERMAN_ATLANTIS", "GERMAN_GERMANY.NOSUCHSET"}) {
    lxhnd h;
    EXPECT_EQ(lxhLaToId(bad, 0, &h, 0, &glo), nullptr) << bad;
    EXPECT_EQ(glo.status, unsigned(LXS_BADARG)) << bad;
  }
}

TEST_F(Data, EveryObjectLoads) {
  uint16_t first[10];
  for (unsigned t = 0; t < 10; ++t) first[t] = im::boot_first(boot(), t);
  uint32_t n = im::boot_count(boot());
  // Indexes are grouped by type, so the distance between two neighbouring starts is the number of
  // objects of the first type. The uint16_t values are subtracted as int, so starts out of order
  // give a negative number and fail here.
  EXPECT_GT(first[1] - first[0], 150);  // languages
  EXPECT_GT(first[2] - first[1], 100);  // territories
  EXPECT_GT(first[3] - first[2], 200);  // character sets
  for (uint32_t i = 1; i < n; ++i) {
    // Finds the last type whose range starts at or before i. Empty types are stepped over: with
    // starts 1, 1, 5, index 1 belongs to type 1, not type 0. The type has to be right because it
    // is part of the object's file name.
    unsigned t = 0;
    while (t + 1 < 10 && i >= first[t + 1]) ++t;
    const void *o = lxdgetobj(i, t, &glo);
    ASSERT_NE(o, nullptr) << i << " " << reinterpret_cast<const char *>(im::boot_entry(boot(), i) + 9);
    // Guards against a file that loads but holds an object of another type than its boot entry
    // says.
    EXPECT_EQ(im::rd16(static_cast<const uint8_t *>(o) + im::kHdrType), t);
  }
}

TEST_F(Data, BuiltInNamesAndLanguageFields) {
  struct Case {
    unsigned type;
    const char *name;
    uint16_t id;  // 0: any
  } cases[] = {
      {LXOTLANG, "AMERICAN", 1}, {LXOTLANG, "GERMAN", 0}, {LXOTLANG, "ENGLISH", 0},
      {LXOTTERR, "AMERICA", 1},  {LXOTTERR, "GERMANY", 0}, {LXOTTERR, "UNITED KINGDOM", 0},
      {LXOTCS, "US7ASCII", 1},   {LXOTCS, "AL32UTF8", 873}, {LXOTMAP, "CHAR_SUPERSET_MAPPING", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int err = 0;
    // Gives the boot table index, which is also the object's slot, so the same i serves boot_entry
    // and lxdgetobj.
    uint32_t i = lxpbget(c.name, std::strlen(c.name), tab(), &err);
    ASSERT_EQ(err, 0);
    const uint8_t *e = im::boot_entry(boot(), i);
    EXPECT_EQ(im::rd16(e + im::kBeType), c.type);
    if (c.id) EXPECT_EQ(im::rd16(e + im::kBeId), c.id);
    const uint8_t *o = static_cast<const uint8_t *>(lxdgetobj(i, c.type, &glo));
    ASSERT_NE(o, nullptr);
    // Languages and territories carry their name inside the object as well; it must agree with the
    // name in the boot entry.
    if (c.type == LXOTLANG) EXPECT_STREQ(reinterpret_cast<const char *>(o + im::kLanName), c.name);
    if (c.type == LXOTTERR) EXPECT_STREQ(reinterpret_cast<const char *>(o + im::kTerName), c.name);
  }
  // Names the locale sources do not have are not made up.
  for (const char *none : {"UNITED STATES", "AMERICAN ENGLISH"}) {
    // Starts at 0, so a nonzero value below can come from lxpbget alone.
    int err = 0;
    lxpbget(none, std::strlen(none), tab(), &err);
    EXPECT_NE(err, 0) << none;
  }
}

// Text that every given set can hold in part: all the bytes the set
// decodes, one- and two-byte sequences, and some three- and four-byte ones.
Bytes probe_bytes(lxcshnd cs) {
  const uint8_t *p = static_cast<const uint8_t *>(cs);
  Bytes b;
  for (unsigned x = 0; x < 256; ++x) {
    // The low two bits of a lead word hold the sequence length less one: 0 means one byte, 3 means
    // four.
    unsigned w = (im::rd16(p + im::kCsLead + 2 * x) & 3) + 1;
    if (w == 1) {
      b.push_back(uint8_t(x));
      continue;
    }
    // Starting at 0x30 takes in the digits that GB18030 uses as second bytes. Many of the
    // sequences are no characters at all, which is intended: both images must treat bad input
    // alike too.
    for (unsigned y = 0x30; y < 256; ++y) {
      b.push_back(uint8_t(x));
      b.push_back(uint8_t(y));
      // The remainder is at most 0x7D, so the filler stays within 0x81 to 0xFE. For y = 0x30 the
      // third byte is 0x81 + 0x32 = 0xB3.
      for (unsigned k = 2; k < w; ++k) b.push_back(uint8_t(0x81 + (y + k) % 0x7E));
    }
  }
  return b;
}

TEST_F(Data, LoadedSetsConvertAsTheBuildersImages) {
  const char *names[] = {"SHIFT_JIS", "EUC-JP", "EUC-TW", "BIG5-HKSCS", "GBK", "CP949",
                         "GB18030", "UTF8",   "UTFE",   "ISO-8859-5", "IBM037", "KOI8-U"};
  tlwimg::Table table;
  std::vector<lxcshnd> built;
  for (const char *n : names) {
    // UTF8 and UTFE are built by owncodec from their ids; the other names are built from a
    // character map.
    Bytes img = std::string(n) == "UTF8"   ? tlwimg::owncodec(871)
                : std::string(n) == "UTFE" ? tlwimg::owncodec(872)
                                           : tlwimg::charmap(n);
    built.push_back(table.add(n, std::move(img)));
  }
  lxglo ref;
  table.init(&ref);
  lxcshnd utf8_loaded = lxhchtoid("AL32UTF8", 8, &glo);
  lxcshnd utf8_built = table.add("AL32UTF8", tlwimg::owncodec(873));
  // Comes after the last add, so that ref is set up over a table that includes AL32UTF8.
  table.init(&ref);
  ASSERT_NE(utf8_loaded, nullptr);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    lxcshnd loaded = lxhchtoid(names[i], std::strlen(names[i]), &glo);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(built[i], nullptr);
    // If both were one object, the comparisons below would compare it with itself and prove
    // nothing.
    EXPECT_NE(loaded, built[i]);
    Bytes src = probe_bytes(loaded);
    Bytes a(src.size() * 4 + 16), b(src.size() * 4 + 16);
    // Each side uses the UTF-8 set and the area it belongs to, so loaded and built objects are not
    // mixed in one conversion.
    size_t na = lxgcnv(a.data(), utf8_loaded, a.size(), src.data(), loaded, src.size(), &glo);
    size_t nb = lxgcnv(b.data(), utf8_built, b.size(), src.data(), built[i], src.size(), &ref);
    // Two conversions that both gave up early would also agree; this demands a real amount of
    // output first.
    ASSERT_GT(na, src.size() / 2);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), na), 0);
    // And back into the set.
    Bytes c(na * 2 + 16), d(na * 2 + 16);
    // Both ways back read the same input, a, so a difference here comes from the encoding side of
    // the sets and not from the first conversion.
    size_t nc = lxgcnv(c.data(), loaded, c.size(), a.data(), utf8_loaded, na, &glo);
    size_t nd = lxgcnv(d.data(), built[i], d.size(), a.data(), utf8_built, na, &ref);
    EXPECT_EQ(nc, nd);
    EXPECT_EQ(std::memcmp(c.data(), d.data(), nc), 0);
  }
}

// The pairs of the superset mapping object, read through its own fields.
std::vector<std::pair<uint16_t, uint16_t>> mapping_pairs(lxglo *glo) {
  int err = 0;
  uint32_t i = lxpbget("CHAR_SUPERSET_MAPPING", 21, *glo->objref, &err);
  // A missing object gives an empty list, which the caller reports as a failure.
  const uint8_t *m = static_cast<const uint8_t *>(err ? nullptr : lxdgetobj(i, LXOTMAP, glo));
  std::vector<std::pair<uint16_t, uint16_t>> v;
  if (!m) return v;
  // The pair list lies at a displacement from the object's start. Each pair takes four bytes, the
  // subset's id and then the superset's: pair 2 is at kMapPairs + 8 and + 10.
  uint32_t d = im::rd32(m + im::kMapDisp);
  uint16_t n = im::rd16(m + d + im::kMapCount);
  for (uint16_t k = 0; k < n; ++k)
    v.push_back({im::rd16(m + d + im::kMapPairs + 4 * k), im::rd16(m + d + im::kMapPairs + 4 * k + 2)});
  return v;
}

TEST_F(Data, SupersetPairs) {
  auto pairs = mapping_pairs(&glo);
  ASSERT_FALSE(pairs.empty());
  auto id = [&](const char *name) { return lxhh2ci(lxhchtoid(name, std::strlen(name), &glo), &glo); };
  // The order counts: (US7ASCII, ISO-8859-1) is listed, its reverse is not.
  auto listed = [&](const char *a, const char *b) {
    return std::find(pairs.begin(), pairs.end(), std::make_pair(id(a), id(b))) != pairs.end();
  };
  struct Case {
    const char *sub, *super;
    bool want;
  } cases[] = {
      {"US7ASCII", "ISO-8859-1", true},   {"ISO-8859-1", "US7ASCII", false},
      {"ISO-8859-1", "ISO-8859-2", false}, {"US7ASCII", "AL32UTF8", true},
      {"US7ASCII", "UTF8", true},          {"US7ASCII", "GB18030", true},
      {"ISO-8859-1", "AL32UTF8", false},   {"AL32UTF8", "UTF8", false},
      {"US7ASCII", "IBM037", false},       {"US7ASCII", "AL16UTF16", false},
  };
  for (const Case &c : cases) EXPECT_EQ(listed(c.sub, c.super), c.want) << c.sub << " in " << c.super;
  // Every listed pair holds: each character of the first, converted alone,
  // comes out in the same bytes from the second.
  lxcshnd utf8 = lxhchtoid("AL32UTF8", 8, &glo);
  for (auto [a, b] : pairs) {
    lxcshnd sa = lxhci2h(a, &glo), sb = lxhci2h(b, &glo);
    ASSERT_NE(sa, nullptr) << a;
    ASSERT_NE(sb, nullptr) << b;
    for (char c : {'A', 'z', '5', ' ', '~'}) {
      alignas(8) uint8_t x[8], y[8];
      size_t nx = lxgcnv(x, sa, 8, &c, utf8, 1, &glo);
      // Has to be tested before the second conversion, as it speaks of the one just made. Going on
      // would compare substitutes, which say nothing about the pair.
      if (glo.warning) continue;  // not a character of the first set
      size_t ny = lxgcnv(y, sb, 8, &c, utf8, 1, &glo);
      ASSERT_EQ(nx, ny) << a << " " << b;
      EXPECT_EQ(std::memcmp(x, y, nx), 0) << a << " " << b;
    }
  }
}

// EUC-JP in itself checks that a set counts as its own superset. The base question is looser than
// the superset one: sharing the ASCII or the EBCDIC base is enough, and AL16UTF16, which has
// neither flag, matches no base here.
TEST_F(Data, SupersetAndBaseQuestions) {
  auto id = [&](const char *name) { return lxhh2ci(lxhchtoid(name, std::strlen(name), &glo), &glo); };
  struct Sup {
    const char *sub, *super;
    int want;
  } sups[] = {
      {"US7ASCII", "ISO-8859-1", 1}, {"ISO-8859-1", "US7ASCII", 0}, {"ISO-8859-1", "ISO-8859-2", 0},
      {"US7ASCII", "AL32UTF8", 1},   {"US7ASCII", "IBM037", 0},     {"EUC-JP", "EUC-JP", 1},
  };
  for (const Sup &c : sups)
    EXPECT_EQ(lxdsupid(id(c.sub), id(c.super), &glo), c.want) << c.sub << " in " << c.super;
  struct Base {
    const char *a, *b;
    int want;
  } bases[] = {
      {"US7ASCII", "SHIFT_JIS", 1}, {"IBM037", "UTFE", 1}, {"US7ASCII", "IBM1047", 0},
      {"AL16UTF16", "AL32UTF8", 0},
  };
  for (const Base &c : bases) EXPECT_EQ(lxdcmptbl(c.a, c.b, &glo), c.want) << c.a << " " << c.b;
}

TEST_F(Data, BaseFlags) {
  struct Case {
    const char *name;
    uint32_t flags;  // of LXCSF_ASCII and LXCSF_ALTBASE
  } cases[] = {
      {"US7ASCII", LXCSF_ASCII},  {"AL32UTF8", LXCSF_ASCII},  {"UTF8", LXCSF_ASCII},
      {"ISO-8859-1", LXCSF_ASCII}, {"SHIFT_JIS", LXCSF_ASCII}, {"GB18030", LXCSF_ASCII},
      {"DIN_66003", LXCSF_ASCII},  // a national variant keeps the letters
      {"IBM037", LXCSF_ALTBASE},   {"IBM1047", LXCSF_ALTBASE}, {"UTFE", LXCSF_ALTBASE},
      {"AL16UTF16", 0},            {"AL16UTF16LE", 0},         {"UTF16", 0},
  };
  for (const Case &c : cases) {
    lxcshnd cs = lxhchtoid(c.name, std::strlen(c.name), &glo);
    ASSERT_NE(cs, nullptr) << c.name;
    // The mask keeps both flags, so a set that wrongly carried the two together would fail as
    // well; the other bits of the word are ignored.
    EXPECT_EQ(im::rd32(static_cast<const uint8_t *>(cs) + im::kCsFlags) & (LXCSF_ASCII | LXCSF_ALTBASE),
              c.flags)
        << c.name;
  }
}

}  // namespace
