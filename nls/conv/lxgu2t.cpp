// Conversion from native-order UTF-16 into any character set: entry, the
// choice of path, and the vector kernels of the built-in paths.
#include <emmintrin.h>
#include <immintrin.h>

#include "nls/conv/pack12.h"
#include "nls/conv/u2t_loops.h"
#include "nls/conv/u2t_short.h"
#include "nls/conv/u2t_tab.h"
#include "os/cpu.h"

using namespace tlw;
using namespace tlw::u2t;

namespace {

// ---- vector kernels ---------------------------------------------------

// Units of the 16 at s that are below 0x80, as a 16-bit mask.
inline unsigned ascii_mask16(__m128i a, __m128i b) {
  const __m128i hi = _mm_set1_epi16(int16_t(0xFF80));
  __m128i za = _mm_cmpeq_epi16(_mm_and_si128(a, hi), _mm_setzero_si128());
  __m128i zb = _mm_cmpeq_epi16(_mm_and_si128(b, hi), _mm_setzero_si128());
  return unsigned(_mm_movemask_epi8(_mm_packs_epi16(za, zb)));
}

// 16 units, in order, as two halves of 8 into the two lanes of a vector
// packed against the next 8 (see lanes8): packing then needs no
// reordering.
__attribute__((target("avx2"), always_inline)) inline __m256i lanes8(const uint16_t *s) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), 1);
}

// Leading 64-unit blocks of s below 0x80, narrowed into d unless d is
// null; a unit equal to x0 or x1 also ends the run (0xFF: none).
template <bool Except>
__attribute__((target("avx2"))) size_t narrow_avx2(const uint16_t *s, size_t n, uint8_t *d,
                                                    uint8_t x0 = 0xFF, uint8_t x1 = 0xFF) {
  const __m256i e0 = _mm256_set1_epi8(char(x0)), e1 = _mm256_set1_epi8(char(x1));
  const __m256i top = _mm256_set1_epi16(0x7F80);  // lifts a unit >= 0x80 to bit 15
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __m256i a = lanes8(s + k), b = lanes8(s + k + 8), c = lanes8(s + k + 32),
            e = lanes8(s + k + 40);
    __m256i t = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, e));
    unsigned bad = unsigned(_mm256_movemask_epi8(_mm256_adds_epu16(t, top))) & 0xAAAAAAAAu;
    __m256i x = _mm256_packus_epi16(a, b), y = _mm256_packus_epi16(c, e);
    if constexpr (Except) {
      __m256i m = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, e0), _mm256_cmpeq_epi8(x, e1)),
                                  _mm256_or_si256(_mm256_cmpeq_epi8(y, e0), _mm256_cmpeq_epi8(y, e1)));
      bad |= unsigned(_mm256_movemask_epi8(m));
    }
    if (bad) break;
    if (d) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), x);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k + 32), y);
    }
  }
  return k;
}

size_t ascii_avx2(const uint16_t *s, size_t n, uint8_t *d) {
  return narrow_avx2<false>(s, n, d);
}

// Leading 64-unit blocks of s below 0x100, narrowed into d.
__attribute__((target("avx2"))) size_t latin1_avx2(const uint16_t *s, size_t n, uint8_t *d) {
  const __m256i z = _mm256_setzero_si256();
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __m256i a = lanes8(s + k), b = lanes8(s + k + 8), c = lanes8(s + k + 32),
            e = lanes8(s + k + 40);
    __m256i t = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, e));
    t = _mm256_cmpeq_epi16(_mm256_srli_epi16(t, 8), z);
    if (unsigned(_mm256_movemask_epi8(t)) != 0xFFFFFFFFu) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), _mm256_packus_epi16(a, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k + 32), _mm256_packus_epi16(c, e));
  }
  return k;
}

size_t ascii_len_avx2(const uint16_t *s, size_t n) {
  return narrow_avx2<false>(s, n, nullptr);
}

// Byte j of a 3-byte block: unit j/3, lead/second from the pair vector,
// third from the packed vector.
alignas(16) constexpr int8_t kShufA0[16] = {0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10};
alignas(16) constexpr int8_t kShufB0[16] = {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1};
alignas(16) constexpr int8_t kShufA1[16] = {11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1};
alignas(16) constexpr int8_t kShufB1[16] = {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1};

// Blocks of 8 units of the basic plane for the UTF-8 paths (see NoKern).

#define TLW_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

// Compaction masks of four bytes a lane: two bits of length (1 to 3) per
// unit. Two bytes a lane: kPack12.
struct PackTables {
  alignas(16) int8_t s123[256][16];
  uint8_t n123[256];
  uint8_t spread[16];  // bits 0-3 to bits 0, 2, 4, 6
};
constexpr PackTables make_pack() {
  PackTables t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned o = 0;
    for (unsigned j = 0; j < 4; ++j)
      for (unsigned b = 0; b < ((m >> (2 * j)) & 3); ++b) t.s123[m][o++] = int8_t(4 * j + b);
    t.n123[m] = uint8_t(o);
    while (o < 16) t.s123[m][o++] = -1;
  }
  for (unsigned b = 0; b < 16; ++b)
    t.spread[b] = uint8_t((b & 1) | (b & 2) << 1 | (b & 4) << 2 | (b & 8) << 3);
  return t;
}
constinit const PackTables kPack = make_pack();
using tlw::cnv::kPack12;
using tlw::cnv::Shuffles;

