// GB18030: character widths, decoding and encoding. One- and two-byte
// codes and the four-byte codes of the BMP come from the tables of the
// GB18030 image (layout in lxcstab.h); four-byte codes from 90 30 81 30
// are U+10000 onwards by arithmetic.
#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "tlwlxg.h"

namespace {

using tlw::cstab::Ext;
namespace cst = tlw::cstab;

constexpr bool digit(uint8_t b) { return b >= 0x30 && b <= 0x39; }
constexpr bool hib(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// Gives a plain code point, which lxcgbt2u packs afterwards; every failure, from a null argument
// to a byte out of range, ends as U+FFFD.
uint32_t gb_decode(lxcshnd cs, const uint8_t *p, uint32_t w) {
  if (!cs || !p) return 0xFFFD;
  if (w == 1) return tlw::cs::Set::of(cs).sbmap(p[0]);
  if (w == 2) {
    if (!hib(p[0]) || p[1] < 0x40 || p[1] == 0x7F || p[1] == 0xFF) return 0xFFFD;
    Ext e = Ext::of(cs, cst::kMagicGB);
    uint32_t t = e.ok() ? e.f32(cst::kGb2) : 0;
    if (!e.in(t, 126u * 512u)) return 0xFFFD;
    // Each lead byte owns a row of 256 two-byte entries, so 81 40 reads at t + 128.
    uint16_t v = e.rd16(t + 512u * (p[0] - 0x81u) + 2u * p[1]);
    if (!tlw::cs::is_surr(v)) return v;
    // A surrogate in the table is an index into the exceptions: 0xD801 gives k = 1, the second
    // 8-byte record, whose first word is the code point.
    uint32_t x = e.f32(cst::kGbExc), k = v - 0xD800u;
    if (k >= e.f32(cst::kGbExcN) || !e.in(x, 8u * (k + 1))) return 0xFFFD;
    uint32_t cp = e.rd32(x + 8u * k);
    return (cp >= 0x10000 && cp <= 0x10FFFF) ? cp : 0xFFFD;
  }
  if (w != 4 || !hib(p[0]) || !digit(p[1]) || !hib(p[2]) || !digit(p[3]))
    return 0xFFFD;
  // The digits have radices 10, 126 and 10 below the lead byte, and 1260 is 126 * 10. 81 30 81 30
  // gives 0, and 90 30 81 30 gives 15 * 10 * 1260 = 189000, which is kGbSupBase.
  uint32_t lin = ((p[0] - 0x81u) * 10u + (p[1] - 0x30u)) * 1260u +
                 (p[2] - 0x81u) * 10u + (p[3] - 0x30u);
  if (lin >= cst::kGbSupBase) {
    lin -= cst::kGbSupBase;
    return lin < 0x100000u ? 0x10000u + lin : 0xFFFD;
  }
  Ext e = Ext::of(cs, cst::kMagicGB);
  if (!e.ok()) return 0xFFFD;
  uint32_t t = e.f32(cst::kGb4), cnt = e.f32(cst::kGb4N);
  // Indexes from the table's end up to kGbSupBase stand for no character. The cap on cnt also
  // keeps 2 * cnt from overflowing.
  if (lin >= cnt || cnt > cst::kGbBmp4 || !e.in(t, 2u * cnt)) return 0xFFFD;
  return e.rd16(t + 2u * lin);
}

// Returns the number of bytes written, or 0 with out untouched when cs or out is null. The caller
// provides room for 4 bytes.
uint16_t gb_encode(lxcshnd cs, uint8_t *out, lxcsuval v, lxglo *glo) {
  if (!cs || !out) return 0;
  uint32_t cp = 0;
  bool ok = true;
  if (v > 0xFFFF) {
    // A value that is no proper pair leaves ok false, so encode_char writes the replacement and
    // the cp of 0 is never encoded.
    ok = tlw::cs::is_high(v >> 16) && tlw::cs::is_low(v & 0xFFFF);
    if (ok) {
      // A few characters above U+FFFF have two-byte codes.
      Ext e = Ext::of(cs, cst::kMagicGB);
      uint32_t cp32 = tlw::cs::unpack(v);
      uint32_t x = e.ok() ? e.f32(cst::kGbExc) : 0;
      uint32_t cnt = e.ok() ? e.f32(cst::kGbExcN) : 0;
      if (cnt && cnt <= 1024 && e.in(x, 8u * cnt)) {
        uint32_t lo = 0, hi = cnt;
        // Binary search, which relies on the exceptions being sorted by code point.
        while (lo < hi) {
          uint32_t mid = (lo + hi) / 2, c = e.rd32(x + 8u * mid);
          if (c == cp32) return uint16_t(cst::put_entry(out, e.rd32(x + 8u * mid + 4)));
          if (c < cp32) lo = mid + 1;
          else hi = mid;
        }
      }
      // Undoes the linear index of gb_decode from the last byte to the first: U+10000 gives
      // 189000, then remainders 0, 0, 0 and a quotient of 15, hence 90 30 81 30.
      uint32_t lin = tlw::cs::unpack(v) - 0x10000u + cst::kGbSupBase;
      out[3] = uint8_t(0x30 + lin % 10), lin /= 10;
      out[2] = uint8_t(0x81 + lin % 126), lin /= 126;
      out[1] = uint8_t(0x30 + lin % 10), lin /= 10;
      out[0] = uint8_t(0x81 + lin);
      return 4;
    }
  } else {
    cp = v;
    ok = !tlw::cs::is_surr(cp);
  }
  return cst::encode_char(cs, cst::kMagicGB, out, cp, ok, glo);
}

}  // namespace

extern "C" {

TLW_API int lxcgbgwt3(const uint16_t *lead, const uint8_t *src, uint64_t len) {
  // Nothing to read: a width of 1 never claims bytes that are not there.
  if (!lead || !src || len == 0) return 1;
  uint16_t word;
  // Copied bytewise because the table lies inside an image and may not be aligned for uint16_t.
  __builtin_memcpy(&word, lead + src[0], 2);
  int w = (word & 3) + 1;
  // The class table knows only the lead byte; a digit in second place marks a four-byte code. The
  // width can exceed len, so the caller must compare the two.
  if (w > 1 && len >= 2 && digit(src[1])) return 4;
  return w;
}

TLW_API uint16_t lxcgbgwt(lxcshnd cs, const uint8_t *p, uint64_t avail, int) {
  tlw::cs::Set s = tlw::cs::Set::of(cs);
  if (!s.full) {
    // No class table to go by: the lead-byte rule of GB18030 itself.
    if (!p || avail == 0 || !hib(p[0])) return 1;
    return (avail >= 2 && digit(p[1])) ? 4 : 2;
  }
  return uint16_t(lxcgbgwt3(s.lead_table(), p, avail));
}

TLW_API lxcsuval lxcgbt2u(lxcshnd cs, const uint8_t *p, uint32_t width) {
  return tlw::cs::pack(gb_decode(cs, p, width));
}

TLW_API uint16_t lxcgbu2t(lxcshnd cs, uint8_t *out, lxcsuval v, uint32_t,
                          lxglo *glo) {
  return gb_encode(cs, out, v, glo);
}

TLW_API lxcsuval lxcsm2uGB18030(lxcshnd cs, const uint8_t *p, uint32_t width) {
  return lxcgbt2u(cs, p, width);
}

TLW_API uint16_t lxcsu2mGB18030(lxcshnd cs, uint8_t *out, lxcsuval v,
                                uint32_t srcw, lxglo *glo) {
  return lxcgbu2t(cs, out, v, srcw, glo);
}

}
