// Internals shared by the builder's source files.
#ifndef TLW_TOOLS_IMGCORE_H
#define TLW_TOOLS_IMGCORE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"

namespace tlwimg::core {

// An image under construction: little-endian writes at offsets, growing.
struct Img {
  Bytes b;
  void grow(size_t n) {
    if (b.size() < n) b.resize(n, 0);
  }
  void w8(size_t off, uint8_t v) { grow(off + 1), b[off] = v; }
  void w16(size_t off, uint16_t v) {
    grow(off + 2);
    b[off] = uint8_t(v), b[off + 1] = uint8_t(v >> 8);
  }
  void w32(size_t off, uint32_t v) {
    grow(off + 4);
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
  }
  uint16_t r16(size_t off) const { return uint16_t(b[off] | b[off + 1] << 8); }
  uint32_t r32(size_t off) const {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 |
           uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
  }
  // Appends n bytes of the given fill at a 4-byte boundary; returns where.
  uint32_t append(size_t n, uint8_t fill = 0) {
    size_t at = (b.size() + 3) & ~size_t(3);
    b.resize(at, 0);
    b.resize(at + n, fill);
    return uint32_t(at);
  }
  void text(size_t off, const std::string &s, size_t max) {
    grow(off + max);
    std::memcpy(b.data() + off, s.data(), s.size() < max ? s.size() : max);
  }
};

// Object header of any object: versions, type, name; the size is written
// by finish().
void header(Img &im, uint16_t type, const std::string &name);
// Writes the image size into the header and hands the bytes over.
Bytes finish(Img &im);

// One entry of a boot table.
struct BootRow {
  uint16_t type, id;
  const std::string *name;
  size_t size;          // of the object's image
  uint8_t variant = 0;  // territory variant
};
// A boot table over the rows (grouped by type, as given): entry 0 blank,
// the given boot flags, and w44 for the header word at 44.
Bytes boot_image(const std::vector<BootRow> &rows, uint32_t flags, uint16_t w44);

// Lines of a file of the C library's locale sources
// (/usr/share/i18n/locales/<file>); false when it cannot be read.
bool locale_lines(const std::string &file, std::vector<std::string> &out);
// "<Uxxxx>" at s[i]; advances i past it.
bool ucs_at(const std::string &s, size_t &i, uint32_t &cp);
// The ASCII character the transliteration tables give for cp, 0 if none.
char ascii_for(uint32_t cp);

}  // namespace tlwimg::core

#endif
