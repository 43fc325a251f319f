// The character properties under collation against ICU's, for every code
// point: ICU has a newer Unicode, so the characters it knows and our table's
// version does not must have no properties of ours; all others agree.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <cstdio>

#include "nls/collate/unidata.h"
#include "nls/collate/uca.h"

namespace {

bool ours(UChar32 c) {
  static int major = -1, minor = 0;
  if (major < 0) std::sscanf(tlw::uca::version(), "%d.%d", &major, &minor);
  UVersionInfo age;
  u_charAge(c, age);
  return age[0] < major || (age[0] == major && age[1] <= minor);
}

TEST(Unidata, AgreesWithIcu) {
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2 *nfd = unorm2_getNFDInstance(&st);
  ASSERT_TRUE(U_SUCCESS(st));
  int bad = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    uint32_t cp = uint32_t(c), d[tlw::uni::kMaxDecomp];
    int n = tlw::uni::decompose(cp, d, tlw::uni::kMaxDecomp);
    if (!ours(c) || (c >= 0xD800 && c <= 0xDFFF)) {
      if (tlw::uni::ccc(cp) || tlw::uni::is_mark(cp) || tlw::uni::fold(cp) != cp || n != 1 || d[0] != cp)
        if (++bad <= 10) ADD_FAILURE() << std::hex << c << " has properties";
      continue;
    }
    UChar src[2], out[32];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, c);
    st = U_ZERO_ERROR;
    int32_t m = unorm2_normalize(nfd, src, len, out, 32, &st);
    uint32_t want[8];
    int wn = 0;
    for (int32_t i = 0; i < m && wn < 8;) {
      UChar32 x;
      U16_NEXT(out, i, m, x);
      want[wn++] = uint32_t(x);
    }
    bool same = n == wn;
    for (int k = 0; same && k < n; ++k) same = d[k] == want[k];
    int8_t type = u_charType(c);
    bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
    if (!same || tlw::uni::ccc(cp) != u_getCombiningClass(c) || tlw::uni::is_mark(cp) != mark ||
        tlw::uni::fold(cp) != uint32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT)))
      if (++bad <= 10) ADD_FAILURE() << std::hex << c << " differs from ICU";
  }
  EXPECT_EQ(bad, 0);
}

TEST(Unidata, DecomposeRespectsRoom) {
  uint32_t d[4] = {0, 0, 0, 0xEEEE};
  EXPECT_EQ(tlw::uni::decompose(0x1F82, d, 2), 4);  // alpha, psili, varia, ypogegrammeni
  EXPECT_EQ(d[0], 0x03B1u);
  EXPECT_EQ(d[1], 0x0313u);
  EXPECT_EQ(d[2], 0u);
  EXPECT_EQ(tlw::uni::decompose(0xAC01, d, 3), 3);  // Hangul LVT
  EXPECT_EQ(d[2], 0x11A8u);
  EXPECT_EQ(tlw::uni::decompose(0x110000, d, 1), 1);
  EXPECT_EQ(tlw::uni::ccc(0x110000), 0);
}

}  // namespace
