// The plain form of the collation algorithm that the engine is held
// against: the whole text decomposed and reordered into a vector, the
// table matched the textbook way, and full sort keys compared. It shares
// the tables with the engine, nothing of its steps.
#ifndef TLW_TESTS_SUPPORT_UCA_REF_H
#define TLW_TESTS_SUPPORT_UCA_REF_H

#include <cstdint>
#include <string>
#include <vector>

#include "nls/collate/uca.h"

namespace ucaref {

using Text = std::vector<uint32_t>;  // code points

Text nfd(const Text &t);
// Collation elements as the engine packs them (primary << 16 | secondary
// << 7 | tertiary << 2 | variable << 1).
std::vector<uint32_t> elements(const Text &t);
// Weights of levels 1 to strength, each level ended by 0.
std::vector<uint32_t> sort_key(const Text &t, const tlw::uca::Params &p);
int compare(const Text &a, const Text &b, const tlw::uca::Params &p);

// Encodings, for feeding the engine's array entries.
std::u16string utf16(const Text &t);  // lone surrogates as single units
std::string utf8(const Text &t);      // surrogates must not occur
Text from_utf8(const std::string &s);
Text parse_hex(const std::string &line);  // "0041 0301 ..."
std::string hex(const Text &t);

}  // namespace ucaref

#endif
