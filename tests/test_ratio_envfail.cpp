// lxgncc when the environment look-up itself fails: status 16, and
// conversion stays on. The look-up is interposed here.
#include <gtest/gtest.h>

#include "tlwlxg.h"
#include "tlwos.h"

namespace {
int calls = 0;
}

extern "C" int slzgetevar(sloserr *err, const char *, size_t, char *, long,
                          uint32_t) {
  ++calls;
  if (err) err->code = 1;
  return -2;
}

TEST(NccFail, LookupFailure) {
  lxglo g{};
  EXPECT_EQ(lxgncc(&g), 1);
  EXPECT_EQ(g.status, unsigned(LXS_ENV));
  EXPECT_EQ(calls, 1);
}
