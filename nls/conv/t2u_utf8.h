// UTF-8 to UTF-16 in blocks (AVX2 machines: the byte shuffles need
// SSSE3): validated windows of one- to three-byte characters decoded by
// byte shuffles, a slower window that also takes four-byte forms, and the
// table check both rely on. The scalar rules of t2u_ref.h take whatever a
// window does not.
#ifndef TLW_NLS_CONV_T2U_UTF8_H
#define TLW_NLS_CONV_T2U_UTF8_H

#include <cstring>
#include <immintrin.h>

#include "nls/conv/t2u_ref.h"

namespace tlw::t2u::simd {

namespace img = tlw::img;

// Stores of units: Swap writes each unit high byte first (the byte order
// opposite to the machine's), in the same stores.
__attribute__((target("avx2"), always_inline)) inline __m256i swap16(__m256i v) {
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                                 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}
template <bool Swap>
__attribute__((always_inline)) inline uint16_t unit_of(uint32_t u) {
  return Swap ? __builtin_bswap16(uint16_t(u)) : uint16_t(u);
}

// Shuffle that packs the 16-bit lanes picked by an 8-bit mask to the front.
struct Compress {
  uint8_t m[256][16];
};
constexpr Compress make_compress() {
  Compress c{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (m >> lane & 1) {
        c.m[m][2 * k] = uint8_t(2 * lane);
        c.m[m][2 * k + 1] = uint8_t(2 * lane + 1);
        ++k;
      }
    for (unsigned b = 2 * k; b < 16; ++b) c.m[m][b] = 0x80;
  }
  return c;
}
inline constexpr Compress kCompress = make_compress();

// The characters of the 64 bytes at p (66 readable), up to the first one
// that is not a well-formed sequence lying wholly in the window (one to
// three bytes; in AL32UTF8 also four), or that is U+FFFD itself (the scalar steps note it; `fault` says
// the window stopped at such a one). Returns the bytes taken and their
// units in `units`; the units go to o (with garbage
// up to 8 units past them) unless o is null. The loads do not depend on the
// data, so windows overlap in the pipeline.
template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline unsigned utf8_window(
    bool al32, const uint8_t *p, uint16_t *o, unsigned &units, bool &fault) {
  __m128i x0[4], x1[4], x2[4];
  uint64_t high = 0, lead = 0, l3 = 0, l4 = 0, prob = 0;
  for (int k = 0; k < 4; ++k) {
    x0[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
    x1[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k + 1));
    x2[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k + 2));
    // Signed compares: a byte b >= 0xC0 is b > -65 as a signed byte, and so on.
    __m128i a = x0[k], b = x1[k];
    uint32_t hk = uint32_t(_mm_movemask_epi8(a));
    uint32_t l3k = uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(a, _mm_set1_epi8(-33)))) & hk;
    // Four-byte characters are taken in AL32UTF8 only; in UTF8 their
    // leads are faults.
    uint32_t l4k = al32 ? uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(a, _mm_set1_epi8(-17)))) & hk : 0;
    l3k &= ~l4k;
    high |= uint64_t(hk) << (16 * k);
    lead |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(a, _mm_set1_epi8(-65))))) << (16 * k);
    l3 |= uint64_t(l3k) << (16 * k);
    l4 |= uint64_t(l4k) << (16 * k);
    // C0 and C1; in UTF8 four-byte leads and F5 to FF, in AL32UTF8 F5 to
    // FF, F0 before 80 to 8F, F4 before 90 to BF; E0 before 80 to 9F, ED
    // (in AL32UTF8) before A0 to BF; EF BF BD.
    __m128i f = _mm_cmpeq_epi8(_mm_and_si128(a, _mm_set1_epi8(-2)), _mm_set1_epi8(char(0xC0)));
    if (!al32) {
      f = _mm_or_si128(f, _mm_cmpgt_epi8(a, _mm_set1_epi8(-17)));
    } else if (l4k) {
      __m128i lo90 = _mm_cmpgt_epi8(_mm_set1_epi8(-112), b);
      f = _mm_or_si128(f, _mm_cmpgt_epi8(a, _mm_set1_epi8(-12)));
      f = _mm_or_si128(f, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xF0))), lo90));
      f = _mm_or_si128(f, _mm_andnot_si128(lo90, _mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xF4)))));
    }
    {
      __m128i lo1 = _mm_cmpgt_epi8(_mm_set1_epi8(-96), b);
      f = _mm_or_si128(f, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xE0))), lo1));
      if (al32)
        f = _mm_or_si128(f, _mm_andnot_si128(lo1, _mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xED)))));
      f = _mm_or_si128(f, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xEF))),
                                        _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(char(0xBF))),
                                                      _mm_cmpeq_epi8(x2[k], _mm_set1_epi8(char(0xBD))))));
    }
    prob |= uint64_t(uint32_t(_mm_movemask_epi8(f))) << (16 * k);
  }
  // The signed compares also hold for ASCII bytes: keep the high bytes.
  lead &= high;
  prob &= high;
  uint64_t cont = high & ~lead, l2 = lead & ~l3 & ~l4;
  uint64_t expect = (l2 << 1) | (l3 << 1) | (l3 << 2) | (l4 << 1) | (l4 << 2) | (l4 << 3);
  uint64_t over = (l2 >> 63) << 63 | (l3 >> 62) << 62 | (l4 >> 61) << 61;
  prob = (prob & ~cont) | (expect ^ cont) | over;
  unsigned lim = 64;
  fault = prob & ~over;
  if (prob) {
    // Stop at the start of the character the first fault lies in.
    unsigned q = unsigned(__builtin_ctzll(prob));
    uint64_t upto = ~cont & (q == 63 ? ~0ull : (2ull << q) - 1);
    if (!upto) return 0;
    lim = 63 - unsigned(__builtin_clzll(upto));
    if (!lim) return 0;
    uint64_t keep = (1ull << lim) - 1;
    uint64_t k2 = l2 & keep, k3 = l3 & keep, k4 = l4 & keep;
    if (((k2 << 1) | (k3 << 1) | (k3 << 2) | (k4 << 1) | (k4 << 2) | (k4 << 3)) != (cont & keep) ||
        (prob & ~cont & keep))
      return 0;
  }
  // A four-byte character gives two units: the high one at its lead, the
  // low one at its third byte.
  const uint64_t lows = l4 << 2;
  uint64_t starts = (~cont | lows) & (lim == 64 ? ~0ull : (1ull << lim) - 1);
  units = unsigned(__builtin_popcountll(starts));
  if (!o) return lim;
  const __m256i m3f = _mm256_set1_epi16(0x3F), m1f = _mm256_set1_epi16(0x1F);
  const __m256i c7f = _mm256_set1_epi16(0x7F), cdf = _mm256_set1_epi16(0xDF);
  unsigned nk = (lim + 15) / 16;
  for (unsigned k = 0; k < nk; ++k) {
    __m256i b0 = _mm256_cvtepu8_epi16(x0[k]);
    __m256i t1 = _mm256_and_si256(_mm256_cvtepu8_epi16(x1[k]), m3f);
    __m256i v2 = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, m1f), 6), t1);
    __m256i v = _mm256_blendv_epi8(b0, v2, _mm256_cmpgt_epi16(b0, c7f));
    if ((l3 >> (16 * k)) & 0xFFFF) {  // two-byte scripts skip this
      __m256i t2 = _mm256_and_si256(_mm256_cvtepu8_epi16(x2[k]), m3f);
      __m256i v3 = _mm256_or_si256(
          _mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(t1, 6)), t2);
      v = _mm256_blendv_epi8(v, v3, _mm256_cmpgt_epi16(b0, cdf));
    }
    if (((l4 | lows) >> (16 * k)) & 0xFFFF) {
      __m256i t2 = _mm256_and_si256(_mm256_cvtepu8_epi16(x2[k]), m3f);
      __m256i hi4 = _mm256_add_epi16(
          _mm256_set1_epi16(short(0xD7C0)),
          _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(7)), 8),
                                          _mm256_slli_epi16(t1, 2)),
                          _mm256_srli_epi16(t2, 4)));
      v = _mm256_blendv_epi8(v, hi4, _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xEF)));
      const __m256i sel = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048,
                                            4096, 8192, 16384, short(0x8000));
      __m256i lm = _mm256_and_si256(_mm256_set1_epi16(short(uint16_t(lows >> (16 * k)))), sel);
      __m256i lo4 = _mm256_or_si256(_mm256_and_si256(v2, _mm256_set1_epi16(0x3FF)),
                                    _mm256_set1_epi16(short(0xDC00)));
      v = _mm256_blendv_epi8(v, lo4, _mm256_cmpeq_epi16(lm, sel));
    }
    unsigned m16 = unsigned(starts >> (16 * k)) & 0xFFFF;
    unsigned mlo = m16 & 0xFF, mhi = m16 >> 8;
    __m256i sh = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(kCompress.m[mhi]),
                                     reinterpret_cast<const __m128i *>(kCompress.m[mlo]));
    v = _mm256_shuffle_epi8(v, sh);
    if (Swap) v = swap16(v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(v));
    o += __builtin_popcount(mlo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_extracti128_si256(v, 1));
    o += __builtin_popcount(mhi);
  }
  return lim;
}

