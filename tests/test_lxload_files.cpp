// The default loader callbacks over small data directories that the tests
// write: where the data directory is looked for, objects loading on first
// use, shared images, and every kind of lying file refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "support/lx_datadir.h"
#include "tlwlx.h"

namespace im = tlw::img;
namespace cst = tlw::cstab;
using lxdata::Env;
using lxdata::TempDir;
using tlwimg::Bytes;
using tlwimg::Object;

namespace {

void write_raw(const std::string &path, const Bytes &b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                              std::streamsize(b.size()));
}

// An area over the data directory dir, as a program with TLW_NLS10 set
// gets it.
struct Area {
  lxglo glo{};
  int rc;
  explicit Area(const std::string &dir, lxldent *loader = nullptr) {
    Env env(dir.c_str(), nullptr);
    rc = lxlinit(&glo, nullptr, 0, loader, 0);
  }
  ~Area() { lxdunld(glo.loader, *glo.objref); }
  void **tab() { return *glo.objref; }
  bool builtin() { return tab() == slxdfgetobl(); }
};

TEST(LoadFiles, LocaleFromADataDirectory) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  Area a(dir.path());
  ASSERT_EQ(a.rc, 0);
  ASSERT_FALSE(a.builtin());
  EXPECT_EQ(a.glo.loader, lxldcbk);
  uint32_t count = im::boot_count(a.tab()[0]);
  EXPECT_EQ(count, lxdata::small_objects().size() + 1);
  EXPECT_EQ(a.glo.objslots, count + 7);
  for (uint32_t i = 1; i < a.glo.objslots; ++i) EXPECT_EQ(a.tab()[i], nullptr) << i;

  lxhnd h;
  ASSERT_NE(lxhLaToId("FRENCH_FRANCE.SHIFT_JIS", 0, &h, 0, &a.glo), nullptr);
  EXPECT_EQ(h.csid, tlwimg::charmap_id("SHIFT_JIS"));
  char abbr[100];
  ASSERT_NE(lxhlinfo(&h, 61, abbr, sizeof abbr, &a.glo), nullptr);
  EXPECT_TRUE(std::strcmp(abbr, "fr") == 0 || std::strcmp(abbr, "f") == 0) << abbr;
  // Only what the handle needed was loaded.
  int loaded = 0;
  for (uint32_t i = 1; i < a.glo.objslots; ++i) loaded += a.tab()[i] != nullptr;
  EXPECT_EQ(loaded, 3);
  // A set by id loads on first use too.
  lxcshnd g = lxhci2h(854, &a.glo);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(lxhh2ci(g, &a.glo), 854);
  EXPECT_EQ(lxhci2h(4242, &a.glo), nullptr);
  EXPECT_EQ(a.glo.status, 0u);
}

TEST(LoadFiles, AreasShareOneImage) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  const void *first;
  {
    Area a(dir.path()), b(dir.path());
    first = lxhchtoid("SHIFT_JIS", 9, &a.glo);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lxhchtoid("SHIFT_JIS", 9, &b.glo), first);
    EXPECT_EQ(a.tab()[0], b.tab()[0]);  // the boot table too
  }
  // Released by both, kept for the next area.
  Area c(dir.path());
  EXPECT_EQ(lxhchtoid("shift_jis", 9, &c.glo), first);
}

TEST(LoadFiles, ObjectsComeFromTheirBootTablesDirectory) {
  TempDir dir, other;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  Area a(dir.path());
  Env env(other.path().c_str(), nullptr);  // changed after lxlinit
  EXPECT_NE(lxhchtoid("ISO-8859-1", 10, &a.glo), nullptr);
}

