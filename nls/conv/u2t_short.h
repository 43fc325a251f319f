// UTF-16 into UTF-8 by vectors of 16 units: the packing of one- to
// three-byte forms shared by the long blocks and the short texts, and the
// short texts themselves in either byte order.
#ifndef TLW_NLS_CONV_U2T_SHORT_H
#define TLW_NLS_CONV_U2T_SHORT_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "nls/conv/pack12.h"
#include "nls/conv/t2u_utf8.h"

namespace tlw::u2t {

using tlw::cnv::Shuffles;

__attribute__((target("avx2"), always_inline)) inline __m128i ld16(const int8_t *m) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

// Four units a lane, each of one to three bytes: its first two bytes are
// bytes 2j and 2j + 1 of the lane, its third byte 8 + j. Indexed by two
// bits a unit: 1 for below 0x800, plus 1 for below 0x80.
constexpr Shuffles make_pack3() {
  Shuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned o = 0;
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned len = 3 - (m >> (2 * j) & 3);
      if (len == 0) continue;  // no unit has that code
      t.s[m][o++] = int8_t(2 * j);
      if (len >= 2) t.s[m][o++] = int8_t(2 * j + 1);
      if (len == 3) t.s[m][o++] = int8_t(8 + j);
    }
    t.n[m] = uint8_t(o);
    while (o < 16) t.s[m][o++] = -1;
  }
  return t;
}
inline constexpr Shuffles kPack3 = make_pack3();

// Two bits a unit for kPack3 from its masks of below 0x80 and below 0x800.
__attribute__((target("avx2"), always_inline)) inline uint32_t codes16(__m256i asc, __m256i lt8) {
  return (uint32_t(_mm256_movemask_epi8(asc)) & 0x55555555u) +
         (uint32_t(_mm256_movemask_epi8(lt8)) & 0x55555555u);
}

// The bytes of a lane, of which c count, to d; Exact: nothing at or past
// end (a lane that would reach it goes in overlapping pieces).
template <bool Exact>
__attribute__((target("avx2"), always_inline)) inline size_t put_lane(uint8_t *d, __m128i v, unsigned c,
                                                                     const uint8_t *end) {
  if (!Exact || d + 16 <= end) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
  } else if (c) {
    t2u::simd::store_few(d, v, c);
  }
  return c;
}

// 16 units (none a surrogate) of one to three bytes each to d, by lanes of
// four, f their codes16 (a unit coded 3 is left out): each lane is stored
// 16 bytes wide, at most 12 of them counting, unless Exact.
template <bool Exact = false>
__attribute__((target("avx2"), always_inline)) inline size_t put16_avx2(__m256i v, __m256i asc,
                                                                       __m256i lt8, uint32_t f,
                                                                       uint8_t *d,
                                                                       const uint8_t *end = nullptr) {
  const __m256i c3f = _mm256_set1_epi16(0x3F), c80 = _mm256_set1_epi16(0x80);
  const __m256i h6 = _mm256_srli_epi16(v, 6);
  __m256i t1 = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0)),
                                  _mm256_or_si256(h6, _mm256_set1_epi16(0xC0)), lt8);
  t1 = _mm256_blendv_epi8(t1, v, asc);
  const __m256i t2 = _mm256_or_si256(_mm256_and_si256(_mm256_blendv_epi8(h6, v, lt8), c3f), c80);
  const __m256i pair = _mm256_or_si256(t1, _mm256_slli_epi16(t2, 8));
  const __m256i third = _mm256_or_si256(_mm256_and_si256(v, c3f), c80);
  const __m256i t = _mm256_packus_epi16(third, third);  // lanes: third bytes of 0-7, 8-15, twice
  // Lanes of units 0-3 and 8-11, and of 4-7 and 12-15, with their third bytes.
  const __m256i y0 = _mm256_unpacklo_epi64(pair, t);
  const __m256i y1 = _mm256_unpackhi_epi64(pair, _mm256_shuffle_epi32(t, 0x55));
  const unsigned i0 = f & 0xFF, i1 = f >> 8 & 0xFF, i2 = f >> 16 & 0xFF, i3 = f >> 24;
  const __m256i o0 = _mm256_shuffle_epi8(y0, _mm256_set_m128i(ld16(kPack3.s[i2]), ld16(kPack3.s[i0])));
  const __m256i o1 = _mm256_shuffle_epi8(y1, _mm256_set_m128i(ld16(kPack3.s[i3]), ld16(kPack3.s[i1])));
  size_t w = put_lane<Exact>(d, _mm256_castsi256_si128(o0), kPack3.n[i0], end);
  w += put_lane<Exact>(d + w, _mm256_castsi256_si128(o1), kPack3.n[i1], end);
  w += put_lane<Exact>(d + w, _mm256_extracti128_si256(o0, 1), kPack3.n[i2], end);
  return w + put_lane<Exact>(d + w, _mm256_extracti128_si256(o1, 1), kPack3.n[i3], end);
}