// A window, and after it a supplementary character it stopped at (the
// room holds the pair). Returns the bytes taken; `stop` when the scalar
// steps must take the next character.
template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline size_t utf8_step(bool al32,
                                                                       const uint8_t *p,
                                                                       uint16_t *o, uint64_t &u,
                                                                       bool &stop) {
  unsigned w = 0;
  bool fault = false;
  size_t k = utf8_window<Swap>(al32, p, o, w, fault);
  u += w;
  if (al32 && fault && utf8_prefix(p + k, 4, 4, true) == 4) {
    if (o) {
      lxcsuval v = utf8_value(p + k, 4, true);
      o[w] = unit_of<Swap>(v >> 16);
      o[w + 1] = unit_of<Swap>(v);
    }
    u += 2;
    return k + 4;
  }
  stop = !k || fault;
  return k;
}


// ---- validated windows --------------------------------------------------

// A window of 64 bytes is checked whole before anything is decoded: every
// pair of adjacent bytes by three nibble tables (the first byte's two
// nibbles, the second's high one; a pair is bad when the three entries share
// a bit), and the second byte after a three-byte lead must continue it.
// Only windows of well-formed one- to three-byte characters take the fast
// decoding; anything else (a fault, a four-byte form, U+FFFD, which the
// scalar steps note) goes to utf8_window from the same start, and from
// there to the scalar rules, so what the caller sees never changes.
enum : uint8_t {
  kPairShort = 0x01,  // a lead not followed by a continuation
  kPairLong = 0x02,   // a continuation after an ASCII byte
  kPairOver2 = 0x04,  // C0, C1
  kPairOver3 = 0x08,  // E0 then 80 to 9F
  kPairSurr = 0x10,   // ED then A0 to BF (AL32UTF8 only)
  kPairConts = 0x80,  // two continuations: right only as a three-byte end
};
struct PairTables {
  alignas(16) uint8_t h1[16], l1[16], h2[16];
};
// Each rule is a set of high nibbles of the first byte, of its low nibbles,
// and of high nibbles of the second byte (bit k for nibble k); one bit per
// rule, so the lookups give exactly the bad pairs.
constexpr PairTables make_pair_tables(bool al32) {
  PairTables t{};
  auto rule = [&t](uint8_t bit, unsigned h1, unsigned l1, unsigned h2) {
    for (unsigned k = 0; k < 16; ++k) {
      if (h1 >> k & 1) t.h1[k] |= bit;
      if (l1 >> k & 1) t.l1[k] |= bit;
      if (h2 >> k & 1) t.h2[k] |= bit;
    }
  };
  rule(kPairShort, 0xF000, 0xFFFF, 0xF0FF);
  rule(kPairLong, 0x00FF, 0xFFFF, 0x0F00);
  rule(kPairOver2, 0x1000, 0x0003, 0xFFFF);
  rule(kPairOver3, 0x4000, 0x0001, 0x0300);
  if (al32) rule(kPairSurr, 0x4000, 0x2000, 0x0C00);
  rule(kPairConts, 0x0F00, 0xFFFF, 0x0F00);
  return t;
}
inline constexpr PairTables kPairsAl32 = make_pair_tables(true), kPairsUtf8 = make_pair_tables(false);

