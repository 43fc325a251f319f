/*
 * Shared ground for the message-file tests: a locale environment, temporary files, an independent
 * reader of message files, and helpers that open a handle, ask for a text and lay out a cache.
 * walk decodes a file without the library, and catalog_answer works out from the catalogs what a
 * lookup must return, so that ask's result can be compared with both. env() and catalogs() are
 * built at the first call and shared by the tests of the process. Failed steps are reported
 * through EXPECT, which lets the helper go on and return what it has.
 */
#include "support/msb_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <iconv.h>
#include <iterator>
#include <unistd.h>

#include "tlwlxg.h"

namespace msbt {

Env::Env() {
  for (uint16_t id : {873, 871, 2000, 2002}) {
    static const std::map<uint16_t, std::string> names = {
        {873, "AL32UTF8"}, {871, "UTF8"}, {2000, "AL16UTF16"}, {2002, "AL16UTF16LE"}};
    table.add(names.at(id), tlwimg::owncodec(id));
  }
  for (const char *name : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP1251", "CP1252"})
    table.add(name, tlwimg::charmap(name));
  table.add_language("FRENCH", "f");
  table.add_language("CANADIAN FRENCH", "frc");
  table.add_language("GERMAN", "d");
  table.add_language("RUSSIAN", "ru");
  table.add_language("ENGLISH", "gb");
  table.add_language("KLINGON", "xx");
  table.add_language("YANKEE", "US");
  // Runs last, once the sets and languages are in the table.
  table.init(&glo);
}

lxhnd Env::locale(const std::string &language, const std::string &set) {
  lxhnd h{};
  // Makes names such as FRENCH_AMERICA.AL32UTF8; the territory is fixed.
  std::string text = language + "_AMERICA." + set;
  EXPECT_NE(lxhLaToId(text.c_str(), 0, &h, 0, &glo), nullptr) << text;
  return h;
}

lxcshnd Env::cs(const std::string &name) {
  lxcshnd h = lxhchtoid(name.c_str(), name.size(), &glo);
  EXPECT_NE(h, nullptr) << name;
  return h;
}

Env &env() {
  static Env e;
  return e;
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tlw_msb_XXXXXX";
  // mkdtemp changes the name in place and needs the closing zero, hence the writable copy. On
  // failure path_ stays empty, which the destructor tests for.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data())) path_ = buf.data();
  EXPECT_FALSE(path_.empty()) << "mkdtemp: " << std::strerror(errno);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // FTW_DEPTH visits the contents before their directory, which remove needs since it takes only
  // empty directories. FTW_PHYS keeps links from being followed out of the tree.
  nftw(
      path_.c_str(),
      [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

msbw::Image build(const msbw::Spec &spec) {
  msbw::Image im;
  std::string err;
  EXPECT_TRUE(msbw::write(spec, &im, &err)) << err;
  return im;
}

void save(const std::string &path, const msbw::Bytes &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_TRUE(f.good()) << path;
}

msbw::Bytes load(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return msbw::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Numbers run from first in steps: 10, 5 and n = 3 give 10, 15, 20. A text shorter than len is
// padded with letters that depend on number and position: "text 10" has 7 characters, so (7 + 10)
// % 26 = 17 adds 'r' first. A longer text is not cut.
std::vector<msbw::Text> texts(int32_t first, int32_t step, int n, size_t len) {
  std::vector<msbw::Text> v;
  for (int i = 0; i < n; ++i) {
    int32_t num = first + i * step;
    std::string s = "text " + std::to_string(num);
    while (s.size() < len) s += char('a' + (s.size() + size_t(num)) % 26);
    v.push_back({num, s, uint16_t(num)});
  }
  return v;
}

namespace {

// Low byte first, whatever the machine's order; a field past the end reads as 0.
uint16_t u16(const msbw::Bytes &b, size_t off) {
  return off + 2 <= b.size() ? uint16_t(b[off] | b[off + 1] << 8) : 0;
}
uint32_t u32(const msbw::Bytes &b, size_t off) {
  return uint32_t(u16(b, off)) | uint32_t(u16(b, off + 2)) << 16;
}

}  // namespace

Walked walk(const msbw::Bytes &b) {
  Walked w;
  // The last group header starts at 268 and its data count ends at 280, so a shorter file lacks
  // header fields and comes back without ok.
  if (b.size() < 280) return w;
  w.version = u32(b, 52);
  for (size_t i = 0; i < 50 && b[i]; ++i) {
    uint8_t c = b[i];
    if (c == 39) break;
    // Codes 1 to 38 index the alphabet string: 21 is 'u', 34 is '7'. Code 39 or a zero ends the
    // name.
    w.charset += c <= 38 ? "abcdefghijklmnopqrstuvwxyz0123456789$_"[c - 1] : char(c);
  }
  const int groups = w.version >= 3 ? 4 : 2;
  const size_t at[4] = {60, 244, 256, 268};
  size_t block = 2;  // first block of the group, numbered from 1
  const size_t E = w.version >= 3 ? 8 : 6, most = w.version >= 3 ? 62 : 84;
  for (int g = 0; g < groups; ++g) {
    uint32_t index = u32(b, at[g] + 4), data = u32(b, at[g] + 8);
    // Skips the group's first block and its index blocks. With block 2 and one index block the
    // data starts at block 4, which is byte 1536 because blocks count from 1.
    size_t first_data = block + 1 + index;
    for (uint32_t k = 0; k < data; ++k) {
      size_t base = (first_data + k - 1) * 512;
      if (base + 512 > b.size()) break;
      long count = u16(b, base);
      // The first entry's text offset shows where the entries end, and one entry is taken off
      // because the last only marks the end of the text before it. With 8-byte entries an offset
      // of 34 gives (34 - 2) / 8 - 1 = 3 texts.
      long fit = (long(u16(b, base + 2 + E - 2)) - 2) / long(E) - 1;
      long used = std::min(std::min(count, long(most)), fit);
      for (long i = 0; i < used; ++i) {
        size_t e = base + 2 + size_t(i) * E;
        int32_t stored = E == 8 ? int32_t(u16(b, e)) + u16(b, e + 2) : u16(b, e);
        uint16_t attr = u16(b, e + E - 4);
        // A text ends where the next entry's text starts, so entry i + 1 must be readable even for
        // the last text.
        size_t s = u16(b, e + E - 2), end = u16(b, e + E + E - 2);
        if (s > end || end > 512) continue;
        // Groups 2 and 3 hold the numbers from 65536 up, stored less that amount: 5 becomes 65541.
        // Odd groups hold comments.
        int32_t number = stored + (g >= 2 ? 65536 : 0);
        auto &m = g % 2 ? w.cmt : w.msg;
        m.emplace(number, Found{std::string(b.begin() + long(base + s), b.begin() + long(base + end)), attr});
      }
    }
    block = first_data + data;
  }
  w.ok = true;
  return w;
}

void open_handle(lmshnd *h, const std::string &dir, const char *language, const char *set,
                 uint8_t thread_safe, size_t *msg, size_t *cmt, const char *product,
                 const char *facility) {
  Env &e = env();
  lxhnd lx = e.locale(language, set);
  // Stand in for the size results when the caller passes null and does not want them.
  size_t m, c;
  lmsaicmt(h, dir.c_str(), product, facility, nullptr, &lx, &e.glo, msg ? msg : &m,
           cmt ? cmt : &c, nullptr, thread_safe, nullptr);
}

Answer ask(lmshnd *h, int32_t number, bool cmt, size_t size, bool utf16) {
  // The fill byte shows later whether the comment buffer was written. A comment counts as absent
  // only if its first byte is still 0x7F and its attribute came back as 0.
  std::vector<char> buf(size, '\x7F'), cbuf(size, '\x7F');
  Answer a;
  uint16_t ca = 0xBEEF;
  const char *r = lmsagbcmt(h, number, buf.data(), size, &ca, cmt ? cbuf.data() : nullptr,
                            cmt ? size : 0, &a.attr, &a.status);
  EXPECT_EQ(r, buf.data());
  if (utf16) {
    // UTF-16 text ends at a zero pair on an even offset; a search for one zero byte would stop
    // inside "A", which is 00 41 in big-endian order.
    size_t n = 0;
    while (n + 1 < size && (buf[n] || buf[n + 1])) n += 2;
    a.text.assign(buf.data(), n);
  } else {
    a.text = std::string(buf.data(), strnlen(buf.data(), size));
  }
  if (cmt) {
    a.cattr = ca;
    a.has_cmt = cbuf[0] != '\x7F' || ca != 0;
    if (a.has_cmt) a.cmt = std::string(cbuf.data(), strnlen(cbuf.data(), size));
  }
  return a;
}

std::string show(const Answer &a) {
  std::string s = "[" + a.text.substr(0, 60) + "] status " + std::to_string(a.status) + " attr " +
                  std::to_string(a.attr);
  if (a.has_cmt) s += " cmt [" + a.cmt.substr(0, 40) + "] " + std::to_string(a.cattr);
  return s;
}

const std::vector<CacheMode> &cache_modes() {
  // After the name come the whole-block flag, the preload flags for messages and comments, the
  // eighths of the message and comment sizes, and extra bytes. Zero eighths with an extra give a
  // small fixed area: 8 + 536 + 40 is 584 bytes after the header.
  static const std::vector<CacheMode> modes = {
      {"no cache", 0, 0, 0, 0, 0},
      {"full preload", 0, 1, 1, 8, 8},
      {"messages preloaded", 0, 1, 0, 8, 8},
      {"messages preloaded, whole comment blocks", 1, 1, 0, 8, 8},
      {"comments preloaded", 0, 0, 1, 8, 8},
      {"half, whole blocks", 1, 0, 0, 4, 4},
      {"half, single texts", 0, 0, 0, 4, 4},
      {"an eighth, whole blocks", 1, 0, 0, 1, 1},
      {"index blocks and a few single texts", 0, 0, 0, 0, 0, 8 + 3 * 536 + 3 * 304},
      {"index blocks and two whole blocks", 1, 0, 0, 0, 0, 8 + 2 * 536 + 2 * 536},
      {"one index entry refilled", 1, 0, 0, 0, 0, 8 + 536 + 40},
      {"messages only", 1, 1, 0, 8, 0},
  };
  return modes;
}

Cache::Cache(lmshnd *h, const CacheMode &m, size_t msg_size, size_t cmt_size) {
  // With neither a share nor an extra, the handle is left without a cache.
  if (m.msg_eighths == 0 && m.extra == 0) return;
  // msg_size includes the cache header, so it is taken off before scaling and added once below.
  // Half of 4096 bytes after the header is 2048.
  size_t msg_part = (msg_size - LMS_CACHE_HDR) * size_t(m.msg_eighths) / 8 + m.extra;
  // The comment share is rounded down to a multiple of 8 and the message part up, which keeps both
  // parts aligned: 125 becomes 120.
  size_t cmt_part = (cmt_size * size_t(m.cmt_eighths) / 8) & ~size_t(7);
  msg_part = (msg_part + 7) & ~size_t(7);
  size_ = LMS_CACHE_HDR + msg_part + cmt_part;
  mem_.assign((size_ + 7) / 8, 0);
  // The area is initialised before it is attached to the handle.
  lmsacin(mem_.data(), size_, m.whole);
  lmsacb(h, area(), m.msg_pre, m.cmt_pre, cmt_part);
}

// Walks the used and free chains of the handle's cache and returns the first fault in words, or an
// empty string when there is none or no cache is attached.
std::string lists_fault(const lmshnd *h) {
  const lmscache *c = h->cache;
  if (!c) return "";
  const uint8_t *lo = reinterpret_cast<const uint8_t *>(c) + LMS_CACHE_HDR;
  const uint8_t *hi = reinterpret_cast<const uint8_t *>(c) + c->area_size;
  std::map<const lmscentry *, std::string> seen;
  const std::pair<const char *, const lmscentry *> chains[] = {
      {"msg data", h->msg_data_list},   {"msg data free", c->msg_data_free},
      {"msg index", h->msg_index_list}, {"msg index free", c->msg_index_free},
      {"cmt data", h->cmt_data_list},   {"cmt data free", c->cmt_data_free},
      {"cmt index", h->cmt_index_list}, {"cmt index free", c->cmt_index_free}};
  for (auto &[name, head] : chains) {
    size_t steps = 0;
    for (const lmscentry *e = head; e; e = e->next) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(e);
      // Bounds and alignment are tested before e->next is read, so a stray pointer is reported and
      // not followed.
      if (p < lo || p + LMS_ENTRY_HDR > hi) return std::string(name) + ": entry outside the area";
      if (reinterpret_cast<uintptr_t>(p) % 8) return std::string(name) + ": misaligned entry";
      // An entry may stand on one chain only, and once. A chain that loops back meets its own
      // entry here and is reported under its own name.
      auto [it, fresh] = seen.emplace(e, name);
      if (!fresh) return std::string(name) + ": entry also on " + it->second;
      if (++steps > c->area_size / LMS_ENTRY_SINGLE + 1) return std::string(name) + ": no end";
    }
  }
  return "";
}

// The answer a lookup must give, from the catalogs alone.
Answer catalog_answer(const msbw::CatalogSet::Entry &e, int lang, const std::string &client) {
  Env &env = msbt::env();
  Answer a;
  // Static, because tr may refer to it for the rest of the function.
  static const std::string none;
  const std::string &tr = lang < 0 ? none : e.str[size_t(lang)];
  // An empty translation counts as absent, and the original text is used instead.
  const bool translated = !tr.empty();
  const std::string &text = translated ? tr : e.id;
  const std::string from = translated ? "AL32UTF8" : "US7ASCII";
  // iconv where it converts the text exactly; our converter, straight from
  // the catalog's bytes, where the client's set lacks a character.
  if (!iconv_text(from, client, text, &a.text)) {
    std::string out(text.size() * 4 + 8, '\0');
    out.resize(lxgcnv(out.data(), env.cs(client), out.size(), text.data(), env.cs(from),
                      text.size(), &env.glo));
    a.text = out;
  }
  // Status 3 marks a language that has a catalog but lacks this text. A negative lang has no
  // catalog to miss and gives 0.
  a.status = translated || lang < 0 ? 0 : 3;
  a.attr = uint16_t(e.number);
  if (translated) {
    a.has_cmt = true;
    a.cmt = e.id;
    // Comment attributes tell the cases apart: 1 for a plural form, 2 for the first catalog
    // language, 3 for the second.
    a.cattr = uint16_t(lang + 2);
  } else if (!e.plural.empty()) {
    a.has_cmt = true;
    a.cmt = e.plural;
    a.cattr = 1;
  }
  return a;
}

std::string mesg_home() { return TLW_BINARY_DIR "/mesghome"; }
std::string locale_dir() { return TLW_LOCALE_DIR; }

const msbw::CatalogSet &catalogs() {
  static const msbw::CatalogSet *set = [] {
    auto *s = new msbw::CatalogSet;
    std::string err;
    // Numbers of libc start at 65536, clear of the coreutils range. The order of the languages
    // fixes the indices that catalog_lang returns.
    EXPECT_TRUE(s->load(TLW_LOCALE_DIR, {{"coreutils", 0}, {"libc", 65536}}, {"fr", "ru"},
                        msbw::max_text(3), &err))
        << err;
    return s;
  }();
  return *set;
}

int catalog_lang(const std::string &abbr) { return abbr == "f" ? 0 : abbr == "ru" ? 1 : -1; }

bool iconv_text(const std::string &from, const std::string &to, const std::string &in,
                std::string *out) {
  // Maps the library's set names to those of iconv; others pass unchanged. Naming the UTF-16 byte
  // order keeps iconv from writing a byte order mark, which would spoil the comparison.
  auto name = [](const std::string &n) -> std::string {
    if (n == "AL32UTF8" || n == "UTF8") return "UTF-8";
    if (n == "AL16UTF16") return "UTF-16BE";
    if (n == "AL16UTF16LE") return "UTF-16LE";
    if (n == "US7ASCII") return "ASCII";
    return n;
  };
  iconv_t cd = iconv_open(name(to).c_str(), name(from).c_str());
  if (cd == iconv_t(-1)) return false;
  std::string buf(in.size() * 4 + 8, '\0');
  char *ip = const_cast<char *>(in.data()), *op = buf.data();
  size_t il = in.size(), ol = buf.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r != 0 || il != 0) return false;  // failed, or replaced something
  buf.resize(buf.size() - ol);
  *out = buf;
  return true;
}

}  // namespace msbt
