// Conversion of any character set to native-order UTF-16: the loops of
// t2u_ref.h with the vector steps of t2u_simd.h, AVX2 when the processor
// has it. Short UTF-8 texts, the commonest call, take a lean path first.
#include "nls/conv/t2u_simd.h"
#include "os/cpu.h"

namespace {

using namespace tlw;

// Fresh texts up to kShortMax bytes take a scalar loop, up to kLeanMax the
// blocks without the full path's set-up; a text the lean steps cannot take
// whole starts over on the full path.
constexpr uint32_t kShortMax = 16, kLeanMax = 1024;

// What convert() gives for a fresh call on AL32UTF8 or UTF8 of a short
// text of well-formed one- to three-byte characters (by the set's class
// table, as the full path reads them) that fits the room; false, with
// nothing reported, for anything else (the full path then starts over).
inline bool short_text(uint16_t *dst, uint32_t room, const uint8_t *src, lxcshnd cs,
                       uint32_t n, uint32_t flags, lxglo *glo, uint32_t &ret) {
  if (!glo || !cs || (flags & LXGT2U_CONT) || n == 0 || n > kShortMax || room < n) return false;
  img::View v = img::View::of(cs);
  if (v.n < img::kCsMinSize) return false;
  const uint16_t id = v.u16(img::kCsId);
  if ((id != cs::kAL32UTF8 && id != cs::kUTF8) || (v.u32(img::kCsFlags) & LXCSF_STATE))
    return false;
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

// The same for texts of up to kLeanMax bytes by the blocks, where the
// processor has AVX2 and the set's tables are UTF-8's own: without the set-up
// of the full path, which dwarfs the work on a short text. False for a text
// the blocks cannot take whole: the full path starts over, and writes the
// same units first.
template <bool Al32>
__attribute__((target("avx2"))) bool lean_blocks(const uint8_t *image, uint16_t *dst,
                                                 const uint8_t *src, uint32_t n, uint64_t &units) {
  using namespace t2u::simd;
  constexpr size_t kTail = Vec<true>::kUtf8Tail;
  if (!utf8_ascii_ok(image)) return false;
  if (n <= 32) {
    // One half window, straight from the text.
    const __m256i x = load_short(src, n);
    if (!_mm256_movemask_epi8(x)) {
      ascii_few(src, n, dst);
      units = n;
      return true;
    }
    unsigned w = 0;
    if (!utf8_leads_ok(image) || utf8_fast<Al32, Span::half>(src, x, x, n, dst, w) != n)
      return false;
    units = w;
    return true;
  }
  if (!utf8_leads_ok(image)) return false;
  uint64_t u = 0, t = 0;
  size_t k = 0;
  if (n >= kTail) k = utf8_run_avx2<Al32>(src, n, dst, n, u);
  if (n - k < kTail && n - k >= 2) {
    k += utf8_tail_avx2<Al32>(src + k, n - k, k, dst + u, t);
    u += t;
  }
  units = u;
  return k == n;
}

inline bool lean_text(uint16_t *dst, uint32_t room, const uint8_t *src, lxcshnd cs, uint32_t n,
                      uint32_t flags, lxglo *glo, uint32_t &ret) {
  if (!glo || !cs || (flags & LXGT2U_CONT) || n < 2 || n > kLeanMax || room < n) return false;
  img::View v = img::View::of(cs);
  if (v.n < img::kCsMinSize) return false;
  const uint16_t id = v.u16(img::kCsId);
  if ((id != cs::kAL32UTF8 && id != cs::kUTF8) || (v.u32(img::kCsFlags) & LXCSF_STATE) ||
      !tlw::cpu_has_avx2())
    return false;
  uint64_t u = 0;
  if (!(id == cs::kAL32UTF8 ? lean_blocks<true>(v.p, dst, src, n, u)
                            : lean_blocks<false>(v.p, dst, src, n, u)))
    return false;
  // The windows take no U+FFFD, and ASCII maps to itself: no warning.
  glo->status = 0;
  glo->consumed = n;
  glo->warning = 0;
  ret = uint32_t(u);
  return true;
}

}  // namespace

extern "C" TLW_API uint32_t lxgt2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                                   lxcshnd cs, uint32_t src_len, uint32_t flags, lxglo *glo) {
  using namespace tlw::t2u;
  uint32_t r;
  if (src_len <= kShortMax ? short_text(dst, dst_units, src, cs, src_len, flags, glo, r)
                            : lean_text(dst, dst_units, src, cs, src_len, flags, glo, r))
    return r;
  return tlw::cpu_has_avx2() ? convert<simd::Vec<true>>(dst, dst_units, src, cs, src_len, flags, glo)
                          : convert<simd::Vec<false>>(dst, dst_units, src, cs, src_len, flags, glo);
}
