// The encoder-driven loops with a scripted encoder: each value stands for
// a byte string of the length the test needs.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "nls/conv/u2t_loops.h"

namespace {

using namespace tlw::u2t;
using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

constexpr uint16_t P = 0x1000, D = 0x2;
constexpr uint8_t SI = 0x0F, SO = 0x0E;

// Value v gives len(v) bytes 0xA0+k: 'A'.. for one byte, 0x1xx for two,
// 0x2xx for none, 0x3xx for three, joined pairs four (two with high
// surrogate 0xD801).
struct Script {
  static unsigned len(lxcsuval v) {
    if (v > 0xFFFF) return (v >> 16) == 0xD801 ? 2 : 4;
    if (v < 0x100) return 1;
    switch (v >> 8) {
      case 1: return 2;
      case 2: return 0;
      case 3: return 3;
      default: return 2;
    }
  }
  unsigned operator()(uint8_t *o, lxcsuval v, bool &) const {
    unsigned n = len(v);
    for (unsigned k = 0; k < n; ++k) o[k] = uint8_t(0xA0 + k);
    return n;
  }
};

struct Got {
  Bytes out;
  Result r;
};

template <bool Join, bool Shift>
Got conv(const Units &in, uint32_t room, uint16_t flags) {
  Bytes buf(room + 8, 0xEE);
  Call c;
  c.dst = buf.data();
  c.room = room;
  c.src = in.data();
  c.n = uint32_t(in.size());
  c.flags = flags;
  c.si = SI;
  c.so = SO;
  Script e;
  Got g;
  enc_loop<Join, Shift>(c, e, g.r);
  EXPECT_LE(g.r.bytes, room);
  for (size_t k = room; k < buf.size(); ++k) EXPECT_EQ(buf[k], 0xEE);
  g.out.assign(buf.begin(), buf.begin() + g.r.bytes);
  return g;
}

template <bool Join, bool Shift>
Result count(const Units &in, uint16_t flags) {
  Call c;
  c.src = in.data();
  c.n = uint32_t(in.size());
  c.flags = flags;
  Script e;
  Result r;
  enc_count<Join, Shift>(c, e, r);
  return r;
}

TEST(U2tLoops, EncoderResultZero) {
  Got g = conv<false, false>({0x200, 'A'}, 8, 0);
  EXPECT_EQ(g.out, (Bytes{0xA0}));
  EXPECT_EQ(g.r.chars, 2u);
  EXPECT_EQ(g.r.consumed, 2u);
  g = conv<false, true>({0x100, 0x200, 'A'}, 8, 0);
  // No switch for the empty character: it stays in multibyte mode.
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, SI, 0xA0}));
  EXPECT_EQ(g.r.chars, 3u);
}

TEST(U2tLoops, ShiftModesAndCount) {
  Units in = {0x100, 0x101, 'A'};
  Got g = conv<false, true>(in, 64, 0);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, 0xA0, 0xA1, SI, 0xA0}));
  EXPECT_FALSE(g.r.full);
  EXPECT_EQ((count<false, true>(in, 0).bytes), 7u);
}

TEST(U2tLoops, OneTwoByteCharacter) {
  Units in = {0x100};
  Got g = conv<false, true>(in, 4, 0);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, SI}));
  EXPECT_FALSE(g.r.full);
  g = conv<false, true>(in, 3, 0);
  EXPECT_TRUE(g.out.empty());
  EXPECT_EQ(g.r.consumed, 0u);
  EXPECT_TRUE(g.r.full);
  g = conv<false, true>(in, 3, P);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1}));
  EXPECT_TRUE(g.r.split);
  EXPECT_EQ(g.r.carried_n, 0);
  EXPECT_EQ(g.r.mode, 1);
  EXPECT_EQ(g.r.consumed, 1u);
  EXPECT_EQ(g.r.chars, 0u);
  EXPECT_TRUE(g.r.full);
}

TEST(U2tLoops, ReserveKeepsRoomForShiftIn) {
  Got g = conv<false, true>({0x100, 'A'}, 4, 0);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, SI}));
  EXPECT_TRUE(g.r.full);
  EXPECT_EQ(g.r.consumed, 1u);
}

TEST(U2tLoops, DropInMultibyteModeClosesIt) {
  Got g = conv<false, true>({0x100, 0x101, 'A'}, 4, P | D);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, SI}));
  EXPECT_TRUE(g.r.full);
  EXPECT_FALSE(g.r.split);
  EXPECT_EQ(g.r.consumed, 2u);
  EXPECT_EQ(g.r.chars, 1u);
}