// Bad positions of the 32 bytes x, given the bytes one and two before each.
__attribute__((target("avx2"), always_inline)) inline __m256i pair_faults(
    const PairTables &t, __m256i x, __m256i prev1, __m256i prev2) {
  const __m256i nib = _mm256_set1_epi8(0x0F);
  const __m256i h1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.h1)));
  const __m256i l1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.l1)));
  const __m256i h2 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.h2)));
  __m256i bad = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(h1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nib)),
                       _mm256_shuffle_epi8(l1, _mm256_and_si256(prev1, nib))),
      _mm256_shuffle_epi8(h2, _mm256_and_si256(_mm256_srli_epi16(x, 4), nib)));
  // Bit 7 of prev2 - 0x60 (saturated) is set for a three-byte lead two
  // bytes back (the window holds no F0 to FF): then, and only then, the pair
  // must be two continuations.
  const __m256i third = _mm256_and_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60)),
                                         _mm256_set1_epi8(char(0x80)));
  return _mm256_xor_si256(bad, third);
}

__attribute__((target("avx2"), always_inline)) inline __m256i load32(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The first n bytes (1 to 16) of v to d, in two overlapping pieces.
__attribute__((always_inline)) inline void store_few(uint8_t *d, __m128i v, unsigned n) {
  alignas(16) uint8_t t[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(t), v);
  if (n >= 8) {
    std::memcpy(d, t, 8);
    std::memcpy(d + n - 8, t + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, t, 4);
    std::memcpy(d + n - 4, t + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(d, t, 2);
    std::memcpy(d + n - 2, t + n - 2, 2);
  } else {
    d[0] = t[0];
  }
}

// Eight units of v to o, of which c count; Exact: nothing at or past end
// (the stores after this one write over what it leaves before end).
template <bool Exact>
__attribute__((target("avx2"), always_inline)) inline uint16_t *put8(uint16_t *o, __m128i v,
                                                                     unsigned c, uint16_t *end) {
  if (!Exact || o + 8 <= end) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
  } else if (c) {
    // Fewer than eight: two overlapping pieces of what counts.
    store_few(reinterpret_cast<uint8_t *>(o), v, 2 * c);
  }
  return o + c;
}

// The units of the 32 characters' bytes x (n1 and n2: the bytes one and
// two after each) whose starts are the bits of s, to o (up to 8 units of garbage after them unless Exact); returns
// the end. A U+FFFD (or U+FDFD, U+FDFF, U+FFFF: the test is loose) sets
// lanes of fffd.
template <bool Exact, bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline uint16_t *put_units32(
    __m256i x, __m256i n1, __m256i n2, uint32_t s, uint16_t *o, uint16_t *end, __m256i &fffd) {
  const __m256i c3f = _mm256_set1_epi8(0x3F), cc0 = _mm256_set1_epi8(char(0xC0));
  // Low and high byte of the unit a lead starts, as a two-byte lead...
  __m256i lo = _mm256_or_si256(_mm256_and_si256(n1, c3f),
                               _mm256_and_si256(_mm256_slli_epi16(x, 6), cc0));
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 2), _mm256_set1_epi8(0x07));
  const bool three = !_mm256_testz_si256(_mm256_subs_epu8(x, _mm256_set1_epi8(char(0xDF))),
                                         _mm256_set1_epi8(-1));
  if (three) {
    // ... or as a three-byte one.
    const __m256i lo3 = _mm256_or_si256(_mm256_and_si256(n2, c3f),
                                        _mm256_and_si256(_mm256_slli_epi16(n1, 6), cc0));
    const __m256i hi3 = _mm256_or_si256(
        _mm256_and_si256(_mm256_slli_epi16(x, 4), _mm256_set1_epi8(char(0xF0))),
        _mm256_and_si256(_mm256_srli_epi16(n1, 2), _mm256_set1_epi8(0x0F)));
    const __m256i is3 = _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-33));  // E0 up, and ASCII
    lo = _mm256_blendv_epi8(lo, lo3, is3);
    hi = _mm256_blendv_epi8(hi, hi3, is3);
  }
  // ASCII bytes are their own units.
  lo = _mm256_blendv_epi8(x, lo, x);
  hi = _mm256_blendv_epi8(_mm256_setzero_si256(), hi, x);
  if (three)
    fffd = _mm256_or_si256(fffd, _mm256_cmpeq_epi8(_mm256_and_si256(hi, lo), _mm256_set1_epi8(char(0xFD))));
  // Units 0-7 and 16-23, 8-15 and 24-31.
  const __m256i ua = Swap ? _mm256_unpacklo_epi8(hi, lo) : _mm256_unpacklo_epi8(lo, hi);
  const __m256i ub = Swap ? _mm256_unpackhi_epi8(hi, lo) : _mm256_unpackhi_epi8(lo, hi);
  const unsigned m0 = s & 0xFF, m1 = s >> 8 & 0xFF, m2 = s >> 16 & 0xFF, m3 = s >> 24;
  const __m256i ca = _mm256_shuffle_epi8(
      ua, _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(kCompress.m[m2]),
                              reinterpret_cast<const __m128i *>(kCompress.m[m0])));
  const __m256i cb = _mm256_shuffle_epi8(
      ub, _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(kCompress.m[m3]),
                              reinterpret_cast<const __m128i *>(kCompress.m[m1])));
  o = put8<Exact>(o, _mm256_castsi256_si128(ca), unsigned(__builtin_popcount(m0)), end);
  o = put8<Exact>(o, _mm256_castsi256_si128(cb), unsigned(__builtin_popcount(m1)), end);
  o = put8<Exact>(o, _mm256_extracti128_si256(ca, 1), unsigned(__builtin_popcount(m2)), end);
  return put8<Exact>(o, _mm256_extracti128_si256(cb, 1), unsigned(__builtin_popcount(m3)), end);
}

