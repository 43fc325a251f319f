// Properties of conversion from UTF-16 over random inputs, for every set
// the tests can build: counting gives the room the conversion uses, pieces
// resumed through the split protocol give the bytes of one call, and the
// vector and unchecked paths agree with the plain scalar code.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "nls/conv/u2t_loops.h"
#include "support/u2t_run.h"
#include "support/u2t_sets.h"

using namespace u2ttest;
namespace u2t = tlw::u2t;


namespace {

constexpr uint16_t P = 0x1000, D = 0x2;
constexpr uint8_t SI = 0x0F, SO = 0x0E;

bool is_shift(const Image &im) { return im[0x60] & LXCSF_SHIFT; }
uint16_t id_of(const Image &im) { return uint16_t(im[0x5C] | im[0x5D] << 8); }
uint32_t flags_of(const Image &im) {
  return uint32_t(im[0x60] | im[0x61] << 8 | im[0x62] << 16 | im[0x63] << 24);
}
// Paths whose count is arithmetic over units (no warnings, no joining).
bool arithmetic_count(const Image &im) {
  uint16_t id = id_of(im);
  return id == 2000 || id == 2002 || (im[0x73] == 1 && !is_shift(im));
}
// Paths that hold a trailing high surrogate under the piecewise flag.
bool joins(const Image &im) {
  uint16_t id = id_of(im);
  if (im[0x73] == 1 && !is_shift(im)) return false;
  if (id == 2000) return false;
  if (id == 873 || id == 854) return true;
  return (flags_of(im) & LXCSF_SUPPL) && !(id == 2002 && is_shift(im)) &&
         !(id == 871 && is_shift(im));
}

// Random units, with characters of the set itself mixed in: random bytes
// decoded by the set.
Units input(const Image &im, uint32_t seed, size_t max) {
  Units u = random_units(seed, max);
  std::mt19937 rng(seed * 7919u + 1);
  Bytes raw(std::uniform_int_distribution<size_t>(0, max)(rng));
  for (auto &b : raw) b = uint8_t(rng());
  if (!raw.empty() && !(flags_of(im) & LXCSF_STATE)) {
    Units dec(raw.size() * 2 + 8);
    lxglo g{};
    uint32_t n = lxgt2u(dec.data(), uint32_t(dec.size()), raw.data(), im.data(),
                        uint32_t(raw.size()), 0, &g);
    dec.resize(std::min<size_t>(n, dec.size()));
    // Interleave the two so that both kinds meet in every call.
    Units mix;
    size_t a = 0, b = 0;
    while (a < u.size() || b < dec.size()) {
      size_t take = std::uniform_int_distribution<size_t>(1, 8)(rng);
      for (size_t k = 0; k < take && a < u.size(); ++k) mix.push_back(u[a++]);
      take = std::uniform_int_distribution<size_t>(1, 8)(rng);
      for (size_t k = 0; k < take && b < dec.size(); ++k) mix.push_back(dec[b++]);
    }
    u.swap(mix);
    if (u.size() > max) u.resize(max);
  }
  // The shift bytes must not also be characters of the test set.
  if (is_shift(im))
    for (auto &x : u)
      if (x == SI || x == SO) x = 'x';
  return u;
}

// Drops every shift-in directly followed by a shift-out (shift sets only).
Bytes normal(const Image &im, const Bytes &b) {
  if (!is_shift(im)) return b;
  Bytes o;
  for (size_t k = 0; k < b.size(); ++k) {
    if (k + 1 < b.size() && b[k] == SI && b[k + 1] == SO) {
      ++k;
      continue;
    }
    o.push_back(b[k]);
  }
  return o;
}

// Hand-made and own-codec sets get many inputs; the charmap sets, most of
// which share a path, fewer.
bool light(const std::string &name) {
  for (const NamedSet &s : property_sets())
    if (s.name == name) return false;
  return name.rfind("own:", 0) != 0 && name != "SHIFT_TEST";
}

class U2tProps : public ::testing::TestWithParam<std::string> {
 protected:
  const Image &image() {
    const Image &im = property_image(GetParam());
    if (im.empty()) ADD_FAILURE() << "no image for " << GetParam();
    return im;
  }
};

TEST_P(U2tProps, CountGivesTheRoomTheConversionUses) {
  const Image &im = image();
  if (im.empty()) return;
  const uint32_t seeds = light(GetParam()) ? 30 : 200;
  for (uint32_t seed = 0; seed < seeds; ++seed) {
    Units in = input(im, seed, 300);
    if (in.empty()) continue;
    const bool held = joins(im) && in.back() >= 0xD800 && in.back() <= 0xDBFF;
    for (uint16_t flags : {uint16_t(0), P}) {
      Outcome c = run(im.data(), 0, in, flags);
      ASSERT_EQ(c.g.status, 0u);
      Outcome v = run(im.data(), c.ret, in, flags);
      if (flags == P && held) {
        // The held unit is not converted; it counts as left over once the
        // room is used up.
        ASSERT_EQ(v.g.consumed, in.size() - 1);
        continue;
      }
      ASSERT_EQ(v.g.status, 0u) << "seed " << seed;
      ASSERT_EQ(v.ret, c.ret);
      ASSERT_EQ(v.g.consumed, c.g.consumed);
      if (!arithmetic_count(im)) {
        ASSERT_EQ(v.g.chars, c.g.chars);
        ASSERT_EQ(v.g.warning, c.g.warning);
      }
    }
  }
}

TEST_P(U2tProps, PiecesResumedGiveTheBytesOfOneCall) {
  const Image &im = image();
  if (im.empty()) return;
  const uint16_t id = id_of(im);
  const bool copy = id == 2000 || (id == 2002 && !joins(im));
  const uint32_t seeds = light(GetParam()) ? 4 : 40;
  for (uint32_t seed = 1000; seed < 1000 + seeds; ++seed) {
    Units in = input(im, seed, 100);
    if (in.empty()) continue;
    Outcome one = run(im.data(), uint32_t(8 * in.size() + 8), in);
    ASSERT_EQ(one.g.status, 0u);
    for (uint32_t k = copy ? 2 : 1; k <= one.ret + 1; ++k) {
      for (uint16_t drop : {uint16_t(0), D}) {
        Bytes got;
        uint32_t pos = 0;
        for (int guard = 0; pos < in.size(); ++guard) {
          ASSERT_LT(guard, 100000);
          Units rest(in.begin() + pos, in.end());
          Outcome r = run(im.data(), k, rest, P | drop);
          got.insert(got.end(), r.out.begin(), r.out.end());
          if (drop) {
            // A drop leaves nothing carried and the mode closed.
            ASSERT_EQ(r.g.carried_n, 0);
            ASSERT_EQ(r.g.dst_shift, 0);
          }
          Bytes carried = r.carried();
          got.insert(got.end(), carried.begin(), carried.end());
          // The caller closes a multibyte mode left open by a split.
          if (r.g.dst_shift) got.push_back(SI);
          if (r.g.status != 6 && r.g.consumed < rest.size()) {
            // Only a held high surrogate is left: the last piece.
            ASSERT_EQ(r.g.consumed + 1, rest.size());
            Outcome last = run(im.data(), 8, Units{rest.back()});
            got.insert(got.end(), last.out.begin(), last.out.end());
            pos = uint32_t(in.size());
            break;
          }
          ASSERT_TRUE(r.g.consumed > 0 || r.g.carried_n > 0) << "no progress at room " << k;
          pos += uint32_t(r.g.consumed);
        }
        if (drop) continue;  // dropped characters are gone by design
        ASSERT_EQ(normal(im, got), normal(im, one.out)) << "seed " << seed << " room " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, U2tProps, ::testing::ValuesIn(property_set_names()),
                         [](const auto &info) {
                           std::string s = info.param;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// The scalar reference of the paths with vector kernels, as lxgu2t
// chooses them for these sets.
u2t::Result reference(const Image &im, uint8_t *dst, uint32_t room, const Units &in,
                      uint16_t flags, bool unchecked_ok) {
  u2t::Call c;
  c.dst = dst;
  c.room = room;
  c.src = in.data();
  c.n = uint32_t(in.size());
  c.flags = flags;
  u2t::Result r;
  const uint16_t id = id_of(im);
  const uint64_t n = in.size();
  if (im[0x73] == 1 && !is_shift(im)) {
    tlw::cs::Set s = tlw::cs::Set::of(im.data());
    u2t::sb_loop<u2t::NoKern>(c, u2t::SbTable::of(s), r);
  } else if (id == 2000) {
    u2t::copy16<u2t::NoKern, true>(c, r);
  } else if (id == 873) {
    if (unchecked_ok && room >= 4 * n)
      u2t::utf8_loop<u2t::NoKern, true, false>(c, r);
    else
      u2t::utf8_loop<u2t::NoKern, true, true>(c, r);
  } else {
    if (unchecked_ok && room >= 3 * n)
      u2t::utf8_loop<u2t::NoKern, false, false>(c, r);
    else
      u2t::utf8_loop<u2t::NoKern, false, true>(c, r);
  }
  return r;
}

// The single-byte and encoder-driven paths through the plain per-character
// code, chosen as lxgu2t chooses them; false for a set that takes another
// built-in path.
bool enc_reference(const Image &im, uint8_t *dst, uint32_t room, const Units &in,
                   uint16_t flags, u2t::Result &r) {
  const uint16_t id = id_of(im);
  const uint32_t f = flags_of(im);
  const bool suppl = f & LXCSF_SUPPL, shift = f & LXCSF_SHIFT;
  if (id == 2000 || id == 873) return false;
  u2t::Call c;
  c.dst = dst;
  c.room = room;
  c.src = in.data();
  c.n = uint32_t(in.size());
  c.flags = flags;
  c.si = im[0x71];
  c.so = im[0x72];
  if (im[0x73] == 1 && !shift) {
    u2t::sb_loop<u2t::NoKern>(c, u2t::SbTable::of(tlw::cs::Set::of(im.data())), r);
    return true;
  }
  u2t::EncFn fn = id == 871   ? lxcsu2mUTF8
                  : id == 872 ? lxcsu2mUTFE
                  : id == 854 ? lxcsu2mGB18030
                  : id == 2002 ? lxcsu2mAL16UTF16LE
                  : suppl     ? lxcsu2mUTF32
                              : lxcsu2mx;
  lxglo g{};
  u2t::Extern e{fn, im.data(), &g};
  if (suppl && !shift) {
    u2t::enc_loop<true, false>(c, e, r);
  } else if (id == 2002 || id == 871) {
    return false;
  } else if (id == 854) {
    u2t::Extern gb{lxcgbu2t, im.data(), &g};
    u2t::enc_loop<true, false>(c, gb, r);
  } else if (!shift) {
    u2t::enc_loop<false, false>(c, e, r);
  } else if (suppl) {
    u2t::enc_loop<true, true>(c, e, r);
  } else {
    u2t::enc_loop<false, true>(c, e, r);
  }
  r.warn |= g.warning != 0;
  return true;
}

// Runs of ASCII skip the encoder, and single-byte blocks skip the page
// look-up, only where that changes nothing.
TEST_P(U2tProps, BlockPathsMatchThePerCharacterCode) {
  const Image &im = image();
  if (im.empty()) return;
  const uint32_t seeds = light(GetParam()) ? 10 : 60;
  for (uint32_t seed = 9000; seed < 9000 + seeds + 2; ++seed) {
    Units in = input(im, seed, 200);
    if (seed % 3 == 0) in.insert(in.begin() + in.size() / 2, 90, uint16_t('A' + seed % 26));
    if (seed >= 9000 + seeds) {
      // Every unit below U+0300, in blocks among ASCII, shuffled.
      in.clear();
      for (uint16_t u = 0; u < 0x300; ++u) {
        in.push_back(u);
        if (u % 5 == 0) in.insert(in.end(), 11, uint16_t('a' + u % 26));
      }
      std::shuffle(in.begin(), in.end(), std::mt19937(seed));
    }
    if (is_shift(im))
      for (auto &x : in)
        if (x == SI || x == SO) x = 'x';
    if (in.empty()) continue;
    const uint32_t n = uint32_t(in.size());
    for (uint32_t room : {1u, 7u, n / 2 + 1, n, 2 * n, 5 * n}) {
      for (uint16_t flags : {uint16_t(0), P, uint16_t(P | D)}) {
        Bytes buf(room);
        u2t::Result want;
        if (!enc_reference(im, buf.data(), room, in, flags, want)) return;
        buf.resize(want.bytes);
        Outcome got = run(im.data(), room, in, flags);
        ASSERT_EQ(got.out, buf) << "seed " << seed << " room " << room;
        ASSERT_EQ(got.g.consumed, want.consumed);
        ASSERT_EQ(got.g.chars, want.chars);
        ASSERT_EQ(got.g.status, want.full ? 6u : 0u);
        ASSERT_EQ(got.g.warning, want.warn ? 1000 : 0);
        ASSERT_EQ(got.g.carried_n, want.split ? want.carried_n : 0);
        ASSERT_EQ(got.g.dst_shift, want.split ? want.mode : 0);
      }
    }
  }
}

struct KernSet {
  const char *name;
  Image (*make)();
};

void PrintTo(const KernSet &s, std::ostream *os) { *os << s.name; }

class U2tKernels : public ::testing::TestWithParam<KernSet> {};

// The library call against the scalar code: bytes, counters, status,
// warning and what a split carries.
void expect_reference(const Image &im, uint32_t room, const Units &in, uint16_t flags,
                      uint8_t opt, uint32_t seed) {
  Outcome got = run(im.data(), room, in, flags, opt);
  Bytes buf(room);
  u2t::Result want = reference(im, buf.data(), room, in, flags, opt);
  buf.resize(want.bytes);
  ASSERT_EQ(got.out, buf) << "seed " << seed << " room " << room;
  ASSERT_EQ(got.ret, want.bytes);
  ASSERT_EQ(got.g.consumed, want.consumed);
  ASSERT_EQ(got.g.chars, want.chars);
  ASSERT_EQ(got.g.status, want.full ? 6u : 0u);
  ASSERT_EQ(got.g.warning, want.warn ? 1000 : 0);
  ASSERT_EQ(got.g.carried_n, want.split ? want.carried_n : 0);
  ASSERT_TRUE(std::equal(want.carried, want.carried + got.g.carried_n, got.g.carried));
}

TEST_P(U2tKernels, VectorAndUncheckedPathsMatchTheScalarCode) {
  Image im = GetParam().make();
  for (uint32_t seed = 5000; seed < 5300; ++seed) {
    Units in = random_units(seed, 400);
    if (in.empty()) continue;
    // Long pure runs as well, for the widest blocks.
    if (seed % 7 == 0) in.assign(in.size() + 100, uint16_t('a' + seed % 26));
    if (seed % 7 == 1) in.assign(in.size() + 40, uint16_t(0x430 + seed % 32));
    if (seed % 7 == 2) in.assign(in.size() + 40, uint16_t(0x4E00 + seed % 999));
    const uint32_t n = uint32_t(in.size());
    const uint32_t rooms[] = {1, 2, 3, 5, 17, n / 2 + 1, n, 2 * n + 1, 3 * n - 1, 3 * n,
                              4 * n - 1, 4 * n};
    for (uint32_t room : rooms) {
      for (uint16_t flags : {uint16_t(0), P, uint16_t(P | D)}) {
        for (uint8_t opt : {uint8_t(0), uint8_t(1)}) {
          ASSERT_NO_FATAL_FAILURE(expect_reference(im, room, in, flags, opt, seed));
        }
      }
    }
    // The unchecked variant gives the checked bytes, statuses and counts,
    // only without the warning.
    uint32_t big = 4 * n;
    Outcome chk = run(im.data(), big, in, 0, 0), fast = run(im.data(), big, in, 0, 1);
    ASSERT_EQ(fast.out, chk.out);
    ASSERT_EQ(fast.g.status, chk.g.status);
    ASSERT_EQ(fast.g.consumed, chk.g.consumed);
    ASSERT_EQ(fast.g.chars, chk.g.chars);
    const uint16_t id = id_of(im);
    if (id == 873 || id == 871) ASSERT_EQ(fast.g.warning, 0);
  }
}

// Short texts, where the entry takes a lean path of its own when it can:
// the same bytes, counters, status and warning as the scalar code.
TEST_P(U2tKernels, ShortTextsMatchTheScalarCode) {
  Image im = GetParam().make();
  for (uint32_t seed = 7000; seed < 9000; ++seed) {
    Units in = random_units(seed, 60);
    in.resize(std::min<size_t>(in.size(), 1 + seed % 40));
    if (in.empty()) continue;
    const uint32_t n = uint32_t(in.size());
    for (uint32_t room : {1u, n, 3 * n - 1, 3 * n, 4 * n + 3}) {
      for (uint16_t flags : {uint16_t(0), P}) {
        for (uint8_t opt : {uint8_t(0), uint8_t(1)}) {
          ASSERT_NO_FATAL_FAILURE(expect_reference(im, room, in, flags, opt, seed));
        }
      }
    }
  }
}

const KernSet kKernSets[] = {
    {"US7ASCII", ascii_image},
    {"LATIN1", latin1_image},
    {"AL32UTF8", [] { return codec_image(873, LXCSF_ASCII | LXCSF_ASCIIPT); }},
    {"UTF8", [] { return codec_image(871, LXCSF_ASCII, 3); }},
    {"AL16UTF16", [] { return codec_image(2000, LXCSF_UTF16); }},
};

INSTANTIATE_TEST_SUITE_P(Sets, U2tKernels, ::testing::ValuesIn(kKernSets),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
