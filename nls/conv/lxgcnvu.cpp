// AL32UTF8 to and from the two stored UTF-16 forms for a call without
// limits: the blocks of the native conversions, with the byte order turned
// as the units are stored or loaded, instead of the per-call set-up and the
// character steps of the converting loops.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "nls/conv/lxgcls.h"
#include "nls/conv/t2u_utf8.h"
#include "nls/conv/u2t_short.h"
#include "os/cpu.h"
#include "tlwlxg.h"

namespace tlw::cnv {
namespace {


// Units taken through the native encoder at a time: a stored form that
// must be turned or moved goes through a buffer of this many.
constexpr uint64_t kBuf = 2048, kInPlace = 65536, kAfterAscii = 1024;

// n units of the form at p into native order at u (be: high byte first).
__attribute__((target("avx2"))) void load_units_avx2(const uint8_t *p, uint64_t n, bool be,
                                                    uint16_t *u) {
  uint64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2 * k));
    if (be) v = t2u::simd::swap16(v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(u + k), v);
  }
  for (; k < n; ++k)
    u[k] = be ? uint16_t(p[2 * k] << 8 | p[2 * k + 1]) : uint16_t(p[2 * k + 1] << 8 | p[2 * k]);
}

// Below this many bytes of UTF-8, and up to this many of UTF-16, the
// characters are taken one by one.
constexpr uint64_t kFew = 16, kFew16 = 64;

// The leading units below 0x80 of n big-endian units at p, by 32, narrowed
// to d: how many.
__attribute__((target("avx2"))) uint64_t ascii_be_avx2(const uint8_t *p, uint64_t n, uint8_t *d) {
  // Loaded as they lie, a unit's high byte is the lane's low one.
  const __m256i bad = _mm256_set1_epi16(int16_t(0x80FF));
  uint64_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2 * k + 32));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), bad)) break;
    const __m256i x = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), _mm256_permute4x64_epi64(x, 0xD8));
  }
  return k;
}

__attribute__((target("avx2"))) bool ascii_ok_avx2(const uint8_t *image) {
  return t2u::simd::utf8_ascii_ok(image);
}

// AL32UTF8 into a UTF-16 form (Swap: AL16UTF16): the bytes of the prefix
// the blocks take, its units in u. A short text is read here by the set's
// class table and map, one character at a time, while each is whole,
// well-formed and not U+FFFD (which the general way notes).
template <bool Swap>
__attribute__((always_inline)) inline uint64_t from_utf8(const uint8_t *image, const uint8_t *src, uint64_t S, uint8_t *dst,
                   uint64_t &u) {
  uint16_t *const o = reinterpret_cast<uint16_t *>(dst);
  if (S >= kFew) return t2u::simd::utf8_text_avx2<true, Swap, true>(image, src, S, o, u);
  if (S >= 8) {
    // ASCII all through, as the set's tables read it: two overlapping
    // pieces of eight.
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + S - 8, 8);
    if (!((a | b) & 0x8080808080808080u) && cpu_has_avx2() && ascii_ok_avx2(image)) {
      const __m128i z = _mm_setzero_si128();
      const __m128i x = _mm_cvtsi64_si128(int64_t(a)), y = _mm_cvtsi64_si128(int64_t(b));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), Swap ? _mm_unpacklo_epi8(z, x) : _mm_unpacklo_epi8(x, z));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + S - 8),
                       Swap ? _mm_unpacklo_epi8(z, y) : _mm_unpacklo_epi8(y, z));
      u = S;
      return S;
    }
  }
  const uint8_t *const lead = image + img::kCsLead, *const sbm = image + img::kCsSbMap;
  uint64_t i = 0, k = 0;
  while (i < S) {
    // The class a byte has in the set's table must be its UTF-8 length.
    const uint32_t b = src[i];
    const unsigned c = img::rd16(lead + 2u * b) & 3u;
    uint32_t v;
    if (b < 0x80) {
      if (c || img::rd16(sbm + 2u * b) != b) break;
      v = b;
      i += 1;
    } else if (c == 1) {
      if (b - 0xC2 >= 0x1E || S - i < 2 || !t2u::cont(src[i + 1])) break;
      v = (b & 0x1F) << 6 | (src[i + 1] & 0x3F);
      i += 2;
    } else if (c == 2) {
      if (b - 0xE0 >= 0x10 || S - i < 3) break;
      const uint32_t b1 = src[i + 1], b2 = src[i + 2];
      if (((b1 & 0xC0) | (b2 & 0xC0) << 8) != 0x8080 || (b == 0xE0 && b1 < 0xA0) ||
          (b == 0xED && b1 >= 0xA0))
        break;
      v = (b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
      if (v == 0xFFFD) break;
      i += 3;
    } else if (c == 3) {
      if (b - 0xF0 >= 5 || S - i < 4 || t2u::utf8_prefix(src + i, 4, 4, true) != 4) break;
      v = t2u::utf8_value(src + i, 4, true);
      o[k++] = t2u::simd::unit_of<Swap>(v >> 16);
      i += 4;
    } else {
      break;
    }
    o[k++] = t2u::simd::unit_of<Swap>(v);
  }
  u = k;
  return i;
}