TEST(LoadFiles, WhereTheDataDirectoryIsFound) {
  TempDir data, home, emptyhome;
  ASSERT_TRUE(tlwimg::write_datadir(data.path(), lxdata::small_objects()));
  ASSERT_TRUE(tlwimg::write_datadir(home.path() + "nls/data", lxdata::small_objects()));
  uint32_t small = uint32_t(lxdata::small_objects().size() + 1);
  auto boot_count = [](const char *nls10, const char *tallow_home, lxglo *glo) {
    Env env(nls10, tallow_home);
    EXPECT_EQ(lxlinit(glo, nullptr, 0, nullptr, 0), 0);
    return uint32_t(im::boot_count((*glo->objref)[0]));
  };
  lxglo g;
  // TLW_NLS10 first, and alone once set.
  EXPECT_EQ(boot_count(data.path().c_str(), home.path().c_str(), &g), small);
  EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  EXPECT_EQ(boot_count(emptyhome.path().c_str(), home.path().c_str(), &g), LXDFB_ENTRIES);
  EXPECT_EQ(*g.objref, slxdfgetobl());
  // The home directory's nls/data, when it holds a boot file.
  std::string bare = home.path().substr(0, home.path().size() - 1);  // no slash
  EXPECT_EQ(boot_count(nullptr, bare.c_str(), &g), small);
  EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  // Else the directory beside the library: the build's own data.
  EXPECT_GT(boot_count(nullptr, emptyhome.path().c_str(), &g), 500u);
  EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  EXPECT_GT(boot_count(nullptr, nullptr, &g), 500u);
  EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
}

// The variables are read as getenv reads them: a name that only begins
// like one of them, or that one of them begins like, is another variable;
// an empty value is no value; a value too long for a path stops the search.
TEST(LoadFiles, TheVariablesAreReadByTheirWholeName) {
  TempDir data, home;
  ASSERT_TRUE(tlwimg::write_datadir(data.path(), lxdata::small_objects()));
  ASSERT_TRUE(tlwimg::write_datadir(home.path() + "nls/data", lxdata::small_objects()));
  uint32_t small = uint32_t(lxdata::small_objects().size() + 1);
  // The build's own data, beside the library, and the built-in objects.
  constexpr uint32_t kBeside = 0, kBuiltin = 1;
  uint32_t beside;
  {
    lxglo g;
    {
      Env env(nullptr, nullptr);
      ASSERT_EQ(lxlinit(&g, nullptr, 0, nullptr, 0), 0);
    }
    beside = im::boot_count((*g.objref)[0]);
    ASSERT_GT(beside, 500u);
    ASSERT_NE(beside, uint32_t(LXDFB_ENTRIES));
    EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  }
  std::string too_long(5000, 'x');
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> vars;  // set besides the two
    const char *nls10, *home;
    uint32_t entries;
  } cases[] = {
      {"prefix of TLW_NLS10", {{"TLW_NLS1", data.path()}}, nullptr, nullptr, kBeside},
      {"longer than TLW_NLS10", {{"TLW_NLS100", data.path()}}, nullptr, nullptr, kBeside},
      {"longer than TALLOW_HOME", {{"TALLOW_HOMES", home.path()}}, nullptr, nullptr, kBeside},
      {"both beside others", {{"TLW_NLS", "/nonexistent/"}, {"TALLOW", "/nonexistent/"}},
       nullptr, home.path().c_str(), small},
      {"empty TLW_NLS10", {}, "", home.path().c_str(), small},
      {"empty TALLOW_HOME", {}, nullptr, "", kBeside},
      {"TLW_NLS10 too long", {}, too_long.c_str(), home.path().c_str(), kBuiltin},
      {"TALLOW_HOME too long", {}, nullptr, too_long.c_str(), kBeside},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &[k, v] : c.vars) setenv(k.c_str(), v.c_str(), 1);
    lxglo g;
    {
      Env env(c.nls10, c.home);
      ASSERT_EQ(lxlinit(&g, nullptr, 0, nullptr, 0), 0);
    }
    for (const auto &[k, v] : c.vars) unsetenv(k.c_str());
    uint32_t n = im::boot_count((*g.objref)[0]);
    if (c.entries == kBuiltin)
      EXPECT_EQ(*g.objref, slxdfgetobl());
    else
      EXPECT_EQ(n, c.entries == kBeside ? beside : c.entries);
    EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  }
}

// What an area gives back is kept for the next one, but only for what
// that one asks: areas over two directories in turn each get their own
// boot table and sets.
TEST(LoadFiles, AreasOverTwoDirectoriesInTurn) {
  TempDir one, two;
  std::vector<Object> fewer;
  for (const Object &o : lxdata::small_objects())
    if (o.name != "GB18030") fewer.push_back(o);
  ASSERT_TRUE(tlwimg::write_datadir(one.path(), lxdata::small_objects()));
  ASSERT_TRUE(tlwimg::write_datadir(two.path(), fewer));
  for (int round = 0; round < 4; ++round) {
    bool first = round % 2 == 0;
    Area a(first ? one.path() : two.path());
    ASSERT_EQ(a.rc, 0);
    ASSERT_FALSE(a.builtin());
    EXPECT_EQ(im::boot_count(a.tab()[0]),
              (first ? lxdata::small_objects().size() : fewer.size()) + 1) << round;
    EXPECT_EQ(lxhchtoid("GB18030", 7, &a.glo) != nullptr, first) << round;
    lxhnd h;
    EXPECT_NE(lxhLaToId("FRENCH_FRANCE.SHIFT_JIS", 0, &h, 0, &a.glo), nullptr) << round;
  }
}

