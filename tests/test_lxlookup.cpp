// The global-area constructor and the locale lookups, over the built-in
// fallback set and over a small table of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "nls/env/lximg.h"
#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwlxg.h"
#include "tools/imgbuild/tlwimg.h"

using lxfix::Bytes;
using lxfix::set16;
using lxfix::set32;
namespace im = tlw::img;

namespace {

// Checks how a global area is set up and how locale text, names, ids and entry indexes are
// resolved through it to handles and data objects. The image builders copy built-in objects and
// patch single fields, and the fixture puts those copies in a table of its own. Two areas stand
// side by side: own looks in that table, where some entries have no object, and fb looks in the
// built-in fallback set. The tests go from locale text down to the search for a single entry, then
// turn to the text helpers, whose UTF-8 trimming is held against the AL32UTF8 decoder.
Bytes lan_image(const char *name, const char *abbr, uint16_t id) {
  Bytes b = lxfix::copy_image(&lxdllan, sizeof lxdllan);
  set16(b, im::kLanId, id);
  std::memset(&b[im::kLanName], 0, im::kLanNameLen);
  std::memcpy(&b[im::kLanName], name, std::strlen(name));
  std::memset(&b[im::kLanAbbr], 0, im::kLanAbbrLen);
  std::memcpy(&b[im::kLanAbbr], abbr, std::strlen(abbr));
  return b;
}

// Whatever is not patched here, the conversion tables included, stays as it is in lxdlchr. A set
// made this way therefore differs from US7ASCII only in its id, flags and unit size.
Bytes cs_image(uint16_t csid, uint32_t flags, uint8_t nsize) {
  Bytes b = lxfix::copy_image(&lxdlchr, sizeof lxdlchr);
  set16(b, im::kCsId, csid);
  set32(b, im::kCsFlags, flags);
  b[im::kCsNsize] = nsize;
  return b;
}

// A single-byte set that is not ASCII-based: a few letters move.
Bytes ebcdic_like() {
  // Flags of 0 leave out LXCSF_ASCII, so the set does not claim to be ASCII-based.
  Bytes b = cs_image(37, 0, 1);
  // The offset stored in the image counts from kCsFromU16Base, while the page offsets inside the
  // index count from the index itself. Adding either one to the wrong base would patch unrelated
  // bytes.
  size_t index = im::kCsFromU16Base + lxfix::get32(b.data(), im::kCsFromU16Off);
  size_t page0 = index + lxfix::get32(b.data(), index);
  // Only the direction from Unicode is changed, and only for the letters of the abbreviations "us"
  // and "f". Decoding with this set still follows the copied table.
  b[page0 + 'u'] = 0xA4;
  b[page0 + 's'] = 0xA2;
  b[page0 + 'f'] = 0x86;
  return b;
}

// The images are declared before the table because members are initialised in that order and the
// table's entries take their data pointers. Resizing an image afterwards could leave its entry
// dangling. NOTLOADED and GERMAN have a name but no object, which separates an unknown name from
// one that is known but not loaded.
class Lookup : public ::testing::Test {
 protected:
  Bytes french = lan_image("FRENCH", "f", 2);
  Bytes france = lxfix::copy_image(&lxdlter, sizeof lxdlter);
  Bytes al16 = cs_image(2000, LXCSF_UTF16, 2);
  Bytes utf16 = cs_image(1000, LXCSF_UTF16, 2);
  Bytes ebc = ebcdic_like();
  lxfix::Table table{{
      {LXOTLANG, 1, "AMERICAN", &lxdllan},
      {LXOTLANG, 2, "FRENCH", french.data()},
      {LXOTTERR, 1, "AMERICA", &lxdlter},
      {LXOTTERR, 2, "FRANCE", france.data()},
      {LXOTCS, 1, "US7ASCII", &lxdlchr},
      {LXOTCS, 2000, "AL16UTF16", al16.data()},
      {LXOTCS, 1000, "UTF16", utf16.data()},
      {LXOTCS, 37, "WE8EBCDIC37", ebc.data()},
      {LXOTCS, 99, "NOTLOADED", nullptr},
      {LXOTSORT, 5, "GERMAN", nullptr},
  }};
  lxglo own{};   // over the table above
  lxglo fb{};    // over the built-in fallback set