// Unit i (a byte offset) of a UTF-16 form at s (BE: high byte first).
template <bool BE>
__attribute__((always_inline)) inline uint32_t unit_at(const uint8_t *s, uint64_t i) {
  uint16_t u;
  std::memcpy(&u, s + i, 2);
  return BE ? __builtin_bswap16(u) : u;
}

// The units of S bytes at src into AL32UTF8 at dst (room for three bytes
// a unit) one at a time, while each is a unit outside the surrogates
// other than U+FFFD or a whole pair: the bytes taken, the bytes written
// in o.
template <bool BE>
__attribute__((always_inline)) inline uint64_t one_by_one(const uint8_t *src, uint64_t S,
                                                          uint8_t *dst, uint64_t &o) {
  auto unit = [src](uint64_t i) { return unit_at<BE>(src, i); };
  const uint8_t *p = src, *const e = src + S;
  uint8_t *w = dst;
  for (; p != e; p += 2) {
    const uint32_t u = unit(uint64_t(p - src));
    if (u < 0x80) {
      *w++ = uint8_t(u);
    } else if (!cs::is_surr(u)) {
      if (u == 0xFFFD) break;
      w += u2t::put_utf8_23(w, u);
    } else {
      if (!cs::is_high(u) || e - p < 4 || !cs::is_low(unit(uint64_t(p - src) + 2))) break;
      u2t::put_utf8_4(w, cs::unpack(u << 16 | unit(uint64_t(p - src) + 2)));
      w += 4;
      p += 2;
    }
  }
  o = uint64_t(w - dst);
  return uint64_t(p - src);
}

// A short text of a UTF-16 form (BE: AL16UTF16) into AL32UTF8 (room for
// three bytes a unit): from 8 units by the vectors where they take it
// whole, else one character at a time, while each is a unit outside the
// surrogates other than U+FFFD or a whole pair: the bytes taken, the
// bytes written in o.
template <bool BE>
__attribute__((always_inline)) inline uint64_t to_utf8_few(const uint8_t *src, uint64_t S,
                                                           uint8_t *dst, uint64_t &o) {
  // Fewer than 8 units go one by one straight away: a test of them as a
  // whole costs more than it saves, mostly in jumps mispredicted on texts
  // of mixed scripts and lengths.
  if (S >= 16) {
    // ASCII all through: pieces of four units, the last one overlapping.
    const uint64_t bad = BE ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
    uint64_t any = 0, x;
    for (uint64_t q = 0; q + 8 <= S; q += 8) {
      std::memcpy(&x, src + q, 8);
      any |= x;
    }
    std::memcpy(&x, src + S - 8, 8);
    if (!((any | x) & bad)) {
      auto four = [&](uint64_t q) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + q));
        if (BE) v = _mm_srli_epi16(v, 8);
        const uint32_t w = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        std::memcpy(dst + q / 2, &w, 4);
      };
      for (uint64_t q = 0; q + 8 <= S; q += 8) four(q);
      four(S - 8);
      o = S / 2;
      return S;
    }
    // 8 to 32 units by the vectors of the native short texts.
    uint32_t w = 0;
    if (cpu_has_avx2() &&
        u2t::short_avx2<BE>(src, uint32_t(S / 2), dst, uint32_t(3 * (S / 2)), w)) {
      o = w;
      return S;
    }
  }
  return one_by_one<BE>(src, S, dst, o);
}

