// The process fallback set re-laid to a loaded boot table's ranges while
// other threads look names up in it. The re-lay happens once per process,
// so this program holds only this case.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwos.h"

namespace {

// Looks the built-in names up in an area over the fallback set; false on
// any answer that is not the built-in object.
bool look_up() {
  lxglo g;
  if (lxlinit(&g, nullptr, 0, nullptr, 0) != 0) return false;
  lxhnd h;
  if (lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &h, 0, &g) != &h) return false;
  char buf[100];
  if (!lxhlinfo(&h, 61, buf, sizeof buf, &g) || std::strcmp(buf, "us") != 0) return false;
  if (lxhchtoid("us7ascii", 8, &g) != static_cast<const void *>(&lxdlchr)) return false;
  return lxhci2h(1, &g) == static_cast<const void *>(&lxdlchr);
}

}  // namespace

TEST(LxFallbackSync, ReLayWhileOtherThreadsLookUp) {
  ASSERT_NE(slts_runmode, 2);
  lxfix::without_data_dir();
  ASSERT_TRUE(look_up());
  constexpr int kReaders = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> running{0}, failures{0};
  std::vector<std::thread> readers;
  for (int k = 0; k < kReaders; ++k)
    readers.emplace_back([&] {
      running.fetch_add(1);
      while (!stop.load(std::memory_order_relaxed))
        if (!look_up()) failures.fetch_add(1);
    });
  while (running.load() < kReaders) std::this_thread::yield();
  const lxfix::Bytes loaded = lxfix::boot_header({1, 40, 100, 300}, 350);
  slxdfsync(loaded.data());
  // Let the readers meet the new layout too.
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(look_up());
  stop.store(true);
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);

  // Areas made from now on see the loaded ranges.
  lxglo g;
  ASSERT_EQ(lxlinit(&g, nullptr, 0, nullptr, 0), 0);
  lxhnd h;
  ASSERT_EQ(lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &h, 0, &g), &h);
  EXPECT_EQ(h.lang_slot, 1u);
  EXPECT_EQ(h.terr_slot, 40u);
  EXPECT_EQ(h.cs_slot, 100u);
  void **list = slxdfgetobl();
  EXPECT_EQ(list, lxdfoblx());
  EXPECT_EQ(list[299], static_cast<const void *>(&lxdlchr));
  EXPECT_EQ(list[300], nullptr);
}
