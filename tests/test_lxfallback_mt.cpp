// The fallback set per thread and per process: its one-time copy and its
// re-lay to a loaded boot table's ranges. The re-lay cases run in fresh
// threads in run mode 2, so each starts from an untouched copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwos.h"

using lxfix::Bytes;
using lxfix::get16;

namespace {

// Runs fn in a new thread with the given run mode.
void in_thread(int mode, const std::function<void()> &fn) {
  int old = slts_runmode;
  slts_runmode = mode;
  std::thread t(fn);
  t.join();
  slts_runmode = old;
}

// The fallback boot table and list of the calling thread, as bytes.
struct Snapshot {
  std::string boot;
  std::vector<void *> list;
};
Snapshot snap() {
  void **l = slxdfgetobl();
  return {std::string(static_cast<const char *>(l[0]), LXDFB_BOOTSIZE),
          std::vector<void *>(l, l + LXDFB_ENTRIES)};
}

std::string entry_at(const std::string &boot, unsigned i) { return boot.substr(48 + 40 * i, 40); }
uint16_t first_at(const std::string &boot, unsigned t) { return get16(boot.data(), 20 + 2 * t); }

// Checks that the calling thread's set is laid out with first indices f:
// each range holds its kind's entry and object, from f[3] blanks and null.
void expect_laid(const uint16_t f[4]) {
  Snapshot s = snap();
  static const char *const kNames[3] = {"AMERICAN", "AMERICA", "US7ASCII"};
  const void *objs[3] = {&lxdllan, &lxdlter, &lxdlchr};
  for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(first_at(s.boot, t), f[t]) << t;
  for (unsigned t = 4; t < 10; ++t) EXPECT_EQ(first_at(s.boot, t), 509u) << t;
  EXPECT_EQ(get16(s.boot.data(), 40), 509u);
  for (unsigned i = f[0]; i < LXDFB_ENTRIES; ++i) {
    SCOPED_TRACE(i);
    unsigned kind = i < f[1] ? 0 : i < f[2] ? 1 : i < f[3] ? 2 : 3;
    std::string e = entry_at(s.boot, i);
    if (kind == 3) {
      EXPECT_EQ(e, std::string(40, '\0'));
      EXPECT_EQ(s.list[i], nullptr);
    } else {
      EXPECT_EQ(get16(e.data(), 4), kind);
      EXPECT_STREQ(e.data() + 9, kNames[kind]);
      EXPECT_EQ(s.list[i], objs[kind]);
    }
  }
  EXPECT_EQ(s.list[0], static_cast<void *>(slxdfgetobl()[0]));
}

}  // namespace