  void SetUp() override {
    lxfix::without_data_dir();
    // A slot count of 0 makes the constructor find the count itself; GlobalAreaConstructor
    // compares the result with table.nslots().
    ASSERT_EQ(lxlinit(&own, table.slots(), 0, nullptr, 0), 0);
    ASSERT_EQ(lxlinit(&fb, nullptr, 0, nullptr, 1), 0);
  }
};

}  // namespace

TEST_F(Lookup, GlobalAreaConstructor) {
  // The area refers to the table through a cell inside itself, so *g.objref is the slot array, as
  // the later tests use it.
  EXPECT_EQ(fb.objref, &fb.objcell);
  EXPECT_EQ(fb.objcell, slxdfgetobl());
  // Without the seven calendar slots 509 remain, and 509 is an index for which ObjectOfBootEntry
  // expects no object.
  EXPECT_EQ(fb.objslots, 516u);  // entries and seven calendar slots
  EXPECT_EQ(fb.loader, lxldcbk);
  EXPECT_EQ(fb.options, 1u);
  EXPECT_EQ(own.objcell, table.slots());
  EXPECT_EQ(own.objslots, table.nslots());
  EXPECT_EQ(own.loader, nullptr);

  lxldent loader[6] = {};
  lxglo g;
  // The area starts as garbage, so each zero expected below must have been written by the
  // constructor and cannot be left over from a cleared variable.
  std::memset(&g, 0xAB, sizeof g);
  EXPECT_EQ(lxlinit(&g, table.slots(), 5, loader, 0), 0);
  // A count other than 0 is taken as given, even though the table has more slots than 5.
  EXPECT_EQ(g.objslots, 5u);
  EXPECT_EQ(g.loader, loader);
  EXPECT_EQ(g.status, 0u);
  EXPECT_EQ(g.warning, 0u);
  EXPECT_EQ(g.consumed, 0u);
  for (uint8_t r : g.reserved) ASSERT_EQ(r, 0u);

  // With no area there is nowhere to store a status, so the return value alone carries the error.
  // With an area, as in the next call, the same code is stored in it too.
  EXPECT_EQ(lxlinit(nullptr, nullptr, 0, nullptr, 0), LXS_BADARG);
  // Slot 0 is null here, so there is no boot object to search and the table is refused despite its
  // valid count.
  void *noboot[8] = {};
  EXPECT_EQ(lxlinit(&g, noboot, 8, nullptr, 0), LXS_BADARG);
  EXPECT_EQ(g.status, unsigned(LXS_BADARG));
}

