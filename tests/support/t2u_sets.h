// Small character-set object images built by hand for the decoding tests.
#ifndef TLW_TESTS_T2U_SETS_H
#define TLW_TESTS_T2U_SETS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tlwlx.h"

namespace t2utest {

using Bytes = std::vector<uint8_t>;

// A full-size image of a set with every byte a one-byte non-character.
Bytes blank(uint16_t id, uint32_t flags, uint8_t maxw);
void set_len(Bytes &img, unsigned b, unsigned len);
void set_map(Bytes &img, unsigned b, uint16_t u);

Bytes us7ascii();
Bytes latin1();
Bytes utf8(uint16_t id);         // 871 or 873, class table of well-formed UTF-8
Bytes utf8_hostile(uint16_t id); // lengths that disagree with the byte values
Bytes utfe();
Bytes utf16(uint16_t id);        // 2000 or 2002
Bytes gb18030();
Bytes table_mb(bool supplementary);  // 0x81-0xFE lead a two-byte character
Bytes shift(uint8_t maxw);       // shift-out 0x0E, shift-in 0x0F
Bytes stateful();
Bytes truncated();               // an image too short to hold the tables

// Every set above, by name.
std::vector<std::pair<std::string, Bytes>> all_sets();

// The UTF-EBCDIC bytes of a code point.
Bytes utfe_encode(uint32_t cp);

}  // namespace t2utest

#endif
