// The class-pair converter's entry, copies within one set, byte maps, the
// byte swap and the UTF-16 hand-off rules that need no codec.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/cnv_run.h"
#include "support/cnv_sets.h"

using namespace cnvfix;

namespace {

const lxcshnd kAscii = lxdlchr.img;

TEST(CnvEntry, ZeroLengthsAndLimits) {
  Bytes ten(10, 'x');
  struct Case {
    uint64_t S, D;
    std::optional<uint64_t> dlim, slim;
    uint32_t status;
  } cases[] = {
      {0, 5, {}, {}, 0}, {10, 0, {}, {}, 6}, {10, 5, 0, {}, 6}, {10, 5, {}, 0, 0},
  };
  for (const auto &c : cases) {
    Bytes src(ten.begin(), ten.begin() + c.S);
    Res r = run(kAscii, kAscii, src, c.D, c.dlim, c.slim);
    EXPECT_EQ(r.r, 0u);
    EXPECT_EQ(r.status, c.status) << c.S << " " << c.D;
    EXPECT_EQ(r.dlen, 0u);
    EXPECT_EQ(r.slen, 0u);
    if (c.dlim) EXPECT_EQ(r.dlim, 0u);
    if (c.slim) EXPECT_EQ(r.slim, 0u);
  }
}

TEST(CnvEntry, NullSetCopiesBytesWithStatus8) {
  Bytes src = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (int side = 0; side < 2; ++side) {
    Res r = run(side ? nullptr : kAscii, side ? kAscii : nullptr, src, 4, 100, 100);
    EXPECT_EQ(r.status, 8u);
    EXPECT_EQ(r.r, 4u);
    EXPECT_EQ(r.out, B({'0', '1', '2', '3'}));
    EXPECT_EQ(r.dlen, 4u);
    EXPECT_EQ(r.slen, 4u);
    EXPECT_EQ(r.dlim, 4u);
    EXPECT_EQ(r.slim, 4u);
  }
}

TEST(CnvEntry, StatusAndWarningClearedAtEntry) {
  Res r = run(kAscii, kAscii, B({'a'}), 4);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.warning, 0u);
}

// The native UTF-16 buffer of a hand-off at an odd address: nothing is
// converted and both lengths read 0; the limits keep their clipping.
TEST(CnvEntry, OddNativeBufferGivesStatus500) {
  Bytes n16 = units16(1000, 0);
  Bytes src(10, 'a');
  Res r = run(kAscii, h(n16), src, 10, {}, 100, 1);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.r, 0u);
  EXPECT_EQ(r.dlen, 0u);
  EXPECT_EQ(r.slen, 0u);
  EXPECT_EQ(r.slim, 10u);
  r = run(h(n16), kAscii, src, 10, 100, {}, 0, 1);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.dlen, 0u);
  EXPECT_EQ(r.slen, 0u);
  EXPECT_EQ(r.dlim, 10u);
}

TEST(CnvCopy, RawCopyTakesTheLeastOfLengthsAndLimits) {
  Bytes src = {'a', 'b', 'c', 'd', 'e'};
  Res r = run(kAscii, kAscii, src, 10, {}, 3);
  EXPECT_EQ(r.out, B({'a', 'b', 'c'}));
  EXPECT_EQ(r.slen, 3u);
  EXPECT_EQ(r.slim, 3u);
  EXPECT_EQ(r.status, 0u);
  r = run(kAscii, kAscii, src, 3);
  EXPECT_EQ(r.status, 6u);
  r = run(kAscii, kAscii, src, 10, 2, {});
  EXPECT_EQ(r.out, B({'a', 'b'}));
  EXPECT_EQ(r.status, 6u);
}