TLW_SSSE3 __m128i ld(const int8_t *m) { return _mm_load_si128(reinterpret_cast<const __m128i *>(m)); }

// Four units (32-bit lanes) of one to three bytes each to d; the store is
// 16 bytes wide.
TLW_SSSE3 unsigned put4(__m128i u, uint8_t *d) {
  const __m128i m3f = _mm_set1_epi32(0x3F), x80 = _mm_set1_epi32(0x80);
  __m128i one = _mm_cmpgt_epi32(_mm_set1_epi32(0x80), u);
  __m128i upto2 = _mm_cmpgt_epi32(_mm_set1_epi32(0x800), u);
  __m128i two = _mm_andnot_si128(one, upto2);
  __m128i b0 = _mm_or_si128(
      _mm_and_si128(one, u),
      _mm_or_si128(_mm_and_si128(two, _mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0))),
                   _mm_andnot_si128(upto2, _mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)))));
  __m128i low6 = _mm_or_si128(_mm_and_si128(u, m3f), x80);
  __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), m3f), x80);
  __m128i b1 = _mm_or_si128(_mm_and_si128(two, low6), _mm_andnot_si128(upto2, mid6));
  __m128i b2 = _mm_andnot_si128(upto2, low6);
  __m128i lanes = _mm_or_si128(b0, _mm_or_si128(_mm_slli_epi32(b1, 8), _mm_slli_epi32(b2, 16)));
  unsigned a = unsigned(_mm_movemask_ps(_mm_castsi128_ps(one)));
  unsigned t = unsigned(_mm_movemask_ps(_mm_castsi128_ps(upto2))) ^ 0xF;
  unsigned idx = 0xAAu - kPack.spread[a] + kPack.spread[t];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_shuffle_epi8(lanes, ld(kPack.s123[idx])));
  return kPack.n123[idx];
}

TLW_SSSE3 void put3(__m128i v, uint8_t *d) {
  const __m128i m3f = _mm_set1_epi16(0x3F), x80 = _mm_set1_epi16(0x80);
  __m128i b0 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  __m128i b1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), m3f), x80);
  __m128i b2 = _mm_or_si128(_mm_and_si128(v, m3f), x80);
  __m128i a = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
  __m128i b = _mm_packus_epi16(b2, b2);
  __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, ld(kShufA0)), _mm_shuffle_epi8(b, ld(kShufB0)));
  __m128i o1 = _mm_or_si128(_mm_shuffle_epi8(a, ld(kShufA1)), _mm_shuffle_epi8(b, ld(kShufB1)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), o0);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), o1);
}

inline __m128i two_bytes(__m128i v) {
  __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
  __m128i trail = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
  return _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
}

size_t bmp_sse2(const uint16_t *s, size_t n, size_t room, uint8_t *d, uint32_t &written,
                uint64_t &chars) {
  const __m128i zero = _mm_setzero_si128();
  size_t k = 0, w = 0;
  while (k + 8 <= n && room - w >= 24) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    // every unit in 0x80..0x7FF
    __m128i t2 = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x80)), _mm_set1_epi16(0x77F));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(t2, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + w), two_bytes(v));
    w += 16;
    k += 8;
  }
  written += uint32_t(w);
  chars += k;
  return k;
}

// Unit i of s, stored high byte first where Swap (on any address).
template <bool Swap>
inline uint32_t unit_at(const uint16_t *s, size_t i) {
  if (!Swap) return s[i];
  uint16_t u;
  std::memcpy(&u, reinterpret_cast<const uint8_t *>(s) + 2 * i, 2);
  return __builtin_bswap16(u);
}

