/*
 * Gathers sample text for benchmarks from C headers and installed gettext catalogs, then shapes it
 * into buffers. load_corpora drives the reading: files_in lists a directory, mo_strings parses
 * each chosen catalog through bounds-checked reads, and valid_utf8 filters what comes out.
 * Unreadable or damaged files yield no strings rather than an error, so a corpus may be empty.
 * fill and cut then turn a string list into one long text or many short pieces, while
 * utf8_to_utf16 decodes without checks and relies on input that is already valid.
 */
#include "corpus.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>

namespace bench {

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little- or big-endian u32 at `at`, false when it is outside the file.
bool rd32(const std::string &b, size_t at, bool swap, uint32_t &v) {
  // Testing `at` first keeps the unsigned subtraction from wrapping.
  if (at > b.size() || b.size() - at < 4) return false;
  uint32_t x;
  std::memcpy(&x, b.data() + at, 4);
  v = swap ? __builtin_bswap32(x) : x;
  return true;
}

// String `k` of the table at `table`: its length and offset pair.
bool entry(const std::string &b, uint32_t table, uint32_t k, bool swap, std::string &out) {
  uint32_t len, off;
  // Each table slot takes 8 bytes. The sum is 64-bit because a large k from a damaged file would
  // wrap in 32 bits: 8 * 0x20000000 is already 2^32.
  uint64_t at = uint64_t(table) + 8ull * k;
  if (at > b.size() || !rd32(b, size_t(at), swap, len) || !rd32(b, size_t(at) + 4, swap, off))
    return false;
  if (off > b.size() || b.size() - off < len) return false;
  out.assign(b.data() + off, len);
  return true;
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> v;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) v.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting keeps the corpora the same from run to run over the same
  // files.
  std::sort(v.begin(), v.end());
  return v;
}

struct Lang {
  const char *corpus;
  std::vector<const char *> dirs;
};

const std::vector<Lang> &langs() {
  static const std::vector<Lang> v = {
      {"western", {"de", "fr", "es", "it", "pt", "pt_BR"}},
      {"cyrillic", {"ru", "uk", "bg", "sr"}},
      {"greek", {"el"}},
      {"arabic", {"ar"}},
      {"hebrew", {"he"}},
      {"hindi", {"hi"}},
      {"chinese", {"zh_CN", "zh_TW"}},
      {"japanese", {"ja"}},
      {"korean", {"ko"}},
  };
  return v;
}

}  // namespace

bool valid_utf8(const std::string &s) {
  const auto *p = reinterpret_cast<const uint8_t *>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms, and F5 and up would pass U+10FFFF, so they get
    // length 0 and are rejected, as are stray continuation bytes.
    unsigned len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (!len || n - i < len) return false;
    for (unsigned k = 1; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    // The second byte settles the remaining cases: after E0 or F0 a low one means an overlong
    // form, after ED a high one means a surrogate, and after F4 a high one passes U+10FFFF.
    if (b == 0xE0 && p[i + 1] < 0xA0) return false;
    if (b == 0xED && p[i + 1] > 0x9F) return false;
    if (b == 0xF0 && p[i + 1] < 0x90) return false;
    if (b == 0xF4 && p[i + 1] > 0x8F) return false;
    i += len;
  }
  return true;
}

bool has_supplementary(const std::string &s) {
  for (char c : s)
    if (uint8_t(c) >= 0xF0) return true;
  return false;
}

// Input must be valid UTF-8: the lead byte alone decides how many bytes are read, with no check
// against the end.
std::u16string utf8_to_utf16(const std::string &s) {
  std::u16string o;
  const auto *p = reinterpret_cast<const uint8_t *>(s.data());
  for (size_t i = 0; i < s.size();) {
    uint8_t b = p[i];
    char32_t c;
    if (b < 0x80) c = b, i += 1;
    else if (b < 0xE0) c = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F), i += 2;
    else if (b < 0xF0)
      c = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F), i += 3;
    else
      c = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 |
          char32_t(p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F),
      i += 4;
    if (c < 0x10000) {
      o.push_back(char16_t(c));
    } else {
      // 0xD7C0 is 0xD800 - (0x10000 >> 10), which folds the usual subtraction of 0x10000 into the
      // constant. U+1F600 gives 0xD7C0 + 0x7D = D83D, then DC00 | 0x200 = DE00.
      o.push_back(char16_t(0xD7C0 + (c >> 10)));
      o.push_back(char16_t(0xDC00 | (c & 0x3FF)));
    }
  }
  return o;
}

std::vector<std::string> mo_strings(const std::string &path) {
  std::vector<std::string> out;
  std::string b = slurp(path);
  uint32_t magic, n, orig, trans;
  if (!rd32(b, 0, false, magic)) return out;
  bool swap = magic == 0xde120495u;
  if (!swap && magic != 0x950412deu) return out;
  if (!rd32(b, 8, swap, n) || !rd32(b, 12, swap, orig) || !rd32(b, 16, swap, trans)) return out;
  bool utf8 = false;
  for (uint32_t k = 0; k < n; ++k) {
    std::string id, str;
    // One entry out of bounds discards the whole catalog, including strings already collected.
    if (!entry(b, orig, k, swap, id) || !entry(b, trans, k, swap, str)) return {};
    if (id.empty()) {  // the header entry names the catalog's charset
      utf8 = str.find("charset=UTF-8") != std::string::npos ||
             str.find("charset=utf-8") != std::string::npos;
      continue;
    }
    // Plural forms share one entry, separated by NUL bytes; each non-empty form becomes its own
    // string. "a\0bc" gives "a" and "bc", and at = 5 then ends the loop.
    size_t at = 0;
    while (at <= str.size()) {
      size_t z = str.find('\0', at);
      if (z == std::string::npos) z = str.size();
      if (z > at) out.emplace_back(str, at, z - at);
      at = z + 1;
    }
  }
  // A catalog without a header naming UTF-8 is dropped here, since its bytes may be in another
  // charset.
  if (!utf8) return {};
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string &s) { return !valid_utf8(s); }),
            out.end());
  return out;
}

