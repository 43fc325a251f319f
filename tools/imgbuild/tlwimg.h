// Object-image builder: locale data object images for tests, benchmarks and
// data files. Not part of libtlwcore.so.
#ifndef TLW_TOOLS_TLWIMG_H
#define TLW_TOOLS_TLWIMG_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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
// Empty when the charmap is missing or unusable. Flags: 0x1 when every
// ASCII letter and digit is its ASCII byte, 0x1000 when each is its
// UTF-EBCDIC byte (the own-codec sets take these two the same way); 0x20000 when 00-7F are ASCII and no multibyte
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
  // Adds an object image of another type (a linguistic sort) under its
  // name and id; returns it, or null for an unusable image.
  const void *add_object(const std::string &name, uint16_t id, Bytes image);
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


// ---- Linguistic sort objects (object type 3) ----

// One key of a key list: a 16-bit value and its 8-bit key.
struct Key {
  uint16_t value;
  uint8_t key;
};
// The fields of a sort object; lists in any order (the image sorts them).
struct SortSpec {
  std::string name;
  uint16_t id = 0;
  uint8_t flags = 0;      // 0x20 special sort
  uint16_t special = 0;   // lxsftb slot of a special sort
  uint32_t kind = 0;      // 0x80000000 UCA sort, 0x40000000 multi-level
  std::vector<Key> level1, level2;
};
Bytes sort_image(const SortSpec &spec);

// The sorts of the data: the UCA root collation under its UCA name, and
// two-level monolingual sorts derived from the same UCA table over the
// characters of a single-byte set each, named after a language.
struct SortDef {
  const char *name;
  uint16_t id;
  const char *charmap;  // null for the UCA sort
};
const std::vector<SortDef> &sort_defs();
// The keys of a monolingual sort over the given characters: level 1 the
// dense rank of a character's first primary weight, level 2 the dense
// rank of its secondary and tertiary weights; every character with a
// level-1 key has a level-2 key. False when more than 255 ranks are needed.
bool derive_keys(const std::vector<uint16_t> &chars, std::vector<Key> *level1,
                 std::vector<Key> *level2);
// Image of a sort of sort_defs() by name; empty for an unknown name.
Bytes sort_object(const std::string &name);
// Adds every sort of sort_defs() to a table.
void add_sorts(Table &table);

// ---- The locale data directory ----

// One object of the data directory: its boot entry and its image.
struct Object {
  uint16_t type = 0;
  uint16_t id = 0;        // low 14 bits name the file
  std::string name;       // boot entry name, at most 29 characters
  Bytes image;
  uint8_t variant = 0;    // territory variant, 0 for none
};

// Languages and territories of the C library's locale sources
// (/usr/share/i18n/locales): one object per distinct name, upper-cased,
// ASCII (other letters by their transliteration). The language and the
// territory of the locale en_US take the built-in names AMERICAN and
// AMERICA, id 1, in every locale that has them. A language carries its
// abbreviation for message-file names: "us" for AMERICAN, the message
// handle's own abbreviation where its language tables name the language,
// else the public two-letter code (three letters where there is none).
// Ids come from the registry tools/imgbuild/locale_ids.txt; a name it
// lacks takes the next free id (locale_ids() lists the registry then).
std::vector<Object> languages();
std::vector<Object> territories();
// The registry with every current name, in its file format.
std::string locale_ids();
// Every character set the builder makes, named as lxhchtoid finds them:
// US7ASCII, the sets with a codec of their own, every charmap set.
std::vector<Object> charsets();
// Pairs (subset id, superset id) of the given character sets: every
// character of the first is encoded by the same bytes in the second.
std::vector<std::pair<uint16_t, uint16_t>> superset_pairs(const std::vector<Object> &sets);
// The "CHAR_SUPERSET_MAPPING" object (type 4, id 1) over those pairs.
Object superset_mapping(const std::vector<std::pair<uint16_t, uint16_t>> &pairs);
// Every object of the data directory, grouped by type.
std::vector<Object> data_objects();

// A boot table over the objects (grouped by type, as given): entry 0
// blank, then one entry per object; boot flags 0 (objects are unloaded).
Bytes boot_table(const std::vector<Object> &objects);
// File name of an object, without directory: lx + type + id (+ variant)
// + ".nlb".
std::string object_file(uint16_t type, uint16_t id, uint8_t variant = 0);
// Writes the objects and then their boot table (lx0boot.nlb) into dir,
// which is created when missing. False, with a message on stderr, on any
// failure.
bool write_datadir(const std::string &dir, const std::vector<Object> &objects);

}  // namespace tlwimg

#endif