// Any mix of one to three bytes, never a surrogate or U+FFFD. A store may
// run past its block's bytes only where 16 units still to come overwrite
// it and the room holds it; otherwise it goes through a scratch buffer.
// One block of 8 units at s[k]: false where the caller must take over
// (a lone surrogate, U+FFFD, or a pair with UTF8's rules); k and w move on
// by what was done, possibly less than the block.
template <bool Join, bool Swap = false>
TLW_SSSE3 bool block8(const uint16_t *s, size_t n, size_t room, uint8_t *d, size_t &k,
                      size_t &w, size_t &pairs) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
  if (Swap) v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  unsigned m800 = unsigned(
      _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7FF)), zero)));
  __m128i asc = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), zero);
  unsigned am = unsigned(_mm_movemask_epi8(_mm_packs_epi16(asc, zero))) & 0xFF;
  if (am == 0xFF) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + w), _mm_packus_epi16(v, v));
    w += 8;
    k += 8;
    return true;
  }
  // The two four-lane stores reach 28 bytes past w.
  const bool slack = k + 8 + 16 <= n && room - w >= 32;
  uint8_t tmp[32];
  uint8_t *o = slack ? d + w : tmp;
  unsigned len;
  if (m800 == 0xFFFF) {
    __m128i two = two_bytes(v);
    __m128i lanes = _mm_or_si128(_mm_and_si128(asc, v), _mm_andnot_si128(asc, two));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(lanes, ld(kPack12.s[am])));
    len = kPack12.n[am];
  } else {
    __m128i surr = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(int16_t(0xD800))), _mm_set1_epi16(0x7FF)),
        zero);
    __m128i fffd = _mm_cmpeq_epi16(v, _mm_set1_epi16(int16_t(0xFFFD)));
    unsigned bad = unsigned(_mm_movemask_epi8(_mm_or_si128(surr, fffd)));
    if (bad) {
      // Units up to the first surrogate one by one, then a proper pair
      // (AL32UTF8 only); anything else is the caller's.
      unsigned p = unsigned(__builtin_ctz(bad)) / 2;
      for (unsigned j = 0; j < p; ++j) w += put_utf8_unit(d + w, unit_at<Swap>(s, k + j));
      k += p;
      if (!Join || k + 1 >= n) return false;
      const uint32_t hi = unit_at<Swap>(s, k), lo = unit_at<Swap>(s, k + 1);
      if (!cs::is_high(hi) || !cs::is_low(lo)) return false;
      put_utf8_4(d + w, cs::unpack(hi << 16 | lo));
      w += 4;
      k += 2;
      ++pairs;
      return true;
    }
    if (m800 == 0) {
      put3(v, o);
      len = 24;
    } else {
      len = put4(_mm_unpacklo_epi16(v, zero), o);
      len += put4(_mm_unpackhi_epi16(v, zero), o + len);
    }
  }
  if (!slack) std::memcpy(d + w, tmp, len);
  w += len;
  k += 8;
  return true;
}

// The room a block of 8 needs: three bytes a unit, and one more where a
// pair may start at its last unit (7 units of three, then four).
template <bool Join>
inline constexpr size_t kBlockRoom = Join ? 25 : 24;

template <bool Join>
__attribute__((target("ssse3"))) size_t bmp_ssse3(const uint16_t *s, size_t n, size_t room,
                                                   uint8_t *d, uint32_t &written, uint64_t &chars) {
  size_t k = 0, w = 0, pairs = 0;
  while (k + 8 <= n && room - w >= kBlockRoom<Join>)
    if (!block8<Join>(s, n, room, d, k, w, pairs)) break;
  written += uint32_t(w);
  chars += k - pairs;
  return k;
}

// 16 units below 0x800 to d, ASCII ones as one byte: two stores of 16,
// running past the bytes.
__attribute__((target("avx2"), always_inline)) inline size_t put12_avx2(__m256i v, __m256i asc,
                                                                       uint8_t *d) {
  unsigned lo, hi;
  const __m256i o = pack12_avx2(v, asc, lo, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(o));
  const size_t w = kPack12.n[lo];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d + w), _mm256_extracti128_si256(o, 1));
  return w + kPack12.n[hi];
}

// The same 32 units at a time: all ASCII, all below 0x800, or any mix of
// one to three bytes with no surrogate and no U+FFFD (whose replacement
// note the scalar steps keep), each without a branch inside. Stores run
// up to 12 bytes past a step's bytes, so a step is taken while 16 units
// follow it (each at least a byte); other blocks go by eights.
template <bool Join, bool Swap = false>
__attribute__((target("avx2"))) size_t bmp_avx2(const uint16_t *s, size_t n, size_t room,
                                                 uint8_t *d, uint32_t &written, uint64_t &chars) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i c7f = _mm256_set1_epi16(0x7F), c7ff = _mm256_set1_epi16(0x7FF),
          cd800 = _mm256_set1_epi16(int16_t(0xD800)), cfffd = _mm256_set1_epi16(int16_t(0xFFFD));
  // Made once: left to itself the compiler rebuilds them in the loop.
  __asm__("" : "+x"(c7f), "+x"(c7ff), "+x"(cd800), "+x"(cfffd));
  size_t k = 0, w = 0, pairs = 0;
  while (k + 48 <= n && room - w >= 112) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k + 16));
    if (Swap) {
      v0 = t2u::simd::swap16(v0);
      v1 = t2u::simd::swap16(v1);
    }
    const __m256i mx = _mm256_max_epu16(v0, v1);
    if (_mm256_testz_si256(_mm256_subs_epu16(mx, c7f), _mm256_set1_epi8(-1))) {
      const __m256i x = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + w), x);
      w += 32;
      k += 32;
      continue;
    }
    const __m256i a0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v0, c7f), zero);
    const __m256i a1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v1, c7f), zero);
    if (_mm256_testz_si256(_mm256_subs_epu16(mx, c7ff), _mm256_set1_epi8(-1))) {
      w += put12_avx2(v0, a0, d + w);
      w += put12_avx2(v1, a1, d + w);
      k += 32;
      continue;
    }
    const __m256i bad = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(v0, cd800), c7ff), zero),
                        _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(v1, cd800), c7ff), zero)),
        _mm256_or_si256(_mm256_cmpeq_epi16(v0, cfffd), _mm256_cmpeq_epi16(v1, cfffd)));
    if (_mm256_testz_si256(bad, bad)) {
      const __m256i l0 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v0, c7ff), zero);
      const __m256i l1 = _mm256_cmpeq_epi16(_mm256_subs_epu16(v1, c7ff), zero);
      w += put16_avx2(v0, a0, l0, codes16(a0, l0), d + w);
      w += put16_avx2(v1, a1, l1, codes16(a1, l1), d + w);
      k += 32;
      continue;
    }
    // A surrogate or U+FFFD among them: by eights up to it and, a pair
    // joined, past it.
    for (int j = 0; j < 4; ++j)
      if (!block8<Join, Swap>(s, n, room, d, k, w, pairs)) {
        written += uint32_t(w);
        chars += k - pairs;
        return k;
      }
  }
  // 33 to 47 left: 16 of them first, where none is a surrogate or U+FFFD
  // (more than 16 follow, and the room holds three bytes a unit).
  if (n - k > 32 && room - w >= 3 * (n - k)) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k));
    if (Swap) v = t2u::simd::swap16(v);
    const __m256i bad = odd16(v);
    if (_mm256_testz_si256(bad, bad)) {
      const __m256i a = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, c7f), zero);
      const __m256i l = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, c7ff), zero);
      w += put16_avx2(v, a, l, codes16(a, l), d + w);
      k += 16;
    }
  }
  // The last 8 to 32 units in one exact step, where they hold no surrogate
  // and no U+FFFD and their bytes fit.
  if (n - k >= 8 && n - k <= 32) {
    uint32_t wb = 0;
    const size_t left = room - w;
    if (short_avx2<Swap>(reinterpret_cast<const uint8_t *>(s + k), uint32_t(n - k), d + w,
                          left > UINT32_MAX ? UINT32_MAX : uint32_t(left), wb)) {
      written += uint32_t(w + wb);
      chars += n - pairs;
      return n;
    }
  }
  while (k + 8 <= n && room - w >= kBlockRoom<Join>)
    if (!block8<Join, Swap>(s, n, room, d, k, w, pairs)) break;
  written += uint32_t(w);
  chars += k - pairs;
  return k;
}

