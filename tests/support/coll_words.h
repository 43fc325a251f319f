// Real words for the collation tests: the translations of a message
// catalog of the machine (coreutils, which every system has), split into
// words.
#ifndef TLW_TESTS_SUPPORT_COLL_WORDS_H
#define TLW_TESTS_SUPPORT_COLL_WORDS_H

#include <string>
#include <vector>

namespace collfix {

// Distinct words (letters and marks of any script, at least two code
// points) of the language's catalog, in catalog order, at most max; empty
// when the catalog is missing.
std::vector<std::u32string> catalog_words(const std::string &lang, size_t max);

std::string utf8(const std::u32string &s);
std::u16string utf16(const std::u32string &s);
std::string utf16be(const std::u32string &s);
// The word in a single-byte set by glibc iconv, or false when a character
// has no byte there.
bool single_byte(const char *set, const std::u32string &w, std::string *out);

}  // namespace collfix

#endif