// How much of a window holds text: all 64 bytes, with more text after
// them; the first e (2 to 64) of a padded copy, nothing after them; the first
// e (2 to 32), zeros after them in x0, x1 unused and nothing read at p but
// the e bytes.
enum class Span { whole, part, half };

// The characters of the first e bytes at p (see Span), x0 and x1 its 64
// bytes (66 readable), when they are all well-formed one- to three-byte
// ones with no U+FFFD; a character cut by the end e is left. Returns the
// bytes taken (their units in `units`, written to o unless o is null; a
// whole window writes up to 8 units of garbage after them), or 0 for a
// window the fast steps do not take: then nothing is reported, and what
// was written to o is what the scalar steps write there too, or garbage
// of a whole window.
template <bool Al32, Span K, bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline unsigned utf8_fast(
    const uint8_t *p, __m256i x0, __m256i x1, unsigned e, uint16_t *o, unsigned &units) {
  constexpr bool kWhole = K == Span::whole, kHalf = K == Span::half;
  const PairTables &t = Al32 ? kPairsAl32 : kPairsUtf8;
  // The bytes before the window read as ASCII: it starts a character.
  const __m256i z0 = _mm256_permute2x128_si256(x0, x0, 0x08);
  const __m256i f0 = pair_faults(t, x0, _mm256_alignr_epi8(x0, z0, 15), _mm256_alignr_epi8(x0, z0, 14));
  const __m256i f1 =
      kHalf ? _mm256_setzero_si256()
            : pair_faults(t, x1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 31)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 30)));
  // F0 to FF: four-byte leads, and bytes no character starts with.
  const __m256i big =
      _mm256_subs_epu8(kHalf ? x0 : _mm256_max_epu8(x0, x1), _mm256_set1_epi8(char(0xEF)));
  const __m256i ones = _mm256_set1_epi8(-1);
  if constexpr (kWhole) {
    if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(f0, f1), big), ones)) return 0;
  } else {
    // Past e the copy is padded with zeros: a cut character's faults lie there.
    const __m256i z = _mm256_setzero_si256();
    uint64_t bad = ~uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(f0, z))));
    if (!kHalf) bad = uint32_t(bad) | ~uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(f1, z)))) << 32;
    if ((bad & (~0ull >> (64 - e))) || !_mm256_testz_si256(big, ones)) return 0;
  }
  // A lead in the last byte, or a three-byte lead before it, starts a cut
  // character (a well-formed window has at most one of them).
  const unsigned lim = e - (p[e - 1] >= 0xC0) - 2 * (p[e - 2] >= 0xE0);
  if (!lim) return 0;
  const __m256i lc = _mm256_set1_epi8(-64);  // continuations are below, as signed bytes
  uint64_t cont = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lc, x0)));
  if (!kHalf) cont |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lc, x1)))) << 32;
  const uint64_t starts = ~cont & (~0ull >> (64 - lim));
  units = unsigned(__builtin_popcountll(starts));
  if (!o) return lim;
  __m256i fffd = _mm256_setzero_si256();
  // Whole windows leave garbage for what follows to cover; the last bytes
  // of a text have nothing after them.
  uint16_t *const end = o + units;
  if constexpr (kHalf) {
    // From x0 alone: zeros follow it.
    const __m256i z1 = _mm256_permute2x128_si256(x0, x0, 0x81);
    put_units32<true, Swap>(x0, _mm256_alignr_epi8(z1, x0, 1), _mm256_alignr_epi8(z1, x0, 2),
                      uint32_t(starts), o, end, fffd);
  } else {
    uint16_t *q = put_units32<!kWhole, Swap>(x0, load32(p + 1), load32(p + 2), uint32_t(starts), o, end, fffd);
    if (kWhole || starts >> 32)
      put_units32<!kWhole, Swap>(x1, load32(p + 33), load32(p + 34), uint32_t(starts >> 32), q, end, fffd);
  }
  return _mm256_testz_si256(fffd, fffd) ? lim : 0;
}

