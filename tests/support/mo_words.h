// Real words from the machine's translated message catalogs (GNU .mo
// files under /usr/share/locale), for tests and benchmarks that compare
// text in many scripts.
#ifndef TLW_TESTS_SUPPORT_MO_WORDS_H
#define TLW_TESTS_SUPPORT_MO_WORDS_H

#include <cstddef>
#include <string>
#include <vector>

namespace mowords {

// The catalogs of packages a fresh Debian system has.
extern const char *const kPackages[];

// The translated texts of one catalog in UTF-8 (other character sets are
// converted with iconv); empty when the file is missing or no catalog.
std::vector<std::string> translations(const std::string &path);

// Distinct words (runs of text between spaces, ASCII punctuation and
// digits, at most 40 bytes, holding a letter that is not ASCII or at least
// two letters) of every catalog of kPackages under `root`, in a fixed
// shuffled order, at most `max` of them.
std::vector<std::string> words(size_t max, const std::string &root = "/usr/share/locale");

}  // namespace mowords

#endif
