// Conversion of any character set to native-order UTF-16: the loops of
// t2u_ref.h with the vector steps of t2u_simd.h, AVX2 when the processor
// has it. Short UTF-8 texts, the commonest call, take a lean path first.
#include "nls/conv/t2u_simd.h"
#include "os/cpu.h"

namespace {

using namespace tlw;

// Fresh texts up to kShortMax bytes take a scalar loop (ASCII ones from 8
// bytes a vector step), up to kLeanMax the blocks without the full path's
// set-up; a text the lean steps cannot take whole starts over on the full
// path.
constexpr uint32_t kShortMax = 16, kLeanMax = 1024;

// A fresh call on AL32UTF8 or UTF8 of lo to hi bytes into room for a unit
// a byte: the set's image, or null.
inline const uint8_t *short_set(lxcshnd cs, uint32_t room, uint32_t n, uint32_t flags,
                                const lxglo *glo, uint32_t lo, uint32_t hi, uint16_t &id) {
  if (!glo || !cs || (flags & LXGT2U_CONT) || n < lo || n > hi || room < n) return nullptr;
  img::View v = img::View::of(cs);
  if (v.n < img::kCsMinSize) return nullptr;
  id = v.u16(img::kCsId);
  if ((id != cs::kAL32UTF8 && id != cs::kUTF8) || (v.u32(img::kCsFlags) & LXCSF_STATE))
    return nullptr;
  return v.p;
}

// 8 to 16 bytes, all ASCII.
inline bool ascii8(const uint8_t *p, uint32_t n) {
  if (!p || n < 8 || n > 16) return false;
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + n - 8, 8);
  return !((a | b) & 0x8080808080808080u);
}

// Such a text of a set whose tables map ASCII to itself widened to o by
// two overlapping pieces; false when the tables do not.
__attribute__((target("avx2"))) bool ascii_short(const uint8_t *image, const uint8_t *p,
                                                 uint32_t n, uint16_t *o) {
  if (!t2u::simd::utf8_ascii_ok(image)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o + n - 8),
                   _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + n - 8))));
  return true;
}

// What convert() gives for a fresh call on AL32UTF8 or UTF8 of a short
// text of well-formed one- to three-byte characters (by the set's class
// table, as the full path reads them) that fits the room; false, with
// nothing reported, for anything else (the full path then starts over).
// It calls nothing: inline in the entry, it costs a short call no more.
__attribute__((always_inline)) inline bool short_text(uint16_t *dst, uint32_t room,
                                                      const uint8_t *src, lxcshnd cs, uint32_t n,
                                                      uint32_t flags, lxglo *glo, uint32_t &ret) {
  uint16_t id = 0;
  const uint8_t *const image = short_set(cs, room, n, flags, glo, 1, kShortMax, id);
  if (!image) return false;
  img::View v{image, 0};
  const uint8_t *lt = v.p + img::kCsLead, *mp = v.p + img::kCsSbMap;
  uint32_t rep = 0, i = 0, o = 0;
  while (i < n) {
    const uint32_t b = src[i];
    const unsigned cls = img::rd16(lt + 2u * b) & 3u;
    uint32_t u;
    if (cls == 0) {
      u = img::rd16(mp + 2u * b);
      rep |= u == t2u::kRepl;
      i += 1;
    } else if (cls == 1 && b - 0xC2 < 0x1E && n - i >= 2 && t2u::cont(src[i + 1])) {
      u = (b & 0x1F) << 6 | (src[i + 1] & 0x3F);
      i += 2;
    } else if (cls == 2 && b - 0xE0 < 0x10 && n - i >= 3 &&
               ((src[i + 1] & 0xC0) | (src[i + 2] & 0xC0) << 8) == 0x8080 &&
               (b != 0xE0 || src[i + 1] >= 0xA0) &&
               (b != 0xED || id == cs::kUTF8 || src[i + 1] < 0xA0)) {
      u = (b & 0x0F) << 12 | uint32_t(src[i + 1] & 0x3F) << 6 | (src[i + 2] & 0x3F);
      if (u == t2u::kRepl) return false;
      i += 3;
    } else {
      return false;
    }
    dst[o++] = uint16_t(u);
  }
  glo->status = 0;
  glo->consumed = n;
  // A replacement is noted, but by UTF8's unchecked variant.
  glo->warning = rep && !(id == cs::kUTF8 && (glo->options & 1)) ? LXW_REPL : 0;
  ret = o;
  return true;
}

// The same for 8 to 16 bytes of ASCII, where the processor has AVX2.
inline bool ascii_text(uint16_t *dst, uint32_t room, const uint8_t *src, lxcshnd cs, uint32_t n,
                       uint32_t flags, lxglo *glo, uint32_t &ret) {
  uint16_t id = 0;
  const uint8_t *const image = short_set(cs, room, n, flags, glo, 8, kShortMax, id);
  if (!image || !tlw::cpu_has_avx2() || !ascii_short(image, src, n, dst)) return false;
  glo->status = 0;
  glo->consumed = n;
  glo->warning = 0;
  ret = n;
  return true;
}