// Sixteen ASCII bytes as units (a byte below 0x80 swapped is itself moved up).
template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline __m256i wide16(__m128i a) {
  const __m256i w = _mm256_cvtepu8_epi16(a);
  return Swap ? _mm256_slli_epi16(w, 8) : w;
}

template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline void widen32(__m256i a, uint16_t *o) {
  __m256i *d = reinterpret_cast<__m256i *>(o);
  _mm256_storeu_si256(d, wide16<Swap>(_mm256_castsi256_si128(a)));
  _mm256_storeu_si256(d + 1, wide16<Swap>(_mm256_extracti128_si256(a, 1)));
}

template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline void widen64(__m256i a, __m256i b, uint16_t *o) {
  __m256i *d = reinterpret_cast<__m256i *>(o);
  _mm256_storeu_si256(d, wide16<Swap>(_mm256_castsi256_si128(a)));
  _mm256_storeu_si256(d + 1, wide16<Swap>(_mm256_extracti128_si256(a, 1)));
  _mm256_storeu_si256(d + 2, wide16<Swap>(_mm256_castsi256_si128(b)));
  _mm256_storeu_si256(d + 3, wide16<Swap>(_mm256_extracti128_si256(b, 1)));
}

// Windows while at least 96 bytes are left (so the units of what follows
// cover any garbage a window left) and, converting, 72 units of room (so a
// pair that finds one unit of room stops past the garbage too). dst null:
// counting. Returns the bytes taken, their units in u.
template <bool Al32, bool Swap = false>
__attribute__((target("avx2"))) size_t utf8_run_avx2(const uint8_t *p, size_t n, uint16_t *dst,
                                                     size_t room, uint64_t &u) {
  size_t i = 0;
  uint64_t o = 0;
  while (n - i >= 96 && (!dst || room - o >= 72)) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
    if (!_mm256_movemask_epi8(_mm256_or_si256(x0, x1))) {
      // A run of ASCII, as far as the room goes: no garbage to cover.
      const size_t lim = dst && room - o < n - i ? size_t(room - o) : n - i;
      size_t k = 64;
      if (dst) {
        widen64<Swap>(x0, x1, dst + o);
        // From here on the stores fall on whole 32-byte lines of dst: the
        // units before the boundary are written again, the same.
        if (!(reinterpret_cast<uintptr_t>(dst) & 1))
          k = (32 - (reinterpret_cast<uintptr_t>(dst + o) & 31)) / 2 & 15;
        for (; lim - k >= 128; k += 128) {
          const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k));
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k + 32));
          const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k + 64));
          const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k + 96));
          if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)))) break;
          widen64<Swap>(a, b, dst + o + k);
          widen64<Swap>(c, d, dst + o + k + 64);
        }
        for (; lim - k >= 64; k += 64) {
          const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k));
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k + 32));
          if (_mm256_movemask_epi8(_mm256_or_si256(a, b))) break;
          widen64<Swap>(a, b, dst + o + k);
        }
        if (k < 64) k = 64;  // the first 64 are written all the same
      } else {
        for (; lim - k >= 64; k += 64) {
          const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k));
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + k + 32));
          if (_mm256_movemask_epi8(_mm256_or_si256(a, b))) break;
        }
      }
      i += k;
      o += k;
      continue;
    }
    unsigned w = 0;
    if (const unsigned k = utf8_fast<Al32, Span::whole, Swap>(p + i, x0, x1, 64, dst ? dst + o : nullptr, w)) {
      i += k;
      o += w;
      continue;
    }
    bool stop = false;
    i += utf8_step<Swap>(Al32, p + i, dst ? dst + o : nullptr, o, stop);
    if (stop) break;
  }
  u = o;
  return i;
}

