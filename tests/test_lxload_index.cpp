// The look-ups prepared once per boot table, held to plain walks: every
// name and every set id of the build's data directory gives what a walk of
// the boot table and the object table gives, with the same objects loaded
// on the way; a set file that bears another id than its entry is still
// found as the walk finds it; and a table an area leaves behind is clear
// for the next area.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/lx_datadir.h"
#include "tlwlx.h"

namespace im = tlw::img;
using lxdata::Env;
using lxdata::TempDir;

namespace {

// An area over a data directory (null: the one beside the library).
struct Area {
  lxglo glo{};
  explicit Area(const char *dir) {
    Env env(dir, nullptr);
    EXPECT_EQ(lxlinit(&glo, nullptr, 0, nullptr, 0), 0);
  }
  ~Area() { EXPECT_EQ(lxdunld(glo.loader, *glo.objref), 0); }
  void **tab() { return *glo.objref; }
  const void *boot() { return tab()[0]; }
  std::vector<void *> slots() { return std::vector<void *>(tab(), tab() + glo.objslots); }
};

std::string entry_name(const void *boot, uint32_t i) {
  const uint8_t *e = im::boot_entry(boot, i);
  uint8_t n = e[im::kBeNameLen];
  return n ? std::string(reinterpret_cast<const char *>(e + im::kBeName), n - 1u) : "";
}

uint16_t entry_id(const void *boot, uint32_t i) {
  return im::rd16(im::boot_entry(boot, i) + im::kBeId) & 0x3FFF;
}

bool same_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The first entry in [lo, hi) of that name, by a walk.
uint32_t walk_name(const void *boot, uint32_t lo, uint32_t hi, const std::string &name) {
  if (name.empty() || name.size() > im::kBeNameMax) return 0;
  uint32_t count = im::boot_count(boot);
  for (uint32_t i = lo < 1 ? 1 : lo; i < hi && i < count; ++i)
    if (same_nocase(entry_name(boot, i), name)) return i;
  return 0;
}

struct Range {
  uint32_t lo, hi;
};
Range set_range(Area &a) {
  uint32_t n = std::min<uint32_t>(im::boot_count(a.boot()), a.glo.objslots);
  return {std::max<uint32_t>(im::boot_first(a.boot(), LXOTCS), 1),
          std::min<uint32_t>(im::boot_first(a.boot(), LXOTSORT), n)};
}

uint16_t object_id(const void *o) { return im::View::of(o).u16(im::kCsId); }

// lxhci2h as a walk of the set range: a loaded set of the id, else the
// entries of its boot id loaded in order until one bears it.
lxcshnd walk_id(Area &a, uint16_t csid) {
  Range r = set_range(a);
  for (uint32_t i = r.lo; i < r.hi; ++i)
    if (const void *o = a.tab()[i]; o && object_id(o) == csid) return o;
  uint32_t status = a.glo.status;
  for (uint32_t i = r.lo; i < r.hi; ++i) {
    if (a.tab()[i] || entry_id(a.boot(), i) != (csid & 0x3FFF)) continue;
    const void *o = lxdgetobj(i, LXOTCS, &a.glo);
    if (o && object_id(o) == csid) {
      a.glo.status = status;
      return o;
    }
  }
  a.glo.status = status;
  return nullptr;
}

// Names a walk must agree on besides the entries' own: case forms, cut and
// lengthened names, the longest and a too long one, a NUL inside.
std::vector<std::string> names_to_try(const void *boot) {
  std::vector<std::string> v;
  for (uint32_t i = 1; i < im::boot_count(boot); ++i) {
    std::string s = entry_name(boot, i);
    if (s.empty()) continue;
    v.push_back(s);
    std::string lower = s;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    v.push_back(lower);
    v.push_back(s.substr(0, s.size() - 1));
    v.push_back(s + "X");
  }
  v.push_back(std::string(29, 'A'));
  v.push_back(std::string(31, 'A'));
  v.push_back(std::string("US7\0ASCII", 9));
  v.push_back("NO_SUCH_NAME");
  return v;
}

TEST(LookupIndex, EveryNameAsAWalk) {
  Area a(nullptr);
  ASSERT_NE(a.tab(), slxdfgetobl()) << "no data directory beside the library";
  const void *boot = a.boot();
  uint32_t count = im::boot_count(boot);
  ASSERT_GT(count, 500u);  // the generated directory, not a fixture
  Range sets = set_range(a);
  for (const std::string &name : names_to_try(boot)) {
    SCOPED_TRACE(name);
    int err = -1;
    uint32_t want = walk_name(boot, 1, count, name);
    EXPECT_EQ(lxpbget(name.data(), name.size(), a.tab(), &err), want);
    EXPECT_EQ(err, want ? 0 : 1);
    uint32_t set = walk_name(boot, sets.lo, sets.hi, name);
    lxcshnd h = lxhchtoid(name.data(), name.size(), &a.glo);
    EXPECT_EQ(h, set ? a.tab()[set] : nullptr);
    if (set) EXPECT_NE(h, nullptr);
  }
  // The locale parts look in their own kind's range.
  const char *locale = "AMERICAN_AMERICA.SHIFT_JIS";
  lxhnd hnd;
  ASSERT_NE(lxhLaToId(locale, 0, &hnd, 0, &a.glo), nullptr);
  EXPECT_EQ(hnd.lang_slot, walk_name(boot, im::boot_first(boot, 0), im::boot_first(boot, 1), "AMERICAN"));
  EXPECT_EQ(hnd.terr_slot, walk_name(boot, im::boot_first(boot, 1), im::boot_first(boot, 2), "AMERICA"));
  EXPECT_EQ(hnd.cs_slot, set_range(a).lo ? walk_name(boot, sets.lo, sets.hi, "SHIFT_JIS") : 0u);
}

TEST(LookupIndex, EveryIdAsAWalk) {
  Area a(nullptr), b(nullptr);
  ASSERT_NE(a.tab(), slxdfgetobl()) << "no data directory beside the library";
  Range r = set_range(a);
  std::vector<uint16_t> ids;
  for (uint32_t i = r.lo; i < r.hi; ++i) ids.push_back(entry_id(a.boot(), i));
  // Ids no entry bears, and ids whose low 14 bits an entry bears.
  for (uint16_t id : {0, 2, 4242, 9997, 16383, 16384 + 1, 0x8000 | 873, 65535}) ids.push_back(id);
  // Twice: the second pass finds what the first loaded.
  for (int pass = 0; pass < 2; ++pass)
    for (uint16_t id : ids) {
      SCOPED_TRACE(id);
      a.glo.status = b.glo.status = 5;  // left as it was
      lxcshnd got = lxhci2h(id, &a.glo);
      EXPECT_EQ(got, walk_id(b, id));
      EXPECT_EQ(a.glo.status, b.glo.status);
      if (got) EXPECT_EQ(lxhh2ci(got, &a.glo), id);
      ASSERT_EQ(a.slots(), b.slots()) << "the two loaded other objects";
    }
}

// A directory whose ISO-8859-1 file bears another id than its entry.
std::vector<tlwimg::Object> lying_latin1(uint16_t id) {
  std::vector<tlwimg::Object> objs = lxdata::small_objects();
  im::wr16(lxdata::named(objs, "ISO-8859-1").image.data() + im::kCsId, id);
  return objs;
}

TEST(LookupIndex, ASetOfAnotherIdThanItsEntry) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lying_latin1(4242)));
  Area a(dir.path().c_str()), b(dir.path().c_str());
  lxcshnd latin1 = lxhchtoid("ISO-8859-1", 10, &a.glo);
  ASSERT_NE(latin1, nullptr);
  ASSERT_EQ(lxhchtoid("ISO-8859-1", 10, &b.glo), latin1);
  uint16_t entry = tlwimg::charmap_id("ISO-8859-1");
  for (uint16_t id : {uint16_t(4242), entry, uint16_t(1), tlwimg::charmap_id("SHIFT_JIS")}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(lxhci2h(id, &a.glo), walk_id(b, id));
    ASSERT_EQ(a.slots(), b.slots());
  }
  EXPECT_EQ(lxhci2h(4242, &a.glo), latin1);
}

