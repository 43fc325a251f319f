// The fallback set when the lock that guards its first copy cannot be
// taken: nothing is copied or released, and the failure is reported. The
// wrapper is replaced for the whole program, so this case runs alone.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwos.h"

namespace {
bool fail_lock = false;
int locks = 0, failed = 0, unlocks = 0;
}  // namespace

extern "C" int ssOswPthread_mutex_lock(pthread_mutex_t *m) {
  ++locks;
  if (fail_lock) {
    ++failed;
    return EAGAIN;
  }
  return ss_osw_wpthread_mutex_lock(m);
}

extern "C" int ssOswPthread_mutex_unlock(pthread_mutex_t *m) {
  ++unlocks;
  return ss_osw_wpthread_mutex_unlock(m);
}

TEST(LxFallbackLock, AFailedLockTakesNothingAndSaysSo) {
  ASSERT_NE(slts_runmode, 2);
  lxfix::without_data_dir();
  const lxfix::Bytes loaded = lxfix::boot_header({1, 40, 100, 300}, 350);
  fail_lock = true;
  EXPECT_EQ(slxdfgetobl(), nullptr);
  EXPECT_EQ(lxdfoblx(), nullptr);
  lxglo g;
  EXPECT_EQ(lxlinit(&g, nullptr, 0, nullptr, 0), LXS_LOAD);
  slxdfsync(loaded.data());
  EXPECT_GT(failed, 0);
  EXPECT_EQ(unlocks, 0) << "released a lock it never took";

  // Once the lock can be had, the copy is made and the re-lay still waits.
  fail_lock = false;
  void **list = slxdfgetobl();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1], static_cast<const void *>(&lxdllan));
  EXPECT_EQ(list[172], static_cast<const void *>(&lxdlchr));
  EXPECT_EQ(lxlinit(&g, nullptr, 0, nullptr, 0), 0);
  slxdfsync(loaded.data());
  list = slxdfgetobl();
  EXPECT_EQ(list[40], static_cast<const void *>(&lxdlter));
  EXPECT_EQ(list[300], nullptr);
  EXPECT_EQ(unlocks, locks - failed);
}
