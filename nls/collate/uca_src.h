// Code-point sources over arrays of UTF-16 and UTF-8 code units, for the
// collation engine (uca.h).
#ifndef TLW_NLS_COLLATE_UCA_SRC_H
#define TLW_NLS_COLLATE_UCA_SRC_H

#include <cstdint>

namespace tlw::uca {

// A lone surrogate is given as its own code point.
struct Utf16Src {
  const char16_t *p, *e;
  // inline: the comparison reads every character through here
  __attribute__((always_inline)) int32_t next() {
    if (p == e) return -1;
    uint32_t u = *p++;
    if ((u & 0xFC00) == 0xD800 && p != e && (*p & 0xFC00) == 0xDC00)
      return int32_t(0x10000 + ((u - 0xD800) << 10) + (uint32_t(*p++) - 0xDC00));
    return int32_t(u);
  }
  // True when the next code point is surely below U+0300 (no combining
  // mark), or the text ends; false says nothing.
  bool plain_ahead() const { return p == e || *p < 0x300; }
};

// Ill-formed input gives U+FFFD for each longest valid beginning of a
// sequence (encoded surrogates and overlong forms are ill-formed).
struct Utf8Src {
  const uint8_t *p, *e;
  // ASCII and two-byte sequences inline: the comparison reads every
  // character through here.
  __attribute__((always_inline)) int32_t next() {
    if (p == e) return -1;
    uint32_t b0 = *p++;
    if (b0 < 0x80) return int32_t(b0);
    if (b0 - 0xC2 < 0x1E && p != e && (*p & 0xC0) == 0x80) return int32_t((b0 & 0x1F) << 6 | (*p++ & 0x3F));
    // three bytes whose second may be any continuation byte
    if (b0 - 0xE1 < 0x0F && b0 != 0xED && e - p >= 2 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
      uint32_t c = (b0 & 0x0F) << 12 | (p[0] & 0x3Fu) << 6 | (p[1] & 0x3Fu);
      p += 2;
      return int32_t(c);
    }
    uint64_t r = longer(b0, p, e);
    p += r >> 32;
    return int32_t(uint32_t(r));
  }
  // True when the next code point is surely below U+0300 (no combining
  // mark), or the text ends; false says nothing.
  bool plain_ahead() const { return p == e || *p < 0xCC; }

 private:
  // The rest of a longer sequence after its lead byte b0: the bytes it
  // takes after b0 (high half) and the code point. (The source's address
  // is not passed, so a caller's source can stay in registers.)
  __attribute__((noinline)) static uint64_t longer(uint32_t b0, const uint8_t *p, const uint8_t *e) {
    const uint8_t *s = p;
    auto done = [&](uint32_t c) { return uint64_t(p - s) << 32 | c; };
    if (b0 < 0xE0 || b0 > 0xF4) return done(0xFFFD);  // a lead byte short of its tail, or no lead byte
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    else if (b0 == 0xED) hi = 0x9F;
    else if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;
    if (p == e || *p < lo || *p > hi) return done(0xFFFD);
    uint32_t c = (b0 < 0xF0 ? b0 & 0x0F : b0 & 0x07) << 6 | (*p++ & 0x3F);
    if (p == e || (*p & 0xC0) != 0x80) return done(0xFFFD);
    c = c << 6 | (*p++ & 0x3F);
    if (b0 < 0xF0) return done(c);
    if (p == e || (*p & 0xC0) != 0x80) return done(0xFFFD);
    c = c << 6 | (*p++ & 0x3F);
    return done(c);
  }
};

}  // namespace tlw::uca

#endif
