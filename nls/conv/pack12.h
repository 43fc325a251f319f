// Shuffle masks that squeeze the high byte out of the ASCII lanes of eight
// 16-bit lanes: bit j of the index set when lane j is ASCII (one byte, its
// low byte), else the lane keeps both bytes, low first. n is the length
// kept. Used for UTF-16 into UTF-8 and for one-byte forms into AL32UTF8.
#ifndef TLW_NLS_CONV_PACK12_H
#define TLW_NLS_CONV_PACK12_H

#include <cstdint>

namespace tlw::cnv {

// 256 byte shuffles, and how many bytes each keeps.
struct Shuffles {
  alignas(16) int8_t s[256][16];
  uint8_t n[256];
};

constexpr Shuffles make_pack12() {
  Shuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned o = 0;
    for (unsigned j = 0; j < 8; ++j) {
      t.s[m][o++] = int8_t(2 * j);
      if (!(m >> j & 1)) t.s[m][o++] = int8_t(2 * j + 1);
    }
    t.n[m] = uint8_t(o);
    while (o < 16) t.s[m][o++] = -1;
  }
  return t;
}

inline constexpr Shuffles kPack12 = make_pack12();

}  // namespace tlw::cnv

#endif
