// The locks of a message handle between threads: a re-entrant lock held
// several times is free for another thread only after as many releases,
// and file reads of one record from many threads stay apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

TEST(MsgLockThreads, SecondThreadWaitsForTheLastRelease) {
  lmshnd h{};
  ASSERT_EQ(lmsamtsini(&h), 1);
  sltsctx ctx = h.thread_ctx;
  lmsamtsmxlk(ctx, &h.list_mutex);
  lmsamtsmxlk(ctx, &h.list_mutex);
  std::atomic<int> stage{0};
  uint32_t depth_seen = 0;
  std::thread other([&] {
    stage = 1;
    lmsamtsmxlk(ctx, &h.list_mutex);
    depth_seen = h.list_mutex.depth;
    stage = 2;
    lmsamtsmxunlk(ctx, &h.list_mutex);
  });
  while (stage.load() == 0) std::this_thread::yield();
  lmsamtsmxunlk(ctx, &h.list_mutex);
  // Still held once: the other thread cannot be in.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(stage.load(), 1);
  lmsamtsmxunlk(ctx, &h.list_mutex);
  other.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(depth_seen, 1u);
  EXPECT_EQ(h.list_mutex.depth, 0u);
  lmsamtster(&h);
}

TEST(MsgLockThreads, CountersUnderTheListLock) {
  lmshnd h{};
  ASSERT_EQ(lmsamtsini(&h), 1);
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lmsamtsmxlk(h.thread_ctx, &h.list_mutex);
        lmsamtsmxlk(h.thread_ctx, &h.list_mutex);
        lmsamtsmxlk(h.thread_ctx, &h.text_mutex);
        ++total;
        lmsamtsmxunlk(h.thread_ctx, &h.text_mutex);
        lmsamtsmxunlk(h.thread_ctx, &h.list_mutex);
        lmsamtsmxunlk(h.thread_ctx, &h.list_mutex);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(total, 16000);
  lmsamtster(&h);
}

TEST(MsgLockThreads, ReadsOfOneRecordDoNotInterleave) {
  // One positioned read per call: readers of one record each get the
  // bytes at their own offset.
  msbt::TempDir dir;
  msbw::Bytes content(600);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 13 + 5);
  msbt::save(dir.file("f"), content);
  slmsfh fh;
  sloserr err;
  slmsop(&err, &fh, dir.file("f").c_str());
  ASSERT_EQ(err.code, 0u);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      uint8_t buf[64];
      for (int i = 0; i < 2000; ++i) {
        int32_t off = (t * 97 + i * 31) % 500;
        sloserr e;
        slmsrd(&e, &fh, off, buf, nullptr, 64);
        if (e.code || std::memcmp(buf, content.data() + off, 64) != 0) ++bad;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  slmscl(&err, &fh);
}

}  // namespace
