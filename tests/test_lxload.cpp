// lxdlobj and lxdunld against a recording callback table: object names,
// index checks, the context words, the release order of both modes, and
// what is never handed to a release callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/lx_fixture.h"
#include "tlwlx.h"

using lxfix::Bytes;
using lxfix::set16;
using lxfix::set32;

namespace {

// Every call of the recording callbacks, in order.
struct Call {
  std::string what;  // "load", "unload", "free", "freeboot"
  void *ctx;
  const void *obj;   // object, or the slot's content for unload
  std::string name;  // load: the object name
  uint32_t index;
};
std::vector<Call> calls;
const void *fail_on = nullptr;  // a release of this object fails
void *load_result = nullptr;

void *rec_load(void *ctx, const char *name, void **tab, uint32_t index) {
  calls.push_back({"load", ctx, tab, name, index});
  return load_result;
}
int rec_unload(void *ctx, void **slot) {
  calls.push_back({"unload", ctx, *slot, "", 0});
  return *slot != fail_on;
}
int rec_free(void *ctx, void *p) {
  calls.push_back({"free", ctx, p, "", 0});
  return p != fail_on;
}
int rec_freeboot(void *ctx, void *p) {
  calls.push_back({"freeboot", ctx, p, "", 0});
  return p != fail_on;
}

int marker_alloc, marker_free, marker_load, marker_unload, marker_boot, marker_freeboot;

// A recording table with distinct contexts.
struct Recorder {
  lxldent t[6];
  Recorder() {
    t[LXLD_ALLOC] = {nullptr, &marker_alloc};
    t[LXLD_FREE] = {reinterpret_cast<void *>(&rec_free), &marker_free};
    t[LXLD_LOAD] = {reinterpret_cast<void *>(&rec_load), &marker_load};
    t[LXLD_UNLOAD] = {reinterpret_cast<void *>(&rec_unload), &marker_unload};
    t[LXLD_BOOT] = {nullptr, &marker_boot};
    t[LXLD_FREEBOOT] = {reinterpret_cast<void *>(&rec_freeboot), &marker_freeboot};
    calls.clear();
    fail_on = nullptr;
    load_result = nullptr;
  }
};

// A boot table of count entries (entry i: type, id word, variant) and an
// object table of count + 7 slots over it.
struct Boot {
  Bytes b;
  std::vector<void *> tab;
  struct E {
    uint16_t type, id;
    uint8_t variant;
  };
  explicit Boot(const std::vector<E> &entries, uint32_t flags = 0) {
    uint16_t count = uint16_t(entries.size() + 1);
    b.assign(48 + 40 * size_t(count), 0);
    set32(b, 8, uint32_t(b.size()));
    set32(b, 16, flags);
    for (unsigned t = 0; t < 10; ++t) set16(b, 20 + 2 * t, 1);
    set16(b, 40, count);
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t at = 48 + 40 * (i + 1);
      set16(b, at + 4, entries[i].type);
      set16(b, at + 6, entries[i].id);
      b[at + 39] = uint8_t(entries[i].variant << 4);
    }
    tab.assign(size_t(count) + 7, nullptr);
    tab[0] = b.data();
  }
  uint16_t count() const { return uint16_t(tab.size() - 7); }
};

// An object image whose u16 at 0x5C is id.
Bytes object(uint16_t id) {
  Bytes o(0x60, 0);
  set16(o, 0x5C, id);
  return o;
}

class Load : public ::testing::Test {
 protected:
  lxglo glo{};
  Recorder rec;
  void over(Boot &boot) {
    ASSERT_EQ(lxlinit(&glo, boot.tab.data(), uint32_t(boot.tab.size()), rec.t, 0), 0);
  }
};

TEST_F(Load, ObjectNames) {
  struct Case {
    uint16_t type, id;
    uint8_t variant;
    const char *want;
  } cases[] = {
      {2, 1, 0, "lx20001"},    {10, 1, 0, "lxa0001"},  {0, 0x1f, 0, "lx0001f"},
      {1, 0x1f, 0, "lx1001f"}, {1, 0x1f, 2, "lx1001f2"}, {1, 0x3fff, 15, "lx13ffff"},
      {2, 0xC001, 0, "lx20001"},  // bits 14 and 15 never reach the name
      {0, 0x4005, 2, "lx00005"},  // a variant names territories only
      {3, 0x0abc, 0, "lx30abc"},
  };
  for (const Case &c : cases) {
    Boot boot({{c.type, c.id, c.variant}});
    over(boot);
    calls.clear();
    int marker;
    load_result = &marker;
    EXPECT_EQ(lxdlobj(1, c.type, &glo), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.want);
    // It is given the table and the index; storing is the callback's work.
    EXPECT_EQ(calls[0].obj, boot.tab.data());
    EXPECT_EQ(calls[0].index, 1u);
    EXPECT_EQ(boot.tab[1], nullptr);
  }
}

