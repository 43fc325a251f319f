// AL32UTF8 to and from the two stored UTF-16 forms for a call without
// limits: the blocks of the native conversions, with the byte order turned
// as the units are stored or loaded, instead of the per-call set-up and the
// character steps of the converting loops.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "nls/conv/lxgcls.h"
#include "nls/conv/t2u_utf8.h"
#include "os/cpu.h"
#include "tlwlxg.h"

namespace tlw::cnv {
namespace {

inline uint64_t min2(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Units taken through the native encoder at a time: a stored form that
// must be turned or moved goes through a buffer of this many.
constexpr uint64_t kBuf = 2048, kInPlace = 65536;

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

// AL32UTF8 into a UTF-16 form (Swap: AL16UTF16): the bytes of the prefix
// the blocks take, its units in u.
template <bool Swap>
uint64_t from_utf8(const uint8_t *image, const uint8_t *src, uint64_t S, uint8_t *dst,
                   uint64_t &u) {
  return t2u::simd::utf8_text_avx2<true, Swap>(image, src, S, reinterpret_cast<uint16_t *>(dst), u);
}

// A UTF-16 form into AL32UTF8 by the native encoder, stretch by stretch,
// while each stretch converts whole without a warning (no U+FFFD, no lone
// surrogate, room enough): the source bytes taken, the bytes written in o.
uint64_t to_utf8(const uint8_t *src, uint64_t S, bool be, uint8_t *dst, uint64_t D, lxcshnd dcs,
                 uint64_t &o) {
  alignas(32) uint16_t buf[kBuf];
  const bool here = !be && !(reinterpret_cast<uintptr_t>(src) & 1);
  uint64_t i = 0;
  o = 0;
  while (i < S) {
    uint64_t n = min2((S - i) / 2, here ? kInPlace : kBuf);
    const uint8_t *p = src + i;
    // A pair across the end of a stretch is left to the next one.
    if (2 * n < S - i) {
      const uint8_t hi = be ? p[2 * n - 2] : p[2 * n - 1];
      if ((hi & 0xFC) == 0xD8) --n;
    }
    const uint16_t *u = reinterpret_cast<const uint16_t *>(p);
    if (!here) {
      load_units_avx2(p, n, be, buf);
      u = buf;
    }
    lxglo lg;
    std::memset(&lg, 0, sizeof lg);
    const uint32_t w = lxgu2t(dst + o, dcs, clamp32(D - o), u, uint32_t(n), 0, &lg);
    if (lg.status || lg.warning || lg.consumed != n) break;
    o += w;
    i += 2 * n;
  }
  return i;
}

}  // namespace

bool utf16_forms(uint8_t *dst, lxcshnd dcs, uint64_t *dlen, const uint8_t *src, lxcshnd scs,
                 uint64_t *slen, lxglo *glo, uint64_t &ret) {
  const uint64_t S = *slen, D = *dlen;
  if (!S || !D || !scs || !dcs || scs == dcs || !cpu_has_avx2()) return false;
  const cs::Set ss = cs::Set::of(scs), ds = cs::Set::of(dcs);
  if (!ss.full || !ds.full) return false;
  const uint8_t sc = class_of(ss), dc = class_of(ds);
  uint64_t taken = 0, written = 0;
  if (sc == kAL32 && (dc == kAL16 || dc == kAL16LE)) {
    // A unit a byte at most; units on even addresses.
    if (D / 2 < S || (reinterpret_cast<uintptr_t>(dst) & 1)) return false;
    uint64_t u = 0;
    taken = dc == kAL16 ? from_utf8<true>(ss.p, src, S, dst, u) : from_utf8<false>(ss.p, src, S, dst, u);
    written = 2 * u;
  } else if ((sc == kAL16 || sc == kAL16LE) && dc == kAL32) {
    // Pairs are joined only where the source's flags make them pairs; an
    // odd last byte is the general way's.
    if ((S & 1) || (sc == kAL16 && !(ss.flags & LXCSF_UTF16))) return false;
    taken = to_utf8(src, S, sc == kAL16, dst, D, dcs, written);
  } else {
    return false;
  }
  if (!taken) return false;
  if (taken == S) {
    *dlen = written;
    *slen = S;
    ret = written;
    return true;
  }
  // The rest from the first character the blocks left, the general way:
  // the text up to there ends with a whole character, and nothing before it
  // changes how the rest converts.
  Side sp, dp;
  sp.init(scs);
  dp.init(dcs);
  uint64_t dl = D - written, sl = S - taken;
  const uint64_t r = convert(dst + written, dcs, &dl, nullptr, src + taken, scs, &sl, nullptr, glo,
                             false, &sp, &dp);
  *dlen = written + dl;
  *slen = taken + sl;
  ret = written + r;
  return true;
}

}  // namespace tlw::cnv
