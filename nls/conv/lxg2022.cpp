// Whole conversions of escape-sequence sets. No designation other than
// ASCII is known, so the codecs keep ASCII text and the escape that
// returns to ASCII exact and turn everything else into U+FFFD (decoding)
// or the set's replacement byte (encoding), with warning 1000.
//
// Decoding: an escape sequence is ESC, intermediate bytes 0x20-0x2F and a
// final byte 0x30-0x7E. ESC ( B designates ASCII to G0 and writes nothing.
// Any other sequence writes one U+FFFD; one whose first intermediate is
// '(' or '$' (a G0 designation) also makes G0 unknown until ESC ( B.
// The shift-out byte locks the unknown G1 set in, the shift-in byte
// returns to G0; both write nothing. While G0 is unknown or G1 is locked
// in, every byte but ESC, SO and SI writes one U+FFFD, as do bytes of 0x80
// and above and an ESC that starts no well-formed sequence. Every call
// starts in ASCII.
#include <cstring>

#include "nls/conv/lxcs.h"

namespace {

namespace im = tlw::img;

constexpr uint8_t kEsc = 0x1B;
constexpr unsigned kMaxInter = 4;  // longest intermediate run accepted

enum class Esc { Ascii, G0, Other, Bad, Cut };

// Classifies the escape sequence at p (p[0] == ESC, n bytes there) and
// gives its length.
Esc escape(const uint8_t *p, uint32_t n, uint32_t *len) {
  uint32_t j = 1;
  while (j < n && j <= kMaxInter && p[j] >= 0x20 && p[j] <= 0x2F) ++j;
  if (j >= n) {
    // Input ends inside the sequence (unless it is already too long).
    *len = 1;
    return j <= kMaxInter ? Esc::Cut : Esc::Bad;
  }
  if (p[j] < 0x30 || p[j] > 0x7E || j > kMaxInter) {
    *len = 1;
    return Esc::Bad;
  }
  *len = j + 1;
  if (j == 2 && p[1] == '(' && p[2] == 'B') return Esc::Ascii;
  if (j >= 2 && (p[1] == '(' || p[1] == '$')) {
    // ESC $ F (old form) and ESC $ ( F designate to G0; ESC $ ) F etc.
    // to the other sets.
    if (p[1] == '(' || j == 2 || p[2] == '(') return Esc::G0;
  }
  return Esc::Other;
}

}  // namespace

extern "C" {

TLW_API uint32_t lxg2t2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                         lxcshnd cs, uint32_t src_len, uint32_t flags,
                         lxglo *glo) {
  if (!glo) return 0;
  const bool cont = flags & LXGT2U_CONT;
  if (!cont) glo->warning = 0;
  if (!cs) {
    glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  if (!cont) glo->status = 0;
  if (src_len == 0 || !src) {
    glo->consumed = 0;
    return 0;
  }
  if (!dst) dst_units = 0;
  const bool counting = dst_units == 0;
  im::View v = im::View::of(cs);
  const uint8_t so = v.u8(im::kCsShiftOut, 0x0E), si = v.u8(im::kCsShiftIn, 0x0F);

  bool g0_known = true, g1_in = false;
  uint32_t i = 0, out = 0;
  while (i < src_len) {
    const uint8_t b = src[i];
    uint32_t take = 1;
    bool emit = true;
    uint16_t unit = 0xFFFD;
    if (b == kEsc) {
      switch (escape(src + i, src_len - i, &take)) {
        case Esc::Cut:
          // An escape cut by the end of the input is left for the next call.
          if (!counting) glo->status = LXS_CUT;
          goto done;
        case Esc::Ascii:
          g0_known = true;
          emit = false;
          break;
        case Esc::G0:
          g0_known = false;
          break;
        case Esc::Other:
        case Esc::Bad:
          break;
      }
    } else if (b == so) {
      g1_in = true;
      emit = false;
    } else if (b == si) {
      g1_in = false;
      emit = false;
    } else if (b < 0x80 && g0_known && !g1_in) {
      unit = b;
    }
    if (emit) {
      if (!counting) {
        if (out == dst_units) {
          glo->status = LXS_FULL;
          break;
        }
        dst[out] = unit;
        if (unit == 0xFFFD) glo->warning = LXW_REPL;
      }
      ++out;
    }
    i += take;
  }
done:
  glo->consumed = i;
  return out;
}

TLW_API uint32_t lxg2u2t(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                         const uint16_t *src, uint32_t src_units, uint16_t flags,
                         lxglo *glo) {
  if (!glo) return 0;
  const bool cont = flags & LXGT2U_CONT;
  if (!cont) {
    glo->warning = 0;
    glo->units16 = 0;
    glo->chars = 0;
  }
  if (!cs) {
    glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  if (!cont) glo->status = 0;
  if (src_units == 0 || !src) {
    glo->consumed = 0;
    return 0;
  }
  if (!dst) dst_size = 0;
  const bool counting = dst_size == 0;
  const bool piecewise = flags & 0x1000u;
  uint8_t repl = im::View::of(cs).u8(im::kCsRepl, 0x3F);
  if (repl >= 0x80) repl = 0x3F;

  const auto *s = reinterpret_cast<const uint8_t *>(src);
  auto unit = [s](uint32_t k) {
    uint16_t u;
    std::memcpy(&u, s + 2 * size_t(k), 2);
    return u;
  };
  uint32_t i = 0, out = 0;
  uint64_t chars = 0;
  while (i < src_units) {
    const uint16_t u = unit(i);
    uint32_t w = 1;
    if (tlw::cs::is_high(u)) {
      if (i + 1 < src_units && tlw::cs::is_low(unit(i + 1)))
        w = 2;
      else if (i + 1 == src_units && piecewise)
        break;  // its low half may come with the next piece
    }
    if (!counting) {
      if (out == dst_size) {
        glo->status = LXS_FULL;
        break;
      }
      if (u < 0x80) {
        dst[out] = uint8_t(u);
      } else {
        dst[out] = repl;
        glo->warning = LXW_REPL;
      }
    }
    ++out;
    ++chars;
    i += w;
  }
  glo->consumed = i;
  glo->chars = chars;
  return out;
}

}  // extern "C"