TEST(LxFallback, PerThreadCopiesAreTheirOwn) {
  void *lists[2] = {};
  void *boots[2] = {};
  std::atomic<int> ready{0};
  int old = slts_runmode;
  slts_runmode = 2;
  std::thread ts[2];
  for (int k = 0; k < 2; ++k)
    ts[k] = std::thread([&, k] {
      void **l = slxdfgetobl();
      EXPECT_EQ(slxdfgetobl(), l);
      EXPECT_EQ(lxdfoblx(), l);
      lists[k] = l;
      boots[k] = l[0];
      EXPECT_EQ(l[1], &lxdllan);
      EXPECT_EQ(l[172], &lxdlchr);
      // Keep both threads alive until both have looked.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    });
  for (auto &t : ts) t.join();
  slts_runmode = old;
  EXPECT_NE(lists[0], lists[1]);
  EXPECT_NE(boots[0], boots[1]);
}

TEST(LxFallback, ProcessModeGivesOneCopy) {
  constexpr int kThreads = 8;
  void *lists[kThreads] = {};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int k = 0; k < kThreads; ++k)
    ts.emplace_back([&, k] {
      while (!go.load()) std::this_thread::yield();
      void **l = slxdfgetobl();
      lists[k] = l;
      EXPECT_NE(l[0], nullptr);
      EXPECT_EQ(l[1], &lxdllan);
    });
  go.store(true);
  for (auto &t : ts) t.join();
  for (int k = 1; k < kThreads; ++k) EXPECT_EQ(lists[k], lists[0]);
  EXPECT_EQ(slxdfgetobl(), lists[0]);
}

TEST(LxFallback, SyncWithNullChangesNothing) {
  in_thread(2, [] {
    Snapshot before = snap();
    slxdfsync(nullptr);
    Snapshot after = snap();
    EXPECT_EQ(after.boot, before.boot);
    EXPECT_EQ(after.list, before.list);
    // The flag stayed clear: a later table is still taken.
    Bytes t = lxfix::boot_header({1, 40, 100, 300}, 400);
    slxdfsync(t.data());
    const uint16_t f[4] = {1, 40, 100, 300};
    expect_laid(f);
  });
}

TEST(LxFallback, SyncRelaysToLoadedRanges) {
  in_thread(2, [] {
    Bytes t = lxfix::boot_header({1, 40, 100, 300}, 350);
    slxdfsync(t.data());
    const uint16_t f[4] = {1, 40, 100, 300};
    expect_laid(f);
    // Only the first table that changes the ranges is followed.
    Snapshot laid = snap();
    Bytes u = lxfix::boot_header({1, 10, 20, 30}, 40);
    slxdfsync(u.data());
    Snapshot again = snap();
    EXPECT_EQ(again.boot, laid.boot);
    EXPECT_EQ(again.list, laid.list);
  });
}

TEST(LxFallback, SyncRefusesWhatDoesNotFit) {
  struct Case {
    const char *what;
    uint16_t f[4];
  } cases[] = {
      {"own ranges", {1, 59, 172, 429}},
      {"sorts start past the set", {1, 40, 100, 510}},
      {"first language at 0", {0, 40, 100, 300}},
      {"descending territory", {1, 100, 40, 300}},
      {"descending character sets", {1, 40, 300, 100}},
      {"all zero", {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_thread(2, [&] {
      Snapshot before = snap();
      Bytes t = lxfix::boot_header({c.f[0], c.f[1], c.f[2], c.f[3]}, 600);
      slxdfsync(t.data());
      Snapshot after = snap();
      EXPECT_EQ(after.boot, before.boot);
      EXPECT_EQ(after.list, before.list);
      EXPECT_EQ(after.list[0], static_cast<void *>(slxdfgetobl()[0]));
      // Refused tables leave the set open for a later one.
      Bytes u = lxfix::boot_header({1, 40, 100, 300}, 300);
      slxdfsync(u.data());
      const uint16_t f[4] = {1, 40, 100, 300};
      expect_laid(f);
    });
  }
}

TEST(LxFallback, SyncUpToTheLastEntryPadsNothing) {
  in_thread(2, [] {
    Bytes t = lxfix::boot_header({1, 100, 200, 509}, 509);
    slxdfsync(t.data());
    const uint16_t f[4] = {1, 100, 200, 509};
    expect_laid(f);
    Snapshot s = snap();
    for (unsigned i = 1; i < LXDFB_ENTRIES; ++i) EXPECT_NE(s.list[i], nullptr) << i;
  });
}

TEST(LxFallback, SyncLeavesEntriesBelowTheFirstLanguage) {
  in_thread(2, [] {
    void **l = slxdfgetobl();
    // Mark entries and slots 1 and 2 to see that the re-lay keeps them.
    static int marks[2];
    uint8_t *boot = static_cast<uint8_t *>(l[0]);
    l[1] = &marks[0];
    l[2] = &marks[1];
    boot[48 + 40 * 1 + 9] = 'X';
    boot[48 + 40 * 2 + 9] = 'Y';
    Bytes t = lxfix::boot_header({3, 40, 100, 300}, 300);
    slxdfsync(t.data());
    const uint16_t f[4] = {3, 40, 100, 300};
    expect_laid(f);
    EXPECT_EQ(l[1], &marks[0]);
    EXPECT_EQ(l[2], &marks[1]);
    EXPECT_EQ(boot[48 + 40 * 1 + 9], 'X');
    EXPECT_EQ(boot[48 + 40 * 2 + 9], 'Y');
  });
}

TEST(LxFallback, PerThreadSyncLeavesOtherThreads) {
  in_thread(2, [] {
    Bytes t = lxfix::boot_header({1, 40, 100, 300}, 300);
    slxdfsync(t.data());
  });
  in_thread(2, [] {
    void **l = slxdfgetobl();
    EXPECT_EQ(get16(l[0], 26), 429u);
    EXPECT_EQ(l[300], &lxdlchr);
  });
}

// Changes the process copy for good: the other process-mode checks above
// hold before and after it.
TEST(LxFallback, ProcessModeSyncRacesSafely) {
  constexpr int kThreads = 8;
  Bytes t = lxfix::boot_header({1, 40, 100, 300}, 300);
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int k = 0; k < kThreads; ++k)
    ts.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      slxdfsync(t.data());
    });
  go.store(true);
  for (auto &th : ts) th.join();
  const uint16_t f[4] = {1, 40, 100, 300};
  expect_laid(f);
}
