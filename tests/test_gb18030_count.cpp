// Counting GB18030 text must give the room its conversion needs, also for
// the two-byte codes that the data maps above U+FFFF.
#include <gtest/gtest.h>

#include "imgbuild/tlwimg.h"
#include "tlwlxg.h"

namespace {

TEST(Gb18030Count, TwoByteCodeAboveBmpCountsTwoUnits) {
  tlwimg::Table t;
  lxcshnd gb = t.add("GB18030", tlwimg::owncodec(854));
  ASSERT_NE(gb, nullptr);
  lxglo glo;
  t.init(&glo);

  const uint8_t text[] = {0x41, 0xFE, 0x51, 0xB0, 0xA1};  // A, U+20087, U+554A
  uint32_t need = lxgt2u(nullptr, 0, text, gb, sizeof text, 0, &glo);
  EXPECT_EQ(need, 4u);

  uint16_t out[8] = {};
  uint32_t got = lxgt2u(out, need, text, gb, sizeof text, 0, &glo);
  EXPECT_EQ(got, need);
  EXPECT_EQ(glo.status, 0u);
  EXPECT_EQ(glo.consumed, sizeof text);
  EXPECT_EQ(out[1], 0xD840);
  EXPECT_EQ(out[2], 0xDC87);
  EXPECT_EQ(out[3], 0x554A);
}

}  // namespace
