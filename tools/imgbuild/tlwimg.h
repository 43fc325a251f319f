// Object-image builder: locale data object images for tests, benchmarks and
// data files. Not part of libtlwcore.so.
#ifndef TLW_TOOLS_TLWIMG_H
#define TLW_TOOLS_TLWIMG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlwlx.h"

namespace tlwimg {

using Bytes = std::vector<uint8_t>;

// Image of a set with a codec of its own: 871 UTF8, 872 UTFE, 873 AL32UTF8,
// 854 GB18030, 1000 native UTF-16, 2000 AL16UTF16, 2002 AL16UTF16LE.
// Empty for any other id. Flags and widths:
//   UTF8      0x1|0x4000|0x10000|0x20000, width 6 (a pair as two
//             three-byte sequences; leads C2-DF 2, E0-EF 3, F0-F4 4; other
//             bytes 1); no supplementary flag, since pairs travel as two
//             three-byte characters
//   AL32UTF8  0x1|0x10000|0x20000, width 4, leads as UTF8
//   UTFE      0x1000|0x10000000, width 4 (UTF-EBCDIC; five-byte forms,
//             U+40000 up, have no place)
//   GB18030   0x1|0x20000, width 4 (leads 81-FE 2; the width rule makes 4)
//   1000, 2002  0x10000000; 2000  0x100|0x10000000 (the UTF-16 form flag
//             means big-endian units); width 4 (a surrogate pair), 2 bytes
//             per unit
Bytes owncodec(uint16_t csid);

// Image of a set described by a charmap of the C library's locale sources
// (/usr/share/i18n/charmaps/<name>.gz), e.g. "ISO-8859-1", "SHIFT_JIS".
// Empty when the charmap is missing or unusable. Flags: 0x1 when 41 is "A",
// 0x1000 when C1 is "A"; 0x20000 when 00-7F are ASCII and no multibyte
// character has a later byte below 0x80; 0x10000000 when a character lies
// above U+FFFF. "GB18030" is the image of owncodec(854).
Bytes charmap(const std::string &name);
// Stable id of a charmap-derived set: single-byte sets from 3000 and
// multibyte sets from 3500, in the order of the builder's lists; 854 for
// GB18030; 0 for a name not in the table.
uint16_t charmap_id(const std::string &name);
// Every charmap-derived set the builder makes, by public name.
const std::vector<std::string> &charmap_names();

// A small synthetic shift-in/shift-out set for tests (id 3900, name
// "SHIFT_TEST"): ASCII in single-byte mode, shift-out 0x0E, shift-in 0x0F;
// in multibyte mode 40 40 is U+3000 and b1 b2 (both 0x41 to 0x7E) is
// U+4E00 + (b1 - 0x41) * 62 + (b2 - 0x41).
Bytes shift_test_set();

// US7ASCII (id 1) from the ASCII charmap, as the boot table's default set.
Bytes us7ascii();

// An object table with a boot table and the given character-set images
// (each also reachable by name), ready for lxlinit. Owns everything.
class Table {
 public:
  Table();
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  // Adds an image under its name; returns its handle (valid while the
  // table lives) or null for an unusable image.
  lxcshnd add(const std::string &name, Bytes image);
  // The table for lxlinit(glo, slots(), nslots(), ...). Valid until the
  // next add.
  void **slots();
  uint32_t nslots() const;
  // Initialises a global area over this table.
  void init(lxglo *glo, uint32_t options = 0);
  // Adds a language named name whose message-file abbreviation (item 61)
  // is abbr; returns its image (valid while the table lives) or null.
  const void *add_language(const std::string &name, const std::string &abbr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tlwimg

#endif
