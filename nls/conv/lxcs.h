// Shared internals of the converters: character-set object fields read
// through bounds checks, and the packed-value helpers.
#ifndef TLW_NLS_CONV_LXCS_H
#define TLW_NLS_CONV_LXCS_H

#include <cstdint>

#include "nls/env/lximg.h"
#include "tlwlxg.h"

namespace tlw::cs {

// Well-known ids.
inline constexpr uint16_t kUS7ASCII = 1, kGB18030 = 854, kUTF8 = 871,
                          kUTFE = 872, kAL32UTF8 = 873, kUTF16 = 1000,
                          kUTF16Alt = 799, kAL16UTF16 = 2000,
                          kAL16UTF16LE = 2002;

// The fixed fields of a character-set object. `full` is false for an image
// too small to hold the tables (escape-sequence objects are short); such a
// set must not reach a table path.
struct Set {
  const uint8_t *p = nullptr;
  uint32_t size = 0;
  uint16_t id = 0;
  uint32_t flags = 0;
  uint8_t maxw = 1;
  uint8_t shift_in = 0, shift_out = 0;
  uint16_t repl = 0x3F;
  bool full = false;

  static Set of(lxcshnd h) {
    Set s;
    if (!h) return s;
    img::View v = img::View::of(h);
    s.p = v.p;
    s.size = uint32_t(v.n);
    s.id = v.u16(img::kCsId);
    s.flags = v.u32(img::kCsFlags);
    s.maxw = v.u8(img::kCsMaxW, 1);
    s.shift_in = v.u8(img::kCsShiftIn);
    s.shift_out = v.u8(img::kCsShiftOut);
    s.repl = v.u16(img::kCsRepl, 0x3F);
    s.full = v.n >= img::kCsMinSize;
    return s;
  }
  // Character length from the lead-byte class table, 1 to 4.
  unsigned len(uint8_t b) const {
    return full ? (img::rd16(p + img::kCsLead + 2u * b) & 3u) + 1u : 1u;
  }
  uint16_t lead(uint8_t b) const {
    return full ? img::rd16(p + img::kCsLead + 2u * b) : 0;
  }
  uint16_t sbmap(uint8_t b) const {
    return full ? img::rd16(p + img::kCsSbMap + 2u * b) : 0xFFFD;
  }
  const uint16_t *lead_table() const {
    return full ? reinterpret_cast<const uint16_t *>(p + img::kCsLead) : nullptr;
  }
};

inline constexpr bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline constexpr bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline constexpr bool is_surr(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Packed value of a code point (a pair above U+FFFF).
inline constexpr lxcsuval pack(uint32_t cp) {
  if (cp < 0x10000) return cp;
  cp -= 0x10000;
  return ((0xD800u + (cp >> 10)) << 16) | (0xDC00u + (cp & 0x3FF));
}
// Code point of a packed value.
inline constexpr uint32_t unpack(lxcsuval v) {
  if (v <= 0xFFFF) return v;
  return 0x10000u + (((v >> 16) - 0xD800u) << 10) + ((v & 0xFFFF) - 0xDC00u);
}

// Saturating add for 64-bit counts.
inline constexpr uint64_t sat_add(uint64_t a, uint64_t b) {
  return a + b < a ? UINT64_MAX : a + b;
}

}  // namespace tlw::cs

#endif