// Each part of language_territory.charset may be left out and then takes its default:
// "FRENCH.UTF16" still gets AMERICA. A name must be of the right kind for its place, so AMERICA
// fails as a language and GERMAN, which is only a sort, fails too. A length of 0 means up to the
// NUL; a length of 25 covers exactly "AMERICAN_AMERICA.US7ASCII" and hides the "xyz" behind it.
TEST_F(Lookup, LocaleTextToHandle) {
  struct Case {
    bool builtin;
    const char *text;
    size_t len;
    uint32_t status;  // 0: a handle
    const char *lang, *terr, *cs;
    uint16_t csid;
    uint32_t flags;
  } cases[] = {
      {true, "AMERICAN_AMERICA.US7ASCII", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "american_America.us7ascii", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, nullptr, 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "AMERICAN", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "_AMERICA", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, ".US7ASCII", 0, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "AMERICAN_AMERICA.US7ASCIIxyz", 25, 0, "AMERICAN", "AMERICA", "US7ASCII", 1, 0},
      {true, "AMERICAN_AMERICA.UTF8", 0, LXS_BADARG},
      {true, "AMERICA_AMERICA", 0, LXS_BADARG},
      {true, "AMERICAN_US7ASCII", 0, LXS_BADARG},
      {false, "FRENCH_FRANCE.AL16UTF16", 0, 0, "FRENCH", "FRANCE", "AL16UTF16", 2000, LXHND_FUNITS},
      {false, "FRENCH.UTF16", 0, 0, "FRENCH", "AMERICA", "UTF16", 1000, LXHND_FUNITS},
      {false, "_FRANCE.WE8EBCDIC37", 0, 0, "AMERICAN", "FRANCE", "WE8EBCDIC37", 37, 0},
      {false, "GERMAN_FRANCE", 0, LXS_BADARG},
      {false, "FRENCH_FRANCE.NOTLOADED", 0, LXS_LOAD},
      {false, "FRENCHFRENCHFRENCHFRENCHFRENCHFRENCH", 0, LXS_BADARG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    lxglo &g = c.builtin ? fb : own;
    // A stale status shows that success writes 0, unlike lxdgetobj, which leaves the status alone.
    g.status = 99;
    alignas(8) unsigned char storage[568];
    // The filler makes sure that the zero modifiers, sort_slot and cal_index checked below were
    // stored by the call.
    std::memset(storage, 0xCD, sizeof storage);
    lxhnd *h = reinterpret_cast<lxhnd *>(storage);
    lxhnd *r = lxhLaToId(c.text, c.len, h, 0, &g);
    EXPECT_EQ(g.status, c.status);
    if (c.status) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_EQ(r, h);
    void *const *tab = *g.objref;
    int err = 0;
    auto idx = [&](const char *name) { return lxpbget(name, std::strlen(name), tab, &err); };
    // The built-in slots are written as numbers, so this branch does not depend on lxpbget being
    // right. The table of our own is searched by name, and its names are unique across all kinds.
    if (c.builtin) {
      EXPECT_EQ(h->lang_slot, 1u);
      EXPECT_EQ(h->terr_slot, 59u);
      EXPECT_EQ(h->cs_slot, 172u);
    } else {
      EXPECT_EQ(h->lang_slot, idx(c.lang));
      EXPECT_EQ(h->terr_slot, idx(c.terr));
      EXPECT_EQ(h->cs_slot, idx(c.cs));
    }
    EXPECT_EQ(h->csid, c.csid);
    // LXHND_FUNITS is expected for both sets that carry LXCSF_UTF16 with a unit of two bytes, and
    // for no other set here.
    EXPECT_EQ(h->flags, c.flags);
    EXPECT_EQ(h->modifiers, 0u);
    EXPECT_EQ(h->sort_slot, 0u);
    EXPECT_EQ(h->cal_index, 0u);
  }
}

// The size is in bytes and must hold the terminator, which is one unit of the handle's character
// set. "us" takes 2 + 1 = 3 bytes in US7ASCII, so 2 is too small; in AL16UTF16 it takes 4 + 2 = 6,
// so 5 is too small. AL16UTF16 is big-endian, while UTF16 is expected low byte first.
TEST_F(Lookup, LanguageAbbreviation) {
  struct Case {
    const char *locale;
    int item;
    size_t size;
    uint32_t status;
    std::string want;  // bytes with the terminator
  } cases[] = {
      {"AMERICAN_AMERICA.US7ASCII", 61, 100, 0, std::string("us\0", 3)},
      {"FRENCH_FRANCE.US7ASCII", 61, 100, 0, std::string("f\0", 2)},
      {"AMERICAN_AMERICA.US7ASCII", 61, 3, 0, std::string("us\0", 3)},
      {"AMERICAN_AMERICA.US7ASCII", 61, 2, LXS_FULL, ""},
      {"AMERICAN_AMERICA.US7ASCII", 60, 100, LXS_BADITEM, ""},
      {"AMERICAN_AMERICA.AL16UTF16", 61, 100, 0, std::string("\0u\0s\0\0", 6)},
      {"AMERICAN_AMERICA.AL16UTF16", 61, 5, LXS_FULL, ""},
      {"AMERICAN_AMERICA.UTF16", 61, 100, 0, std::string("u\0s\0\0\0", 6)},
      {"AMERICAN_AMERICA.WE8EBCDIC37", 61, 100, 0, std::string("\xA4\xA2\0", 3)},
      {"FRENCH_AMERICA.WE8EBCDIC37", 61, 100, 0, std::string("\x86\0", 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale + std::string(" size ") + std::to_string(c.size));
    lxhnd h;
    ASSERT_EQ(lxhLaToId(c.locale, 0, &h, 0, &own), &h);
    char buf[100];
    std::memset(buf, 0x5A, sizeof buf);
    char *r = lxhlinfo(&h, c.item, buf, c.size, &own);
    EXPECT_EQ(own.status, c.status);
    if (c.status) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(buf[0], 0x5A) << "nothing written";
      continue;
    }
    EXPECT_EQ(r, buf);
    // Compared by length, since the UTF-16 answers hold zero bytes in the middle where a C string
    // comparison would stop.
    EXPECT_EQ(std::string(buf, c.want.size()), c.want);
  }
  // The built-in set answers the same.
  lxhnd h;
  ASSERT_EQ(lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &h, 0, &fb), &h);
  char buf[100];
  EXPECT_STREQ(lxhlinfo(&h, 61, buf, sizeof buf, &fb), "us");
  EXPECT_EQ(lxhlinfo(nullptr, 61, buf, sizeof buf, &fb), nullptr);
  EXPECT_EQ(fb.status, unsigned(LXS_BADARG));
  EXPECT_EQ(lxhlinfo(&h, 61, nullptr, 100, &fb), nullptr);
  EXPECT_EQ(fb.status, unsigned(LXS_BADARG));
}

