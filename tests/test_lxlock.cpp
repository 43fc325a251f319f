// Creation of the locale layer's global lock. The thread services it calls
// are replaced here by recording fakes, so each outcome can be forced.
#include <gtest/gtest.h>

#include "tlwlx.h"
#include "tlwos.h"

namespace {

// Holds both the outcomes to force (ini_null, mxi_rc, ter_rc) and what the fakes recorded; the
// defaults describe a run where each service succeeds.
struct Fakes {
  bool ini_null = false;
  int mxi_rc = 0;
  int ter_rc = 0;
  int ini = 0, mxi = 0, ter = 0, tidinit = 0, tidnone = 0;
  sltsctx mxi_ctx = nullptr, ter_ctx = nullptr;
  const sltsmx *mx = nullptr;
  bool mx_zeroed = false;
  const sltstid *tid_init = nullptr, *tid_none = nullptr;
};
Fakes fk;
// Only its address matters: it gives the fakes a non-null context to hand out and compare.
char fake_context;

sltsctx the_ctx() { return reinterpret_cast<sltsctx>(&fake_context); }

}  // namespace

extern "C" {
// Needs C linkage, like the fakes below, so that slxmxinit's calls resolve to it.
sltsctx sltsini(void) {
  ++fk.ini;
  return fk.ini_null ? nullptr : the_ctx();
}
int sltsmxi(sltsctx ctx, sltsmx *m) {
  ++fk.mxi;
  fk.mxi_ctx = ctx;
  fk.mx = m;
  // The bytes are looked at during the call, since the mutex may change afterwards; one nonzero
  // byte, padding included, leaves mx_zeroed false.
  const unsigned char *b = reinterpret_cast<const unsigned char *>(m);
  fk.mx_zeroed = true;
  for (size_t i = 0; i < sizeof *m; ++i) fk.mx_zeroed = fk.mx_zeroed && b[i] == 0;
  return fk.mxi_rc;
}
int sltster(sltsctx ctx) {
  ++fk.ter;
  fk.ter_ctx = ctx;
  return fk.ter_rc;
}
int sltstidinit(sltsctx, sltstid *t) {
  ++fk.tidinit;
  fk.tid_init = t;
  return 0;
}
void sltstan(sltsctx, sltstid *t) {
  ++fk.tidnone;
  fk.tid_none = t;
}
}

namespace {

int run(int mode, Fakes setup) {
  // Replacing the whole record resets the counters, so checks after a run see that run alone.
  fk = setup;
  // The run mode is a global, put back so that later tests are not affected.
  int old = slts_runmode;
  slts_runmode = mode;
  int rc = slxmxinit();
  slts_runmode = old;
  return rc;
}

}  // namespace

TEST(LxLock, PerThreadModeMakesNoLock) {
  EXPECT_EQ(run(2, {}), 0);
  EXPECT_EQ(fk.ini, 0);
  EXPECT_EQ(fk.mxi, 0);
}

TEST(LxLock, CreatesTheLock) {
  EXPECT_EQ(run(0, {}), 0);
  EXPECT_EQ(fk.ini, 1);
  EXPECT_EQ(fk.mxi, 1);
  EXPECT_EQ(fk.mxi_ctx, the_ctx());
  EXPECT_TRUE(fk.mx_zeroed);
  EXPECT_EQ(fk.tidinit, 1);
  EXPECT_EQ(fk.tidnone, 1);
  EXPECT_EQ(fk.tid_none, fk.tid_init);
  EXPECT_EQ(fk.ter, 0);
  // Any run mode but 2 is process mode.
  EXPECT_EQ(run(1, {}), 0);
  // Still 1, not 2, because the second run started from fresh counters.
  EXPECT_EQ(fk.mxi, 1);
}

TEST(LxLock, NoContextIsNoLock) {
  Fakes f;
  f.ini_null = true;
  // A null context counts as success, with nothing to end.
  EXPECT_EQ(run(0, f), 0);
  EXPECT_EQ(fk.ini, 1);
  EXPECT_EQ(fk.mxi, 0);
  EXPECT_EQ(fk.ter, 0);
}

TEST(LxLock, FailedMutexEndsTheContextAndFails) {
  struct Case {
    int ter_rc;
    int want;
  } cases[] = {{5, 5}, {-3, -3}};
  for (const Case &c : cases) {
    Fakes f;
    f.mxi_rc = 1;
    f.ter_rc = c.ter_rc;
    EXPECT_EQ(run(0, f), c.want);
    EXPECT_EQ(fk.ter, 1);
    EXPECT_EQ(fk.ter_ctx, the_ctx());
    EXPECT_EQ(fk.tidinit, 0);
  }
  // Ending the context succeeded, yet the lock does not exist.
  Fakes f;
  // ter_rc stays 0 here, so passing on sltster's result alone would wrongly report success.
  f.mxi_rc = 1;
  EXPECT_NE(run(0, f), 0);
  EXPECT_EQ(fk.ter, 1);
  EXPECT_EQ(fk.tidinit, 0);
}
