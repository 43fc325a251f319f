// Test helpers over character-set images: every character an image maps.
#ifndef TLW_TESTS_CS_CHARS_H
#define TLW_TESTS_CS_CHARS_H

#include <cstdint>
#include <string>
#include <vector>

namespace cstest {

struct Char {
  std::string bytes;
  uint32_t cp;  // code point
};

// Every character the image decodes to something other than U+FFFD, in
// byte order: the one-byte characters of its single-byte map, then the
// characters of its multibyte tables (the four-byte supplementary codes of
// GB18030 included).
std::vector<Char> chars_of(const std::vector<uint8_t> &image);

}  // namespace cstest

#endif