// The abbreviation is text in the handle's character set: decoded from it,
// it reads "us", in every set the builder makes that holds those letters.
TEST(LookupSets, LanguageAbbreviationDecodesInEverySet) {
  // These names get images from dedicated builders; the names added after them come from the
  // charmaps. The order matters, because sets[k] is later matched with names[k].
  std::vector<std::string> names = {"UTF8",      "UTFE",        "AL32UTF8",  "UTF16",
                                    "AL16UTF16", "AL16UTF16LE", "SHIFT_TEST"};
  for (const std::string &n : tlwimg::charmap_names()) names.push_back(n);
  tlwimg::Table tab;
  std::vector<lxcshnd> sets;
  for (const std::string &n : names) {
    lxfix::Bytes img = n == "UTF8" ? tlwimg::owncodec(871) : n == "UTFE" ? tlwimg::owncodec(872)
                       : n == "AL32UTF8" ? tlwimg::owncodec(873) : n == "UTF16" ? tlwimg::owncodec(1000)
                       : n == "AL16UTF16" ? tlwimg::owncodec(2000)
                       : n == "AL16UTF16LE" ? tlwimg::owncodec(2002)
                       : n == "SHIFT_TEST" ? tlwimg::shift_test_set() : tlwimg::charmap(n);
    // Checked before the move below, so a set that cannot be built is reported by name.
    ASSERT_FALSE(img.empty()) << n;
    sets.push_back(tab.add(n, std::move(img)));
  }
  lxglo g{};
  tab.init(&g);
  int holding = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    lxhnd h;
    const std::string loc = "AMERICAN_AMERICA." + names[k];
    ASSERT_EQ(lxhLaToId(loc.c_str(), 0, &h, 0, &g), &h) << loc;
    char buf[100];
    ASSERT_EQ(lxhlinfo(&h, 61, buf, sizeof buf, &g), buf) << loc;
    const uint16_t id = im::View::of(sets[k]).u16(im::kCsId);
    // In these sets the end is a zero unit. The "u" of AL16UTF16 is 00 75, so a search for a zero
    // byte would find a length of 0.
    const bool units = id == 1000 || id == 2000 || id == 2002;
    size_t n = 0;
    while (units ? (buf[n] || buf[n + 1]) : buf[n] != 0) n += units ? 2 : 1;
    uint16_t u[8];
    lxglo d{};
    uint32_t got;
    // UTF16 text is already in the machine's own units, so its bytes are copied as they are: 4
    // bytes give 2 units.
    if (id == 1000) {
      got = uint32_t(n / 2);
      std::memcpy(u, buf, n);
    } else {
      got = lxgt2u(u, 8, reinterpret_cast<const uint8_t *>(buf), sets[k], uint32_t(n), 0, &d);
    }
    // Some 7-bit national and symbol sets have no such letters.
    uint8_t enc[16];
    lxglo e{};
    const uint16_t us[2] = {'u', 's'};
    // A warning from encoding "us" means that the set lacks a letter, and only the comparison is
    // skipped. The locale and abbreviation calls above must have succeeded for that set all the
    // same.
    if (id != 1000 && (lxgu2t(enc, sets[k], sizeof enc, us, 2, 0, &e), e.warning)) continue;
    ++holding;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(u), got), u"us") << loc;
  }
  // Keeps the skip above from emptying the test without notice, for instance if encoding began to
  // warn for every set.
  EXPECT_GT(holding, 200);
}