// A set given back at a slot is not handed out when the slot is asked for
// an object of another type (another file name); the set itself still is.
TEST(LoadFiles, ASlotAskedForAnotherTypeLoadsThatFile) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  uint16_t slot;
  const void *sjis;
  {
    Area a(dir.path());
    lxhnd h;
    ASSERT_NE(lxhLaToId("FRENCH_FRANCE.SHIFT_JIS", 0, &h, 0, &a.glo), nullptr);
    slot = h.cs_slot;
    sjis = a.tab()[slot];
  }
  Area b(dir.path());
  b.glo.status = 0;
  EXPECT_EQ(lxdgetobj(slot, LXOTLANG, &b.glo), nullptr);  // no such language file
  EXPECT_EQ(b.glo.status, uint32_t(LXS_LOAD));
  EXPECT_EQ(b.tab()[slot], nullptr);
  EXPECT_EQ(lxdgetobj(slot, LXOTCS, &b.glo), sjis);
  EXPECT_EQ(lxhchtoid("SHIFT_JIS", 9, &b.glo), sjis);
}

TEST(LoadFiles, LegacyDirectory) {
  TempDir data;
  ASSERT_TRUE(tlwimg::write_datadir(data.path() + "r5data", lxdata::small_objects()));
  Area plain(data.path());
  EXPECT_TRUE(plain.builtin());
  lxglo g;
  {
    Env env(data.path().c_str(), nullptr);
    ASSERT_EQ(lxlinit(&g, nullptr, 0, lxldcbkr5, 0), 0);
  }
  EXPECT_EQ(g.loader, lxldcbkr5);
  lxhnd h;
  EXPECT_NE(lxhLaToId("FRENCH_FRANCE.ISO-8859-1", 0, &h, 0, &g), nullptr);
  // The legacy table has no release callbacks: the default ones release
  // what it loaded.
  EXPECT_EQ(lxdunld(g.loader, *g.objref), 0);
  EXPECT_EQ(lxdunld(lxldcbk, *g.objref), 0);
}

TEST(LoadFiles, CalendarObjects) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  Bytes cal(0x60, 0);
  im::wr32(&cal[im::kHdrSize], uint32_t(cal.size()));
  im::wr16(&cal[im::kHdrType], 11);
  write_raw(dir.path() + "ji.nlb", cal);
  im::wr16(&cal[im::kHdrType], 0);
  write_raw(dir.path() + "co.nlb", cal);
  Area a(dir.path());
  uint32_t n = im::boot_count(a.tab()[0]);
  EXPECT_NE(lxdgetobj(n, 11, &a.glo), nullptr);       // ji
  EXPECT_EQ(lxdgetobj(n + 1, 11, &a.glo), nullptr);   // co: not a calendar object
  EXPECT_EQ(a.glo.status, unsigned(LXS_LOAD));
  EXPECT_EQ(lxdgetobj(n + 2, 11, &a.glo), nullptr);   // tb: no file
}

// ---- Lying files ----

uint32_t size_of(const Bytes &b) { return uint32_t(b.size()); }
uint32_t ext_of(const Bytes &b) { return im::rd32(&b[cst::kExtOff]); }

struct Lie {
  const char *what;
  const char *object;                // the object whose file lies
  std::function<void(Bytes &)> change;
};

