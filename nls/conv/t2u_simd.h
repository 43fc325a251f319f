// Vector steps of the decoding loops (t2u_ref.h): ASCII runs widened to
// UTF-16, single-byte maps, 16-bit unit copies. SSE2 is always there; the
// AVX2 forms are only called when the processor has it.
#ifndef TLW_NLS_CONV_T2U_SIMD_H
#define TLW_NLS_CONV_T2U_SIMD_H

#include <cstring>
#include <immintrin.h>

#include "nls/conv/t2u_ref.h"
#include "nls/conv/t2u_utf8.h"

namespace tlw::t2u::simd {

namespace img = tlw::img;



// Converts byte text to 16-bit units in blocks: ASCII runs are zero-extended, single-byte sets go
// through a table of 256 two-byte entries, and 16-bit input is swapped or copied. Vec<Avx2> is the
// entry point and sends each call to an SSE2 or AVX2 form. The ASCII and low-byte steps may stop
// early and return the bytes taken, leaving the rest to the caller, while the map and swap steps
// finish their input with a scalar tail. One byte gives one unit there, so input and output share
// an index. The shortcuts hold only for tables already checked by ascii_ok_sse2, plain_of or
// low_of.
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
    // The top bit of a byte is set exactly when it is not ASCII, so one OR tests both halves.
    // Breaking before the stores leaves the refused block to the smaller steps below.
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
  // Tried once only: fewer than 16 bytes remain, or the next 16 hold a non-ASCII byte, so a second
  // group of 8 could not pass as well.
  if (i + 8 <= n) {
    __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i));
    if (!(_mm_movemask_epi8(a) & 0xFF)) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_unpacklo_epi8(a, z));
      i += 8;
    }
  }
  return i;
}

// The counting twin of ascii_sse2: nothing is written, and the result is a multiple of 16, so up
// to 15 ASCII bytes may remain before the stop.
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
      // _mm_set_epi16 takes the highest lane first, hence the descending indexes: the unit of p[i
      // + k] must land in lane 0 to be stored first.
      __m128i v = _mm_set_epi16(short(sb(t, p[i + k + 7])), short(sb(t, p[i + k + 6])),
                                short(sb(t, p[i + k + 5])), short(sb(t, p[i + k + 4])),
                                short(sb(t, p[i + k + 3])), short(sb(t, p[i + k + 2])),
                                short(sb(t, p[i + k + 1])), short(sb(t, p[i + k])));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i + k), v);
      // Matches are gathered over all blocks and tested once after the loop, so no block needs a
      // branch of its own.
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
    // Bytes 30 42 load as 0x4230 on this little-endian machine; the two shifts turn that into
    // 0x3042, the value the scalar tail builds from the same bytes.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), v);
  }
  for (; i < units; ++i) o[i] = uint16_t((p[2 * i] << 8) | p[2 * i + 1]);
}