// The handle is the very object pointer in the table's slot, not a copy. The length decides how
// much of the name counts: "US7ASCIIX" with 8 is found, "US7ASCII" with 7 is not. Names of another
// kind and entries without an object both give null.
TEST_F(Lookup, CharacterSetByName) {
  void **ftab = *fb.objref;
  void **otab = *own.objref;
  struct Case {
    lxglo *g;
    const char *name;
    size_t len;
    const void *want;
  } cases[] = {
      {&fb, "US7ASCII", 8, ftab[172]},
      {&fb, "us7ascii", 8, ftab[172]},
      {&fb, "US7ASCIIX", 8, ftab[172]},
      {&fb, "US7ASCII", 7, nullptr},
      {&fb, "AMERICAN", 8, nullptr},
      {&fb, "", 0, nullptr},
      {&own, "AL16UTF16", 9, otab[table.index("AL16UTF16")]},
      {&own, "we8ebcdic37", 11, otab[table.index("WE8EBCDIC37")]},
      {&own, "NOTLOADED", 9, nullptr},
      {&own, "GERMAN", 6, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lxhchtoid(c.name, c.len, c.g), c.want);
  }
  EXPECT_EQ(ftab[172], static_cast<const void *>(&lxdlchr));
  EXPECT_EQ(lxhchtoid(nullptr, 8, &fb), nullptr);
  // Search by name needs an area even for the built-in set, whereas lxhci2h answers id 1 without
  // one.
  EXPECT_EQ(lxhchtoid("US7ASCII", 8, nullptr), nullptr);
}

TEST_F(Lookup, CharacterSetById) {
  struct Case {
    lxglo *g;
    uint16_t csid;
    const void *want;
  } cases[] = {
      // With no area only the built-in set is known: no other id is it.
      {nullptr, 1, &lxdlchr},
      {nullptr, 0, nullptr},
      {nullptr, 873, nullptr},
      {&fb, 1, &lxdlchr},
      {&fb, 873, nullptr},
      {&fb, 0, nullptr},
      {&own, 1, &lxdlchr},
      {&own, 2000, al16.data()},
      {&own, 1000, utf16.data()},
      {&own, 37, ebc.data()},
      {&own, 99, nullptr},  // its entry is not loaded
      {&own, 9999, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.csid);
    lxcshnd h = lxhci2h(c.csid, c.g);
    EXPECT_EQ(h, c.want);
    // Turns the handle back into its id, so a handle of the wrong set would show here as well.
    if (h && c.g) EXPECT_EQ(lxhh2ci(h, c.g), c.csid);
  }
  EXPECT_EQ(lxhh2ci(nullptr, &fb), 0u);
}

