// Table-driven codecs of multibyte sets without a codec of their own. The
// mapping data lies in the character-set image (layout in lxcstab.h):
// decoding walks a byte trie, encoding a two-level page table by code
// point; both are O(1) and every step is checked against the image size.
#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "tlwlxg.h"

namespace {

using tlw::cstab::Ext;
namespace cst = tlw::cstab;

// Code point (or UTF-16 unit) of one character, 0xFFFD when unmapped.
uint32_t decode(lxcshnd cs, const uint8_t *p, uint32_t width) {
  if (!cs || !p) return 0xFFFD;
  if (width == 1) return tlw::cs::Set::of(cs).sbmap(p[0]);
  if (width < 2 || width > 4) return 0xFFFD;
  return cst::mb_decode(Ext::of(cs, cst::kMagicMB), p, width);
}

// Encodes a code point; unmapped values give the replacement bytes and the
// warning.
uint16_t encode(lxcshnd cs, uint8_t *out, uint32_t cp, bool valid, lxglo *glo) {
  if (!cs || !out) return 0;
  return cst::encode_char(cs, cst::kMagicMB, out, cp, valid, glo);
}

}  // namespace

extern "C" {

TLW_API lxcsuval lxcsm2ux(lxcshnd cs, const uint8_t *p, uint32_t width) {
  uint32_t v = decode(cs, p, width);
  return v > 0xFFFF ? 0xFFFD : v;
}

TLW_API lxcsuval lxcsm2uUTF32(lxcshnd cs, const uint8_t *p, uint32_t width) {
  return tlw::cs::pack(decode(cs, p, width));
}

TLW_API uint16_t lxcsu2mx(lxcshnd cs, uint8_t *out, lxcsuval v, uint32_t,
                          lxglo *glo) {
  // One UTF-16 unit at a time: a surrogate has no mapping of its own.
  return encode(cs, out, v, v <= 0xFFFF && !tlw::cs::is_surr(v), glo);
}

TLW_API uint16_t lxcsu2mUTF32(lxcshnd cs, uint8_t *out, lxcsuval v, uint32_t,
                              lxglo *glo) {
  if (v <= 0xFFFF) return encode(cs, out, v, !tlw::cs::is_surr(v), glo);
  bool pair = tlw::cs::is_high(v >> 16) && tlw::cs::is_low(v & 0xFFFF);
  return encode(cs, out, pair ? tlw::cs::unpack(v) : 0, pair, glo);
}

}
