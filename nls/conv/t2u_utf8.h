// UTF-8 to UTF-16 in blocks (AVX2 machines: the byte shuffles need
// SSSE3): windows of well-formed characters decoded at every byte and
// packed, and the table check they rely on. The scalar rules of t2u_ref.h
// take whatever a window does not.
#ifndef TLW_NLS_CONV_T2U_UTF8_H
#define TLW_NLS_CONV_T2U_UTF8_H

#include <cstring>
#include <immintrin.h>

#include "nls/conv/t2u_ref.h"

namespace tlw::t2u::simd {

namespace img = tlw::img;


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
__attribute__((target("avx2"), always_inline)) inline size_t utf8_step(bool al32,
                                                                       const uint8_t *p,
                                                                       uint16_t *o, uint64_t &u,
                                                                       bool &stop) {
  unsigned w = 0;
  bool fault = false;
  size_t k = utf8_window(al32, p, o, w, fault);
  u += w;
  if (al32 && fault && utf8_prefix(p + k, 4, 4, true) == 4) {
    if (o) {
      lxcsuval v = utf8_value(p + k, 4, true);
      o[w] = uint16_t(v >> 16);
      o[w + 1] = uint16_t(v);
    }
    u += 2;
    return k + 4;
  }
  stop = !k || fault;
  return k;
}


// What the UTF-8 steps may rely on (see NoBulk::utf8_table): the class
// table and map of the bytes below 0x80, and the classes of C0 to FF
// against the lengths UTF-8 gives C2 to F4.
struct Utf8Classes {
  uint16_t want[64], care[64];
};
constexpr Utf8Classes make_utf8_classes() {
  Utf8Classes c{};
  for (unsigned b = 0xC2; b <= 0xF4; ++b) {
    c.want[b - 0xC0] = uint16_t(b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3);
    c.care[b - 0xC0] = 3;
  }
  return c;
}
inline constexpr Utf8Classes kUtf8Classes = make_utf8_classes();

__attribute__((target("avx2"))) inline unsigned utf8_table_avx2(const uint8_t *image) {
  const uint8_t *cls = image + img::kCsLead, *map = image + img::kCsSbMap;
  const __m256i three = _mm256_set1_epi16(3), step = _mm256_set1_epi16(16);
  __m256i idx = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i acc = _mm256_setzero_si256(), lens = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (unsigned b = 0; b < 0x80; b += 16) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cls + 2 * b));
    __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(map + 2 * b));
    acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_and_si256(c, three), _mm256_xor_si256(m, idx)));
    idx = _mm256_add_epi16(idx, step);
  }
#pragma GCC unroll 4
  for (unsigned k = 0; k < 64; k += 16) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cls + 2 * (0xC0 + k)));
    __m256i care = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kUtf8Classes.care + k));
    __m256i want = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kUtf8Classes.want + k));
    lens = _mm256_or_si256(lens, _mm256_xor_si256(_mm256_and_si256(c, care), want));
  }
  return (_mm256_testz_si256(acc, acc) ? 1u : 0u) | (_mm256_testz_si256(lens, lens) ? 2u : 0u);
}


}  // namespace tlw::t2u::simd

#endif
