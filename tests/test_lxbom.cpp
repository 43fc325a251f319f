// Byte-order-mark detection: every declared id against every mark, short
// texts, and the warning word of a contradicted byte order.
#include <gtest/gtest.h>

#include <string>

#include "tlwlx.h"

namespace {

using namespace std::string_literals;

struct Case {
  uint16_t declared;
  std::string text;
  int result;
  uint16_t after;
  uint16_t warning;
};

const Case kCases[] = {
    {2000, "\xFF\xFE\x41\x00"s, 2, 2002, 2000},
    {2002, "\xFF\xFE\x41\x00"s, 2, 2002, 0},
    {2002, "\xFE\xFF\x00\x41"s, 2, 2000, 2000},
    {2000, "\xFE\xFF\x00\x41"s, 2, 2000, 0},
    {1000, "\xFE\xFF\x00\x41"s, 2, 2000, 0},
    {1000, "\xFF\xFE\x41\x00"s, 2, 2002, 0},
    {1000, "\x00\x41"s, 0, 1000, 0},
    {0, "\xEF\xBB\xBF\x41"s, 3, 873, 0},
    {871, "\xEF\xBB\xBF\x41"s, 3, 871, 0},
    {873, "\xEF\xBB\xBF"s, 3, 873, 0},
    {873, "\xEF\xBB"s, 0, 873, 0},
    {0, "\xEF\xBB\x80"s, 0, 0, 0},
    {0, "\xDD\x73\x66\x73"s, 4, 872, 0},
    {872, "\xDD\x73\x66\x73\x41"s, 4, 872, 0},
    {0, "\xDD\x73\x66"s, 0, 0, 0},
    {872, "\xDD\x73\x66"s, 0, 872, 0},
    {0, "\xFE\xFF"s, 2, 2000, 0},
    {0, "\xFF\xFE"s, 2, 2002, 0},
    // No four-byte UTF-32 mark: FF FE 00 00 is a UTF-16 mark.
    {0, "\xFF\xFE\x00\x00"s, 2, 2002, 0},
    {0, "\xFF"s, 0, 0, 0},
    {0, ""s, 0, 0, 0},
    {1, "\xEF\xBB\xBF"s, 0, 1, 0},
    {2000, "\xEF\xBB\xBF"s, 0, 2000, 0},
    {873, "\xFE\xFF"s, 0, 873, 0},
    {871, "\xDD\x73\x66\x73"s, 0, 871, 0},
    {872, "\xEF\xBB\xBF"s, 0, 872, 0},
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << "id " << c.declared << ",";
  for (unsigned char b : c.text) *os << " " << std::hex << unsigned(b) << std::dec;
}

class Bom : public ::testing::TestWithParam<Case> {};

TEST_P(Bom, LengthIdAndWarning) {
  const Case &c = GetParam();
  lxglo glo{};
  glo.warning = 1000;  // left from an earlier call: always cleared
  glo.status = 5;      // never touched
  uint16_t id = c.declared;
  const auto *p = reinterpret_cast<const uint8_t *>(c.text.data());
  EXPECT_EQ(lxBomDetect(p, c.text.size(), &id, &glo), c.result);
  EXPECT_EQ(id, c.after);
  EXPECT_EQ(glo.warning, c.warning);
  EXPECT_EQ(glo.status, 5u);
}

INSTANTIATE_TEST_SUITE_P(Marks, Bom, ::testing::ValuesIn(kCases));

TEST(BomEdges, AvailableLengthBoundsTheTest) {
  // The mark lies in memory past the available bytes: it does not count.
  const uint8_t text[] = {0xEF, 0xBB, 0xBF};
  uint16_t id = 0;
  lxglo glo{};
  EXPECT_EQ(lxBomDetect(text, 2, &id, &glo), 0);
  EXPECT_EQ(id, 0);
}

TEST(BomEdges, NullArguments) {
  const uint8_t text[] = {0xFE, 0xFF};
  lxglo glo{};
  glo.warning = 2000;
  EXPECT_EQ(lxBomDetect(text, 2, nullptr, &glo), 0);
  EXPECT_EQ(glo.warning, 0);
  uint16_t id = 0;
  EXPECT_EQ(lxBomDetect(nullptr, 0, &id, &glo), 0);
  EXPECT_EQ(id, 0);
  // Without a global area the mark is still found; only the note is lost.
  id = 2000;
  EXPECT_EQ(lxBomDetect(reinterpret_cast<const uint8_t *>("\xFF\xFE"), 2, &id, nullptr), 2);
  EXPECT_EQ(id, 2002);
}

}  // namespace
