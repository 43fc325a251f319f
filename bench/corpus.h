// Real-text inputs for the benchmarks: the translated message strings of
// the machine's gettext catalogs (UTF-8), one corpus per script, and C
// headers for pure ASCII. Nothing is generated: what a client converts is
// short translated strings, and that is what is measured.
#ifndef TLW_BENCH_CORPUS_H
#define TLW_BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The translations of one catalog file (.mo), in file order; plural forms
// are strings of their own. Empty when the file is missing, damaged or not
// in UTF-8. Every offset and length of the file is checked.
std::vector<std::string> mo_strings(const std::string &path);

struct Corpus {
  std::string name;                  // "western", "cyrillic", ...
  std::vector<std::string> strings;  // valid UTF-8, in a fixed order
};

// Every corpus, in report order: ascii (lines of C headers), western,
// cyrillic, greek, arabic, hebrew, hindi, chinese, japanese, korean,
// mixed (the language corpora's strings taken in turn). A corpus whose
// catalogs are missing has no strings.
std::vector<Corpus> load_corpora(const std::string &locale_dir, const std::string &include_dir);

// The gettext domains read: those of packages a fresh Debian machine has
// (bench/run.sh installs them when missing).
const std::vector<std::string> &catalog_domains();

// The strings joined by newlines, repeated until the text holds at least
// `min_bytes` (a whole number of strings, so it ends on a character).
std::string fill(const std::vector<std::string> &strings, size_t min_bytes);

// Pieces of about `n` bytes cut from consecutive strings (joined by
// newlines), each ending on a character boundary and at most n bytes,
// until they add up to `total` bytes or the strings run out.
std::vector<std::string> cut(const std::vector<std::string> &strings, size_t n, size_t total);

bool valid_utf8(const std::string &s);
bool has_supplementary(const std::string &s);
std::u16string utf8_to_utf16(const std::string &s);

}  // namespace bench

#endif
