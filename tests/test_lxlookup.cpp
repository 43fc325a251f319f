// The global-area constructor and the locale lookups, over the built-in
// fallback set and over a small table of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "nls/env/lximg.h"
#include "support/lx_fixture.h"
#include "tlwlx.h"

using lxfix::Bytes;
using lxfix::set16;
using lxfix::set32;
namespace im = tlw::img;

namespace {

Bytes lan_image(const char *name, const char *abbr, uint16_t id) {
  Bytes b = lxfix::copy_image(&lxdllan, sizeof lxdllan);
  set16(b, im::kLanId, id);
  std::memset(&b[im::kLanName], 0, im::kLanNameLen);
  std::memcpy(&b[im::kLanName], name, std::strlen(name));
  std::memset(&b[im::kLanAbbr], 0, im::kLanAbbrLen);
  std::memcpy(&b[im::kLanAbbr], abbr, std::strlen(abbr));
  return b;
}

Bytes cs_image(uint16_t csid, uint32_t flags, uint8_t nsize) {
  Bytes b = lxfix::copy_image(&lxdlchr, sizeof lxdlchr);
  set16(b, im::kCsId, csid);
  set32(b, im::kCsFlags, flags);
  b[im::kCsNsize] = nsize;
  return b;
}

// A single-byte set that is not ASCII-based: a few letters move.
Bytes ebcdic_like() {
  Bytes b = cs_image(37, 0, 1);
  size_t index = im::kCsFromU16Base + lxfix::get32(b.data(), im::kCsFromU16Off);
  size_t page0 = index + lxfix::get32(b.data(), index);
  b[page0 + 'u'] = 0xA4;
  b[page0 + 's'] = 0xA2;
  b[page0 + 'f'] = 0x86;
  return b;
}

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
    ASSERT_EQ(lxlinit(&own, table.slots(), 0, nullptr, 0), 0);
    ASSERT_EQ(lxlinit(&fb, nullptr, 0, nullptr, 1), 0);
  }
};

}  // namespace

TEST_F(Lookup, GlobalAreaConstructor) {
  EXPECT_EQ(fb.objref, &fb.objcell);
  EXPECT_EQ(fb.objcell, slxdfgetobl());
  EXPECT_EQ(fb.objslots, 516u);  // entries and seven calendar slots
  EXPECT_EQ(fb.loader, lxldcbk);
  EXPECT_EQ(fb.options, 1u);
  EXPECT_EQ(own.objcell, table.slots());
  EXPECT_EQ(own.objslots, table.nslots());
  EXPECT_EQ(own.loader, nullptr);

  lxldent loader[6] = {};
  lxglo g;
  std::memset(&g, 0xAB, sizeof g);
  EXPECT_EQ(lxlinit(&g, table.slots(), 5, loader, 0), 0);
  EXPECT_EQ(g.objslots, 5u);
  EXPECT_EQ(g.loader, loader);
  EXPECT_EQ(g.status, 0u);
  EXPECT_EQ(g.warning, 0u);
  EXPECT_EQ(g.consumed, 0u);
  for (uint8_t r : g.reserved) ASSERT_EQ(r, 0u);

  EXPECT_EQ(lxlinit(nullptr, nullptr, 0, nullptr, 0), LXS_BADARG);
  void *noboot[8] = {};
  EXPECT_EQ(lxlinit(&g, noboot, 8, nullptr, 0), LXS_BADARG);
  EXPECT_EQ(g.status, unsigned(LXS_BADARG));
}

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
    g.status = 99;
    alignas(8) unsigned char storage[568];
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
    EXPECT_EQ(h->flags, c.flags);
    EXPECT_EQ(h->modifiers, 0u);
    EXPECT_EQ(h->sort_slot, 0u);
    EXPECT_EQ(h->cal_index, 0u);
  }
}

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
  EXPECT_EQ(lxhchtoid("US7ASCII", 8, nullptr), nullptr);
}

TEST_F(Lookup, CharacterSetById) {
  struct Case {
    lxglo *g;
    uint16_t csid;
    const void *want;
  } cases[] = {
      {nullptr, 0, &lxdlchr},
      {nullptr, 873, &lxdlchr},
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
    if (h && c.g) EXPECT_EQ(lxhh2ci(h, c.g), c.csid);
  }
  EXPECT_EQ(lxhh2ci(nullptr, &fb), 0u);
}

TEST_F(Lookup, BytesPerUnit) {
  Bytes zero = cs_image(5, LXCSF_ASCII, 0);
  EXPECT_EQ(lxhnsize(&lxdlchr), 1u);
  EXPECT_EQ(lxhnsize(al16.data()), 2u);
  EXPECT_EQ(lxhnsize(zero.data()), 1u);
  EXPECT_EQ(lxhnsize(nullptr), 1u);
}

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
    int err = -1;
    uint32_t i = lxpbget(c.name, c.len, c.tab, &err);
    if (c.want) {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(i, c.want);
    } else {
      EXPECT_NE(err, 0);
    }
  }
  int err = 0;
  lxpbget("AMERICAN", 8, nullptr, &err);
  EXPECT_NE(err, 0);
  void *noboot[2] = {};
  err = 0;
  lxpbget("AMERICAN", 8, noboot, &err);
  EXPECT_NE(err, 0);
}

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
  EXPECT_NE(lxpmclo(nullptr, "a", 1), 0);
}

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
  };
  for (const Case &c : cases) {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(c.bytes);
    EXPECT_EQ(lxptmutf8(s, s + c.len), s + c.want) << c.len << " " << c.bytes;
  }
}
