// Making and destroying a message handle's locks, with the thread services
// made to fail at each step: whatever was made is released, and the handle
// goes on without locks.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

// Stands in for the thread services that create and destroy a handle's context, mutexes and
// reader-writer lock. Each replacement writes a short name to a shared log, and the creating ones
// can be told to fail; otherwise the call goes on to the real service. The tests reset that shared
// record, drive the handle's lock functions and compare the log with the expected order of calls.
// The last test leaves failures off and follows the depth and owner of a re-entrant lock.
struct Calls {
  int fail_at = -1;  // which creation call fails: 0 sltsini, 1 and 2 sltsmxi, 3 SltsPrInit
  int made = 0;
  std::vector<std::string> log;
};
Calls calls;

// RTLD_NEXT finds the definition after this program's own; a plain call by name would come
// straight back to the replacement.
template <class F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Compares before counting, so with fail_at 2 the calls numbered 0 and 1 pass and the third fails;
// -1 matches no call.
bool fails() { return calls.made++ == calls.fail_at; }

}  // namespace

extern "C" {
sltsctx sltsini(void) {
  calls.log.push_back("ini");
  if (fails()) return nullptr;
  return next<sltsctx (*)()>("sltsini")();
}
int sltsmxi(sltsctx ctx, sltsmx *m) {
  calls.log.push_back("mxi");
  // The name is already logged, so a failed attempt shows too, but the real mutex is never made
  // and must not be destroyed.
  if (fails()) return 22;
  return next<int (*)(sltsctx, sltsmx *)>("sltsmxi")(ctx, m);
}
int SltsPrInit(sltsctx ctx, sltsprw *rw) {
  calls.log.push_back("prinit");
  if (fails()) return 22;
  return next<int (*)(sltsctx, sltsprw *)>("SltsPrInit")(ctx, rw);
}
// Destroying calls do not go through fails(), so they leave the numbering of the creation steps
// alone.
int sltsmxd(sltsctx ctx, sltsmx *m) {
  calls.log.push_back("mxd");
  return next<int (*)(sltsctx, sltsmx *)>("sltsmxd")(ctx, m);
}
int SltsPrDestroy(sltsctx ctx, sltsprw *rw) {
  calls.log.push_back("prdestroy");
  return next<int (*)(sltsctx, sltsprw *)>("SltsPrDestroy")(ctx, rw);
}
int sltster(sltsctx ctx) {
  calls.log.push_back("ter");
  return next<int (*)(sltsctx)>("sltster")(ctx);
}
}

namespace {

std::string joined() {
  std::string s;
  for (auto &x : calls.log) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(MsgLock, EveryFailedStepReleasesWhatWasMade) {
  struct {
    int fail_at;
    const char *log;
  } cases[] = {
      {0, "ini"},
      {1, "ini mxi ter"},
      {2, "ini mxi mxi mxd ter"},
      {3, "ini mxi mxi prinit mxd mxd ter"},
      {-1, "ini mxi mxi prinit"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.fail_at);
    // Also sets the count back to 0 and empties the log, so each case numbers its steps afresh.
    calls = Calls{c.fail_at};
    lmshnd h{};
    EXPECT_EQ(lmsamtsini(&h), c.fail_at < 0 ? 1 : 0);
    EXPECT_EQ(joined(), c.log);
    EXPECT_EQ(h.thread_ctx != nullptr, c.fail_at < 0);
    calls.log.clear();
    lmsamtster(&h);
    EXPECT_EQ(joined(), c.fail_at < 0 ? "mxd mxd prdestroy ter" : "");
    EXPECT_EQ(h.thread_ctx, nullptr);
    calls.log.clear();
    lmsamtster(&h);
    EXPECT_EQ(joined(), "") << "destroying twice does nothing";
  }
}

TEST(MsgLock, HandleWithoutItsLocksStillWorks) {
  msbt::TempDir dir;
  msbw::Spec s;
  s.messages = msbt::texts(1, 1, 5);
  msbt::save(dir.file("facus.msb"), msbt::build(s).bytes);
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("AMERICAN", "US7ASCII");
  calls = Calls{2};
  lmshnd h;
  size_t msg;
  // Neither 0 nor 1, so the check below proves that the opener wrote it.
  uint8_t failed = 9;
  lmsaicmt(&h, dir.path().c_str(), "p", "fac", nullptr, &lx, &e.glo, &msg, nullptr, nullptr, 1,
           &failed);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(h.thread_ctx, nullptr);
  EXPECT_EQ(h.msg_state, 2);
  EXPECT_EQ(lmsapbn(&h, 3), 4);
  calls.log.clear();
  lmsatrm(&h);
  EXPECT_EQ(joined(), "") << "no locks to destroy";
}

TEST(MsgLock, ReentrantTakes) {
  calls = Calls{};
  lmshnd h{};
  ASSERT_EQ(lmsamtsini(&h), 1);
  EXPECT_EQ(h.list_mutex.depth, 0u);
  EXPECT_EQ(h.list_mutex.owner.id, 0u);
  lmsamtsmxlk(h.thread_ctx, &h.list_mutex);
  lmsamtsmxlk(h.thread_ctx, &h.list_mutex);
  EXPECT_EQ(h.list_mutex.depth, 2u);
  EXPECT_NE(h.list_mutex.owner.id, 0u);
  lmsamtsmxlk(h.thread_ctx, &h.text_mutex);  // the real nesting: list, then text
  lmsamtsmxunlk(h.thread_ctx, &h.text_mutex);
  lmsamtsmxunlk(h.thread_ctx, &h.list_mutex);
  EXPECT_EQ(h.list_mutex.depth, 1u);
  EXPECT_NE(h.list_mutex.owner.id, 0u);
  lmsamtsmxunlk(h.thread_ctx, &h.list_mutex);
  EXPECT_EQ(h.list_mutex.depth, 0u);
  EXPECT_EQ(h.list_mutex.owner.id, 0u);
  EXPECT_EQ(pthread_mutex_trylock(&h.list_mutex.mutex.mx), 0) << "the mutex is free";
  // Undoes the trylock, as the mutex must be unlocked when lmsamtster destroys it.
  pthread_mutex_unlock(&h.list_mutex.mutex.mx);
  lmsamtsmxunlk(h.thread_ctx, &h.list_mutex);
  EXPECT_EQ(h.list_mutex.depth, 0u) << "a release too many does not wrap";
  lmsamtster(&h);
  // Without a context nothing happens.
  lmsrmx m{};
  lmsamtsmxlk(nullptr, &m);
  EXPECT_EQ(m.depth, 0u);
  lmsamtsmxunlk(nullptr, &m);
  EXPECT_EQ(m.depth, 0u);
}

}  // namespace
