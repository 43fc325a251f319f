// Vector steps of the decoding loops (t2u_ref.h): ASCII runs widened to
// UTF-16, single-byte maps, 16-bit unit copies. SSE2 is always there; the
// AVX2 forms are only called when the processor has it.
#ifndef TLW_NLS_CONV_T2U_SIMD_H
#define TLW_NLS_CONV_T2U_SIMD_H

#include <cstring>
#include <immintrin.h>

#include "nls/conv/t2u_ref.h"

namespace tlw::t2u::simd {

namespace img = tlw::img;



inline uint16_t sb(const uint8_t *t, uint8_t b) {
  uint16_t u;
  std::memcpy(&u, t + 2 * b, 2);
  return u;
}

// ---- SSE2 -------------------------------------------------------------------

inline size_t ascii_sse2(const uint8_t *p, size_t n, uint16_t *o) {
  const __m128i z = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
    __m128i *d = reinterpret_cast<__m128i *>(o + i);
    _mm_storeu_si128(d, _mm_unpacklo_epi8(a, z));
    _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(a, z));
    _mm_storeu_si128(d + 2, _mm_unpacklo_epi8(b, z));
    _mm_storeu_si128(d + 3, _mm_unpackhi_epi8(b, z));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    if (_mm_movemask_epi8(a)) break;
    __m128i *d = reinterpret_cast<__m128i *>(o + i);
    _mm_storeu_si128(d, _mm_unpacklo_epi8(a, z));
    _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(a, z));
  }
  return i;
}

inline size_t skip_sse2(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    if (_mm_movemask_epi8(a)) break;
  }
  return i;
}

// Single-byte map, 16 bytes per step: an all-ASCII block of an ASCII set is
// widened, any other block looked up byte by byte (8 at a time).
inline bool sbmap_sse2(const uint8_t *t, bool ascii, const uint8_t *p, size_t n, uint16_t *o) {
  const __m128i z = _mm_setzero_si128();
  const __m128i repl = _mm_set1_epi16(short(0xFFFD));
  __m128i bad = z;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    __m128i *d = reinterpret_cast<__m128i *>(o + i);
    if (ascii && !_mm_movemask_epi8(a)) {
      _mm_storeu_si128(d, _mm_unpacklo_epi8(a, z));
      _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(a, z));
      continue;
    }
    for (size_t k = 0; k < 16; k += 8) {
      __m128i v = _mm_set_epi16(short(sb(t, p[i + k + 7])), short(sb(t, p[i + k + 6])),
                                short(sb(t, p[i + k + 5])), short(sb(t, p[i + k + 4])),
                                short(sb(t, p[i + k + 3])), short(sb(t, p[i + k + 2])),
                                short(sb(t, p[i + k + 1])), short(sb(t, p[i + k])));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i + k), v);
      bad = _mm_or_si128(bad, _mm_cmpeq_epi16(v, repl));
    }
  }
  bool w = _mm_movemask_epi8(bad) != 0;
  for (; i < n; ++i) {
    uint16_t u = sb(t, p[i]);
    o[i] = u;
    w |= u == 0xFFFD;
  }
  return w;
}

inline void swap16_sse2(const uint8_t *p, size_t units, uint16_t *o) {
  size_t i = 0;
  for (; i + 8 <= units; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), v);
  }
  for (; i < units; ++i) o[i] = uint16_t((p[2 * i] << 8) | p[2 * i + 1]);
}

inline bool ascii_ok_sse2(const uint8_t *image) {
  const uint8_t *cls = image + img::kCsLead, *map = image + img::kCsSbMap;
  const __m128i mask = _mm_set1_epi16(3), step = _mm_set1_epi16(8);
  __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), acc = _mm_setzero_si128();
  for (unsigned b = 0; b < 0x80; b += 8) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cls + 2 * b));
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(map + 2 * b));
    acc = _mm_or_si128(acc, _mm_and_si128(c, mask));
    acc = _mm_or_si128(acc, _mm_xor_si128(m, idx));
    idx = _mm_add_epi16(idx, step);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF;
}