const std::vector<std::string> &catalog_domains() {
  static const std::vector<std::string> v = {
      "apt", "bash", "coreutils", "diffutils", "dpkg", "findutils", "gettext-runtime",
      "gettext-tools", "glib20", "grep", "gtk20", "gtk20-properties", "iso_15924",
      "iso_3166-1", "iso_3166-2", "iso_3166-3", "iso_4217", "iso_639-2", "iso_639-3",
      "iso_639-5", "libapt-pkg6.0", "libc", "sed", "shared-mime-info", "tar",
      "xkeyboard-config"};
  return v;
}

std::vector<Corpus> load_corpora(const std::string &locale_dir, const std::string &include_dir) {
  std::vector<Corpus> v;
  {
    // C headers: their lines, for as long as the files are pure ASCII.
    Corpus c{"ascii", {}};
    size_t total = 0;
    for (const std::string &f : files_in(include_dir)) {
      if (f.size() < 3 || f.compare(f.size() - 2, 2, ".h") != 0) continue;
      std::string text = slurp(include_dir + "/" + f);
      // One non-ASCII byte skips the entire header file, and the scan moves on to the next.
      if (std::any_of(text.begin(), text.end(), [](char ch) { return uint8_t(ch) >= 0x80; }))
        continue;
      size_t at = 0;
      while (at < text.size()) {
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        if (e > at) c.strings.emplace_back(text, at, e - at), total += e - at + 1;
        at = e + 1;
      }
      // Checked between files, so the corpus stops after the file that reaches 1.5 MiB, newlines
      // counted.
      if (total >= (3u << 20) / 2) break;
    }
    v.push_back(std::move(c));
  }
  std::set<std::string> domains(catalog_domains().begin(), catalog_domains().end());
  for (const Lang &l : langs()) {
    Corpus c{l.corpus, {}};
    for (const char *d : l.dirs) {
      std::string dir = locale_dir + "/" + d + "/LC_MESSAGES";
      for (const std::string &f : files_in(dir)) {
        // The length test comes first so that size() - 3 cannot wrap in the substr call.
        if (f.size() < 4 || !domains.count(f.substr(0, f.size() - 3)) ||
            f.compare(f.size() - 3, 3, ".mo") != 0)
          continue;
        for (std::string &s : mo_strings(dir + "/" + f)) c.strings.push_back(std::move(s));
      }
    }
    v.push_back(std::move(c));
  }
  Corpus mixed{"mixed", {}};
  size_t longest = 0;
  for (size_t k = 1; k < v.size(); ++k) longest = std::max(longest, v[k].strings.size());
  // Takes one string from each non-ASCII corpus in turn, the shorter ones wrapping round by the
  // modulo. v[0] is the ASCII corpus, hence the start at 1. The limit is tested per round, so the
  // last round may run slightly past it.
  for (size_t i = 0; i < longest && mixed.strings.size() < 200000; ++i)
    for (size_t k = 1; k < v.size(); ++k)
      if (!v[k].strings.empty()) mixed.strings.push_back(v[k].strings[i % v[k].strings.size()]);
  v.push_back(std::move(mixed));
  return v;
}

std::string fill(const std::vector<std::string> &strings, size_t min_bytes) {
  std::string t;
  if (strings.empty()) return t;
  // The newline added after each string guarantees progress even if all strings are empty. The
  // text ends on a whole string, so it can exceed min_bytes.
  while (t.size() < min_bytes)
    for (const std::string &s : strings) {
      t += s;
      t += '\n';
      if (t.size() >= min_bytes) break;
    }
  return t;
}

// Joins strings with newlines until n bytes are there, then keeps at most n. With n = 4, "ab" and
// "é" join to 5 bytes; byte 4 is a continuation, so the cut falls back to 3 and gives "ab\n". The
// rest of the joined text is discarded, as is a final run shorter than n.
std::vector<std::string> cut(const std::vector<std::string> &strings, size_t n, size_t total) {
  std::vector<std::string> out;
  std::string cur;
  size_t sum = 0;
  for (size_t k = 0; k < strings.size() && sum < total; ++k) {
    if (!cur.empty()) cur += '\n';
    cur += strings[k];
    if (cur.size() < n) continue;
    size_t e = n;
    while (e > 0 && (uint8_t(cur[e]) & 0xC0) == 0x80) --e;  // back to a character start
    // No whole character fits in n bytes, so this text is dropped and joining starts afresh.
    if (e == 0) {
      cur.clear();
      continue;
    }
    out.push_back(cur.substr(0, e));
    sum += e;
    cur.clear();
  }
  return out;
}

}  // namespace bench
