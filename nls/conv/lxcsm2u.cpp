// Per-character decoders of the sets with a codec of their own: one
// character of a given width to its packed value, U+FFFD when the bytes are
// no character of that width.
#include "nls/conv/t2u_ref.h"

using tlw::t2u::kRepl;

namespace {

uint32_t utf16_unit(const uint8_t *p, bool le) {
  return le ? uint32_t(p[1] << 8 | p[0]) : uint32_t(p[0] << 8 | p[1]);
}

lxcsuval utf16_char(const uint8_t *p, uint32_t width, bool le) {
  if (!p) return kRepl;
  if (width == 2) return utf16_unit(p, le);
  if (width != 4) return kRepl;
  uint32_t hi = utf16_unit(p, le), lo = utf16_unit(p + 2, le);
  return tlw::cs::is_high(hi) && tlw::cs::is_low(lo) ? (hi << 16 | lo) : kRepl;
}

}  // namespace

extern "C" {

TLW_API lxcsuval lxcsm2uAL32UTF8(lxcshnd, const uint8_t *p, uint32_t width) {
  return p ? tlw::t2u::utf8_exact(p, width, true) : kRepl;
}

// Encoded surrogates stand as they are; a pair written as two three-byte
// sequences (width 6) comes back joined.
TLW_API lxcsuval lxcsm2uUTF8(lxcshnd, const uint8_t *p, uint32_t width) {
  if (!p) return kRepl;
  if (width != 6) return tlw::t2u::utf8_exact(p, width, false);
  uint32_t hi = tlw::t2u::utf8_exact(p, 3, false), lo = tlw::t2u::utf8_exact(p + 3, 3, false);
  return tlw::cs::is_high(hi) && tlw::cs::is_low(lo) ? (hi << 16 | lo) : kRepl;
}

TLW_API lxcsuval lxcsm2uUTFE(lxcshnd, const uint8_t *p, uint32_t width) {
  return p ? tlw::t2u::utfe_exact(p, width) : kRepl;
}

TLW_API lxcsuval lxcsm2uAL16UTF16(lxcshnd, const uint8_t *p, uint32_t width) {
  return utf16_char(p, width, false);
}

TLW_API lxcsuval lxcsm2uAL16UTF16LE(lxcshnd, const uint8_t *p, uint32_t width) {
  return utf16_char(p, width, true);
}

}  // extern "C"