TEST(CnvCopy, WholeCharacterCopyStopsForTheDestination) {
  Bytes u8 = utf8like(873, LXCSF_ASCII | LXCSF_ASCIIPT);
  // "a", a 3-byte character, "b" into 3 bytes.
  Res r = run(h(u8), h(u8), B({'a', 0xE2, 0x82, 0xAC, 'b'}), 3, 100, 100);
  EXPECT_EQ(r.r, 1u);
  EXPECT_EQ(r.out, B({'a'}));
  EXPECT_EQ(r.dlen, 1u);
  EXPECT_EQ(r.slen, 1u);
  EXPECT_EQ(r.dlim, 1u);
  EXPECT_EQ(r.slim, 1u);
  EXPECT_EQ(r.status, 6u);
  // A character budget.
  r = run(h(u8), h(u8), B({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 'b'}), 10, 2, {});
  EXPECT_EQ(r.out, B({0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  EXPECT_EQ(r.dlim, 2u);
  EXPECT_EQ(r.status, 6u);
}

// A character cut by the end of the source is never "destination full":
// a caller that retries on status 6 with more room would never finish.
TEST(CnvCopy, WholeCharacterCopyReportsACutCharacter) {
  Bytes u8 = utf8like(873, LXCSF_ASCII | LXCSF_ASCIIPT);
  const Bytes chars[] = {{0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}};
  for (const Bytes &c : chars)
    for (size_t cut = 1; cut < c.size(); ++cut)
      for (uint64_t extra : {0u, 5u}) {
        Bytes src = {'a'};
        src.insert(src.end(), c.begin(), c.begin() + cut);
        Res r = run(h(u8), h(u8), src, src.size() + extra);
        EXPECT_EQ(r.status, 34u) << hex(src) << " room +" << extra;
        EXPECT_EQ(r.out, B({'a'}));
        EXPECT_EQ(r.slen, 1u);
      }
}

TEST(CnvCopy, WholeCharacterCopyOfLongTextIsExact) {
  Bytes u8 = utf8like(873, LXCSF_ASCII | LXCSF_ASCIIPT);
  Bytes src;
  for (int i = 0; i < 300; ++i) {
    src.push_back('a' + i % 26);
    if (i % 7 == 0) src.insert(src.end(), {0xE2, 0x82, 0xAC});
  }
  Res r = run(h(u8), h(u8), src, src.size());
  EXPECT_EQ(r.out, src);
  EXPECT_EQ(r.status, 0u);
  // One byte short: the last character is a whole ASCII one.
  r = run(h(u8), h(u8), src, src.size() - 1);
  EXPECT_EQ(r.slen, src.size() - 1);
  EXPECT_EQ(r.status, 6u);
  // Cutting into the last 3-byte character.
  Bytes t(src.begin(), src.begin() + 200);
  while ((t.back() & 0xC0) == 0x80 || t.back() < 0x80) t.pop_back();
  size_t lead = t.size() - 1;
  r = run(h(u8), h(u8), t, 1000);
  EXPECT_EQ(r.slen, lead);
  EXPECT_EQ(r.status, 34u);
}

TEST(CnvCopy, ShiftCopyAppendsShiftInAndCountsOnlySourceTaken) {
  Bytes sh = shiftset();
  // SO c SI into 4 bytes: the source's SI stands for the appended one.
  Res r = run(h(sh), h(sh), B({0x0E, 0xA1, 0xA2, 0x0F}), 4);
  EXPECT_EQ(r.out, B({0x0E, 0xA1, 0xA2, 0x0F}));
  EXPECT_EQ(r.dlen, 4u);
  EXPECT_EQ(r.slen, 4u);
  EXPECT_EQ(r.status, 0u);
  // SO c1 c2 SI into 4 bytes: only SO and c1 are taken.
  r = run(h(sh), h(sh), B({0x0E, 0xA1, 0xA2, 0xB1, 0xB2, 0x0F}), 4, {}, 100);
  EXPECT_EQ(r.out, B({0x0E, 0xA1, 0xA2, 0x0F}));
  EXPECT_EQ(r.dlen, 4u);
  EXPECT_EQ(r.slen, 3u);
  EXPECT_EQ(r.slim, 1u);
  EXPECT_EQ(r.status, 6u);
  // A source not closed by SI.
  r = run(h(sh), h(sh), B({'x', 0x0E, 0xA1, 0xA2}), 10);
  EXPECT_EQ(r.out, B({'x', 0x0E, 0xA1, 0xA2, 0x0F}));
  EXPECT_EQ(r.slen, 4u);
  EXPECT_EQ(r.dlen, 5u);
  EXPECT_EQ(r.status, 0u);
  // Starts with SO, 2 bytes of room.
  r = run(h(sh), h(sh), B({0x0E, 0xA1, 0xA2, 0x0F}), 2, 100, 100);
  EXPECT_EQ(r.r, 0u);
  EXPECT_EQ(r.dlen, 0u);
  EXPECT_EQ(r.slen, 0u);
  EXPECT_EQ(r.dlim, 0u);
  EXPECT_EQ(r.slim, 0u);
  EXPECT_EQ(r.status, 6u);
  // A multibyte character cut by the end of the source.
  r = run(h(sh), h(sh), B({0x0E, 0xA1, 0xA2, 0xB1}), 10);
  EXPECT_EQ(r.out, B({0x0E, 0xA1, 0xA2, 0x0F}));
  EXPECT_EQ(r.slen, 3u);
  EXPECT_EQ(r.status, 34u);
}

TEST(CnvCopy, UnitCopies) {
  Bytes n16 = units16(1000, 0), be = units16(2000, LXCSF_UTF16);
  for (const Bytes *set : {&n16, &be}) {
    Res r = run(h(*set), h(*set), B({0, 'a', 0, 'b', 0, 'c'}), 5, {}, 100);
    EXPECT_EQ(r.out, B({0, 'a', 0, 'b'}));
    EXPECT_EQ(r.slim, 2u);
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_EQ(r.status, 6u);
    // An odd trailing byte is a cut character.
    r = run(h(*set), h(*set), B({0, 'a', 0}), 10);
    EXPECT_EQ(r.out, B({0, 'a'}));
    EXPECT_EQ(r.slen, 2u);
    EXPECT_EQ(r.status, 34u);
  }
}

TEST(CnvCopy, ByteSwap) {
  Bytes be = units16(2000, LXCSF_UTF16), le = units16(2002, LXCSF_SUPPL);
  Res r = run(h(le), h(be), B({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}), 10, 100, 100);
  EXPECT_EQ(r.out, B({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(r.dlen, 6u);
  EXPECT_EQ(r.slen, 6u);
  EXPECT_EQ(r.dlim, 3u);
  EXPECT_EQ(r.slim, 3u);
  EXPECT_EQ(r.status, 0u);
  r = run(h(be), h(le), B({1, 2, 3, 4, 5, 6}), 4, 100, 100);
  EXPECT_EQ(r.out, B({2, 1, 4, 3}));
  EXPECT_EQ(r.dlim, 2u);
  EXPECT_EQ(r.slim, 2u);
  EXPECT_EQ(r.status, 6u);
  Bytes big(70, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
  r = run(h(le), h(be), big, 100);
  ASSERT_EQ(r.out.size(), 70u);
  for (size_t i = 0; i < 70; ++i) EXPECT_EQ(r.out[i], big[i ^ 1]);
  r = run(h(le), h(be), B({0, 'a', 7}), 10);
  EXPECT_EQ(r.out, B({'a', 0}));
  EXPECT_EQ(r.status, 34u);
  EXPECT_EQ(r.slen, 3u);
}

TEST(CnvByteMap, ReplacementWarnsUnlessItIsTheCharacterItself) {
  Bytes l1 = cyrillic(false);
  Res r = run(kAscii, h(l1), B({'A', 0xC1}), 10);
  EXPECT_EQ(r.out, B({'A', '?'}));
  EXPECT_EQ(r.warning, 1000u);
  r = run(kAscii, h(l1), B({'?'}), 10);
  EXPECT_EQ(r.out, B({'?'}));
  EXPECT_EQ(r.warning, 0u);
  r = run(kAscii, h(l1), B({'a', 'b', 'c'}), 10, 2, {});
  EXPECT_EQ(r.out, B({'a', 'b'}));
  EXPECT_EQ(r.status, 6u);
}

// The ASCII byte map gives what the plain one gives, at every length.
TEST(CnvByteMap, AsciiVariantAgreesWithPlain) {
  Bytes cpt = cyrillic(true), lpt = latin1(true), c = cyrillic(false), l = latin1(false);
  std::mt19937 rng(7);
  for (size_t n : {1u, 3u, 4u, 5u, 17u, 64u, 300u, 1000u}) {
    Bytes src(n);
    for (auto &b : src) b = rng() % 5 ? uint8_t('a' + rng() % 26) : uint8_t(0xC0 + rng() % 64);
    src[n / 2] = 0xC5;
    Res a = run(h(lpt), h(cpt), src, n + 3), p = run(h(l), h(c), src, n + 3);
    EXPECT_EQ(a.out, p.out) << n;
    EXPECT_EQ(a.warning, p.warning);
    EXPECT_EQ(a.warning, 1000u);
    EXPECT_EQ(a.slen, n);
  }
  Res r = run(h(cpt), h(lpt), B({'a', 'b', 'c', 'd', 0x41, 0xC0}), 10);
  EXPECT_EQ(r.out, B({'a', 'b', 'c', 'd', 'A', '?'}));
}

}  // namespace