// True when all bytes below 0x80 have zero in the low two bits of their class and map to
// themselves. Differences are ORed into acc, so a single wrong entry leaves a nonzero byte there.
inline bool ascii_ok_sse2(const uint8_t *image) {
  const uint8_t *cls = image + img::kCsLead, *map = image + img::kCsSbMap;
  const __m128i mask = _mm_set1_epi16(3), step = _mm_set1_epi16(8);
  // idx holds the expected map values, 0 to 7 at first and 8 higher each round, so the XOR with
  // the map is zero only for identity entries.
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
    // The 256-bit unpack works within each 128-bit half and would store the units out of order;
    // widening each half by itself keeps the order of the text.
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

// ---- single-byte map with a bitmap of the bytes that map to themselves ----

// Rows of the bitmap by low nibble: bit h of lo[l] (hi[l]) is set when byte
// h << 4 | l (8 + h << 4 | l) does not map to its own value.
struct Plain {
  // Sixteen-byte alignment is required by the aligned loads in sbmap_plain_avx2.
  alignas(16) uint8_t lo[16], hi[16];
};
// Looks up all 256 bytes. If A4 maps to 0x20AC, for instance, bit 2 of hi[4] is set, as (0xA4 >>
// 4) & 7 is 2.
inline Plain plain_of(const uint8_t *t) {
  Plain pl{};
  for (unsigned b = 0; b < 256; ++b)
    if (sb(t, uint8_t(b)) != b) (b < 0x80 ? pl.lo : pl.hi)[b & 15] |= uint8_t(1u << ((b >> 4) & 7));
  return pl;
}

// Widens each block as if all its bytes mapped to themselves, then rewrites the exceptions the
// bitmap shows. Writes n units and returns whether a U+FFFD was among them.
__attribute__((target("avx2"))) inline bool sbmap_plain_avx2(const uint8_t *t, const uint8_t *p,
                                                             size_t n, uint16_t *o) {
  Plain pl = plain_of(t);
  const __m256i lo = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(pl.lo)));
  const __m256i hi = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(pl.hi)));
  // The eight bits appear twice per half so that high nibbles 8 to 15 select the same bits as 0 to
  // 7; which of lo or hi applies is settled by the blend. Each 128-bit half needs its own copy
  // because the byte shuffle does not cross halves.
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i nib = _mm256_set1_epi8(0x0F);
  bool w = false;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    __m256i l = _mm256_and_si256(x, nib);
    // The shift works on 16-bit lanes and drags in bits of the neighbouring byte, which the mask
    // removes.
    __m256i h = _mm256_and_si256(_mm256_srli_epi16(x, 4), nib);
    // The blend goes by the top bit of each byte of x, so bytes from 0x80 up take their row from
    // hi. For A4 in the example above, the row is hi[4] and the bit is 4, so the AND is nonzero.
    __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, l), _mm256_shuffle_epi8(hi, l), x);
    __m256i bit = _mm256_shuffle_epi8(bits, h);
    // The compare marks bytes whose bit is clear, those that map to themselves; the complement
    // leaves the exceptions, bit k for byte k.
    unsigned odd = ~unsigned(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), _mm256_setzero_si256())));
    uint16_t *d = o + i;
    // With more than 12 exceptions in 32 bytes the whole block is looked up instead. Both ways
    // give the same units, so the limit affects only the speed.
    if (__builtin_popcount(odd) > 12) {
      for (unsigned k = 0; k < 32; k += 8)
        for (unsigned q = 0; q < 8; ++q) {
          uint16_t u = sb(t, p[i + k + q]);
          d[k + q] = u;
          w |= u == 0xFFFD;
        }
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)));
    // Only exceptions need the U+FFFD test: a byte that maps to itself gives a unit below 0x100.
    while (odd) {
      unsigned k = unsigned(__builtin_ctz(odd));
      // Clears the lowest set bit, so the loop runs once per exception and the bit scan never sees
      // zero.
      odd &= odd - 1;
      uint16_t u = sb(t, p[i + k]);
      d[k] = u;
      w |= u == 0xFFFD;
    }
  }
  for (; i < n; ++i) {
    uint16_t u = sb(t, p[i]);
    o[i] = u;
    w |= u == 0xFFFD;
  }
  return w;
}

// ---- bytes below 0x80 that are one-byte characters, not all ASCII ------------

// Bit h of odd[l] is set when byte h << 4 | l (below 0x80) does not map to
// its own value.
struct Low {
  alignas(16) uint8_t odd[16];
  // Points into the image of the set, so a Low must not outlive that image.
  const uint8_t *map;
};
// Fails when the set is not full or a byte below 0x80 has a nonzero length class. On failure t may
// be half filled and must not be used. If 5C maps elsewhere, bit 5 of odd[12] is set.
inline bool low_of(const Set &s, Low &t) {
  if (!s.full) return false;
  // The loop below only adds bits, so those left from an earlier use of t must go first.
  for (unsigned b = 0; b < 16; ++b) t.odd[b] = 0;
  t.map = s.p + img::kCsSbMap;
  for (unsigned b = 0; b < 0x80; ++b) {
    if (img::rd16(s.p + img::kCsLead + 2 * b) & 3) return false;
    if (sb(t.map, uint8_t(b)) != b) t.odd[b & 15] |= uint8_t(1u << (b >> 4));
  }
  return true;
}