TEST(LookupIndex, ATableLeftBehindIsClearForTheNextArea) {
  TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  const void *sjis;
  uint32_t slots;
  {
    Area a(dir.path().c_str());
    lxhnd h;
    ASSERT_NE(lxhLaToId("FRENCH_FRANCE.SHIFT_JIS", 0, &h, 0, &a.glo), nullptr);
    sjis = a.tab()[h.cs_slot];
    for (const char *cs : {"US7ASCII", "ISO-8859-1", "GB18030"}) ASSERT_NE(lxhchtoid(cs, std::strlen(cs), &a.glo), nullptr);
    // What the release leaves alone: the library's own object, an object
    // in a second slot, something in a calendar slot.
    slots = a.glo.objslots;
    a.tab()[slots - 1] = const_cast<lxdimgchr *>(&lxdlchr);
    a.tab()[slots - 2] = a.tab()[h.cs_slot];
  }
  for (int round = 0; round < 2; ++round) {
    Area b(dir.path().c_str());
    ASSERT_EQ(b.glo.objslots, slots);
    for (uint32_t i = 1; i < slots; ++i) EXPECT_EQ(b.tab()[i], nullptr) << i;
    EXPECT_EQ(lxhchtoid("SHIFT_JIS", 9, &b.glo), sjis);
  }
}

