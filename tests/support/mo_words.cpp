// Words of the translated catalogs: see mo_words.h.
#include "support/mo_words.h"

#include <dirent.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace mowords {

// The null at the end stops the loop in words, so new names go before it.
const char *const kPackages[] = {"coreutils", "libc",      "apt",  "libapt-pkg6.0", "dpkg",
                                 "bash",      "tar",       "sed",  "grep",          "findutils",
                                 "diffutils", "gettext-runtime", "shadow", nullptr};

namespace {

uint32_t rd32(const std::string &b, size_t off, bool swap) {
  // Testing off first keeps the subtraction from wrapping. A field outside the file reads as 0,
  // which fails the magic check for an empty file.
  if (off > b.size() || b.size() - off < 4) return 0;
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return swap ? __builtin_bswap32(v) : v;
}

// Text of another character set in UTF-8, through the C library.
bool to_utf8(const std::string &cs, std::string &s) {
  iconv_t cd = iconv_open("UTF-8", cs.c_str());
  if (cd == iconv_t(-1)) return false;
  // Four bytes of room for each input byte, plus a few spare; the unused tail is cut off after the
  // conversion.
  std::string out(s.size() * 4 + 4, '\0');
  char *in = s.data(), *o = out.data();
  size_t ni = s.size(), no = out.size();
  bool ok = iconv(cd, &in, &ni, &o, &no) != size_t(-1);
  iconv_close(cd);
  out.resize(out.size() - no);
  s = out;
  return ok;
}

// Bytes from 0x80 up never separate, so a multibyte character is not cut. The zero between plural
// forms does separate, and apostrophe and hyphen stay inside words.
bool separator(unsigned char c) {
  return c <= ' ' || (c < 0x80 && !std::isalpha(c) && c != '\'' && c != '-');
}

}  // namespace

std::vector<std::string> translations(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::string cs = "UTF-8";
  uint32_t magic = rd32(b, 0, false);
  // A magic number that reads reversed means the catalog was written in the other byte order, so
  // its later fields are swapped as well.
  bool swap = magic == 0xDE120495;
  if (magic != 0x950412DE && !swap) return out;
  uint32_t n = rd32(b, 8, swap), tt = rd32(b, 16, swap);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t len = rd32(b, tt + 8 * size_t(i), swap), off = rd32(b, tt + 8 * size_t(i) + 4, swap);
    if (off > b.size() || len > b.size() - off) continue;
    std::string s = b.substr(off, len);
    // The first entry normally holds the catalog's header, whose charset applies to the texts
    // after it. It is not a translation and is left out.
    if (i == 0 && s.find("charset=") != std::string::npos) {
      size_t at = s.find("charset=") + 8, end = at;
      while (end < s.size() && (std::isalnum(uint8_t(s[end])) || s[end] == '-' || s[end] == '_')) ++end;
      cs = s.substr(at, end - at);
      continue;
    }
    // A text that cannot be converted is dropped, and the rest of the catalog still counts.
    if (cs != "UTF-8" && cs != "utf-8" && !to_utf8(cs, s)) continue;
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> words(size_t max, const std::string &root) {
  // The set removes duplicates across languages and packages and sorts by bytes, so the shuffle
  // starts from the same order whatever order the files were read in.
  std::set<std::string> all;
  DIR *d = opendir(root.c_str());
  if (!d) return {};
  std::vector<std::string> langs;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') langs.push_back(e->d_name);
  closedir(d);
  std::sort(langs.begin(), langs.end());
  for (const std::string &lang : langs) {
    for (const char *const *pkg = kPackages; *pkg; ++pkg) {
      for (const std::string &text : translations(root + "/" + lang + "/LC_MESSAGES/" + *pkg + ".mo")) {
        size_t i = 0;
        while (i < text.size()) {
          while (i < text.size() && separator(uint8_t(text[i]))) ++i;
          size_t j = i;
          while (j < text.size() && !separator(uint8_t(text[j]))) ++j;
          std::string w = text.substr(i, j - i);
          i = j;
          if (w.empty() || w.size() > 40) continue;
          size_t letters = 0;
          bool wide = false;
          for (unsigned char c : w) {
            letters += std::isalpha(c) != 0;
            wide |= c >= 0x80;
          }
          // "%s" leaves just "s", one ASCII letter, and is dropped; a single Cyrillic letter is
          // kept.
          if (wide || letters >= 2) all.insert(w);
        }
      }
    }
  }
  std::vector<std::string> v(all.begin(), all.end());
  // The fixed seed makes runs repeatable. The cut to max comes after the shuffle, so the sample is
  // drawn from the whole set and not from its first words in byte order.
  std::mt19937 rng(2024);
  std::shuffle(v.begin(), v.end(), rng);
  if (v.size() > max) v.resize(max);
  return v;
}

}  // namespace mowords