// n bytes (1 to 95) from p to q, zeros after them up to q + n + 96;
// nothing is read past p + n.
__attribute__((target("avx2"), always_inline)) inline void pad_copy(uint8_t *q, const uint8_t *p,
                                                                    size_t n) {
  const __m256i z = _mm256_setzero_si256();
  if (n >= 32) {
    for (size_t k = 0; k + 32 <= n; k += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + k),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + n - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + n - 32)));
  } else if (n >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16)));
  } else if (n >= 8) {
    std::memcpy(q, p, 8);
    std::memcpy(q + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(q, p, 4);
    std::memcpy(q + n - 4, p + n - 4, 4);
  } else {
    for (size_t k = 0; k < n; ++k) q[k] = p[k];
  }
  for (unsigned k = 0; k < 96; k += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + n + k), z);
}

// n bytes (16 to 32) at p, zeros after them, reading nothing past p + n.
inline constexpr uint8_t kSlide[48] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,
                                       10,   11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80,
                                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
__attribute__((target("avx2"), always_inline)) inline __m256i load_short(const uint8_t *p, size_t n) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16));
  const __m128i up = _mm_shuffle_epi8(hi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSlide + 32 - n)));
  return _mm256_set_m128i(up, lo);
}

// n bytes (16 to 95) at p, when all are ASCII, widened to o: overlapping
// pieces of 16, so nothing past o + n is written.
template <bool Swap = false>
__attribute__((target("avx2"), always_inline)) inline bool ascii_few(const uint8_t *p, size_t n,
                                                                     uint16_t *o) {
  __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16));
  for (size_t k = 0; k + 16 <= n; k += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)));
  if (_mm_movemask_epi8(any)) return false;
  if (o) {
    for (size_t k = 0; k + 16 <= n; k += 16)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + k),
                          wide16<Swap>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k))));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + n - 16),
                        wide16<Swap>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16))));
  }
  return true;
}