// Leading units of s that are below 0x80 and seen to encode as themselves.
__attribute__((target("ssse3"))) size_t seen_ssse3(const uint16_t *s, size_t n, uint8_t *d,
                                                    const AsciiSeen &seen) {
  alignas(16) uint64_t okw[2] = {seen.ok[0], seen.ok[1]};
  const __m128i ok = _mm_load_si128(reinterpret_cast<const __m128i *>(okw));
  const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k + 8));
    if (ascii_mask16(a, b) != 0xFFFF) break;
    __m128i x = _mm_packus_epi16(a, b);
    __m128i byte = _mm_shuffle_epi8(ok, _mm_and_si128(_mm_srli_epi16(x, 3), _mm_set1_epi8(0x0F)));
    __m128i bit = _mm_shuffle_epi8(bits, _mm_and_si128(x, _mm_set1_epi8(7)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(byte, bit), bit)) != 0xFFFF) break;
    if (d) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), x);
  }
  for (uint32_t u; k < n && (u = s[k]) < 0x80 && seen.is_ok(u); ++k)
    if (d) d[k] = uint8_t(u);
  return k;
}

__attribute__((target("avx2"))) size_t seen_avx2(const uint16_t *s, size_t n, uint8_t *d,
                                                  const AsciiSeen &seen) {
  alignas(16) uint64_t okw[2] = {seen.ok[0], seen.ok[1]};
  const __m256i ok =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(okw)));
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i hi = _mm256_set1_epi16(int16_t(0xFF80));
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k + 16));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), hi)) break;
    __m256i x = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    __m256i byte =
        _mm256_shuffle_epi8(ok, _mm256_and_si256(_mm256_srli_epi16(x, 3), _mm256_set1_epi8(0x0F)));
    __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(x, _mm256_set1_epi8(7)));
    if (unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit))) !=
        0xFFFFFFFFu)
      break;
    if (d) _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), x);
  }
  return k;
}