// A UTF-16 form into AL32UTF8 by the native encoder, stretch by stretch,
// while each stretch converts whole without a warning (no U+FFFD, no lone
// surrogate, room enough): the source bytes taken, the bytes written in o.
// Here: native units on an even address, read where they lie; else
// through the buffer (be: turned).
template <bool Here>
uint64_t to_utf8(const uint8_t *src, uint64_t S, bool be, uint8_t *dst, uint64_t D, lxcshnd dcs,
                 uint64_t &o) {
  alignas(32) uint16_t buf[Here ? 1 : kBuf];
  uint64_t i = 0;
  o = 0;
  while (i < S) {
    uint64_t lim = Here ? kInPlace : kBuf;
    if (!Here && be) {
      // Straight from the source, ASCII by itself first, then by the
      // blocks; where they stop, a short stretch the other way before the
      // next.
      const uint64_t a = ascii_be_avx2(src + i, min2((S - i) / 2, D - o), dst + o);
      i += 2 * a;
      o += a;
      uint32_t w = 0;
      const uint64_t k =
          a + u2t::utf8_blocks_swapped(src + i, min2((S - i) / 2, kInPlace), D - o, dst + o, w);
      i += 2 * (k - a);
      o += w;
      if (i == S) break;
      if (k) lim = kAfterAscii;
    }
    uint64_t n = min2((S - i) / 2, lim);
    const uint8_t *p = src + i;
    // A pair across the end of a stretch is left to the next one.
    if (2 * n < S - i) {
      const uint8_t hi = be ? p[2 * n - 2] : p[2 * n - 1];
      if ((hi & 0xFC) == 0xD8) --n;
    }
    const uint16_t *u = reinterpret_cast<const uint16_t *>(p);
    if (!Here) {
      load_units_avx2(p, n, be, buf);
      u = buf;
    }
    // No room left is the general way's to report: the encoder would
    // only count into none.
    if (o == D) break;
    // Without the continuation flag the encoder reads only the options of
    // the area and sets the words looked at below.
    lxglo lg;
    lg.options = 0;
    const uint32_t w = lxgu2t(dst + o, dcs, clamp32(D - o), u, uint32_t(n), 0, &lg);
    if (lg.status || lg.warning || lg.consumed != n) break;
    o += w;
    i += 2 * n;
  }
  return i;
}

// The class of a full image as class_of gives it, where it is one of the
// three sets taken here; 0 otherwise.
__attribute__((always_inline)) inline uint8_t form_of(lxcshnd h, uint32_t &flags) {
  const uint8_t *const p = static_cast<const uint8_t *>(h);
  if (!p || img::rd32(p + img::kHdrSize) < img::kCsMinSize) return 0;
  flags = img::rd32(p + img::kCsFlags);
  if (!(flags & LXCSF_STATE) && p[img::kCsMaxW] == 1) return 0;  // single-byte by its class
  switch (img::rd16(p + img::kCsId)) {
    case cs::kAL32UTF8:
      return kAL32;
    case cs::kAL16UTF16:
      return kAL16;
    case cs::kAL16UTF16LE:
      return (flags & LXCSF_SHIFT) ? 0 : kAL16LE;
    default:
      return 0;
  }
}