// x moved down by k bytes (0 to 32), zeros coming in at the top.
inline constexpr uint8_t kSlideHi[48] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,
                                         4,    5,    6,    7,    8,    9,    10,   11,   12,   13,
                                         14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
__attribute__((target("avx2"), always_inline)) inline __m256i shift_down(__m256i x, unsigned k) {
  const __m256i s1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSlide + k)));
  const __m256i s2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kSlideHi + k)));
  return _mm256_or_si256(_mm256_shuffle_epi8(x, s1),
                         _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x81), s2));
}

// The last bytes of a text (2 to 95 of them, `before` bytes of it before p)
// by half windows straight from the text, the last one moved down from the
// 32 bytes that end it (a copy padded with zeros when the text is shorter),
// writing nothing past the units: all of them, or a part up to a character
// the scalar steps must take. dst null: counting; converting, the room must
// hold a unit per byte.
template <bool Al32, bool Swap = false>
__attribute__((target("avx2"))) size_t utf8_tail_avx2(const uint8_t *p, size_t n, size_t before,
                                                      uint16_t *dst, uint64_t &u) {
  size_t i = 0;
  uint64_t o = 0;
  unsigned w = 0;
  while (n - i >= 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    unsigned k;
    if (!_mm256_movemask_epi8(x)) {
      if (dst) widen32<Swap>(x, dst + o);
      k = w = 32;
    } else if (!(k = utf8_fast<Al32, Span::half, Swap>(p + i, x, x, 32, dst ? dst + o : nullptr, w))) {
      u = o;
      return i;
    }
    i += k;
    o += w;
  }
  const size_t r = n - i;
  if (r >= 2) {
    __m256i x;
    if (before + n >= 32) {
      x = shift_down(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + n - 32)), unsigned(32 - r));
    } else if (r >= 16) {
      x = load_short(p + i, r);
    } else {
      alignas(32) uint8_t q[32 + 96];
      pad_copy(q, p + i, r);
      x = _mm256_load_si256(reinterpret_cast<const __m256i *>(q));
    }
    if (const unsigned k = utf8_fast<Al32, Span::half, Swap>(p + i, x, x, unsigned(r), dst ? dst + o : nullptr, w)) {
      i += k;
      o += w;
    }
  }
  u = o;
  return i;
}

// What the UTF-8 steps may rely on (see NoBulk::utf8_table): the class
// table and map of the bytes below 0x80, and the classes of C0 to FF
// against the lengths UTF-8 gives C2 to F4.
struct Utf8Classes {
  alignas(32) uint16_t ident[128];  // what the map gives an ASCII set
  alignas(32) uint16_t want[64], care[64];
};
constexpr Utf8Classes make_utf8_classes() {
  Utf8Classes c{};
  for (unsigned b = 0; b < 128; ++b) c.ident[b] = uint16_t(b);
  for (unsigned b = 0xC2; b <= 0xF4; ++b) {
    c.want[b - 0xC0] = uint16_t(b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3);
    c.care[b - 0xC0] = 3;
  }
  return c;
}
inline constexpr Utf8Classes kUtf8Classes = make_utf8_classes();