struct SimdKern {
  static constexpr bool kProbe = true;
  static size_t ascii_seen(const uint16_t *s, size_t n, uint8_t *d, const AsciiSeen &seen) {
    if (n >= 64 && cpu_has_avx2()) {
      // Few values missing: compare for them.
      const uint64_t m0 = ~seen.ok[0], m1 = ~seen.ok[1];
      const int miss = __builtin_popcountll(m0) + __builtin_popcountll(m1);
      if (miss <= 2) {
        uint8_t x[2] = {0xFF, 0xFF};
        int j = 0;
        for (uint64_t m = m0; m; m &= m - 1) x[j++] = uint8_t(__builtin_ctzll(m));
        for (uint64_t m = m1; m; m &= m - 1) x[j++] = uint8_t(64 + __builtin_ctzll(m));
        size_t k = narrow_avx2<true>(s, n, d, x[0], x[1]);
        return k + seen_ssse3(s + k, n - k, d ? d + k : nullptr, seen);
      }
    }
    if (n >= 128 && cpu_has_avx2()) {
      size_t k = seen_avx2(s, n, d, seen);
      return k + seen_ssse3(s + k, n - k, d ? d + k : nullptr, seen);
    }
    if (n >= 32 && cpu_has_ssse3()) return seen_ssse3(s, n, d, seen);
    size_t k = 0;
    for (uint32_t u; k < n && (u = s[k]) < 0x80 && seen.is_ok(u); ++k)
      if (d) d[k] = uint8_t(u);
    return k;
  }
  static size_t ascii(const uint16_t *s, size_t n, uint8_t *d) {
    size_t k = 0;
    while (k + 16 <= n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k + 8));
      unsigned m = ascii_mask16(a, b);
      if (m != 0xFFFF) {
        unsigned run = unsigned(__builtin_ctz(~m)), j = 0;
        if (run >= 8) {
          _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(a, a));
          j = 8;
        }
        for (; j < run; ++j) d[k + j] = uint8_t(s[k + j]);
        return k + run;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(a, b));
      k += 16;
      if (k == 16 && n >= 96 && cpu_has_avx2()) k += ascii_avx2(s + k, n - k, d + k);
    }
    while (k < n && s[k] < 0x80) {
      d[k] = uint8_t(s[k]);
      ++k;
    }
    return k;
  }

  static size_t latin1(const uint16_t *s, size_t n, uint8_t *d) {
    size_t k = 0;
    if (n >= 64 && cpu_has_avx2()) k = latin1_avx2(s, n, d);
    const __m128i hi = _mm_set1_epi16(int16_t(0xFF00)), z = _mm_setzero_si128();
    while (k + 16 <= n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k + 8));
      __m128i za = _mm_cmpeq_epi16(_mm_and_si128(a, hi), z);
      __m128i zb = _mm_cmpeq_epi16(_mm_and_si128(b, hi), z);
      unsigned m = unsigned(_mm_movemask_epi8(_mm_packs_epi16(za, zb)));
      if (m != 0xFFFF) {
        // Every byte below n gets written again in order, so the bytes
        // past the run may be stored here.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(a, b));
        return k + unsigned(__builtin_ctz(~m));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(a, b));
      k += 16;
    }
    while (k < n && s[k] < 0x100) {
      d[k] = uint8_t(s[k]);
      ++k;
    }
    return k;
  }

  static bool narrow16(const uint16_t *s, uint8_t *d, bool c1, bool latin, unsigned &m) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(a, b));
    // Units at or above the first limit that is not their own byte.
    const int16_t lim = int16_t(!c1 ? 0x7F : !latin ? 0x9F : 0xFF);
    const __m128i l = _mm_set1_epi16(lim), z = _mm_setzero_si128();
    __m128i oka = _mm_cmpeq_epi16(_mm_subs_epu16(a, l), z);
    __m128i okb = _mm_cmpeq_epi16(_mm_subs_epu16(b, l), z);
    m = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(oka, okb))) & 0xFFFF;
    if (c1 && !latin) return true;
    if (!c1 && latin) {
      // 0x80-0x9F need a look-up, 0xA0-0xFF not
      const __m128i x80 = _mm_set1_epi16(0x80), w = _mm_set1_epi16(0x1F);
      __m128i ca = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(a, x80), w), z);
      __m128i cb = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(b, x80), w), z);
      __m128i ha = _mm_cmpeq_epi16(_mm_subs_epu16(a, _mm_set1_epi16(0xFF)), z);
      __m128i hb = _mm_cmpeq_epi16(_mm_subs_epu16(b, _mm_set1_epi16(0xFF)), z);
      __m128i fa = _mm_andnot_si128(ha, _mm_set1_epi16(-1));
      __m128i fb = _mm_andnot_si128(hb, _mm_set1_epi16(-1));
      m = unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_or_si128(ca, fa), _mm_or_si128(cb, fb))));
    }
    return true;
  }

  static size_t ascii_len(const uint16_t *s, size_t n) {
    size_t k = 0;
    while (k + 16 <= n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k + 8));
      unsigned m = ascii_mask16(a, b);
      if (m != 0xFFFF) return k + unsigned(__builtin_ctz(~m));
      k += 16;
      if (k == 16 && n >= 96 && cpu_has_avx2()) k += ascii_len_avx2(s + k, n - k);
    }
    while (k < n && s[k] < 0x80) ++k;
    return k;
  }

  template <bool Join>
  static size_t utf8_bmp(const uint16_t *s, size_t n, size_t room, uint8_t *d,
                         uint32_t &written, uint64_t &chars) {
    if (n >= 32 && cpu_has_avx2()) return bmp_avx2<Join>(s, n, room, d, written, chars);
    if (cpu_has_ssse3()) return bmp_ssse3<Join>(s, n, room, d, written, chars);
    return bmp_sse2(s, n, room, d, written, chars);
  }

  static bool swap16(const uint16_t *s, size_t n, uint8_t *d) {
    const __m128i fffd = _mm_set1_epi16(int16_t(0xFFFD));
    __m128i seen = _mm_setzero_si128();
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
      seen = _mm_or_si128(seen, _mm_cmpeq_epi16(v, fffd));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * k),
                       _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
    bool f = _mm_movemask_epi8(seen) != 0;
    return NoKern::swap16(s + k, n - k, d + 2 * k) || f;
  }
};

// ---- dispatch ------------------------------------------------------------

EncFn encoder_of(const cs::Set &s) {
  switch (s.id) {
    case cs::kAL32UTF8: return lxcsu2mAL32UTF8;
    case cs::kUTF8: return lxcsu2mUTF8;
    case cs::kAL16UTF16: return lxcsu2mAL16UTF16;
    case cs::kAL16UTF16LE: return lxcsu2mAL16UTF16LE;
    case cs::kUTFE: return lxcsu2mUTFE;
    case cs::kGB18030: return lxcsu2mGB18030;
    default: return (s.flags & LXCSF_SUPPL) ? lxcsu2mUTF32 : lxcsu2mx;
  }
}