const Lie kLies[] = {
    {"truncated", "SHIFT_JIS", [](Bytes &b) { b.pop_back(); }},
    {"longer than its size", "SHIFT_JIS", [](Bytes &b) { b.push_back(0); }},
    {"size word", "ISO-8859-1", [](Bytes &b) { im::wr32(&b[8], size_of(b) - 4); }},
    {"empty", "ISO-8859-1", [](Bytes &b) { b.clear(); }},
    {"header only", "ISO-8859-1", [](Bytes &b) { b.resize(0x40); im::wr32(&b[8], 0x40); }},
    {"type", "ISO-8859-1", [](Bytes &b) { im::wr16(&b[im::kHdrType], LXOTLANG); }},
    {"fixed fields cut", "ISO-8859-1",
     [](Bytes &b) { b.resize(0x900); im::wr32(&b[8], 0x900); }},
    {"from-UTF-16 index", "ISO-8859-1",
     [](Bytes &b) { im::wr32(&b[im::kCsFromU16Off], size_of(b) - 0x9AC - 100); }},
    {"from-UTF-16 page", "ISO-8859-1",
     [](Bytes &b) { im::wr32(&b[0x9AC + im::rd32(&b[0x924]) + 8 * 0x30], size_of(b)); }},
    {"maximum width 0", "ISO-8859-1", [](Bytes &b) { b[im::kCsMaxW] = 0; }},
    {"lead byte wider than the maximum", "SHIFT_JIS", [](Bytes &b) { b[im::kCsMaxW] = 1; }},
    {"extension offset", "SHIFT_JIS", [](Bytes &b) { im::wr32(&b[cst::kExtOff], size_of(b) - 8); }},
    {"extension magic", "SHIFT_JIS", [](Bytes &b) { im::wr32(&b[ext_of(b)], 0x12345678); }},
    {"leaf width", "SHIFT_JIS", [](Bytes &b) { b[ext_of(b) + cst::kLeafW] = 3; }},
    {"decode root", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kRoot], size_of(b) - 512); }},
    {"decode node", "SHIFT_JIS",
     [](Bytes &b) {
       uint32_t root = im::rd32(&b[ext_of(b) + cst::kRoot]);
       im::wr32(&b[root + 4 * 0x81], (size_of(b) - 256) | 1);
     }},
    {"encode index", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kEncN], 0x1101); }},
    {"encode page", "SHIFT_JIS",
     [](Bytes &b) {
       uint32_t idx = im::rd32(&b[ext_of(b) + cst::kEncIdx]);
       im::wr32(&b[idx + 4 * 0x4E], size_of(b) - 1000);
     }},
    {"two-byte table", "GB18030",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kGb2], size_of(b) - 1000); }},
    // 81 30 starts a four-byte code: its two-byte entry must be none.
    {"two-byte entry where a four-byte code starts", "GB18030",
     [](Bytes &b) { im::wr16(&b[im::rd32(&b[ext_of(b) + cst::kGb2]) + 2 * 0x30], 0x4E00); }},
    {"four-byte count", "GB18030", [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kGb4N], 39421); }},
    {"exceptions out of order", "GB18030",
     [](Bytes &b) {
       uint32_t x = im::rd32(&b[ext_of(b) + cst::kGbExc]);
       uint32_t c0 = im::rd32(&b[x]);
       im::wr32(&b[x], im::rd32(&b[x + 8]));
       im::wr32(&b[x + 8], c0);
     }},
    {"single-byte forms offset", "ISO-8859-1",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kSbForms], size_of(b) - 100); }},
    {"single-byte form unlike the map", "ISO-8859-1",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kSbForms]) + 2 * 0xE9] ^= 1; }},
    {"short forms offset", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kForms], size_of(b) - 1000); }},
    // U+3042 is 82 A0 in SHIFT_JIS; U+00C0 has four bytes in GB18030.
    {"short form unlike the encode table", "SHIFT_JIS",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kForms]) + 2 * 0x3042] ^= 1; }},
    {"short form where the table has none", "GB18030",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kForms]) + 2 * 0xC0] = 0xA8; }},
    // The UTF-8 forms of the decoding: 82 A0 is U+3042 in SHIFT_JIS, A1 a
    // one-byte lead; 81 30 81 30 is U+0080 in GB18030.
    {"UTF-8 forms offset", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kUtf8Two], size_of(b) - 1000); }},
    {"UTF-8 form unlike the decoding", "SHIFT_JIS",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kUtf8Two]) + 4 * (0x02A0)] ^= 1; }},
    {"UTF-8 form of a one-byte lead", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[im::rd32(&b[ext_of(b) + cst::kUtf8Two]) + 4 * (0x2141)], 0xC000A1C2u); }},
    {"four-byte UTF-8 forms in a table-driven block", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kUtf8Four], im::rd32(&b[ext_of(b) + cst::kUtf8Two])); }},
    {"four-byte UTF-8 form unlike the table", "GB18030",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kUtf8Four])] ^= 1; }},
    // U+00E9 is 81 30 86 30 in GB18030.
    {"wide forms offset", "GB18030",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kWide], size_of(b) - 1000); }},
    {"wide form unlike the encode table", "GB18030",
     [](Bytes &b) { b[im::rd32(&b[ext_of(b) + cst::kWide]) + 4 * 0xE9 + 2] ^= 1; }},
    {"wide forms in a table-driven block", "SHIFT_JIS",
     [](Bytes &b) { im::wr32(&b[ext_of(b) + cst::kWide], im::rd32(&b[ext_of(b) + cst::kForms])); }},
    {"language fields cut", "FRENCH", [](Bytes &b) { b.resize(0x84); im::wr32(&b[8], 0x84); }},
    {"territory fields cut", "FRANCE", [](Bytes &b) { b.resize(0x70); im::wr32(&b[8], 0x70); }},
    {"mapping count", "CHAR_SUPERSET_MAPPING",
     [](Bytes &b) { im::wr16(&b[0x124], uint16_t(im::rd16(&b[0x124]) + 1)); }},
    {"mapping displacement", "CHAR_SUPERSET_MAPPING",
     [](Bytes &b) { im::wr32(&b[0x64], 0xFFFFFFF0u); }},
};

