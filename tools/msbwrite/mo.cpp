// GNU message catalogs (".mo"): a header of seven 32-bit words (magic,
// revision, string count, offsets of the original and the translation
// tables, hash table size and offset), then per string a length and an
// offset. Originals may carry a context (before a 0x04 byte) and a plural
// form (behind a zero byte); translations hold one form per plural, each
// ended by a zero byte. The whole file is read and every offset checked.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include "msbwrite/msbwrite.h"

namespace msbw {

namespace {

constexpr uint32_t kMagic = 0x950412de;

struct Reader {
  const Bytes &b;
  bool swap;
  bool u32(size_t off, uint32_t *v) const {
    if (off > b.size() || b.size() - off < 4) return false;
    uint32_t x = uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
                 uint32_t(b[off + 3]) << 24;
    if (swap) x = __builtin_bswap32(x);
    *v = x;
    return true;
  }
  // String i of the table at off: length and offset, inside the file.
  bool str(uint32_t table, uint32_t i, std::string *s) const {
    uint32_t len, at;
    if (!u32(size_t(table) + 8 * size_t(i), &len) || !u32(size_t(table) + 8 * size_t(i) + 4, &at))
      return false;
    if (at > b.size() || b.size() - at < size_t(len)) return false;
    s->assign(reinterpret_cast<const char *>(b.data()) + at, len);
    return true;
  }
};

std::string before_zero(const std::string &s) { return s.substr(0, s.find('\0')); }

bool utf8_header(const std::string &h) {
  size_t p = h.find("charset=");
  if (p == std::string::npos) return true;  // no declaration: taken as UTF-8
  std::string cs = h.substr(p + 8, h.find_first_of(" \n;", p + 8) - p - 8);
  for (char &c : cs) c = char(std::toupper((unsigned char)c));
  return cs == "UTF-8" || cs == "ASCII" || cs == "US-ASCII";
}

}  // namespace

bool read_mo(const std::string &path, std::vector<CatalogEntry> *out, std::string *err) {
  auto fail = [&](const std::string &why) {
    if (err) *err = path + ": " + why;
    return false;
  };
  std::ifstream f(path, std::ios::binary);
  if (!f) return fail("cannot read");
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  uint32_t magic = 0;
  if (b.size() < 28) return fail("not a message catalog");
  Reader r{b, false};
  r.u32(0, &magic);
  if (magic != kMagic) {
    r.swap = true;
    r.u32(0, &magic);
    if (magic != kMagic) return fail("not a message catalog");
  }
  uint32_t n, orig, trans;
  if (!r.u32(8, &n) || !r.u32(12, &orig) || !r.u32(16, &trans)) return fail("short header");
  out->clear();
  for (uint32_t i = 0; i < n; ++i) {
    std::string id, str;
    if (!r.str(orig, i, &id) || !r.str(trans, i, &str)) return fail("string outside the file");
    if (id.empty()) {
      if (!utf8_header(str)) return fail("texts are not in UTF-8");
      continue;
    }
    CatalogEntry e;
    size_t ctx = id.find('\x04');
    e.context = ctx != std::string::npos;
    std::string rest = e.context ? id.substr(ctx + 1) : id;
    size_t z = rest.find('\0');
    e.id = rest.substr(0, z);
    if (z != std::string::npos) e.plural = before_zero(rest.substr(z + 1));
    e.str = before_zero(str);
    out->push_back(std::move(e));
  }
  return true;
}

bool CatalogSet::load(const std::string &localedir, const std::vector<Domain> &domains,
                      const std::vector<std::string> &langs, size_t limit, std::string *err) {
  entries_.clear();
  langs_ = langs.size();
  for (const Domain &d : domains) {
    // Originals in catalog order (catalogs sort them), with a translation
    // per language; an original with a context shares the number of the
    // first one of that text.
    std::map<std::string, Entry> ids;
    for (size_t l = 0; l < langs.size(); ++l) {
      std::vector<CatalogEntry> cat;
      if (!read_mo(localedir + "/" + langs[l] + "/LC_MESSAGES/" + d.name + ".mo", &cat, err))
        return false;
      for (const CatalogEntry &c : cat) {
        Entry &e = ids[c.id];
        if (e.str.empty()) {
          e.id = c.id;
          e.plural = c.plural;
          e.str.assign(langs.size(), std::string());
        }
        if (e.str[l].empty()) e.str[l] = c.str;
      }
    }
    int32_t number = d.base;
    for (auto &[id, e] : ids) {
      bool fits = e.id.size() <= limit && e.plural.size() <= limit;
      for (const std::string &s : e.str) fits = fits && s.size() <= limit;
      if (!fits) continue;
      e.number = ++number;
      entries_.push_back(e);
    }
  }
  return true;
}

std::vector<Text> CatalogSet::messages(int lang) const {
  std::vector<Text> t;
  for (const Entry &e : entries_) {
    const std::string &s = lang < 0 ? e.id : e.str[size_t(lang)];
    if (!s.empty()) t.push_back({e.number, s, uint16_t(e.number)});
  }
  return t;
}

std::vector<Text> CatalogSet::comments(int lang) const {
  std::vector<Text> t;
  for (const Entry &e : entries_) {
    if (lang < 0) {
      if (!e.plural.empty()) t.push_back({e.number, e.plural, 1});
    } else if (!e.str[size_t(lang)].empty()) {
      t.push_back({e.number, e.id, uint16_t(lang + 2)});
    }
  }
  return t;
}

bool CatalogSet::ascii_ids() const {
  for (const Entry &e : entries_)
    for (unsigned char c : e.id + e.plural)
      if (c >= 0x80) return false;
  return true;
}

}  // namespace msbw