// Takes whole blocks of 32 bytes below 0x80 and returns their count; t must come from a low_of
// that returned true. A shorter rest, or a block holding a high byte, is left unwritten.
__attribute__((target("avx2"))) inline size_t low_avx2(const Low &t, const uint8_t *p, size_t n,
                                                       uint16_t *o, bool &warn) {
  const __m256i odd = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t.odd)));
  // The upper eight entries are never selected, because a block with a byte from 0x80 up has
  // already ended the loop.
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nib = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  bool w = false;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    if (_mm256_movemask_epi8(x)) break;
    __m256i row = _mm256_shuffle_epi8(odd, _mm256_and_si256(x, nib));
    __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(x, 4), nib));
    unsigned m = ~unsigned(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), _mm256_setzero_si256())));
    uint16_t *d = o + i;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)));
    while (m) {
      unsigned k = unsigned(__builtin_ctz(m));
      m &= m - 1;
      uint16_t u = sb(t.map, p[i + k]);
      d[k] = u;
      w |= u == 0xFFFD;
    }
  }
  // ORed in, so a warning noted by an earlier call stays set.
  warn |= w;
  return i;
}

// ---- the policy -------------------------------------------------------------

template <bool Avx2>
struct Vec {
  static constexpr bool kActive = true;
  // s.full is tested first, so the tables are not read for a set without it.
  static bool ascii_ok(const Set &s) { return s.full && ascii_ok_sse2(s.p); }
  static constexpr size_t kUtf8Min = 16, kUtf8Tail = 96;
  // Bit 0 says the bytes below 0x80 are plain ASCII, bit 1 that the lead classes C2 to F4 match
  // UTF-8. Without AVX2, bit 1 is never set.
  static unsigned utf8_table(const Set &s) {
    if (!s.full) return 0;
    if (Avx2) return utf8_table_avx2(s.p);
    return ascii_ok_sse2(s.p) ? 1u : 0u;  // no blocks without AVX2
  }
  // Returns the bytes taken and sets u to their units; a null o only counts. Without AVX2 both are
  // zero, so the whole text stays with the caller.
  static size_t utf8_run(bool al32, const uint8_t *p, size_t n, uint16_t *o, size_t room,
                         uint64_t &u) {
    u = 0;
    if (!Avx2) return 0;
    return al32 ? utf8_run_avx2<true>(p, n, o, room, u) : utf8_run_avx2<false>(p, n, o, room, u);
  }
  // The AVX2 form expects 2 to 95 bytes, what utf8_run can leave when it stops for lack of input,
  // and room for a unit per byte.
  static size_t utf8_tail(bool al32, const uint8_t *p, size_t n, size_t before, uint16_t *o,
                          uint64_t &u) {
    u = 0;
    if (!Avx2) return 0;
    return al32 ? utf8_tail_avx2<true>(p, n, before, o, u) : utf8_tail_avx2<false>(p, n, before, o, u);
  }
  static size_t ascii(const uint8_t *p, size_t n, uint16_t *o) {
    return Avx2 ? ascii_avx2(p, n, o) : ascii_sse2(p, n, o);
  }
  static size_t ascii_skip(const uint8_t *p, size_t n) {
    return Avx2 ? skip_avx2(p, n) : skip_sse2(p, n);
  }
  using Low = simd::Low;
  // Without AVX2 this is false and t is left untouched; low then takes no bytes.
  static bool low_of(const Set &s, Low &t) { return Avx2 && simd::low_of(s, t); }
  static size_t low(const Low &t, const uint8_t *p, size_t n, uint16_t *o, bool &warn) {
    return Avx2 ? low_avx2(t, p, n, o, warn) : 0;
  }
  static bool sbmap(const Set &s, const uint8_t *p, size_t n, uint16_t *o) {
    if (!s.full) return tlw::t2u::NoBulk::sbmap(s, p, n, o);
    const uint8_t *t = s.p + img::kCsSbMap;
    // Building the bitmap costs 256 lookups, as many as mapping 256 bytes directly, so shorter
    // texts go to the SSE2 form.
    if (Avx2 && n >= 256) return sbmap_plain_avx2(t, p, n, o);
    // Below 64 bytes the table check is skipped and ascii is false; every byte is then looked up,
    // with the same result.
    return sbmap_sse2(t, n >= 64 && ascii_ok_sse2(s.p), p, n, o);
  }
  static void swap16(const uint8_t *p, size_t units, uint16_t *o) { swap16_sse2(p, units, o); }
  static void copy16le(const uint8_t *p, size_t units, uint16_t *o) {
    // A plain copy suffices since x86 stores units low byte first, and memcpy puts no alignment
    // demand on p.
    std::memcpy(o, p, 2 * units);
  }
};

}  // namespace tlw::t2u::simd

#endif
