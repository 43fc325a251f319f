// Sixteen threads on one thread-safe handle over the Russian catalog file
// (which lacks some of the texts) with its American fallback: random numbers (translated, found only in
// the American file, found nowhere, out of range), each thread with its own
// buffers, every answer checked against the catalogs, with a cache in
// several modes.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

// A cache mode, and the language: Russian with the American fallback, or
// American alone (whose out-of-range numbers are answered without the list
// lock, side by side with found texts).
class MsgThreads : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(MsgThreads, SixteenThreadsOneHandle) {
  const msbt::CacheMode &mode = msbt::cache_modes()[size_t(std::get<0>(GetParam()))];
  const bool american = std::get<1>(GetParam());
  const msbw::CatalogSet &cat = msbt::catalogs();
  const int lang = american ? -1 : msbt::catalog_lang("ru");
  std::vector<int32_t> numbers;
  std::vector<msbt::Answer> want;
  for (const auto &e : cat.entries()) {
    numbers.push_back(e.number);
    want.push_back(msbt::catalog_answer(e, lang, "AL32UTF8"));
  }
  // Numbers found nowhere, some out of range (no list lock on their way).
  const int32_t nowhere[] = {0, 65536, cat.entries().back().number + 1, 131070, -1, 131071,
                             INT_MIN};
  for (int32_t n : nowhere) {
    numbers.push_back(n);
    msbt::Answer a;
    a.text = "Message " + std::to_string(n) + " not found;  product=gnu; facility=cu\n";
    a.status = 2;
    want.push_back(a);
  }

  lmshnd h;
  size_t msg, cmt;
  msbt::open_handle(&h, msbt::mesg_home() + "/gnu/mesg", american ? "AMERICAN" : "RUSSIAN",
                    "AL32UTF8", 1, &msg, &cmt, "gnu", "cu");
  ASSERT_NE(h.thread_ctx, nullptr);
  ASSERT_EQ(h.primary_only, american ? 1 : 0);
  msbt::Cache cache(&h, mode, msg, cmt);

  std::atomic<int> wrong{0}, fallback{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(unsigned(t) * 7919u + 1);
      std::uniform_int_distribution<size_t> pick(0, numbers.size() - 1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 600; ++i) {
        size_t k = pick(rng);
        msbt::Answer got = msbt::ask(&h, numbers[k], (i & 1) != 0);
        msbt::Answer w = want[k];
        if (!(i & 1)) w.has_cmt = false, w.cmt.clear(), w.cattr = 0;
        if (!(got == w)) {
          if (wrong++ < 5)
            ADD_FAILURE() << numbers[k] << ": " << msbt::show(got) << " want " << msbt::show(w);
        }
        if (got.status == 3) ++fallback;
      }
    });
  go = true;
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  if (!american) EXPECT_GT(fallback.load(), 0) << "the fallback file took part";
  EXPECT_EQ(msbt::lists_fault(&h), "");
  EXPECT_EQ(h.list_mutex.depth, 0u);
  EXPECT_EQ(h.text_mutex.depth, 0u);
  lmsatrm(&h);
}

// No cache, a full preload, half the blocks, single texts, one index entry.
INSTANTIATE_TEST_SUITE_P(Caches, MsgThreads,
                         ::testing::Combine(::testing::Values(0, 1, 5, 6, 10), ::testing::Bool()));

TEST(MsgThreadsWriter, WaitingWriterKeepsNewReadersOut) {
  // The handle's lookup lock prefers writers: once a lookup waits to turn
  // to the fallback file, no new lookup starts before it.
  lmshnd h{};
  ASSERT_EQ(lmsamtsini(&h), 1);
  SltsPrRead(h.thread_ctx, &h.lookup_lock);
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    SltsPrWrite(h.thread_ctx, &h.lookup_lock);
    wrote = true;
    SltsPrUnlock(h.thread_ctx, &h.lookup_lock);
  });
  bool kept_out = false;
  for (int i = 0; i < 2000 && !kept_out; ++i) {
    int rc = -1;
    std::thread reader([&] {
      pthread_rwlock_t *rw = reinterpret_cast<pthread_rwlock_t *>(&h.lookup_lock.rw);
      rc = pthread_rwlock_tryrdlock(rw);
      if (rc == 0) pthread_rwlock_unlock(rw);
    });
    reader.join();
    kept_out = rc != 0;
    if (!kept_out) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(kept_out);
  EXPECT_FALSE(wrote.load());
  SltsPrUnlock(h.thread_ctx, &h.lookup_lock);
  writer.join();
  EXPECT_TRUE(wrote.load());
  lmsamtster(&h);
}

}  // namespace
