// Per-character encoders of the sets with a codec of their own, written once
// and shared by the exported encoders, the encoding loops and the tests.
// Each writes at most kMaxEnc bytes and reports whether it placed U+FFFD
// (the caller turns that into warning 1000).
#ifndef TLW_NLS_CONV_U2T_ENC_H
#define TLW_NLS_CONV_U2T_ENC_H

#include <cstdint>
#include <cstring>

#include "nls/conv/lxcs.h"
#include "nls/conv/t2u_utfe.h"

namespace tlw::u2t {

// Longest character any encoder here places (UTF8: a pair as two 3-byte
// sequences).
inline constexpr unsigned kMaxEnc = 6;

// A packed value that is a proper surrogate pair.
inline constexpr bool is_pair(lxcsuval v) {
  return v > 0xFFFF && cs::is_high(v >> 16) && cs::is_low(v & 0xFFFF);
}

inline unsigned put_utf8_unit(uint8_t *o, uint32_t u) {
  if (u < 0x80) {
    o[0] = uint8_t(u);
    return 1;
  }
  if (u < 0x800) {
    o[0] = uint8_t(0xC0 | (u >> 6));
    o[1] = uint8_t(0x80 | (u & 0x3F));
    return 2;
  }
  o[0] = uint8_t(0xE0 | (u >> 12));
  o[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
  o[2] = uint8_t(0x80 | (u & 0x3F));
  return 3;
}

// A unit from 0x80 up outside the surrogates, by a store of two bytes and
// one of a third where it takes three (fewer stores than put_utf8_unit):
// how many.
inline unsigned put_utf8_23(uint8_t *o, uint32_t u) {
  if (u < 0x800) {
    const uint16_t b = uint16_t((0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8);
    std::memcpy(o, &b, 2);
    return 2;
  }
  const uint16_t b = uint16_t((0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8);
  std::memcpy(o, &b, 2);
  o[2] = uint8_t(0x80 | (u & 0x3F));
  return 3;
}

inline void put_utf8_4(uint8_t *o, uint32_t c) {
  o[0] = uint8_t(0xF0 | (c >> 18));
  o[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
  o[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
  o[3] = uint8_t(0x80 | (c & 0x3F));
}

// AL32UTF8: a unit, or a joined pair. Surrogates alone and broken packed
// values become U+FFFD.
inline unsigned enc_al32utf8(uint8_t *o, lxcsuval v, bool &repl) {
  if (v > 0xFFFF) {
    if (is_pair(v)) {
      put_utf8_4(o, cs::unpack(v));
      return 4;
    }
    v = 0xFFFD;
  } else if (cs::is_surr(v)) {
    v = 0xFFFD;
  }
  if (v == 0xFFFD) repl = true;
  return put_utf8_unit(o, v);
}

// UTF8: every unit by its own value, surrogates included; a joined pair is
// written as its two units.
inline unsigned enc_utf8(uint8_t *o, lxcsuval v, bool &repl) {
  if (v > 0xFFFF) {
    if (is_pair(v)) {
      unsigned n = put_utf8_unit(o, v >> 16);
      return n + put_utf8_unit(o + n, v & 0xFFFF);
    }
    v = 0xFFFD;
  }
  if (v == 0xFFFD) repl = true;
  return put_utf8_unit(o, v);
}

// AL16UTF16 (big-endian) and AL16UTF16LE.
template <bool BE>
inline void put_u16(uint8_t *o, uint32_t u) {
  o[BE ? 0 : 1] = uint8_t(u >> 8);
  o[BE ? 1 : 0] = uint8_t(u);
}
template <bool BE>
inline unsigned enc_utf16(uint8_t *o, lxcsuval v, bool &repl) {
  if (v > 0xFFFF) {
    if (is_pair(v)) {
      put_u16<BE>(o, v >> 16);
      put_u16<BE>(o + 2, v & 0xFFFF);
      return 4;
    }
    v = 0xFFFD;
  }
  if (v == 0xFFFD) repl = true;
  put_u16<BE>(o, v);
  return 2;
}

// UTF-EBCDIC: the code point's UTF-8-Mod sequence (5-bit trail bytes),
// each byte then taken through a fixed permutation.
using utfe::kFromI8;

// UTFE: one unit (a surrogate by its own value) or a joined pair; at most
// 4 bytes, so a code point from U+40000 up, which would need 5, becomes
// U+FFFD.
inline unsigned enc_utfe(uint8_t *o, lxcsuval v, bool &repl) {
  uint32_t c = v;
  if (v > 0xFFFF) c = is_pair(v) ? cs::unpack(v) : 0xFFFD;
  if (c >= 0x40000) c = 0xFFFD;
  if (c == 0xFFFD) repl = true;
  uint8_t i8[4];
  unsigned n;
  if (c < 0xA0) {
    i8[0] = uint8_t(c);
    n = 1;
  } else if (c < 0x400) {
    i8[0] = uint8_t(0xC0 | (c >> 5));
    i8[1] = uint8_t(0xA0 | (c & 0x1F));
    n = 2;
  } else if (c < 0x4000) {
    i8[0] = uint8_t(0xE0 | (c >> 10));
    i8[1] = uint8_t(0xA0 | ((c >> 5) & 0x1F));
    i8[2] = uint8_t(0xA0 | (c & 0x1F));
    n = 3;
  } else {
    i8[0] = uint8_t(0xF0 | (c >> 15));
    i8[1] = uint8_t(0xA0 | ((c >> 10) & 0x1F));
    i8[2] = uint8_t(0xA0 | ((c >> 5) & 0x1F));
    i8[3] = uint8_t(0xA0 | (c & 0x1F));
    n = 4;
  }
  for (unsigned k = 0; k < n; ++k) o[k] = kFromI8[i8[k]];
  return n;
}

}  // namespace tlw::u2t

#endif
