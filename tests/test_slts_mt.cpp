// Thread services across threads: mutex exclusion, thread ids and the
// shared and exclusive holds of the read-write lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "tlwos.h"

namespace {

// Checks the thread services by driving them from several threads and comparing what each one
// observes. The fixture calls sltspin, makes a context with sltsini and ends it with sltster,
// which must return 0, so a test has to release and destroy its locks before it returns. Exclusion
// is tested in two ways: load loops look for overlapping or half-done updates, and try-lock calls
// on the underlying pthread object show from another thread whether a hold is in force without
// blocking. Results are written to locals captured by reference and read after the threads are
// joined.
class Slts : public ::testing::Test {
 protected:
  void SetUp() override {
    sltspin();
    ctx = sltsini();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { EXPECT_EQ(sltster(ctx), 0); }
  sltsctx ctx = nullptr;
};

// Runs f on another thread and waits for it.
template <class F>
void on_other_thread(F f) {
  // The join makes captures by reference valid for the whole run of f, and makes plain variables
  // written by f readable by the caller without a lock.
  std::thread t(f);
  t.join();
}

TEST_F(Slts, MutexExcludesOtherThreads) {
  sltsmx m{};
  ASSERT_EQ(sltsmxi(ctx, &m), 0);
  long counter = 0;  // plain on purpose: only the mutex protects it
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        sltsmna(ctx, &m);
        // fetch_add returns the earlier value, so anything but 0 means another thread is still
        // between its own add and sub.
        if (inside.fetch_add(1) != 0) overlap = true;
        ++counter;
        inside.fetch_sub(1);
        sltsmnr(ctx, &m);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_FALSE(overlap);
  // With 4 threads of 20000 rounds the total is 80000; a lost update would leave it lower.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(sltsmxd(ctx, &m), 0);
}

TEST_F(Slts, HeldMutexIsBusyForAnotherThread) {
  sltsmx m{};
  ASSERT_EQ(sltsmxi(ctx, &m), 0);
  sltsmna(ctx, &m);
  int busy = 0;
  on_other_thread([&] { busy = pthread_mutex_trylock(&m.mx); });
  EXPECT_EQ(busy, EBUSY);
  sltsmnr(ctx, &m);
  int freed = -1;
  on_other_thread([&] {
    freed = pthread_mutex_trylock(&m.mx);
    // The thread that took the mutex must also release it, and must do so before it ends, so that
    // the mutex is free when it is destroyed below.
    if (freed == 0) pthread_mutex_unlock(&m.mx);
  });
  EXPECT_EQ(freed, 0);
  sltsmxd(ctx, &m);
}

TEST_F(Slts, MutexRecordMustBeFreshAndContextReal) {
  sltsmx m{};
  EXPECT_NE(sltsmxi(nullptr, &m), 0);
  ASSERT_EQ(sltsmxi(ctx, &m), 0);
  EXPECT_NE(sltsmxi(ctx, &m), 0) << "a live mutex is not initialised twice";
  EXPECT_EQ(sltsmxd(ctx, &m), 0);
  EXPECT_NE(sltsmxd(ctx, &m), 0) << "destroyed once only";
  sltsprw rw{};
  EXPECT_NE(SltsPrInit(nullptr, &rw), 0);
  ASSERT_EQ(SltsPrInit(ctx, &rw), 0);
  EXPECT_NE(SltsPrInit(ctx, &rw), 0);
  EXPECT_EQ(SltsPrDestroy(ctx, &rw), 0);
}

TEST_F(Slts, ThreadIds) {
  sltstid none{}, mine{}, copy{}, other{};
  sltstidinit(ctx, &none);
  sltstidinit(ctx, &mine);
  sltstidinit(ctx, &copy);
  sltstidinit(ctx, &other);
  sltstan(ctx, &none);
  sltstgi(ctx, &mine);
  sltstai(ctx, &copy, &mine);
  // sltstgi records the thread that calls it, so this id has to be filled in on the other thread.
  on_other_thread([&] { sltstgi(ctx, &other); });

  EXPECT_EQ(sltsThrIsSame(&mine, &copy), 1);
  EXPECT_EQ(sltsThrIsSame(&mine, &mine), 1);
  EXPECT_EQ(sltsThrIsSame(&mine, &other), 0);
  EXPECT_EQ(sltsThrIsSame(&none, &none), 0) << "none is no thread, not even itself";
  EXPECT_EQ(sltsThrIsSame(&none, &mine), 0);
  EXPECT_EQ(sltsThrIsSame(&mine, &none), 0);

  sltstan(ctx, &copy);
  EXPECT_EQ(sltsThrIsSame(&mine, &copy), 0);
  sltstiddestroy(ctx, &mine);
  EXPECT_EQ(sltsThrIsSame(&mine, &other), 0);
}

// The owner pattern of a re-entrant lock: the id is read without the mutex
// while its holder writes it. Must be free of data races.
TEST_F(Slts, OwnerReadWithoutTheMutex) {
  sltsmx m{};
  sltstid owner{};
  ASSERT_EQ(sltsmxi(ctx, &m), 0);
  sltstidinit(ctx, &owner);
  int depth = 0;
  long total = 0;
  auto enter = [&](sltstid *self) {
    // Without the mutex this can match only if this thread stored its own id, and leave clears
    // that id before releasing, so a match means the mutex is already held here.
    if (sltsThrIsSame(&owner, self)) {
      ++depth;
      return;
    }
    sltsmna(ctx, &m);
    sltstai(ctx, &owner, self);
    depth = 1;
  };
  auto leave = [&] {
    if (--depth == 0) {
      // The id is cleared while the mutex is still held. Cleared later, it could wipe out the id
      // of the next holder, or let this thread match without holding the mutex.
      sltstan(ctx, &owner);
      sltsmnr(ctx, &m);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      sltstid self{};
      sltstgi(ctx, &self);
      for (int i = 0; i < 5000; ++i) {
        enter(&self);
        // The nested call takes the owner branch and raises depth from 1 to 2; the first leave
        // lowers it to 1 and the second to 0, which releases the mutex.
        enter(&self);
        ++total;
        leave();
        leave();
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(total, 15000);
  sltsmxd(ctx, &m);
}

// The system's lock inside the record, to try it without waiting.
pthread_rwlock_t *sys(sltsprw *rw) { return reinterpret_cast<pthread_rwlock_t *>(&rw->rw); }

TEST_F(Slts, ReadersShareWritersExclude) {
  sltsprw rw{};
  ASSERT_EQ(SltsPrInit(ctx, &rw), 0);
  int rd = -1, wr = -1;

  SltsPrRead(ctx, &rw);
  on_other_thread([&] {
    rd = pthread_rwlock_tryrdlock(sys(&rw));
    // The read hold is dropped first, so that the write attempt can be refused only because of the
    // main thread's hold.
    if (rd == 0) pthread_rwlock_unlock(sys(&rw));
    wr = pthread_rwlock_trywrlock(sys(&rw));
    if (wr == 0) pthread_rwlock_unlock(sys(&rw));
  });
  EXPECT_EQ(rd, 0) << "a second reader gets in";
  EXPECT_EQ(wr, EBUSY) << "a writer waits for the reader";
  SltsPrUnlock(ctx, &rw);

  // No upgrade: the shared hold is released, then the exclusive one taken.
  SltsPrWrite(ctx, &rw);
  on_other_thread([&] {
    rd = pthread_rwlock_tryrdlock(sys(&rw));
    wr = pthread_rwlock_trywrlock(sys(&rw));
  });
  EXPECT_EQ(rd, EBUSY);
  EXPECT_EQ(wr, EBUSY);
  SltsPrUnlock(ctx, &rw);

  on_other_thread([&] {
    wr = pthread_rwlock_trywrlock(sys(&rw));
    if (wr == 0) pthread_rwlock_unlock(sys(&rw));
  });
  EXPECT_EQ(wr, 0) << "one unlock releases the exclusive hold";
  EXPECT_EQ(SltsPrDestroy(ctx, &rw), 0);
}

TEST_F(Slts, ReadersAndWritersUnderLoad) {
  sltsprw rw{};
  ASSERT_EQ(SltsPrInit(ctx, &rw), 0);
  long a = 0, b = 0;  // a writer keeps them equal
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        if (t == 0) {
          SltsPrWrite(ctx, &rw);
          // Between the two increments a and b differ; a reader let in at this point would set
          // torn.
          ++a;
          ++b;
          SltsPrUnlock(ctx, &rw);
        } else {
          SltsPrRead(ctx, &rw);
          if (a != b) torn = true;
          SltsPrUnlock(ctx, &rw);
        }
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_FALSE(torn);
  // Only thread 0 writes, once in each of its 3000 rounds.
  EXPECT_EQ(a, 3000);
  SltsPrDestroy(ctx, &rw);
}

TEST(SltsContext, EndingAContext) {
  EXPECT_NE(sltster(nullptr), 0);
  sltsctx a = sltsini(), b = sltsini();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(sltster(a), 0);
  EXPECT_EQ(sltster(b), 0);
}

}  // namespace