// The answer is never 0, so it can serve as a step or a divisor: a stored 0 and a null handle both
// count as 1.
TEST_F(Lookup, BytesPerUnit) {
  Bytes zero = cs_image(5, LXCSF_ASCII, 0);
  EXPECT_EQ(lxhnsize(&lxdlchr), 1u);
  EXPECT_EQ(lxhnsize(al16.data()), 2u);
  EXPECT_EQ(lxhnsize(zero.data()), 1u);
  EXPECT_EQ(lxhnsize(nullptr), 1u);
}

// The search reads the names in the boot object and does not ask whether an object is loaded, so
// GERMAN and NOTLOADED are found here. It covers languages, territories, character sets and sorts
// alike, and the whole name must match.
TEST_F(Lookup, BootEntryByName) {
  struct Case {
    void *const *tab;
    const char *name;
    size_t len;
    uint32_t want;  // 0: not found
  } cases[] = {
      {table.slots(), "FRENCH", 6, table.index("FRENCH")},
      {table.slots(), "french", 6, table.index("FRENCH")},
      {table.slots(), "GERMAN", 6, table.index("GERMAN")},
      {table.slots(), "NOTLOADED", 9, table.index("NOTLOADED")},
      {table.slots(), "FRENCH", 5, 0},
      {table.slots(), "FRENCHX", 7, 0},
      {table.slots(), "", 0, 0},
      {slxdfgetobl(), "AMERICAN", 8, 1},
      {slxdfgetobl(), "AMERICA", 7, 59},
      {slxdfgetobl(), "US7ASCII", 8, 172},
      {slxdfgetobl(), "UTF8", 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name, c.len));
    // Starts at -1 so that a 0 must come from the call.
    int err = -1;
    uint32_t i = lxpbget(c.name, c.len, c.tab, &err);
    if (c.want) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(i, c.want);
    } else {
      // Only err tells of a failure; the returned index is not checked because callers must not
      // use it then.
      EXPECT_NE(err, 0);
    }
  }
  int err = 0;
  lxpbget("AMERICAN", 8, nullptr, &err);
  EXPECT_NE(err, 0);
  void *noboot[2] = {};
  // The call before left err nonzero, so it is cleared to show that this call sets it.
  err = 0;
  lxpbget("AMERICAN", 8, noboot, &err);
  EXPECT_NE(err, 0);
}

