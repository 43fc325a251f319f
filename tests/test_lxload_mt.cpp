// Many threads open locales from one data directory at once: each its own
// global area over the shared default callback table and the shared store
// of images, loading, converting and releasing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "nls/env/lximg.h"
#include "support/lx_datadir.h"
#include "tlwlx.h"
#include "tlwlxg.h"

namespace {

TEST(LoadThreads, AreasOverOneDirectory) {
  lxdata::TempDir dir;
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  lxdata::Env env(dir.path().c_str(), nullptr);
  const char *locales[] = {"FRENCH_FRANCE.ISO-8859-1", "AMERICAN_AMERICA.SHIFT_JIS",
                           "_FRANCE.GB18030", "AMERICAN_AMERICA.US7ASCII"};
  const unsigned char text[] = "Cr\xE8me \x93\xfa\x96\x7b";
  const uint16_t latin1_id = tlwimg::charmap_id("ISO-8859-1");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        lxglo glo;
        if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) {
          ++failures;
          return;
        }
        lxhnd h;
        const char *loc = locales[(t + round) % 4];
        if (!lxhLaToId(loc, 0, &h, 0, &glo)) ++failures;
        lxcshnd cs = (*glo.objref)[h.cs_slot];
        lxcshnd latin1 = lxhchtoid("ISO-8859-1", 10, &glo);
        uint16_t u[32];
        if (!cs || !latin1 || lxgt2u(u, 32, text, cs, sizeof text - 1, 0, &glo) == 0) ++failures;
        // The shared look-ups of the boot table, by id and by name.
        int err = 1;
        if (lxhci2h(latin1_id, &glo) != latin1 || lxpbget("FRANCE", 6, *glo.objref, &err) == 0 || err)
          ++failures;
        if (lxdunld(glo.loader, *glo.objref) != 0) ++failures;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Nobody wrote the shared table.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lxldcbk[i].ctx, lxldcbk);
}

// Areas over two directories at once (the default and the legacy one
// under it), opened and released in every order: each gets its own boot
// table and sets, whatever the others gave back meanwhile.
TEST(LoadThreads, AreasOverTwoDirectories) {
  lxdata::TempDir dir;
  std::vector<tlwimg::Object> fewer;
  for (const tlwimg::Object &o : lxdata::small_objects())
    if (o.name != "GB18030") fewer.push_back(o);
  ASSERT_TRUE(tlwimg::write_datadir(dir.path(), lxdata::small_objects()));
  ASSERT_TRUE(tlwimg::write_datadir(dir.path() + "r5data", fewer));
  lxdata::Env env(dir.path().c_str(), nullptr);
  const uint32_t entries[2] = {uint32_t(lxdata::small_objects().size() + 1),
                               uint32_t(fewer.size() + 1)};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        int which = (t + round) % 2;
        lxglo glo;
        if (lxlinit(&glo, nullptr, 0, which ? lxldcbkr5 : nullptr, 0) != 0) {
          ++failures;
          return;
        }
        lxhnd h;
        if (tlw::img::boot_count((*glo.objref)[0]) != entries[which] ||
            !lxhLaToId("FRENCH_FRANCE.SHIFT_JIS", 0, &h, 0, &glo) ||
            (lxhchtoid("GB18030", 7, &glo) != nullptr) != (which == 0))
          ++failures;
        // The legacy table releases nothing: the default one does.
        if (lxdunld(lxldcbk, *glo.objref) != 0) ++failures;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