inline uint32_t sat32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

uint32_t finish(const Result &r, lxglo *glo) {
  glo->consumed = r.consumed;
  glo->chars = r.chars;
  if (r.full) glo->status = LXS_FULL;
  if (r.warn) glo->warning = LXW_REPL;
  if (r.split) {
    glo->carried_n = r.carried_n;
    std::memcpy(glo->carried, r.carried, r.carried_n);
    glo->dst_shift = r.mode;
  } else {
    // Nothing of this call waits: no stale rest of an earlier split.
    glo->carried_n = 0;
    glo->dst_shift = 0;
  }
  return sat32(r.bytes);
}

bool single_byte(const cs::Set &s) {
  return !(s.flags & (LXCSF_STATE | LXCSF_SHIFT)) && s.maxw == 1;
}

// Sets whose encoder is the table codec: the loops read the table inline.
bool table_driven(const cs::Set &s) {
  EncFn f = encoder_of(s);
  return f == lxcsu2mx || f == lxcsu2mUTF32;
}

// An encoder-driven loop (counting or converting) by the set's joining
// and shift flags.
template <bool Count, class E>
void by_flags(const cs::Set &s, const Call &c, E &e, Result &r) {
  const bool suppl = s.flags & LXCSF_SUPPL, shift = s.flags & LXCSF_SHIFT;
  if constexpr (Count) {
    if (!shift) {
      if (suppl) enc_count<true, false, E, SimdKern>(c, e, r);
      else enc_count<false, false, E, SimdKern>(c, e, r);
    } else {
      if (suppl) enc_count<true, true, E, SimdKern>(c, e, r);
      else enc_count<false, true, E, SimdKern>(c, e, r);
    }
  } else {
    if (!shift) {
      if (suppl) enc_loop<true, false, E, SimdKern>(c, e, r);
      else enc_loop<false, false, E, SimdKern>(c, e, r);
    } else {
      if (suppl) enc_loop<true, true, E, SimdKern>(c, e, r);
      else enc_loop<false, true, E, SimdKern>(c, e, r);
    }
  }
}

template <bool Count>
void by_table(const cs::Set &s, const Call &c, Result &r) {
  if (s.flags & LXCSF_SUPPL) {
    TabEnc<true> e = TabEnc<true>::of(s);
    by_flags<Count>(s, c, e, r);
  } else {
    TabEnc<false> e = TabEnc<false>::of(s);
    by_flags<Count>(s, c, e, r);
  }
}

uint32_t count(const cs::Set &s, const Call &c, lxcshnd h, lxglo *glo) {
  Result r;
  const bool suppl = s.flags & LXCSF_SUPPL, shift = s.flags & LXCSF_SHIFT;
  Extern ext{encoder_of(s), h, glo};
  if (single_byte(s) || s.id == cs::kAL16UTF16 || s.id == cs::kAL16UTF16LE) {
    // Arithmetic only: one byte, or two, per unit.
    r.bytes = single_byte(s) ? uint64_t(c.n) : uint64_t(2) * c.n;
    r.consumed = c.n;
    r.chars = c.n;
    glo->units16 = c.n & 0xFFFF;
  } else if (s.id == cs::kAL32UTF8) {
    utf8_count<SimdKern, true>(c, r);
  } else if (table_driven(s)) {
    by_table<true>(s, c, r);
  } else if (s.id == cs::kGB18030) {
    // Joined pairs, no shift bytes, whatever the flags say.
    GbEnc gb = GbEnc::of(s);
    enc_count<true, false, GbEnc, SimdKern>(c, gb, r);
  } else if (suppl && !shift) {
    enc_count<true, false, Extern, SimdKern>(c, ext, r);
  } else if (!shift) {
    if (s.id == cs::kUTF8)
      utf8_count<SimdKern, false>(c, r);
    else
      enc_count<false, false, Extern, SimdKern>(c, ext, r);
  } else if (!suppl) {
    enc_count<false, true, Extern, SimdKern>(c, ext, r);
  } else {
    enc_count<true, true, Extern, SimdKern>(c, ext, r);
  }
  return finish(r, glo);
}