// Many built-in entries share one object: slots 172 and 428 both lead to lxdlchr. An index that is
// 0, past the entries or without an object gives null. In the table of our own, entry 9 is
// NOTLOADED, the ninth in the fixture's list.
TEST_F(Lookup, ObjectOfBootEntry) {
  struct Case {
    lxglo *g;
    uint32_t index;
    const void *want;  // null: status 23
  } cases[] = {
      {&fb, 1, &lxdllan},
      {&fb, 171, &lxdlter},
      {&fb, 428, &lxdlchr},
      {&fb, 429, nullptr},
      {&fb, 0, nullptr},
      {&fb, 509, nullptr},
      {&fb, 0xFFFFFFFF, nullptr},
      {&own, 2, french.data()},
      {&own, 9, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    c.g->status = 77;  // left alone on success
    EXPECT_EQ(lxdgetobj(c.index, 0, c.g), c.want);
    EXPECT_EQ(c.g->status, c.want ? 77u : unsigned(LXS_LOAD));
  }
  EXPECT_EQ(lxdgetobj(1, 0, nullptr), nullptr);
}

// '[' and '{' differ by 0x20, just as 'A' and 'a' do, so folding by that bit alone would wrongly
// call them equal. The same holds for C0 and E0, which are not ASCII letters.
TEST(LxText, CaselessCompare) {
  struct Case {
    const char *a, *b;
    size_t n;
    bool same;
  } cases[] = {
      {"GREGORIAN", "gregorian", 9, true},
      {"abc", "ABD", 2, true},
      {"abc", "ABD", 3, false},
      {"a[", "A{", 2, false},  // only letters fold
      {"", "", 0, true},
      {"x", "y", 0, true},
      {"\xC0", "\xE0", 1, false},
  };
  for (const Case &c : cases) EXPECT_EQ(lxpmclo(c.a, c.b, c.n) == 0, c.same) << c.a << "/" << c.b;
  // A null text counts as different and is not read.
  EXPECT_NE(lxpmclo(nullptr, "a", 1), 0);
}

// A tail is cut only if more bytes could still complete it, which the second byte may already rule
// out. E0 needs A0 or above, F0 needs 90 or above, ED allows at most 9F and F4 at most 8F. So E0
// A0 is cut at 0, while E0 80 is kept whole.
TEST(LxText, EndOfLastCompleteUTF8Character) {
  struct Case {
    const char *bytes;
    size_t len;
    size_t want;  // offset of the result
  } cases[] = {
      {"abc", 3, 3},
      {"a\xC3", 2, 1},
      {"a\xC3\xA9", 3, 3},
      {"\xE2\x82", 2, 0},
      {"\xE2\x82\xAC", 3, 3},
      {"x\xF0\x9F\x98", 4, 1},
      {"\xF0\x9F\x98\x80", 4, 4},
      {"\x80\x80", 2, 2},          // no lead byte: nothing is cut
      {"\x80\x80\x80\x80\x80", 5, 5},
      {"a\xFF", 2, 2},
      {"", 0, 0},
      // Endings that are no beginning of a character are replaced at once.
      {"a\xC0", 2, 2},
      {"\xC1", 1, 1},
      {"a\xE0\x80", 3, 3},
      {"\xE0\xA0", 2, 0},
      {"\xF5\x80", 2, 2},
      {"\xF4\x90", 2, 2},
      {"\xF4\x8F\xBF", 3, 0},
      {"\xF0\x8F", 2, 2},
      {"\xED\xA0", 2, 2},  // an encoded surrogate
      {"\xED\x9F", 2, 0},
      {"\xE2\x41", 2, 2},
  };
  for (const Case &c : cases) {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(c.bytes);
    EXPECT_EQ(lxptmutf8(s, s + c.len), s + c.want) << c.len << " " << c.bytes;
  }
}

// A caller that trims at the answer and AL32UTF8 decoding see the same
// characters: the decoder reports a cut character (status 34, not consumed)
// exactly where the answer falls short of the end. Every ending of up to
// three bytes after a character.
TEST(LxText, EndOfLastCompleteUTF8CharacterAgreesWithTheDecoder) {
  const std::vector<uint8_t> al32 = tlwimg::owncodec(873);
  ASSERT_FALSE(al32.empty());
  int mismatches = 0;
  // Puts 'a' before the tail, so text has room for tails of at most three bytes. For the tail E2
  // 82 the decoder stops with LXS_CUT after consuming 1 byte, and the trimmed end must be text +
  // 1.
  auto check = [&](const uint8_t *tail, size_t n) {
    uint8_t text[4] = {'a'};
    std::memcpy(text + 1, tail, n);
    uint16_t out[8];
    lxglo g{};
    lxgt2u(out, 8, text, al32.data(), uint32_t(n + 1), 0, &g);
    const uint8_t *want = g.status == LXS_CUT ? text + g.consumed : text + n + 1;
    // All mismatches are counted, but only the first nine are printed, so a broken rule does not
    // flood the log.
    if (lxptmutf8(text, text + n + 1) != want && ++mismatches < 10)
      ADD_FAILURE() << "ending " << testing::PrintToString(std::vector<uint8_t>(tail, tail + n));
  };
  for (unsigned a = 0; a < 256; ++a) {
    const uint8_t one[1] = {uint8_t(a)};
    check(one, 1);
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t two[2] = {uint8_t(a), uint8_t(b)};
      check(two, 2);
      // Bytes below C0 begin no multibyte character, so three-byte tails are tried only after
      // possible lead bytes.
      if (a < 0xC0) continue;
      // Covers the continuation bytes 80 to BF and sixteen values on either side of them, which
      // keeps the run to 64 * 256 * 96 three-byte tails.
      for (unsigned c = 0x70; c < 0xD0; ++c) {
        const uint8_t three[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
        check(three, 3);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