// The same for texts of up to kLeanMax bytes by the blocks
// (t2u::simd::utf8_text_avx2), where the processor has AVX2 and the set's
// tables are UTF-8's own: without the set-up of the full path, which dwarfs
// the work on a short text. The full path starts over on a text the blocks
// cannot take whole, and writes the same units first.
inline bool lean_text(uint16_t *dst, uint32_t room, const uint8_t *src, lxcshnd cs, uint32_t n,
                      uint32_t flags, lxglo *glo, uint32_t &ret) {
  uint16_t id = 0;
  const uint8_t *const image = short_set(cs, room, n, flags, glo, 2, kLeanMax, id);
  if (!image || !tlw::cpu_has_avx2()) return false;
  uint64_t u = 0;
  if ((id == cs::kAL32UTF8 ? t2u::simd::utf8_text_avx2<true>(image, src, n, dst, u)
                           : t2u::simd::utf8_text_avx2<false>(image, src, n, dst, u)) != n)
    return false;
  // The windows take no U+FFFD, and ASCII maps to itself: no warning.
  glo->status = 0;
  glo->consumed = n;
  glo->warning = 0;
  ret = uint32_t(u);
  return true;
}

// What convert() gives for a fresh call on a table-driven multibyte set
// (no shifts, no state, the trie of two-unit leaves its only codec) of up
// to kTabMax bytes that fits the room, each character read in place from
// the set's tables: the full path's set-up and its call per character cost
// many times the work on such a text. False, with nothing reported, for a
// text it does not take whole (the full path then starts over).
constexpr uint32_t kTabMax = 64;

// The units of n bytes written to dst, with bit 32 set when a U+FFFD came
// out, or kCut for a cut character or one of three or four bytes (rare in
// such sets: the full path's walk takes them). Apart from the entry, and
// calling nothing, so that the loop has the registers.
constexpr uint64_t kCut = ~uint64_t(0);

__attribute__((noinline)) uint64_t table_run(const cstab::Trie &tr, const uint8_t *src,
                                             uint32_t n, uint16_t *dst) {
  const cstab::Trie t = tr;
  const uint8_t *const base = t.e.p;
  const uint8_t *p = src, *const last = src + n - 1;
  uint16_t *o = dst;
  uint32_t rep = 0, u;
  // Every character but the last byte has two bytes to look at.
  while (p < last) {
    const uint32_t b = *p;
    const unsigned c = img::rd16(base + img::kCsLead + 2u * b) & 3u;
    if (c == 0) {
      u = img::rd16(base + img::kCsSbMap + 2u * b);
      p += 1;
    } else if (c == 1) {
      u = t.two(uint8_t(b), p[1]);
      p += 2;
    } else {
      return kCut;
    }
    rep |= u == t2u::kRepl;
    *o++ = uint16_t(u);
  }
  if (p == last) {
    if (img::rd16(base + img::kCsLead + 2u * *p) & 3u) return kCut;
    u = img::rd16(base + img::kCsSbMap + 2u * *p);
    rep |= u == t2u::kRepl;
    *o++ = uint16_t(u);
  }
  return uint64_t(rep) << 32 | uint64_t(o - dst);
}

__attribute__((always_inline)) inline bool table_text(uint16_t *dst, uint32_t room,
                                                     const uint8_t *src, lxcshnd cs, uint32_t n,
                                                     uint32_t flags, lxglo *glo, uint32_t &ret) {
  if (!glo || !cs || (flags & LXGT2U_CONT) || n == 0 || n > kTabMax || room < n) return false;
  const img::View v = img::View::of(cs);
  if (v.n < img::kCsMinSize) return false;
  const uint16_t id = v.u16(img::kCsId);
  const uint32_t sf = v.u32(img::kCsFlags);
  if ((sf & (LXCSF_SHIFT | LXCSF_STATE | LXCSF_SUPPL)) || v.u8(img::kCsMaxW, 1) < 2) return false;
  switch (id) {
    case cs::kGB18030: case cs::kUTF8: case cs::kUTFE: case cs::kAL32UTF8:
    case cs::kUTF16: case cs::kUTF16Alt: case cs::kAL16UTF16: case cs::kAL16UTF16LE:
      return false;
    default: break;
  }
  const cstab::Trie t = cstab::Trie::of(cs);
  if (!t.root || !t.leaf16) return false;
  const uint64_t r = table_run(t, src, n, dst);
  if (r == kCut) return false;
  ret = uint32_t(r);
  glo->status = 0;
  glo->consumed = n;
  glo->warning = r >> 32 ? LXW_REPL : 0;
  return true;
}

// Everything but the short texts the scalar steps take: ASCII ones and
// longer ones by the vectors, short ones of table sets in place, the rest
// by the full path.
__attribute__((noinline)) uint32_t longer(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                                          lxcshnd cs, uint32_t src_len, uint32_t flags,
                                          lxglo *glo) {
  using namespace tlw::t2u;
  uint32_t r;
  if (src_len <= kShortMax ? ascii8(src, src_len) &&
                                 (ascii_text(dst, dst_units, src, cs, src_len, flags, glo, r) ||
                                  short_text(dst, dst_units, src, cs, src_len, flags, glo, r))
                           : lean_text(dst, dst_units, src, cs, src_len, flags, glo, r))
    return r;
  if (src_len <= kTabMax && table_text(dst, dst_units, src, cs, src_len, flags, glo, r)) return r;
  return tlw::cpu_has_avx2() ? convert<simd::Vec<true>>(dst, dst_units, src, cs, src_len, flags, glo)
                             : convert<simd::Vec<false>>(dst, dst_units, src, cs, src_len, flags, glo);
}

}  // namespace

extern "C" TLW_API uint32_t lxgt2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                                   lxcshnd cs, uint32_t src_len, uint32_t flags, lxglo *glo) {
  uint32_t r;
  if (src_len <= kShortMax && !ascii8(src, src_len) &&
      short_text(dst, dst_units, src, cs, src_len, flags, glo, r))
    return r;
  return longer(dst, dst_units, src, cs, src_len, flags, glo);
}
