// Small character-set images for the class-pair converter's tests: the
// built-in US7ASCII image with chosen ids, flags, widths and maps.
#ifndef TLW_TESTS_SUPPORT_CNV_SETS_H
#define TLW_TESTS_SUPPORT_CNV_SETS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tlwlxg.h"

namespace cnvfix {

using Bytes = std::vector<uint8_t>;

struct Spec {
  uint16_t id = 1;
  uint32_t flags = LXCSF_ASCII;
  uint8_t maxw = 1;
  uint8_t shift_in = 0x0F, shift_out = 0x0E;
  uint16_t repl = 0x3F;
  // Character length of a lead byte (1 to 4); default 1.
  std::function<unsigned(uint8_t)> width;
  // Single-byte map; default US7ASCII's (0x80 and up: 0xFFFD).
  std::function<uint16_t(uint8_t)> sbmap;
};

// The image of a set; its from-UTF-16 table inverts the single-byte map
// (the replacement byte elsewhere).
Bytes make(const Spec &spec);

// ISO-8859-1 as a single-byte set (id 31).
Bytes latin1(bool ascii_pass_through);
// A single-byte set whose bytes 0xC0 to 0xFF are Cyrillic (id 40).
Bytes cyrillic(bool ascii_pass_through);
// Lead-byte widths of UTF-8.
unsigned utf8_width(uint8_t b);
// A set with UTF-8 lead widths (max width 4) under the given id and flags.
Bytes utf8like(uint16_t id, uint32_t flags);
// A set of 2-byte units (max width 2) under the given id and flags.
Bytes units16(uint16_t id, uint32_t flags);
// A shift set: SO 0x0E, SI 0x0F, max width 2, ASCII single-byte mode.
Bytes shiftset(uint16_t id = 9001);

inline lxcshnd h(const Bytes &b) { return b.data(); }
std::string hex(const Bytes &b);
inline Bytes B(std::initializer_list<uint8_t> l) { return Bytes(l); }

}  // namespace cnvfix

#endif