// The rest from the first character the blocks left (at taken, its output
// at written), the general way: the text up to there ends with a whole
// character, and nothing before it changes how the rest converts.
__attribute__((noinline)) uint64_t hand_on(uint8_t *dst, lxcshnd dcs, uint64_t *dlen,
                                           const uint8_t *src, lxcshnd scs, uint64_t *slen,
                                           lxglo *glo, uint64_t written, uint64_t taken) {
  uint64_t dl = *dlen - written, sl = *slen - taken;
  const uint64_t r =
      convert(dst + written, dcs, &dl, nullptr, src + taken, scs, &sl, nullptr, glo, kNoShort);
  *dlen = written + dl;
  *slen = taken + sl;
  return written + r;
}

// The two ways a call takes once both sets are known to be the pair: true
// with ret as utf16_forms gives it, false with nothing reported.
template <bool Swap>
__attribute__((always_inline)) inline bool into_form(uint8_t *dst, lxcshnd dcs, uint64_t *dlen,
                                                     const uint8_t *src, lxcshnd scs,
                                                     uint64_t *slen, lxglo *glo, uint64_t &ret) {
  const uint64_t S = *slen, D = *dlen;
  // A unit a byte at most; units on even addresses.
  if (!S || D / 2 < S || (reinterpret_cast<uintptr_t>(dst) & 1) || (S >= kFew && !cpu_has_avx2()))
    return false;
  uint64_t u = 0;
  const uint64_t taken = from_utf8<Swap>(static_cast<const uint8_t *>(scs), src, S, dst, u);
  if (!taken) return false;
  if (taken == S) {
    if (glo) {
      glo->status = 0;
      glo->warning = 0;
    }
    *dlen = 2 * u;
    ret = 2 * u;
    return true;
  }
  ret = hand_on(dst, dcs, dlen, src, scs, slen, glo, 2 * u, taken);
  return true;
}

template <bool BE>
__attribute__((always_inline)) inline bool from_form(uint8_t *dst, lxcshnd dcs, uint64_t *dlen,
                                                     const uint8_t *src, lxcshnd scs,
                                                     uint64_t *slen, lxglo *glo, uint64_t &ret) {
  const uint64_t S = *slen, D = *dlen;
  // An odd last byte is the general way's.
  if (!S || !D || (S & 1)) return false;
  // Cleared first: written after the text, they hold up a caller that
  // reads them at once. Every way on from here clears them too.
  if (glo) {
    glo->status = 0;
    glo->warning = 0;
  }
  uint64_t taken, written = 0;
  if (S <= kFew16 && D / 3 >= S / 2)
    taken = to_utf8_few<BE>(src, S, dst, written);
  else if (cpu_has_avx2())
    taken = !BE && !(reinterpret_cast<uintptr_t>(src) & 1)
                ? to_utf8<true>(src, S, false, dst, D, dcs, written)
                : to_utf8<false>(src, S, BE, dst, D, dcs, written);
  else
    return false;
  if (!taken) return false;
  if (taken == S) {
    *dlen = written;
    ret = written;
    return true;
  }
  ret = hand_on(dst, dcs, dlen, src, scs, slen, glo, written, taken);
  return true;
}

// The fields form_of reads past the id, for an image already known to be
// full and of the id: its flags, false where the class is not the form's.
__attribute__((always_inline)) inline bool multi_byte(const uint8_t *p, uint32_t &flags) {
  flags = img::rd32(p + img::kCsFlags);
  return (flags & LXCSF_STATE) || p[img::kCsMaxW] != 1;
}

// Pairs are joined only where the source's flags make them pairs.
inline bool pairs_ok(bool be, uint32_t sf) { return !be || (sf & LXCSF_UTF16); }