TEST(LoadFiles, LyingObjectFilesAreRefused) {
  for (const Lie &lie : kLies) {
    SCOPED_TRACE(lie.what);
    std::vector<Object> objs = lxdata::small_objects();
    Object &o = lxdata::named(objs, lie.object);
    TempDir dir;
    ASSERT_TRUE(tlwimg::write_datadir(dir.path(), objs));
    Bytes b = o.image;
    lie.change(b);
    write_raw(dir.path() + tlwimg::object_file(o.type, o.id), b);
    Area a(dir.path());
    ASSERT_EQ(a.rc, 0);
    uint32_t index = lxpbget(o.name.c_str(), o.name.size(), a.tab(), &a.rc);
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(lxdgetobj(index, o.type, &a.glo), nullptr);
    EXPECT_EQ(a.glo.status, unsigned(LXS_LOAD));
    EXPECT_EQ(a.tab()[index], nullptr);
    // The rest of the directory still serves.
    EXPECT_NE(lxhchtoid("US7ASCII", 8, &a.glo), nullptr);
  }
}

TEST(LoadFiles, LyingBootFilesAreRefused) {
  const std::vector<Object> &objs = lxdata::small_objects();
  const Bytes good = tlwimg::boot_table(objs);
  struct BootLie {
    const char *what;
    std::function<void(Bytes &)> change;
  } lies[] = {
      {"truncated", [](Bytes &b) { b.resize(b.size() - 40); }},
      {"size word", [](Bytes &b) { im::wr32(&b[8], uint32_t(b.size() + 40)); }},
      {"empty", [](Bytes &b) { b.clear(); }},
      {"count past the end", [](Bytes &b) { im::wr16(&b[40], uint16_t(im::rd16(&b[40]) + 1)); }},
      {"count 0", [](Bytes &b) { im::wr16(&b[40], 0); }},
      {"first index 0", [](Bytes &b) { im::wr16(&b[20], 0); }},
      {"ranges out of order", [](Bytes &b) { im::wr16(&b[22], uint16_t(im::rd16(&b[24]) + 1)); }},
      {"range past the end", [](Bytes &b) { im::wr16(&b[38], uint16_t(im::rd16(&b[40]) + 1)); }},
      {"name too long", [](Bytes &b) { b[48 + 40 + 8] = 31; }},
      {"type outside its range", [](Bytes &b) { im::wr16(&b[48 + 40 + 4], LXOTCS); }},
  };
  for (const BootLie &lie : lies) {
    SCOPED_TRACE(lie.what);
    TempDir dir;
    ASSERT_TRUE(tlwimg::write_datadir(dir.path(), objs));
    Bytes b = good;
    lie.change(b);
    write_raw(dir.path() + "lx0boot.nlb", b);
    Area a(dir.path());
    EXPECT_EQ(a.rc, LXS_LOAD);
    EXPECT_EQ(a.glo.status, unsigned(LXS_LOAD));
    EXPECT_TRUE(a.builtin());  // the area still works, on the built-in objects
    lxhnd h;
    EXPECT_NE(lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &h, 0, &a.glo), nullptr);
  }
  // The good table, for contrast.
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), objs));
  Area a(dir.path());
  EXPECT_EQ(a.rc, 0);
  EXPECT_FALSE(a.builtin());
}

}  // namespace