TEST_F(Load, CalendarObjectNames) {
  Boot boot({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  over(boot);
  const char *want[] = {"ji", "co", "tb", "pg", "ah", "eh", "ep"};
  int marker;
  load_result = &marker;
  for (unsigned k = 1; k <= 7; ++k) {
    calls.clear();
    EXPECT_EQ(lxdlobj(uint16_t(boot.count() + k - 1), 11, &glo), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, want[k - 1]);
  }
}

TEST_F(Load, ResultAndStatus) {
  Boot boot({{2, 1, 0}});
  over(boot);
  glo.status = 77;
  EXPECT_EQ(lxdlobj(1, 2, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_LOAD));
  EXPECT_EQ(boot.tab[1], nullptr);
  int marker;
  load_result = &marker;
  glo.status = 77;
  EXPECT_EQ(lxdlobj(1, 2, &glo), 1);
  EXPECT_EQ(glo.status, 77u);  // left alone on success
}

TEST_F(Load, IndexOutsideTheTableIsRefused) {
  Boot boot({{0, 1, 0}, {2, 1, 0}});  // count 3: entries 1, 2; calendars 3 to 9
  over(boot);
  int marker;
  load_result = &marker;
  struct Case {
    uint32_t index, type;
  } cases[] = {
      {0, 2},   // slot 0 is the boot table
      {3, 2},   // past the entries
      {9, 2},
      {2, 11},  // an entry's slot is no calendar (k wraps)
      {0, 11},
      {10, 11}, // calendar 8
      {0xFFFF, 11},
  };
  for (const Case &c : cases) {
    calls.clear();
    glo.status = 0;
    EXPECT_EQ(lxdlobj(uint16_t(c.index), c.type, &glo), 0) << c.index << " " << c.type;
    EXPECT_EQ(glo.status, unsigned(LXS_LOAD));
    EXPECT_TRUE(calls.empty());
  }
  // A table shorter than its boot table says.
  ASSERT_EQ(lxlinit(&glo, boot.tab.data(), 2, rec.t, 0), 0);
  calls.clear();
  EXPECT_EQ(lxdlobj(2, 2, &glo), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(lxdlobj(1, 2, nullptr), 0);
}

TEST_F(Load, NoLoaderIsAFailedLoad) {
  Boot boot({{2, 1, 0}});
  ASSERT_EQ(lxlinit(&glo, boot.tab.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(lxdlobj(1, 2, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_LOAD));
  EXPECT_EQ(lxdgetobj(1, 2, &glo), nullptr);
}

TEST_F(Load, ContextWordsOfLoadAndUnloadBecomeTheTable) {
  Boot boot({{2, 1, 0}});
  over(boot);
  int marker;
  load_result = &marker;
  EXPECT_EQ(lxdlobj(1, 2, &glo), 1);
  EXPECT_EQ(calls.at(0).ctx, rec.t);
  EXPECT_EQ(rec.t[LXLD_LOAD].ctx, rec.t);
  EXPECT_EQ(rec.t[LXLD_UNLOAD].ctx, rec.t);
  EXPECT_EQ(rec.t[LXLD_FREE].ctx, &marker_free);
  EXPECT_EQ(rec.t[LXLD_ALLOC].ctx, &marker_alloc);
  EXPECT_EQ(rec.t[LXLD_BOOT].ctx, &marker_boot);
  EXPECT_EQ(rec.t[LXLD_FREEBOOT].ctx, &marker_freeboot);
}

TEST_F(Load, ObjectsLoadOnFirstUse) {
  Boot boot({{2, 1, 0}});
  over(boot);
  static Bytes obj = object(1);
  struct Store {
    static void *load(void *ctx, const char *name, void **tab, uint32_t index) {
      calls.push_back({"load", ctx, tab, name, index});
      tab[index] = obj.data();
      return obj.data();
    }
  };
  rec.t[LXLD_LOAD].fn = reinterpret_cast<void *>(&Store::load);
  EXPECT_EQ(lxdgetobj(1, 2, &glo), obj.data());
  EXPECT_EQ(lxdgetobj(1, 2, &glo), obj.data());
  EXPECT_EQ(calls.size(), 1u);
}

std::vector<std::string> kinds(const std::vector<Call> &c) {
  std::vector<std::string> r;
  for (const Call &x : c) r.push_back(x.what);
  return r;
}

TEST_F(Load, ReleaseOrderInBothModes) {
  for (uint32_t flags : {0u, 1u, 2u}) {
    SCOPED_TRACE(flags);
    Boot boot({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, flags);  // n = 4, slots 0 to 10
    std::vector<Bytes> objs;
    for (int i = 0; i < 11; ++i) objs.push_back(object(uint16_t(100 + i)));
    std::vector<const void *> want;
    for (uint32_t s : {10u, 7u, 4u, 3u, 1u}) {  // calendars 7, 4, 1, entries 3, 1
      boot.tab[s] = objs[s].data();
      want.push_back(objs[s].data());
    }
    Recorder r;
    EXPECT_EQ(lxdunld(r.t, boot.tab.data()), 0);
    std::string each = flags ? "free" : "unload";
    std::vector<std::string> order(want.size(), each);
    order.push_back("free");
    order.push_back(flags ? "free" : "freeboot");
    EXPECT_EQ(kinds(calls), order);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(calls[i].obj, want[i]) << i;
    EXPECT_EQ(calls[want.size()].obj, boot.tab.data());
    EXPECT_EQ(calls[want.size() + 1].obj, boot.b.data());
    for (const Call &c : calls) {
      void *ctx = c.what == "unload" ? &marker_unload
                  : c.what == "freeboot" ? &marker_freeboot : &marker_free;
      EXPECT_EQ(c.ctx, ctx) << c.what;
    }
  }
}

TEST_F(Load, FreeOnlyWithoutAFreeCallbackReleasesNothing) {
  Boot boot({{2, 1, 0}}, 1);
  Bytes o = object(5);
  boot.tab[1] = o.data();
  rec.t[LXLD_FREE].fn = nullptr;
  EXPECT_EQ(lxdunld(rec.t, boot.tab.data()), 0);
  EXPECT_TRUE(calls.empty());
}

// The library's own escape-sequence set of an id: the default loader puts
// it in the slot of a character-set entry of that id.
const void *library_escape_set(uint16_t id) {
  Boot boot({{2, id, 0}});
  lxglo g;
  if (lxlinit(&g, boot.tab.data(), 0, lxldcbk, 0) != 0) return nullptr;
  return lxdgetobj(1, 2, &g);
}

TEST_F(Load, EscapeSetEntriesHoldTheBuiltInSets) {
  for (uint16_t id = 9996; id <= 9999; ++id) {
    const void *o = library_escape_set(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(lxfix::get16(o, 0x5C), id);
    EXPECT_EQ(lxfix::get32(o, 0x60) & LXCSF_STATE, LXCSF_STATE);
    EXPECT_EQ(o, library_escape_set(id));  // the one constant object
  }
}

TEST_F(Load, LibraryObjectsAreNeverHandedOver) {
  const void *esc9998 = library_escape_set(9998), *esc9999 = library_escape_set(9999);
  ASSERT_NE(esc9998, nullptr);
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Boot boot({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 9998, 0}, {2, 9997, 0}}, flags);  // n = 6
    Bytes foreign = object(9997);   // a different object with an escape set's id
    Bytes cal = object(9999);
    boot.tab[1] = const_cast<lxdimglan *>(&lxdllan);
    boot.tab[2] = const_cast<lxdimgter *>(&lxdlter);
    boot.tab[3] = const_cast<lxdimgchr *>(&lxdlchr);
    boot.tab[4] = const_cast<void *>(esc9998);
    boot.tab[5] = foreign.data();
    boot.tab[6] = cal.data();                     // calendar 1
    boot.tab[7] = const_cast<void *>(esc9999);    // calendar 2
    Recorder r;
    EXPECT_EQ(lxdunld(r.t, boot.tab.data()), 0);
    std::vector<const void *> handed;
    for (const Call &c : calls) handed.push_back(c.obj);
    // The foreign 9997 goes in unload mode only: free-only mode skips
    // entries by id alone. A calendar slot's id 9999 is no escape set.
    std::vector<const void *> want = {cal.data()};
    if (!flags) want.push_back(foreign.data());
    want.push_back(boot.tab.data());
    want.push_back(boot.b.data());
    EXPECT_EQ(handed, want);
  }
}

TEST_F(Load, OneObjectInSeveralSlotsIsReleasedOnce) {
  // More objects than the walk remembers without allocating.
  std::vector<Boot::E> entries(80, {2, 1, 0});
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Boot boot(entries, flags);
    std::vector<Bytes> objs;
    for (int i = 0; i < 60; ++i) objs.push_back(object(uint16_t(i)));
    for (uint32_t s = 1; s < boot.tab.size(); ++s) boot.tab[s] = objs[s % 60].data();
    Recorder r;
    EXPECT_EQ(lxdunld(r.t, boot.tab.data()), 0);
    ASSERT_EQ(calls.size(), 62u);
    // Each at its highest slot, in descending slot order.
    uint32_t top = uint32_t(boot.tab.size() - 1);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(calls[i].obj, boot.tab[top - i]) << i;
  }
}

TEST_F(Load, AFailedReleaseDoesNotStopTheWalk) {
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Boot boot({{2, 1, 0}, {2, 2, 0}, {2, 3, 0}}, flags);
    Bytes a = object(1), b = object(2), c = object(3);
    boot.tab[1] = a.data();
    boot.tab[2] = b.data();
    boot.tab[3] = c.data();
    Recorder r;
    fail_on = b.data();
    EXPECT_EQ(lxdunld(r.t, boot.tab.data()), LXS_UNLOAD);
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back().obj, boot.b.data());
    Recorder r2;
    fail_on = boot.b.data();
    EXPECT_EQ(lxdunld(r2.t, boot.tab.data()), LXS_UNLOAD);
  }
}

TEST_F(Load, TablesThatAreNeverReleased) {
  lxfix::without_data_dir();
  EXPECT_EQ(lxdunld(rec.t, nullptr), 0);
  Boot boot({{2, 1, 0}});
  EXPECT_EQ(lxdunld(nullptr, boot.tab.data()), 0);
  // The fallback list, in either mode of its boot flags.
  EXPECT_EQ(lxdunld(rec.t, slxdfgetobl()), 0);
  lxglo fb;
  ASSERT_EQ(lxlinit(&fb, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(lxdunld(fb.loader, *fb.objref), 0);
  EXPECT_TRUE(calls.empty());
  // The legacy table releases nothing: no unload or free callbacks.
  Boot legacy({{2, 1, 0}});
  Bytes o = object(1);
  legacy.tab[1] = o.data();
  EXPECT_EQ(lxdunld(lxldcbkr5, legacy.tab.data()), 0);
  EXPECT_EQ(legacy.tab[1], o.data());
  Boot legacy_free({{2, 1, 0}}, 1);
  EXPECT_EQ(lxdunld(lxldcbkr5, legacy_free.tab.data()), 0);
}

TEST(LoadTables, DefaultAndLegacyEntries) {
  void *own[6] = {reinterpret_cast<void *>(&lxldalc), reinterpret_cast<void *>(&lxldfre),
                  reinterpret_cast<void *>(&lxldlod), reinterpret_cast<void *>(&lxldunl),
                  reinterpret_cast<void *>(&lxldlbb), reinterpret_cast<void *>(&lxldfre)};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lxldcbk[i].fn, own[i]) << i;
    EXPECT_EQ(lxldcbk[i].ctx, lxldcbk) << i;
  }
  for (int i : {0, 1, 3, 5}) {
    EXPECT_EQ(lxldcbkr5[i].fn, nullptr) << i;
    EXPECT_EQ(lxldcbkr5[i].ctx, nullptr) << i;
  }
  EXPECT_EQ(lxldcbkr5[2].fn, reinterpret_cast<void *>(&lxldlodr5));
  EXPECT_EQ(lxldcbkr5[4].fn, reinterpret_cast<void *>(&lxldlbbr5));
  EXPECT_EQ(lxldcbkr5[2].ctx, lxldcbkr5);
  EXPECT_EQ(lxldcbkr5[4].ctx, lxldcbkr5);
}

}  // namespace