// The call as convert takes it.
__attribute__((noinline)) uint64_t general(void *dst, lxcshnd dcs, uint64_t *dlen, const void *src,
                                           lxcshnd scs, uint64_t *slen, lxglo *glo) {
  return convert(dst, dcs, dlen, nullptr, src, scs, slen, nullptr, glo, 0);
}

}  // namespace

bool utf16_forms(uint8_t *dst, lxcshnd dcs, uint64_t *dlen, const uint8_t *src, lxcshnd scs,
                 uint64_t *slen, lxglo *glo, uint64_t &ret) {
  if (scs == dcs) return false;
  uint32_t sf = 0, df = 0;
  const uint8_t sc = form_of(scs, sf), dc = form_of(dcs, df);
  if (sc == kAL32 && dc == kAL16) return into_form<true>(dst, dcs, dlen, src, scs, slen, glo, ret);
  if (sc == kAL32 && dc == kAL16LE)
    return into_form<false>(dst, dcs, dlen, src, scs, slen, glo, ret);
  if (sc == kAL16 && dc == kAL32)
    return pairs_ok(true, sf) && from_form<true>(dst, dcs, dlen, src, scs, slen, glo, ret);
  if (sc == kAL16LE && dc == kAL32)
    return from_form<false>(dst, dcs, dlen, src, scs, slen, glo, ret);
  return false;
}

template <bool BE>
uint64_t to_utf16_form(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *, const void *src,
                       lxcshnd scs, uint64_t *slen, lxglo *glo) {
  // The other side must be AL32UTF8, and both of the classes form_of gives.
  const uint8_t *const s = static_cast<const uint8_t *>(scs), *const d =
                                                                  static_cast<const uint8_t *>(dcs);
  uint32_t sf, df;
  uint64_t r;
  if (full_id(s) == cs::kAL32UTF8 && multi_byte(s, sf) && multi_byte(d, df) &&
      (BE || !(df & LXCSF_SHIFT)) &&
      into_form<BE>(static_cast<uint8_t *>(dst), dcs, dlen, static_cast<const uint8_t *>(src), scs,
                    slen, glo, r))
    return r;
  return general(dst, dcs, dlen, src, scs, slen, glo);
}

// from_form, else the general way.
template <bool BE>
__attribute__((noinline)) uint64_t form_or_general(void *dst, lxcshnd dcs, uint64_t *dlen,
                                                   const void *src, lxcshnd scs, uint64_t *slen,
                                                   lxglo *glo) {
  uint64_t r;
  if (from_form<BE>(static_cast<uint8_t *>(dst), dcs, dlen, static_cast<const uint8_t *>(src), scs,
                    slen, glo, r))
    return r;
  return general(dst, dcs, dlen, src, scs, slen, glo);
}

// A text of 1 to 8 units into room for three bytes a unit, as from_form
// takes it, one character at a time without the set-up of the longer
// ways: few_units' way for a text with a surrogate or U+FFFD.
template <bool BE>
__attribute__((noinline)) uint64_t few_form(void *dst, lxcshnd dcs, uint64_t *dlen,
                                            const void *src, lxcshnd scs, uint64_t *slen,
                                            lxglo *glo) {
  uint8_t *const d = static_cast<uint8_t *>(dst);
  const uint8_t *const s = static_cast<const uint8_t *>(src);
  // Cleared first, as from_form does.
  if (glo) {
    glo->status = 0;
    glo->warning = 0;
  }
  uint64_t written = 0;
  const uint64_t taken = one_by_one<BE>(s, *slen, d, written);
  if (taken == *slen) {
    *dlen = written;
    return written;
  }
  if (!taken) return general(dst, dcs, dlen, src, scs, slen, glo);
  return hand_on(d, dcs, dlen, s, scs, slen, glo, written, taken);
}