uint32_t convert(const cs::Set &s, const Call &c, lxcshnd h, lxglo *glo) {
  Result r;
  const bool suppl = s.flags & LXCSF_SUPPL, shift = s.flags & LXCSF_SHIFT;
  const bool fast = glo->options & 1;
  Extern ext{encoder_of(s), h, glo};
  if (single_byte(s)) {
    sb_loop<SimdKern>(c, SbTable::of(s), r);
  } else if (s.id == cs::kAL16UTF16) {
    copy16<SimdKern, true>(c, r);
  } else if (s.id == cs::kAL32UTF8) {
    if (fast && uint64_t(c.room) >= uint64_t(4) * c.n)
      utf8_loop<SimdKern, true, false>(c, r);
    else
      utf8_loop<SimdKern, true, true>(c, r);
  } else if (table_driven(s)) {
    by_table<false>(s, c, r);
  } else if (s.id == cs::kGB18030) {
    GbEnc gb = GbEnc::of(s);
    enc_loop<true, false, GbEnc, SimdKern>(c, gb, r);
  } else if (suppl && !shift) {
    if (s.id == cs::kAL16UTF16LE) {
      Inline<enc_utf16<false>> le;
      enc_loop<true, false>(c, le, r);
    } else {
      enc_loop<true, false, Extern, SimdKern>(c, ext, r);
    }
  } else if (s.id == cs::kAL16UTF16LE) {
    copy16<SimdKern, false>(c, r);
  } else if (s.id == cs::kUTF8) {
    if (fast && uint64_t(c.room) >= uint64_t(3) * c.n)
      utf8_loop<SimdKern, false, false>(c, r);
    else
      utf8_loop<SimdKern, false, true>(c, r);
  } else if (!shift) {
    enc_loop<false, false, Extern, SimdKern>(c, ext, r);
  } else if (suppl) {
    enc_loop<true, true, Extern, SimdKern>(c, ext, r);
  } else {
    enc_loop<false, true, Extern, SimdKern>(c, ext, r);
  }
  return finish(r, glo);
}

// 4 to 32 units at s, when all are ASCII, narrowed to d by overlapping
// pieces, so nothing past d + n is written.
inline bool ascii_few(const uint16_t *s, uint32_t n, uint8_t *d) {
  const __m128i hi = _mm_set1_epi16(int16_t(0xFF80)), z = _mm_setzero_si128();
  if (n >= 8) {
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 8));
    for (uint32_t k = 0; k + 8 <= n; k += 8)
      any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, hi), z)) != 0xFFFF) return false;
    for (uint32_t k = 0; k + 8 <= n; k += 8)
      _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k),
                       _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)), z));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + n - 8),
                     _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 8)), z));
    return true;
  }
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + n - 4));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), hi), z)) != 0xFFFF)
    return false;
  const uint32_t x = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, z)));
  const uint32_t y = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(b, z)));
  std::memcpy(d, &x, 4);
  std::memcpy(d + n - 4, &y, 4);
  return true;
}

// Below this many units one loop over the units is quicker than the
// vectors.
constexpr uint32_t kShortVec = 10;

// A set (not null) that is AL32UTF8 or UTF8 without state.
inline bool utf8_set(lxcshnd cs) {
  img::View v = img::View::of(cs);
  const uint16_t id = v.u16(img::kCsId);
  return (id == cs::kAL32UTF8 || id == cs::kUTF8) && !(v.u32(img::kCsFlags) & LXCSF_STATE);
}

// A fresh call on AL32UTF8 or UTF8 of 1 to 32 units into room for at
// least a byte a unit: what the short paths take.
inline bool short_call(lxcshnd cs, uint32_t room, uint32_t n, uint16_t flags, const lxglo *glo) {
  return glo && cs && !(flags & kCont) && n && n <= 32 && room >= n && utf8_set(cs);
}

// What convert() reports for such a call of n units that wrote w bytes.
inline uint32_t short_done(lxglo *glo, uint32_t n, uint32_t w) {
  glo->warning = 0;
  glo->units16 = 0;
  glo->status = 0;
  glo->consumed = n;
  glo->chars = n;
  glo->carried_n = 0;
  glo->dst_shift = 0;
  return w;
}

// A fresh call of 1 to kTiny units on AL32UTF8 or UTF8 into room for
// three bytes a unit: what tiny_run takes. Nothing here depends on the
// length; there only the loop does, and a test of eight units or more.
constexpr uint32_t kTiny = kShortVec - 1;
__attribute__((always_inline)) inline bool tiny_call(lxcshnd cs, uint32_t room, uint32_t n,
                                                     uint16_t flags, const lxglo *glo) {
  return n - 1 < kTiny && room >= 3 * n && !(flags & kCont) && glo && cs && utf8_set(cs);
}

// What convert() gives for a short call of ASCII (texts tiny_run takes
// go there first); false, with nothing reported, for anything else.
inline bool short_bmp(uint8_t *d, lxcshnd cs, uint32_t room, const uint16_t *s, uint32_t n,
                      uint16_t flags, lxglo *glo, uint32_t &ret) {
  if (!short_call(cs, room, n, flags, glo) || n < 4 || !ascii_few(s, n, d)) return false;
  ret = short_done(glo, n, n);
  return true;
}

// Fresh calls of 33 to kLean units on AL32UTF8 or UTF8 into room for three
// bytes a unit go to the blocks straight, without the full path's set-up,
// which costs such a text about as much as its conversion; a text they do
// not take whole starts over on the full path (which writes the same bytes
// first).
constexpr uint32_t kLean = 1024;

// The id of the set for such a call: AL32UTF8 or UTF8, or 0.
inline uint16_t lean_call(lxcshnd cs, uint32_t room, uint32_t n, uint16_t flags,
                          const lxglo *glo) {
  if (!glo || !cs || (flags & kCont) || n <= 32 || n > kLean || room / 3 < n) return 0;
  img::View v = img::View::of(cs);
  const uint16_t id = v.u16(img::kCsId);
  if ((id != cs::kAL32UTF8 && id != cs::kUTF8) || (v.u32(img::kCsFlags) & LXCSF_STATE)) return 0;
  return id;
}