// Lanes of surrogates and of U+FFFD.
__attribute__((target("avx2"), always_inline)) inline __m256i odd16(__m256i v) {
  return _mm256_or_si256(
      _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(v, _mm256_set1_epi16(int16_t(0xD800))),
                                           _mm256_set1_epi16(0x7FF)),
                         _mm256_setzero_si256()),
      _mm256_cmpeq_epi16(v, _mm256_set1_epi16(int16_t(0xFFFD))));
}

// Bytes of the units kept (two mask bits a unit): one each, one more from
// 0x80 (na: not below 0x80), one more from 0x800 (nl).
inline uint32_t utf8_bytes(uint32_t na, uint32_t nl, uint32_t keep) {
  return (uint32_t(__builtin_popcount(na & keep)) + uint32_t(__builtin_popcount(nl & keep)) +
          uint32_t(__builtin_popcount(keep))) / 2;
}

// 16 units below 0x800 (asc: the lanes of those below 0x80) as two pieces
// of UTF-8, units 0-7 in the low half and 8-15 in the high one; lo and hi
// have a bit for each unit below 0x80 of the two, which index kPack12 for
// the pieces' lengths.
__attribute__((target("avx2"), always_inline)) inline __m256i pack12_avx2(__m256i v, __m256i asc,
                                                                         unsigned &lo, unsigned &hi) {
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0));
  const __m256i trail =
      _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i lanes = _mm256_blendv_epi8(_mm256_or_si256(lead, _mm256_slli_epi16(trail, 8)), v, asc);
  const unsigned pm =
      unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(asc, _mm256_setzero_si256())));
  lo = pm & 0xFF;
  hi = (pm >> 16) & 0xFF;
  return _mm256_shuffle_epi8(lanes, _mm256_set_m128i(ld16(cnv::kPack12.s[hi]), ld16(cnv::kPack12.s[lo])));
}

// The bytes of the first m units (m up to 16) of which those below 0x80
// have their bit in asc, the others taking two.
inline unsigned bytes12(unsigned m, unsigned asc) {
  return m + unsigned(__builtin_popcount(~asc & ((1u << m) - 1)));
}