// Bytes below 0x80 are one-byte characters mapped to themselves.
__attribute__((target("avx2"), always_inline)) inline bool utf8_ascii_ok(const uint8_t *image) {
  const uint8_t *cls = image + img::kCsLead, *map = image + img::kCsSbMap;
  __m256i c = _mm256_setzero_si256(), m = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (unsigned b = 0; b < 0x80; b += 16) {
    c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cls + 2 * b)));
    m = _mm256_or_si256(m, _mm256_xor_si256(
                               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(map + 2 * b)),
                               _mm256_load_si256(reinterpret_cast<const __m256i *>(kUtf8Classes.ident + b))));
  }
  return _mm256_testz_si256(_mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi16(3)), m),
                            _mm256_set1_epi8(-1));
}

// C2 to F4 have the lengths of UTF-8.
__attribute__((target("avx2"), always_inline)) inline bool utf8_leads_ok(const uint8_t *image) {
  const uint8_t *cls = image + img::kCsLead + 2 * 0xC0;
  __m256i lens = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (unsigned k = 0; k < 64; k += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cls + 2 * k));
    lens = _mm256_or_si256(
        lens, _mm256_xor_si256(
                  _mm256_and_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i *>(kUtf8Classes.care + k))),
                  _mm256_load_si256(reinterpret_cast<const __m256i *>(kUtf8Classes.want + k))));
  }
  return _mm256_testz_si256(lens, lens);
}

__attribute__((target("avx2"))) inline unsigned utf8_table_avx2(const uint8_t *image) {
  return (utf8_ascii_ok(image) ? 1u : 0u) | (utf8_leads_ok(image) ? 2u : 0u);
}

// A text of n bytes of a set whose image is at `image` by the blocks above,
// into dst (room for a unit a byte; Swap: the opposite byte order), where
// the set's tables are UTF-8's own: the bytes taken, a prefix of whole
// well-formed characters up to one the scalar steps must take (0 where
// the tables are not UTF-8's), their units in `units`. Any: n may be
// anything, else it is 17 to 1024.
template <bool Al32, bool Swap = false, bool Any = false>
__attribute__((target("avx2"))) size_t utf8_text_avx2(const uint8_t *image, const uint8_t *src,
                                                      size_t n, uint16_t *dst, uint64_t &units) {
  constexpr size_t kTail = 96, kLean = 1024;
  units = 0;
  if ((Any && n < 2) || !utf8_ascii_ok(image)) return 0;
  if (Any && n < 16) {
    if (!utf8_leads_ok(image)) return 0;
    return utf8_tail_avx2<Al32, Swap>(src, n, 0, dst, units);
  }
  if (n <= 32) {
    // One half window, straight from the text.
    const __m256i x = load_short(src, n);
    if (!_mm256_movemask_epi8(x)) {
      ascii_few<Swap>(src, n, dst);
      units = n;
      return n;
    }
    unsigned w = 0;
    if (!utf8_leads_ok(image)) return 0;
    const size_t k = utf8_fast<Al32, Span::half, Swap>(src, x, x, unsigned(n), dst, w);
    units = w;
    return k;
  }
  // ASCII first, by 32 bytes, the last piece overlapping: most short texts
  // are ASCII all through (a long one takes the blocks' wider ASCII steps).
  size_t k = 0;
  const bool lean = !Any || n <= kLean;
  for (; lean && k + 32 <= n; k += 32) {
    const __m256i a = load32(src + k);
    if (_mm256_movemask_epi8(a)) break;
    widen32<Swap>(a, dst + k);
  }
  if (lean && k + 32 > n) {
    const __m256i a = load32(src + n - 32);
    if (!_mm256_movemask_epi8(a)) {
      widen32<Swap>(a, dst + n - 32);
      units = n;
      return n;
    }
  }
  if (!utf8_leads_ok(image)) return 0;
  uint64_t u = k, t = 0;
  if (n - k >= kTail) {
    const size_t r = utf8_run_avx2<Al32, Swap>(src + k, n - k, dst + u, n - k, t);
    k += r;
    u += t;
    if (n - k >= kTail) {
      units = u;
      return k;
    }
  }
  if (n - k >= 2) {
    k += utf8_tail_avx2<Al32, Swap>(src + k, n - k, k, dst + u, t);
    u += t;
  }
  units = u;
  return k;
}

}  // namespace tlw::t2u::simd

#endif