// ---- AVX2 -------------------------------------------------------------------

__attribute__((target("avx2"))) inline size_t ascii_avx2(const uint8_t *p, size_t n, uint16_t *o) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b))) break;
    __m256i *d = reinterpret_cast<__m256i *>(o + i);
    _mm256_storeu_si256(d, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
    _mm256_storeu_si256(d + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
    _mm256_storeu_si256(d + 2, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
    _mm256_storeu_si256(d + 3, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
  }
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    if (_mm256_movemask_epi8(a)) break;
    __m256i *d = reinterpret_cast<__m256i *>(o + i);
    _mm256_storeu_si256(d, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
    _mm256_storeu_si256(d + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
  }
  return i + ascii_sse2(p + i, n - i, o + i);
}

__attribute__((target("avx2"))) inline size_t skip_avx2(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b))) break;
  }
  return i + skip_sse2(p + i, n - i);
}

// Single-byte map with AVX2 gathers of the 16-bit entries (as 32-bit reads
// of the table, 8 per gather); ASCII blocks of an ASCII set are widened.
__attribute__((target("avx2"))) inline bool sbmap_avx2(const uint8_t *t, bool ascii, const uint8_t *p,
                                                size_t n, uint16_t *o) {
  const __m256i repl = _mm256_set1_epi16(short(0xFFFD));
  __m256i bad = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    __m256i *d = reinterpret_cast<__m256i *>(o + i);
    if (ascii && !_mm256_movemask_epi8(a)) {
      _mm256_storeu_si256(d, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
      _mm256_storeu_si256(d + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
      continue;
    }
    for (size_t k = 0; k < 32; k += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + k));
      __m256i lo = _mm256_cvtepu8_epi32(bytes);
      __m256i hi = _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
      // Entry b is at byte 2b; a 32-bit read there holds it in its low half.
      __m256i ga = _mm256_i32gather_epi32(reinterpret_cast<const int *>(t), lo, 2);
      __m256i gb = _mm256_i32gather_epi32(reinterpret_cast<const int *>(t), hi, 2);
      const __m256i m16 = _mm256_set1_epi32(0xFFFF);
      __m256i v = _mm256_packus_epi32(_mm256_and_si256(ga, m16), _mm256_and_si256(gb, m16));
      v = _mm256_permute4x64_epi64(v, 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i + k), v);
      bad = _mm256_or_si256(bad, _mm256_cmpeq_epi16(v, repl));
    }
  }
  bool w = _mm256_movemask_epi8(bad) != 0;
  return sbmap_sse2(t, ascii, p + i, n - i, o + i) || w;
}

// ---- the policy -------------------------------------------------------------

template <bool Avx2>
struct Vec {
  static constexpr bool kActive = true;
  static bool ascii_ok(const Set &s) { return s.full && ascii_ok_sse2(s.p); }
  static size_t ascii(const uint8_t *p, size_t n, uint16_t *o) {
    return Avx2 ? ascii_avx2(p, n, o) : ascii_sse2(p, n, o);
  }
  static size_t ascii_skip(const uint8_t *p, size_t n) {
    return Avx2 ? skip_avx2(p, n) : skip_sse2(p, n);
  }
  static bool sbmap(const Set &s, const uint8_t *p, size_t n, uint16_t *o) {
    if (!s.full) return tlw::t2u::NoBulk::sbmap(s, p, n, o);
    const uint8_t *t = s.p + img::kCsSbMap;
    bool ascii = n >= 64 && ascii_ok_sse2(s.p);
    // The gather reads 2 bytes past the last entry: the image goes on well
    // beyond the map (the from-UTF-16 fields follow it).
    return Avx2 ? sbmap_avx2(t, ascii, p, n, o) : sbmap_sse2(t, ascii, p, n, o);
  }
  static void swap16(const uint8_t *p, size_t units, uint16_t *o) { swap16_sse2(p, units, o); }
  static void copy16le(const uint8_t *p, size_t units, uint16_t *o) {
    std::memcpy(o, p, 2 * units);
  }
};

}  // namespace tlw::t2u::simd

#endif