TEST(U2tLoops, PairJoiningNoRoom) {
  Got g = conv<true, false>({0xD800, 0xDC00}, 3, 0);
  EXPECT_TRUE(g.out.empty());
  EXPECT_EQ(g.r.consumed, 0u);
  EXPECT_TRUE(g.r.full);
  // The plain loop passes each unit by itself.
  g = conv<false, false>({0xD800, 0xDC00}, 8, 0);
  EXPECT_EQ(g.r.chars, 2u);
  EXPECT_EQ(g.out.size(), 4u);
}

TEST(U2tLoops, JoiningShiftHoldsTheLastHighSurrogate) {
  Units in = {0x100, 0xD83D};
  Got g = conv<true, true>(in, 64, P | D);
  EXPECT_EQ(g.out, (Bytes{SO, 0xA0, 0xA1, SI}));
  EXPECT_EQ(g.r.consumed, 1u);
  EXPECT_FALSE(g.r.full);
  Result c = count<true, true>(in, P | D);
  EXPECT_EQ(c.bytes, 4u);
  EXPECT_EQ(c.consumed, 1u);
  // The plain shift loop holds nothing.
  EXPECT_EQ((conv<false, true>(in, 64, P).r.consumed), 2u);
}

TEST(U2tLoops, JoiningShiftPairDoesNotFit) {
  // A 2-byte pair needs the shift-out and the reserve as well.
  Got g = conv<true, true>({0xD801, 0xDC00, 'A'}, 2, 0);
  EXPECT_TRUE(g.out.empty());
  EXPECT_EQ(g.r.consumed, 0u);
  EXPECT_TRUE(g.r.full);
}

// Random scripts: conversion into exactly the counted size completes; one
// byte less stops with single-byte mode closed; with the piecewise flag,
// written plus carried bytes are a prefix of the whole output.
TEST(U2tLoops, RandomScriptsAgreeWithTheirCount) {
  std::mt19937 rng(7);
  const uint16_t vals[] = {'A', 'B', 0x100, 0x1FF, 0x200, 0x300, 0xD800, 0xDC00, 0xD801};
  for (int t = 0; t < 400; ++t) {
    Units in(std::uniform_int_distribution<int>(1, 12)(rng));
    for (auto &u : in) u = vals[std::uniform_int_distribution<int>(0, 8)(rng)];
    auto check = [&](auto join_tag, auto shift_tag) {
      constexpr bool J = decltype(join_tag)::value, S = decltype(shift_tag)::value;
      Result c = count<J, S>(in, 0);
      if (c.bytes == 0) return;  // a destination size of 0 only counts
      Got whole = conv<J, S>(in, uint32_t(c.bytes), 0);
      ASSERT_FALSE(whole.r.full);
      ASSERT_EQ(whole.r.bytes, c.bytes);
      ASSERT_EQ(whole.r.chars, c.chars);
      Got less = conv<J, S>(in, uint32_t(c.bytes - 1), 0);
      ASSERT_TRUE(less.r.full);
      if (S) {
        // It ends in single-byte mode: the last switch written is a shift-in.
        uint8_t last = SI;
        for (uint8_t b : less.out)
          if (b == SI || b == SO) last = b;
        ASSERT_EQ(last, SI);
      }
      // Pieces: what a piecewise call writes and carries starts the output
      // of one piecewise call with room enough.
      Result cp = count<J, S>(in, P);
      if (cp.bytes == 0) return;
      Got whole_p = conv<J, S>(in, uint32_t(cp.bytes), P);
      // A held last unit counts as left over when the room is used up.
      const bool held = J && in.back() >= 0xD800 && in.back() <= 0xDBFF;
      if (!held) ASSERT_FALSE(whole_p.r.full);
      for (uint32_t room = 1; room < cp.bytes; ++room) {
        Got p = conv<J, S>(in, room, P);
        ASSERT_TRUE(p.r.full);
        Bytes got = p.out;
        got.insert(got.end(), p.r.carried, p.r.carried + p.r.carried_n);
        ASSERT_LE(got.size(), whole_p.out.size());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), whole_p.out.begin()))
            << "room " << room << " in " << ::testing::PrintToString(in);
      }
    };
    check(std::false_type{}, std::false_type{});
    check(std::true_type{}, std::false_type{});
    check(std::false_type{}, std::true_type{});
    check(std::true_type{}, std::true_type{});
  }
}

}  // namespace