// The blocks, then the last few units one by one: false where a surrogate
// the blocks left or a U+FFFD is among those (the full path's to note).
template <bool Join>
bool lean(const uint16_t *s, uint32_t n, uint8_t *d, uint32_t &written, uint64_t &chars) {
  uint32_t w = 0;
  uint64_t ch = 0;
  size_t k = bmp_avx2<Join>(s, n, size_t(3) * n, d, w, ch);
  for (; k < n; ++k, ++ch) {
    const uint32_t u = s[k];
    if (cs::is_surr(u) || u == 0xFFFD) return false;
    w += put_utf8_unit(d + w, u);
  }
  written = w;
  chars = ch;
  return true;
}

// Everything else: short texts by the vectors where the processor has
// AVX2 and their bytes fit the room, the rest by the full path.
__attribute__((noinline)) uint32_t longer(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                                          const uint16_t *src, uint32_t src_units, uint16_t flags,
                                          lxglo *glo) {
  uint32_t w = 0;
  if (src_units >= kShortVec && short_call(cs, dst_size, src_units, flags, glo) &&
      cpu_has_avx2() &&
      short_avx2<false>(reinterpret_cast<const uint8_t *>(src), src_units, dst, dst_size, w))
    return short_done(glo, src_units, w);
  if (const uint16_t id = src_units > 32 ? lean_call(cs, dst_size, src_units, flags, glo) : 0;
      id && cpu_has_avx2()) {
    uint64_t ch = 0;
    if (id == cs::kAL32UTF8 ? lean<true>(src, src_units, dst, w, ch)
                            : lean<false>(src, src_units, dst, w, ch)) {
      short_done(glo, src_units, w);
      glo->chars = ch;
      return w;
    }
  }
  if (!glo) return 0;
  const bool cont = flags & kCont;
  if (!cont) {
    glo->warning = 0;
    glo->units16 = 0;
    glo->chars = 0;
  }
  // A continuation call keeps the counters but still refuses what no path
  // can take: no set, the native UTF-16 ids, and escape-sequence sets
  // still go to their codec.
  if (!cs) {
    glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  const cs::Set s = cs::Set::of(cs);
  const bool native = s.id == cs::kUTF16 || s.id == cs::kUTF16Alt;
  if (!cont) glo->status = 0;
  if (src_units == 0 || native) {
    if (native) glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  if (s.flags & LXCSF_STATE)
    return lxg2u2t(dst, cs, dst_size, src, src_units, flags, glo);

  Call c;
  c.dst = dst;
  c.room = dst_size;
  c.src = src;
  c.n = src_units;
  c.flags = flags;
  c.si = s.shift_in;
  c.so = s.shift_out;
  c.ascii = s.flags & LXCSF_ASCIIPT;
  if (dst_size == 0 && !cont) return count(s, c, cs, glo);
  return convert(s, c, cs, glo);
}

// Every call that tiny_run does not take whole.
__attribute__((noinline)) uint32_t other(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                                         const uint16_t *src, uint32_t src_units, uint16_t flags,
                                         lxglo *glo) {
  uint32_t ret;
  if (short_bmp(dst, cs, dst_size, src, src_units, flags, glo, ret)) return ret;
  return longer(dst, cs, dst_size, src, src_units, flags, glo);
}

// A call tiny_call takes: what convert() gives where no unit is a
// surrogate or U+FFFD, unit by unit; the rest goes to other. It has the
// entry's arguments, so that both are reached by a jump.
__attribute__((noinline)) uint32_t tiny_run(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                                            const uint16_t *src, uint32_t src_units,
                                            uint16_t flags, lxglo *glo) {
  // The counters first: written after the units, they hold up a caller
  // that reads them at once. A text the loop leaves goes the general way,
  // which sets every one of them again.
  short_done(glo, src_units, 0);
  // Eight or nine units: ASCII by two overlapping pieces.
  if (src_units >= 8 && ascii_few(src, src_units, dst)) return src_units;
  uint8_t *o = dst;
  for (const uint16_t *s = src, *const e = src + src_units; s != e; ++s) {
    const uint32_t u = *s;
    if (u < 0x80) {
      *o++ = uint8_t(u);
    } else if (u < 0x800 || (!cs::is_surr(u) && u != 0xFFFD)) {
      o += put_utf8_23(o, u);
    } else {
      return other(dst, cs, dst_size, src, src_units, flags, glo);
    }
  }
  return uint32_t(o - dst);
}

}  // namespace

extern "C" TLW_API uint32_t lxgu2t(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                                   const uint16_t *src, uint32_t src_units,
                                   uint16_t flags, lxglo *glo) {
  if (tiny_call(cs, dst_size, src_units, flags, glo))
    return tiny_run(dst, cs, dst_size, src, src_units, flags, glo);
  return other(dst, cs, dst_size, src, src_units, flags, glo);
}

namespace tlw::u2t {

size_t utf8_blocks_swapped(const uint8_t *s, size_t n, size_t room, uint8_t *d, uint32_t &written) {
  uint64_t chars = 0;
  return bmp_avx2<true, true>(reinterpret_cast<const uint16_t *>(s), n, room, d, written, chars);
}

}  // namespace tlw::u2t