// A locale text found once is remembered over its boot table: the texts
// after it, of its length or another, in another case or failing, give
// what the walks of the three type ranges give, and the first again too.
TEST(LookupIndex, LocaleTextsAfterTheFirstAsAWalk) {
  Area a(nullptr);
  ASSERT_GT(im::boot_count(a.boot()), 500u) << "no data directory beside the library";
  auto range_of = [&](unsigned t) {
    uint32_t hi = t + 1 < 10 ? im::boot_first(a.boot(), t + 1) : im::boot_count(a.boot());
    return Range{im::boot_first(a.boot(), t), hi};
  };
  struct Case {
    const char *text, *lang, *terr, *cs;  // null cs: no handle
  } cases[] = {
      {"JAPANESE_JAPAN.SHIFT_JIS", "JAPANESE", "JAPAN", "SHIFT_JIS"},
      {"JAPANESE_JAPAN.SHIFT_JIS", "JAPANESE", "JAPAN", "SHIFT_JIS"},
      {"japanese_japan.shift_jis", "JAPANESE", "JAPAN", "SHIFT_JIS"},
      {"JAPANESE_JAPAN.SHIFT_JIZ", nullptr, nullptr, nullptr},
      {"JAPANESE_FRANCE.AL32UTF8", "JAPANESE", "FRANCE", "AL32UTF8"},
      {"JAPANESE_JAPAN.SHIFT_JI", nullptr, nullptr, nullptr},
      {"JAPANESE_JAPAN", "JAPANESE", "JAPAN", "US7ASCII"},
      {"_JAPAN.", "AMERICAN", "JAPAN", "US7ASCII"},
      {"JAPANESE_JAPAN.SHIFT_JIS", "JAPANESE", "JAPAN", "SHIFT_JIS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    lxhnd h;
    lxhnd *got = lxhLaToId(c.text, 0, &h, 0, &a.glo);
    if (!c.cs) {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(a.glo.status, uint32_t(LXS_BADARG));
      continue;
    }
    ASSERT_EQ(got, &h);
    Range l = range_of(LXOTLANG), t = range_of(LXOTTERR), s = range_of(LXOTCS);
    EXPECT_EQ(h.lang_slot, walk_name(a.boot(), l.lo, l.hi, c.lang));
    EXPECT_EQ(h.terr_slot, walk_name(a.boot(), t.lo, t.hi, c.terr));
    EXPECT_EQ(h.cs_slot, walk_name(a.boot(), s.lo, s.hi, c.cs));
    EXPECT_EQ(h.csid, object_id(a.tab()[h.cs_slot]));
  }
}

// The unload walk passes empty slots in blocks: objects at the edges of
// every block of a table of the real data directory are all found, so
// the table left behind is clear and the next area loads afresh.
TEST(LookupIndex, ObjectsAtBlockEdgesAreAllFound) {
  lxhnd h;
  const void *sjis;
  uint32_t slots;
  std::vector<uint32_t> at;
  {
    Area a(nullptr);
    ASSERT_NE(lxhLaToId("JAPANESE_JAPAN.SHIFT_JIS", 0, &h, 0, &a.glo), nullptr);
    slots = a.glo.objslots;
    ASSERT_GT(slots, 200u) << "no data directory beside the library";
    sjis = a.tab()[h.cs_slot];
    uint32_t top = slots - 1;
    for (uint32_t s : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u,
                       top - 128, top - 64, top - 63, top - 62, top - 1, top})
      if (s >= 1 && s <= top && !a.tab()[s]) at.push_back(s);
    // The library's own object, and one set standing in many slots.
    for (size_t k = 0; k < at.size(); ++k)
      a.tab()[at[k]] = k % 2 ? const_cast<lxdimgchr *>(&lxdlchr) : const_cast<void *>(sjis);
  }
  Area b(nullptr);
  ASSERT_EQ(b.glo.objslots, slots);
  for (uint32_t i = 1; i < slots; ++i) EXPECT_EQ(b.tab()[i], nullptr) << i;
  EXPECT_EQ(lxhchtoid("SHIFT_JIS", 9, &b.glo), sjis);
}

}  // namespace
