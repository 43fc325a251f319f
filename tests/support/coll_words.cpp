/*
 * Splits the translations in a compiled gettext catalog into distinct words, and encodes such
 * words as UTF-8, UTF-16 or a single-byte set. catalog_words reads the whole file into a string,
 * finds the translation table through the header, decodes the texts to code points and cuts them
 * wherever letter says no. The encoders take those code point strings and share no state. le32
 * gives 0 past the end of the data, so a missing file fails the magic check and yields no words.
 */
#include "support/coll_words.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace collfix {

namespace {

uint32_t le32(const std::string &b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Decodes well-formed UTF-8; anything else ends the text.
std::u32string decode(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) break;
    // The mask strips the length bits of the lead byte: C3 A9 has n = 2, so C3 & 1F = 3, and 3 <<
    // 6 | 29 gives U+00E9.
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = c << 6 | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(char32_t(c));
    i += size_t(n);
  }
  return out;
}

bool letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  // Outside ASCII: anything but the punctuation blocks and spaces.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c < 0x2070) &&
         !(c >= 0x3000 && c < 0x3040) && !(c >= 0xFF00 && c < 0xFF10) && c != 0xFEFF;
}

}  // namespace

std::vector<std::u32string> catalog_words(const std::string &lang, size_t max) {
  std::ifstream f("/usr/share/locale/" + lang + "/LC_MESSAGES/coreutils.mo", std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::u32string> words;
  if (le32(b, 0) != 0x950412DEu) return words;
  uint32_t n = le32(b, 8), tr = le32(b, 16);
  std::set<std::u32string> seen;
  // Entry 0 is the catalog's own header, the translation of the empty string, so the words start
  // at entry 1.
  for (uint32_t i = 1; i < n && words.size() < max; ++i) {
    uint32_t len = le32(b, tr + 8 * i), off = le32(b, tr + 8 * i + 4);
    if (off > b.size() || len > b.size() - off) break;
    std::u32string text = decode(b.substr(off, len));
    std::u32string w;
    // k runs one past the end so that a word reaching the end of the text is stored too.
    for (size_t k = 0; k <= text.size(); ++k) {
      if (k < text.size() && letter(text[k])) {
        w.push_back(text[k]);
        continue;
      }
      if (w.size() >= 2 && seen.insert(w).second && words.size() < max) words.push_back(w);
      w.clear();
    }
  }
  return words;
}

std::string utf8(const std::u32string &s) {
  std::string o;
  for (char32_t c : s) {
    if (c < 0x80) o += char(c);
    else if (c < 0x800) o += char(0xC0 | c >> 6), o += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      o += char(0xE0 | c >> 12), o += char(0x80 | (c >> 6 & 0x3F)), o += char(0x80 | (c & 0x3F));
    else
      o += char(0xF0 | c >> 18), o += char(0x80 | (c >> 12 & 0x3F)),
          o += char(0x80 | (c >> 6 & 0x3F)), o += char(0x80 | (c & 0x3F));
  }
  return o;
}

std::u16string utf16(const std::u32string &s) {
  std::u16string o;
  for (char32_t c : s) {
    if (c < 0x10000) {
      o += char16_t(c);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its low ten bits 0x200 give
      // DE00.
      c -= 0x10000;
      o += char16_t(0xD800 + (c >> 10));
      o += char16_t(0xDC00 + (c & 0x3FF));
    }
  }
  return o;
}

std::string utf16be(const std::u32string &s) {
  std::string o;
  for (char16_t u : utf16(s)) o += char(u >> 8), o += char(u & 0xFF);
  return o;
}

bool single_byte(const char *set, const std::u32string &w, std::string *out) {
  iconv_t cd = iconv_open(set, "UTF-32LE");
  if (cd == iconv_t(-1)) return false;
  std::string in;
  // The bytes go low first, to match the byte order named in iconv_open.
  for (char32_t c : w) in.append({char(c), char(c >> 8), char(c >> 16), char(c >> 24)});
  std::string buf(w.size() + 4, '\0');
  char *ip = in.data(), *op = buf.data();
  size_t il = in.size(), ol = buf.size();
  // iconv fails on a character the set lacks, and out then stays as it was.
  bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
  iconv_close(cd);
  if (ok) *out = buf.substr(0, buf.size() - ol);
  return ok;
}

}  // namespace collfix