// A text of 1 to 8 units into room for three bytes a unit, as few_form
// takes it: the counts first (a caller reads them at once); ASCII all
// through from 4 units by two overlapping pieces of four, else unit by
// unit, each unit's bytes stored at once. A surrogate or U+FFFD sends the
// text to few_form, which starts again. Reached by a jump.
template <bool BE>
__attribute__((noinline)) uint64_t few_units(void *dst, lxcshnd dcs, uint64_t *dlen,
                                             const void *src, lxcshnd scs, uint64_t *slen,
                                             lxglo *glo) {
  const uint64_t S = *slen;
  if (glo) {
    glo->status = 0;
    glo->warning = 0;
  }
  const uint8_t *p = static_cast<const uint8_t *>(src);
  const uint8_t *const e = p + S;
  uint8_t *const o = static_cast<uint8_t *>(dst);
  if (S >= 8) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, e - 8, 8);
    if (!((a | b) & (BE ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u))) {
      // Each unit's byte low in its lane.
      if (BE) {
        a >>= 8;
        b >>= 8;
      }
      const __m128i x = _mm_cvtsi64_si128(int64_t(a)), y = _mm_cvtsi64_si128(int64_t(b));
      const uint32_t lo = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, x)));
      const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(y, y)));
      std::memcpy(o, &lo, 4);
      std::memcpy(o + S / 2 - 4, &hi, 4);
      *dlen = S / 2;
      return S / 2;
    }
  }
  uint8_t *w = o;
  for (; p != e; p += 2) {
    const uint32_t u = unit_at<BE>(p, 0);
    if (u < 0x80) {
      *w++ = uint8_t(u);
    } else if (u < 0x800) {
      const uint16_t b = uint16_t(0x80C0 | u >> 6 | (u << 8 & 0x3F00));
      std::memcpy(w, &b, 2);
      w += 2;
    } else if (!cs::is_surr(u) && u != 0xFFFD) {
      const uint16_t b = uint16_t(0x80E0 | u >> 12 | (u << 2 & 0x3F00));
      std::memcpy(w, &b, 2);
      w[2] = uint8_t(0x80 | (u & 0x3F));
      w += 3;
    } else {
      return few_form<BE>(dst, dcs, dlen, src, scs, slen, glo);
    }
  }
  *dlen = uint64_t(w - o);
  return uint64_t(w - o);
}

template <bool BE>
uint64_t from_utf16_form(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *, const void *src,
                         lxcshnd scs, uint64_t *slen, lxglo *glo) {
  // The other side must be AL32UTF8, and both of the classes form_of gives.
  const uint8_t *const s = static_cast<const uint8_t *>(scs), *const d =
                                                                  static_cast<const uint8_t *>(dcs);
  uint32_t sf, df;
  if (full_id(d) == cs::kAL32UTF8 && multi_byte(d, df) && multi_byte(s, sf) &&
      (BE || !(sf & LXCSF_SHIFT)) && pairs_ok(BE, sf)) {
    const uint64_t S = *slen;
    if (S - 1 < 16 && !(S & 1) && *dlen >= 3 * (S / 2))
      return few_units<BE>(dst, dcs, dlen, src, scs, slen, glo);
    return form_or_general<BE>(dst, dcs, dlen, src, scs, slen, glo);
  }
  return general(dst, dcs, dlen, src, scs, slen, glo);
}

template uint64_t to_utf16_form<true>(void *, lxcshnd, uint64_t *, uint64_t *, const void *,
                                      lxcshnd, uint64_t *, lxglo *);
template uint64_t to_utf16_form<false>(void *, lxcshnd, uint64_t *, uint64_t *, const void *,
                                       lxcshnd, uint64_t *, lxglo *);
template uint64_t from_utf16_form<true>(void *, lxcshnd, uint64_t *, uint64_t *, const void *,
                                        lxcshnd, uint64_t *, lxglo *);
template uint64_t from_utf16_form<false>(void *, lxcshnd, uint64_t *, uint64_t *, const void *,
                                         lxcshnd, uint64_t *, lxglo *);

}  // namespace tlw::cnv