// 8 to 32 units stored at s (Swap: high byte first, else native), none a
// surrogate or U+FFFD, to d when their bytes fit the room: one or two
// vectors of 16 from overlapping loads, the units read twice left out, and
// nothing written past the bytes.
template <bool Swap>
__attribute__((target("avx2"))) bool short_avx2(const uint8_t *s, uint32_t n, uint8_t *d,
                                                uint32_t room, uint32_t &written) {
  const __m256i zero = _mm256_setzero_si256(), c7f = _mm256_set1_epi16(0x7F),
                c7ff = _mm256_set1_epi16(0x7FF), hi9 = _mm256_set1_epi16(int16_t(0xFF80));
  if (n <= 16) {
    __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * n - 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
    if (Swap) v = t2u::simd::swap16(v);
    if (_mm256_testz_si256(v, hi9)) {
      // ASCII: a byte a unit, the two halves overlapping.
      if (n > room) return false;
      const __m256i x = _mm256_packus_epi16(v, v);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(x));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n - 8), _mm256_extracti128_si256(x, 1));
      written = n;
      return true;
    }
    if (_mm256_testz_si256(_mm256_subs_epu16(v, c7ff), _mm256_set1_epi8(-1))) {
      // Below 0x800: the second half goes where its first unit's bytes
      // begin, over the bytes of the units read twice.
      unsigned lo, hi;
      const __m256i o = pack12_avx2(v, _mm256_cmpeq_epi16(_mm256_subs_epu16(v, c7f), zero), lo, hi);
      const uint32_t at = bytes12(n - 8, lo), total = at + cnv::kPack12.n[hi];
      if (total > room) return false;
      put_lane<true>(d, _mm256_castsi256_si128(o), cnv::kPack12.n[lo], d + total);
      put_lane<true>(d + at, _mm256_extracti128_si256(o, 1), cnv::kPack12.n[hi], d + total);
      written = total;
      return true;
    }
    // Lanes 8 to 23 - n hold units read twice.
    const uint32_t skip = ((1u << 2 * (16 - n)) - 1) << 16;
    const __m256i bad = odd16(v);
    if (!_mm256_testz_si256(bad, bad)) return false;
    const __m256i a = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, c7f), zero);
    const __m256i l = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, c7ff), zero);
    const uint32_t ma = uint32_t(_mm256_movemask_epi8(a)), ml = uint32_t(_mm256_movemask_epi8(l));
    const uint32_t total = utf8_bytes(~ma, ~ml, ~skip);
    if (total > room) return false;
    put16_avx2<true>(v, a, l, ((ma & 0x55555555u) + (ml & 0x55555555u)) | skip, d, d + total);
    written = total;
    return true;
  }
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * n - 32));
  if (Swap) {
    v0 = t2u::simd::swap16(v0);
    v1 = t2u::simd::swap16(v1);
  }
  if (_mm256_testz_si256(_mm256_or_si256(v0, v1), hi9)) {
    if (n > room) return false;
    const __m256i x = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16), _mm256_extracti128_si256(x, 1));
    written = n;
    return true;
  }
  if (_mm256_testz_si256(_mm256_subs_epu16(_mm256_max_epu16(v0, v1), c7ff), _mm256_set1_epi8(-1))) {
    unsigned lo0, hi0, lo1, hi1;
    const __m256i o0 = pack12_avx2(v0, _mm256_cmpeq_epi16(_mm256_subs_epu16(v0, c7f), zero), lo0, hi0);
    const __m256i o1 = pack12_avx2(v1, _mm256_cmpeq_epi16(_mm256_subs_epu16(v1, c7f), zero), lo1, hi1);
    const uint32_t at = bytes12(n - 16, lo0 | hi0 << 8);
    const uint32_t total = at + cnv::kPack12.n[lo1] + cnv::kPack12.n[hi1];
    if (total > room) return false;
    uint8_t *const end = d + total;
    size_t w = put_lane<true>(d, _mm256_castsi256_si128(o0), cnv::kPack12.n[lo0], end);
    put_lane<true>(d + w, _mm256_extracti128_si256(o0, 1), cnv::kPack12.n[hi0], end);
    w = at + put_lane<true>(d + at, _mm256_castsi256_si128(o1), cnv::kPack12.n[lo1], end);
    put_lane<true>(d + w, _mm256_extracti128_si256(o1, 1), cnv::kPack12.n[hi1], end);
    written = total;
    return true;
  }
  const uint32_t skip = (1u << 2 * (32 - n)) - 1;  // the first 32 - n lanes of v1
  const __m256i bad = _mm256_or_si256(odd16(v0), odd16(v1));
  if (!_mm256_testz_si256(bad, bad)) return false;
  const __m256i a0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v0, c7f), zero);
  const __m256i l0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v0, c7ff), zero);
  const __m256i a1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v1, c7f), zero);
  const __m256i l1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v1, c7ff), zero);
  const uint32_t ma0 = uint32_t(_mm256_movemask_epi8(a0)), ml0 = uint32_t(_mm256_movemask_epi8(l0));
  const uint32_t ma1 = uint32_t(_mm256_movemask_epi8(a1)), ml1 = uint32_t(_mm256_movemask_epi8(l1));
  const uint32_t b0 = utf8_bytes(~ma0, ~ml0, ~0u), total = b0 + utf8_bytes(~ma1, ~ml1, ~skip);
  if (total > room) return false;
  put16_avx2<true>(v0, a0, l0, (ma0 & 0x55555555u) + (ml0 & 0x55555555u), d, d + total);
  put16_avx2<true>(v1, a1, l1, ((ma1 & 0x55555555u) + (ml1 & 0x55555555u)) | skip, d + b0,
                   d + total);
  written = total;
  return true;
}

// Leading units of n stored high byte first at s (any address) into
// AL32UTF8 at d by the blocks, pairs joined, up to the first lone
// surrogate or U+FFFD or the last few units: how many, their bytes added
// to written. Only where the processor has AVX2.
size_t utf8_blocks_swapped(const uint8_t *s, size_t n, size_t room, uint8_t *d, uint32_t &written);

}  // namespace tlw::u2t

#endif
