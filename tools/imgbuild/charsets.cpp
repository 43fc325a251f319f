// Character-set object images: the sets with a codec of their own, the
// sets described by the C library's charmaps, and a synthetic shift set.
//
// Every image has the fixed fields of a character-set object up to 0x9AC
// (header, id, flags, widths, replacement, shift bytes, lead-byte class
// table, case maps, single-byte map), then at 0x9AC the single-byte
// from-UTF-16 page index (256 x {u32 page offset from the index, u32
// 0x1FF}) and its pages, shared where equal. Multibyte sets add the
// extension block of nls/conv/lxcstab.h (offset at 0x928) with their
// decode trie and encode pages, or the GB18030 tables.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <locale.h>

#include "imgbuild/imgcore.h"
#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"

namespace tlwimg {
namespace core {

void header(Img &im, uint16_t type, const std::string &name) {
  im.w32(0, 0x01100000u);
  im.w32(4, 0x0B100000u);
  im.w16(tlw::img::kHdrType, type);
  im.text(27, name, tlw::img::kHdrLen - 27 - 1);
}

Bytes finish(Img &im) {
  im.w32(tlw::img::kHdrSize, uint32_t(im.b.size()));
  return std::move(im.b);
}

}  // namespace core

namespace {

namespace img = tlw::img;
namespace cst = tlw::cstab;
using core::Img;

constexpr const char *kCharmapDir = "/usr/share/i18n/charmaps/";
constexpr const char *kLocaleDir = "/usr/share/i18n/locales/";

// Stable ids: single-byte sets from 3000, multibyte sets from 3500, in
// this order. New sets go at the end of their list.
constexpr const char *kSingle[] = {
    "ANSI_X3.4-1968", "ARMSCII-8", "ASMO_449", "BRF", "BS_4730", "BS_VIEWDATA",
    "CP10007", "CP1125", "CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
    "CP1255", "CP1256", "CP1257", "CP1258", "CP737", "CP770", "CP771", "CP772",
    "CP773", "CP774", "CP775", "CSA_Z243.4-1985-1", "CSA_Z243.4-1985-2",
    "CSA_Z243.4-1985-GR", "CSN_369103", "CWI", "DEC-MCS", "DIN_66003",
    "DS_2089", "EBCDIC-AT-DE", "EBCDIC-AT-DE-A", "EBCDIC-CA-FR",
    "EBCDIC-DK-NO", "EBCDIC-DK-NO-A", "EBCDIC-ES", "EBCDIC-ES-A",
    "EBCDIC-ES-S", "EBCDIC-FI-SE", "EBCDIC-FI-SE-A", "EBCDIC-FR",
    "EBCDIC-IS-FRISS", "EBCDIC-IT", "EBCDIC-PT", "EBCDIC-UK", "EBCDIC-US",
    "ECMA-CYRILLIC", "ES", "ES2", "GB_1988-80", "GEORGIAN-ACADEMY",
    "GEORGIAN-PS", "GOST_19768-74", "GREEK-CCITT", "GREEK7", "GREEK7-OLD",
    "HP-GREEK8", "HP-ROMAN8", "HP-ROMAN9", "HP-THAI8", "HP-TURKISH8", "IBM037",
    "IBM038", "IBM1004", "IBM1026", "IBM1047", "IBM1124", "IBM1129", "IBM1132",
    "IBM1133", "IBM1160", "IBM1161", "IBM1162", "IBM1163", "IBM1164", "IBM256",
    "IBM273", "IBM274", "IBM275", "IBM277", "IBM278", "IBM280", "IBM281",
    "IBM284", "IBM285", "IBM290", "IBM297", "IBM420", "IBM423", "IBM424",
    "IBM437", "IBM500", "IBM850", "IBM851", "IBM852", "IBM855", "IBM856",
    "IBM857", "IBM858", "IBM860", "IBM861", "IBM862", "IBM863", "IBM864",
    "IBM865", "IBM866", "IBM866NAV", "IBM868", "IBM869", "IBM870", "IBM871",
    "IBM874", "IBM875", "IBM880", "IBM891", "IBM903", "IBM904", "IBM905",
    "IBM918", "IBM922", "IEC_P27-1", "INIS", "INIS-8", "INIS-CYRILLIC",
    "INVARIANT", "ISIRI-3342", "ISO-8859-1", "ISO-8859-10", "ISO-8859-11",
    "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16", "ISO-8859-2",
    "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
    "ISO-8859-8", "ISO-8859-9", "ISO-8859-9E", "ISO-IR-197", "ISO-IR-209",
    "ISO_10367-BOX", "ISO_11548-1", "ISO_2033-1983", "ISO_5427",
    "ISO_5427-EXT", "ISO_5428", "ISO_646.BASIC", "ISO_646.IRV",
    "ISO_6937-2-25", "ISO_8859-SUPP", "IT",
    "JIS_C6220-1969-JP", "JIS_C6220-1969-RO", "JIS_C6229-1984-A",
    "JIS_C6229-1984-B", "JIS_C6229-1984-B-ADD", "JIS_C6229-1984-HAND",
    "JIS_C6229-1984-HAND-ADD", "JIS_C6229-1984-KANA", "JIS_X0201",
    "JUS_I.B1.002", "JUS_I.B1.003-MAC", "JUS_I.B1.003-SERB", "KOI-8", "KOI8-R",
    "KOI8-RU", "KOI8-T", "KOI8-U", "KSC5636", "LATIN-GREEK", "LATIN-GREEK-1",
    "MAC-CENTRALEUROPE", "MAC-CYRILLIC", "MAC-IS", "MAC-SAMI", "MAC-UK",
    "MACINTOSH", "MIK", "MSZ_7795.3", "NATS-DANO", "NATS-DANO-ADD",
    "NATS-SEFI", "NATS-SEFI-ADD", "NC_NC00-10", "NEXTSTEP", "NF_Z_62-010",
    "NF_Z_62-010_1973", "NS_4551-1", "NS_4551-2", "PT", "PT154", "PT2",
    "RK1048", "SAMI", "SAMI-WS2", "SEN_850200_B", "SEN_850200_C", "T.61-7BIT",
    "TCVN5712-1", "TIS-620", "VISCII"};
constexpr const char *kMulti[] = {
    "ANSI_X3.110-1983", "BIG5", "BIG5-HKSCS", "CP949", "EUC-JISX0213",
    "EUC-JP", "EUC-JP-MS", "EUC-KR", "EUC-TW", "GB2312", "GBK", "ISO-IR-90",
    "ISO_6937", "ISO_6937-2-ADD", "JOHAB", "SHIFT_JIS", "SHIFT_JISX0213",
    "T.101-G2", "T.61-8BIT", "VIDEOTEX-SUPPL", "WINDOWS-31J"};
constexpr uint16_t kSingleBase = 3000, kMultiBase = 3500, kShiftId = 3900;

// ---- Reading the C library's locale sources ----

bool read_gz_lines(const std::string &path, std::vector<std::string> &out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  std::string cur;
  while (gzgets(f, buf, sizeof buf)) {
    cur += buf;
    if (!cur.empty() && cur.back() == '\n') {
      cur.pop_back();
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  gzclose(f);
  return true;
}

bool read_lines(const std::string &path, std::vector<std::string> &out) {
  FILE *f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[4096];
  std::string cur;
  while (std::fgets(buf, sizeof buf, f)) {
    cur += buf;
    if (!cur.empty() && cur.back() == '\n') {
      cur.pop_back();
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  std::fclose(f);
  return true;
}

// "<Uxxxx>" at s[i]; advances i past it.
bool parse_ucs(const std::string &s, size_t &i, uint32_t &cp) {
  if (s.compare(i, 2, "<U") != 0) return false;
  size_t j = i + 2;
  uint32_t v = 0;
  int digits = 0;
  for (; j < s.size(); j++, digits++) {
    char c = s[j];
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0 || digits > 8) break;
    v = v * 16 + uint32_t(d);
  }
  if (digits < 4 || digits > 8 || j >= s.size() || s[j] != '>') return false;
  cp = v;
  i = j + 1;
  return true;
}

struct Entry {
  std::string bytes;
  uint32_t cp;
  bool irrev;  // decodes only
};
struct Charmap {
  std::vector<Entry> entries;  // file order
  size_t maxlen = 0;
};

bool parse_charmap(const std::string &name, Charmap &cm) {
  std::vector<std::string> lines;
  if (!read_gz_lines(std::string(kCharmapDir) + name + ".gz", lines)) return false;
  for (const std::string &line : lines) {
    if (line.rfind("END CHARMAP", 0) == 0) break;
    // Mappings that hold in the decoding direction only.
    static const std::string kIrrev = "%IRREVERSIBLE%";
    bool irrev = line.rfind(kIrrev, 0) == 0;
    const std::string ln = irrev ? line.substr(kIrrev.size()) : line;
    size_t i = 0;
    uint32_t cp = 0;
    // "<Uxxxx> bytes", or "<name> bytes <Uxxxx>".
    bool named = !parse_ucs(ln, i, cp);
    if (named) {
      if (ln.empty() || ln[0] != '<') continue;
      i = ln.find('>');
      if (i == std::string::npos) continue;
      i++;
    } else if (i < ln.size() && (ln[i] == '.' || ln[i] == '<')) {
      // Ranges and sequences of several characters are not one character.
      continue;
    }
    while (i < ln.size() && (ln[i] == ' ' || ln[i] == '\t')) i++;
    std::string bytes;
    while (i + 1 < ln.size() && ln[i] == '/') {
      char k = ln[i + 1];
      size_t j = i + 2;
      int base = k == 'x' ? 16 : k == 'd' ? 10 : k == 'o' ? 8 : 0;
      if (!base) break;
      unsigned v = 0;
      int nd = 0;
      int maxd = base == 16 ? 2 : 3;
      while (j < ln.size() && nd < maxd) {
        char c = ln[j];
        int d = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : 99;
        if (d >= base) break;
        v = v * unsigned(base) + unsigned(d);
        j++, nd++;
      }
      if (!nd || v > 255) break;
      bytes.push_back(char(v));
      i = j;
    }
    if (bytes.empty() || bytes.size() > 4) continue;
    if (named) {
      while (i < ln.size() && (ln[i] == ' ' || ln[i] == '\t')) i++;
      if (!parse_ucs(ln, i, cp)) continue;
      if (i < ln.size() && ln[i] == '<') continue;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    cm.maxlen = std::max(cm.maxlen, bytes.size());
    cm.entries.push_back({std::move(bytes), cp, irrev});
  }
  return !cm.entries.empty();
}

// Best-fit candidates by code point, from the transliteration tables:
// single-character replacements in order of preference.
struct Translit {
  std::unordered_map<uint32_t, std::vector<uint32_t>> alt;

  void load_file(const std::string &file) {
    std::vector<std::string> raw;
    if (!read_lines(std::string(kLocaleDir) + file, raw)) return;
    std::vector<std::string> lines;
    std::string acc;
    for (std::string &l : raw) {
      if (!l.empty() && l.back() == '/') {
        l.pop_back();
        acc += l;
        continue;
      }
      acc += l;
      lines.push_back(std::move(acc));
      acc.clear();
    }
    for (const std::string &ln : lines) {
      size_t i = 0;
      uint32_t cp;
      if (!parse_ucs(ln, i, cp)) continue;
      std::vector<uint32_t> &v = alt[cp];
      // Alternatives separated by ';': <U..> or "<U..>..." strings.
      while (i < ln.size()) {
        while (i < ln.size() && (ln[i] == ' ' || ln[i] == '\t' || ln[i] == ';')) i++;
        if (i >= ln.size() || ln[i] == '%') break;
        std::vector<uint32_t> seq;
        if (ln[i] == '"') {
          i++;
          while (i < ln.size() && ln[i] != '"') {
            uint32_t c;
            if (!parse_ucs(ln, i, c)) {
              seq.push_back(0xFFFFFFFF);
              i++;
              continue;
            }
            seq.push_back(c);
          }
          i++;
        } else {
          uint32_t c;
          if (!parse_ucs(ln, i, c)) break;
          seq.push_back(c);
        }
        if (seq.size() == 1 && seq[0] <= 0x10FFFF) v.push_back(seq[0]);
      }
    }
  }
  static const Translit &get() {
    static Translit t;
    static std::once_flag once;
    std::call_once(once, [] {
      for (const char *f :
           {"translit_combining", "translit_compat", "translit_neutral",
            "translit_circle", "translit_font", "translit_fraction",
            "translit_narrow", "translit_small", "translit_wide",
            "translit_cjk_compat", "translit_hangul"})
        t.load_file(f);
    });
    return t;
  }
};

// Character classes of a code point, as the lead-byte class bits.
struct Ctype {
  locale_t loc = nullptr;
  static const Ctype &get() {
    static Ctype c;
    static std::once_flag once;
    std::call_once(once, [] {
      c.loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    });
    return c;
  }
  uint16_t bits(uint32_t cp) const {
    if (cp == 0xFFFD) return 0;
    wint_t w = wint_t(cp);
    uint16_t r = 0;
    bool up = loc ? iswupper_l(w, loc) : (cp >= 'A' && cp <= 'Z');
    bool lo = loc ? iswlower_l(w, loc) : (cp >= 'a' && cp <= 'z');
    if (up) r |= 0x4;
    if (lo) r |= 0x8;
    if (cp >= '0' && cp <= '9') r |= 0x20;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) r |= 0x100;
    if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'F') ||
        (cp >= 'a' && cp <= 'f'))
      r |= 0x200;
    return r;
  }
  uint32_t upper(uint32_t cp) const {
    return loc ? uint32_t(towupper_l(wint_t(cp), loc))
               : (cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
  }
  uint32_t lower(uint32_t cp) const {
    return loc ? uint32_t(towlower_l(wint_t(cp), loc))
               : (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
  }
};

// ---- The fixed part of a character-set image ----

struct Fixed {
  std::string name;
  uint16_t csid = 0;
  uint32_t flags = 0;
  uint8_t maxw = 1, statew = 1, nsize = 1, si = 0, so = 0;
  uint16_t repl = 0x3F;
  std::array<uint16_t, 256> sb;   // single-byte map, 0xFFFD = none
  std::array<uint8_t, 256> len;   // character length by lead byte
  std::array<bool, 256> dec_only{};  // one-byte characters not encoded to
  bool best_fit = true;           // best-fit bytes in the single-byte pages
  Fixed() {
    sb.fill(0xFFFD);
    len.fill(1);
  }
};

// Writes the fields up to 0x9AC and the single-byte from-UTF-16 pages.
void write_fixed(Img &im, const Fixed &f) {
  core::header(im, LXOTCS, f.name);
  im.grow(img::kCsFromU16Base);
  im.w16(img::kCsId, f.csid);
  im.w32(img::kCsFlags, f.flags);
  im.w8(img::kCsStateW, f.statew);
  im.w16(img::kCsRepl, f.repl);
  im.w8(img::kCsShiftIn, f.si);
  im.w8(img::kCsShiftOut, f.so);
  im.w8(img::kCsMaxW, f.maxw);
  im.w8(img::kCsNsize, f.nsize);
  const Ctype &ct = Ctype::get();

  // Byte of each code point among the one-byte characters (lowest wins).
  std::map<uint32_t, uint8_t> inv;
  for (int b = 255; b >= 0; b--)
    if (f.len[b] == 1 && f.sb[b] != 0xFFFD && !f.dec_only[b]) inv[f.sb[b]] = uint8_t(b);
  auto byte_of = [&](uint32_t cp, uint8_t dflt) {
    auto it = inv.find(cp);
    return it == inv.end() ? dflt : it->second;
  };
  for (int b = 0; b < 256; b++) {
    uint16_t cls = uint16_t(f.len[b] - 1);
    uint8_t up = uint8_t(b), lo = uint8_t(b);
    if (f.len[b] == 1 && f.sb[b] != 0xFFFD) {
      uint32_t cp = f.sb[b];
      cls |= ct.bits(cp);
      up = byte_of(ct.upper(cp), uint8_t(b));
      lo = byte_of(ct.lower(cp), uint8_t(b));
    }
    im.w16(img::kCsLead + 2 * b, cls);
    im.w8(img::kCsUpper + b, up);
    im.w8(img::kCsFold + b, lo);
    im.w16(img::kCsSbMap + 2 * b, f.len[b] == 1 ? f.sb[b] : 0xFFFD);
  }

  // Pages by high byte; equal pages are stored once.
  uint8_t rb = uint8_t(f.repl);
  std::array<std::array<uint8_t, 256>, 256> pages;
  for (auto &p : pages) p.fill(rb);
  const Translit &tr = Translit::get();
  if (f.best_fit) {
    for (const auto &[cp, alts] : tr.alt) {
      if (cp > 0xFFFF || inv.count(cp)) continue;
      for (uint32_t a : alts) {
        auto it = inv.find(a);
        if (it != inv.end()) {
          pages[cp >> 8][cp & 0xFF] = it->second;
          break;
        }
      }
    }
  }
  for (const auto &[cp, b] : inv)
    if (cp <= 0xFFFF) pages[cp >> 8][cp & 0xFF] = b;
  im.w32(img::kCsFromU16Off, 0);
  const size_t idx = img::kCsFromU16Base;
  im.grow(idx + 256 * 8);
  std::map<std::array<uint8_t, 256>, uint32_t> seen;
  for (int h = 0; h < 256; h++) {
    auto it = seen.find(pages[h]);
    uint32_t off;
    if (it != seen.end()) {
      off = it->second;
    } else {
      off = uint32_t(im.b.size() - idx);
      im.b.insert(im.b.end(), pages[h].begin(), pages[h].end());
      seen.emplace(pages[h], off);
    }
    im.w32(idx + 8 * h, off);
    im.w32(idx + 8 * h + 4, 0x1FF);
  }
}

// ---- Multibyte tables ----

// Builds the table-driven extension block.
struct MbBuilder {
  Img &im;
  uint32_t ext, root, encidx, encn;
  uint8_t lw;

  MbBuilder(Img &m, bool suppl) : im(m) {
    lw = suppl ? 4 : 2;
    encn = suppl ? 0x1100 : 0x100;
    ext = im.append(cst::kHdrLen);
    im.w32(cst::kExtOff, ext);
    im.w32(ext, cst::kMagicMB);
    root = im.append(1024);
    encidx = im.append(4 * encn);
    im.w32(ext + cst::kRoot, root);
    im.w8(ext + cst::kLeafW, lw);
    im.w32(ext + cst::kEncIdx, encidx);
    im.w32(ext + cst::kEncN, encn);
    im.w32(ext + cst::kRepl, cst::kNone);
  }
  uint32_t leaf() {
    uint32_t at = im.append(256u * lw);
    for (int i = 0; i < 256; i++) {
      if (lw == 2) im.w16(at + 2 * i, 0xFFFD);
      else im.w32(at + 4 * i, 0xFFFD);
    }
    return at;
  }
  // Adds a decoding; false when the lead byte has another length.
  bool decode(const std::string &s, uint32_t cp) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(s.data());
    uint32_t L = uint32_t(s.size());
    uint32_t e = im.r32(root + 4 * b[0]);
    if (e == 0) {
      e = (L == 2 ? leaf() : im.append(1024)) | (L - 1);
      im.w32(root + 4 * b[0], e);
    } else if ((e & 3) + 1 != L) {
      return false;
    }
    uint32_t node = e & ~3u;
    for (uint32_t i = 1; i + 1 < L; i++) {
      uint32_t c = im.r32(node + 4 * b[i]);
      if (c == 0) {
        c = (i + 2 == L) ? leaf() : im.append(1024);
        im.w32(node + 4 * b[i], c);
      }
      node = c;
    }
    uint32_t at = node + lw * b[L - 1];
    uint32_t cur = lw == 2 ? im.r16(at) : im.r32(at);
    if (cur != 0xFFFD) return true;  // first mapping wins
    if (lw == 2) im.w16(at, uint16_t(cp));
    else im.w32(at, cp);
    return true;
  }
  // Adds an encoding; a shorter byte form wins over a longer one, else the
  // first one.
  void encode(const std::string &s, uint32_t cp) {
    uint32_t v = 0;
    for (unsigned char c : s) v = v << 8 | c;
    if (v == cst::kNone || (s.size() > 1 && s[0] == 0)) return;
    uint32_t hi = cp >> 8;
    if (hi >= encn) return;
    uint32_t page = im.r32(encidx + 4 * hi);
    if (page == 0) {
      page = im.append(1024, 0xFF);
      im.w32(encidx + 4 * hi, page);
    }
    uint32_t at = page + 4 * (cp & 0xFF);
    uint32_t cur = im.r32(at);
    if (cur != cst::kNone && cst::entry_len(cur) <= s.size()) return;
    im.w32(at, v);
  }
  void repl(uint32_t entry) { im.w32(ext + cst::kRepl, entry); }
  uint32_t enc_of(uint32_t cp) const {
    uint32_t page = im.r32(encidx + 4 * (cp >> 8));
    return page ? im.r32(page + 4 * (cp & 0xFF)) : cst::kNone;
  }
};

// A table of the basic plane (lxcstab.h) at the given field from an
// encode index of at least 256 pages: W bytes by code point, of(e) of its
// encode entry e.
template <unsigned W, class Of>
void write_plane(Img &im, uint32_t ext, uint32_t encidx, size_t field, Of of) {
  const uint32_t at = im.append(W * 65536u);
  for (uint32_t hi = 0; hi < 256; ++hi) {
    const uint32_t page = im.r32(encidx + 4 * hi);
    if (!page || (hi >= 0xD8 && hi <= 0xDF)) continue;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      const uint32_t v = of(im.r32(page + 4 * lo)), off = at + W * (hi << 8 | lo);
      if (W == 2) im.w16(off, uint16_t(v));
      else im.w32(off, v);
    }
  }
  im.w32(ext + field, at);
}

// The short forms of the basic plane.
void write_forms(Img &im, uint32_t ext, uint32_t encidx) {
  write_plane<2>(im, ext, encidx, cst::kForms, cst::Forms::of_entry);
}

// ---- UTF-8 forms of the decoding (lxcstab.h) ----

// The two-byte forms from value(b0, b1), the decoding of a two-byte code
// (0xFFFD for none), for the lead bytes of width 2.
template <class Value>
void write_utf8_two(Img &im, uint32_t ext, const Fixed &f, Value value) {
  const uint32_t at = im.append(cst::kUtf8TwoLen);
  for (uint32_t b0 = 0x80; b0 < 0x100; ++b0) {
    if (f.len[b0] != 2) continue;
    for (uint32_t b1 = 0; b1 < 0x100; ++b1)
      im.w32(at + 4 * ((b0 - 0x80) << 8 | b1), cst::utf8_form(value(b0, b1)));
  }
  im.w32(ext + cst::kUtf8Two, at);
}

// The four-byte forms of GB18030 from its four-byte table of the basic plane.
void write_utf8_four(Img &im, uint32_t ext, uint32_t t4) {
  const uint32_t at = im.append(cst::kUtf8FourLen);
  for (uint32_t lin = 0; lin < cst::kGbBmp4; ++lin)
    im.w32(at + 4 * lin, cst::utf8_form(im.r16(t4 + 2 * lin)));
  im.w32(ext + cst::kUtf8Four, at);
}

bool ascii_identity(const Fixed &f) {
  for (int b = 0; b < 0x80; b++)
    if (f.len[b] != 1 || f.sb[b] != b) return false;
  return true;
}

bool utfe_fixed(Fixed &f);

// UTF-EBCDIC's byte of each character below U+0080, -1 when unknown.
const std::array<int, 128> &utfe_bytes() {
  static std::array<int, 128> bytes;
  static std::once_flag once;
  std::call_once(once, [] {
    bytes.fill(-1);
    Fixed u;
    if (!utfe_fixed(u)) return;
    for (int b = 0; b < 256; b++)
      if (u.len[b] == 1 && u.sb[b] < 0x80) bytes[u.sb[b]] = b;
  });
  return bytes;
}

// The base encoding a set shares, from its data: ASCII-based when every
// ASCII letter and digit is the byte ASCII gives it, alternate-base when
// each is the byte UTF-EBCDIC gives it.
uint32_t family_flags(const Fixed &f) {
  const Ctype &ct = Ctype::get();
  const std::array<int, 128> &ebc = utfe_bytes();
  bool ascii = true, alt = true;
  for (uint32_t c = 0; c < 0x80; c++) {
    if (!(ct.bits(c) & (0x4 | 0x8 | 0x20))) continue;
    ascii = ascii && f.len[c] == 1 && f.sb[c] == c;
    int b = ebc[c];
    alt = alt && b >= 0 && f.len[b] == 1 && f.sb[b] == c;
  }
  return (ascii ? LXCSF_ASCII : 0) | (alt ? LXCSF_ALTBASE : 0);
}

uint16_t repl_byte(const Fixed &f) {
  for (int b = 0; b < 256; b++)
    if (f.len[b] == 1 && f.sb[b] == '?') return uint16_t(b);
  return 0x3F;
}

Bytes single_byte(const std::string &name, uint16_t id, const Charmap &cm) {
  Fixed f;
  f.name = name;
  f.csid = id;
  for (const Entry &e : cm.entries) {
    if (e.bytes.size() != 1 || e.cp > 0xFFFF) continue;
    uint8_t b = uint8_t(e.bytes[0]);
    if (f.sb[b] == 0xFFFD) f.sb[b] = uint16_t(e.cp), f.dec_only[b] = e.irrev;
  }
  f.flags = family_flags(f);
  if (ascii_identity(f)) f.flags |= LXCSF_ASCIIPT;
  f.repl = repl_byte(f);
  Img im;
  write_fixed(im, f);
  // The AL32UTF8 form of every byte, so that conversions need not build it.
  const uint32_t ext = im.append(cst::kHdrLen);
  im.w32(cst::kExtOff, ext);
  im.w32(ext, cst::kMagicSB);
  const uint32_t forms = im.append(512), odd = im.append(256);
  im.w32(ext + cst::kSbForms, forms);
  im.w32(ext + cst::kSbOdd, odd);
  for (unsigned b = 0; b < 256; ++b) {
    const uint32_t v = f.sb[b];
    unsigned len = 0;
    uint16_t form = 0;
    if (v < 0x80) {
      len = 1;
      form = uint16_t(v);
    } else if (v < 0x800) {
      len = 2;
      form = uint16_t((0x80u | (v & 0x3F)) << 8 | (0xC0u | v >> 6));
    }
    im.w16(forms + 2 * b, form);
    im.w8(odd + b, len == (b < 0x80 ? 1u : 2u) ? 0 : 1);
  }
  return core::finish(im);
}

Bytes multibyte(const std::string &name, uint16_t id, const Charmap &cm) {
  Fixed f;
  f.name = name;
  f.csid = id;
  bool suppl = false;
  // Lengths by lead byte: the first length seen for a lead byte holds.
  std::array<uint8_t, 256> mblen{};
  for (const Entry &e : cm.entries) {
    uint8_t b = uint8_t(e.bytes[0]);
    if (e.bytes.size() == 1) continue;
    if (!mblen[b]) mblen[b] = uint8_t(e.bytes.size());
  }
  bool trail_ascii = false;
  for (const Entry &e : cm.entries) {
    uint8_t b = uint8_t(e.bytes[0]);
    if (e.bytes.size() == 1) {
      if (!mblen[b] && f.sb[b] == 0xFFFD && e.cp <= 0xFFFF)
        f.sb[b] = uint16_t(e.cp), f.dec_only[b] = e.irrev;
      continue;
    }
    if (e.bytes.size() != mblen[b]) continue;
    if (e.cp > 0xFFFF) suppl = true;
    for (size_t i = 1; i < e.bytes.size(); i++)
      if (uint8_t(e.bytes[i]) < 0x80) trail_ascii = true;
  }
  uint8_t maxw = 1;
  for (int b = 0; b < 256; b++)
    if (mblen[b]) f.len[b] = mblen[b], maxw = std::max(maxw, mblen[b]);
  f.maxw = maxw;
  f.statew = maxw;
  f.flags = family_flags(f);
  if (suppl) f.flags |= LXCSF_SUPPL;
  if (ascii_identity(f) && !trail_ascii) f.flags |= LXCSF_ASCIIPT;
  f.repl = repl_byte(f);
  f.best_fit = false;
  Img im;
  write_fixed(im, f);
  MbBuilder mb(im, suppl);
  for (const Entry &e : cm.entries) {
    uint8_t b = uint8_t(e.bytes[0]);
    if (e.bytes.size() == 1) {
      if (mblen[b] || f.sb[b] != e.cp) continue;
    } else {
      if (e.bytes.size() != mblen[b]) continue;
      if (!mb.decode(e.bytes, e.cp)) continue;
    }
    if (!e.irrev) mb.encode(e.bytes, e.cp);
  }
  uint32_t r = mb.enc_of('?');
  mb.repl(r != cst::kNone ? r : f.repl);
  write_forms(im, mb.ext, mb.encidx);
  write_utf8_two(im, mb.ext, f, [&](uint32_t b0, uint32_t b1) -> uint32_t {
    const uint32_t e = im.r32(mb.root + 4 * b0);
    if ((e & 3) != 1) return 0xFFFD;
    const uint32_t leaf = e & ~3u;
    return mb.lw == 2 ? im.r16(leaf + 2 * b1) : im.r32(leaf + 4 * b1);
  });
  return core::finish(im);
}

// GB18030 from its charmap: one- and two-byte codes and the four-byte codes
// of the BMP; the rest is arithmetic in the codec.
Bytes gb18030() {
  Charmap cm;
  if (!parse_charmap("GB18030", cm)) return {};
  Fixed f;
  f.name = "GB18030";
  f.csid = 854;
  for (int b = 0x81; b <= 0xFE; b++) f.len[b] = 2;
  for (const Entry &e : cm.entries)
    if (e.bytes.size() == 1 && e.cp <= 0xFFFF) {
      uint8_t b = uint8_t(e.bytes[0]);
      if (f.len[b] == 1 && f.sb[b] == 0xFFFD) f.sb[b] = uint16_t(e.cp);
    }
  f.flags = family_flags(f) | LXCSF_ASCIIPT;
  f.maxw = 4;
  f.statew = 4;
  f.best_fit = false;
  Img im;
  write_fixed(im, f);
  uint32_t ext = im.append(cst::kHdrLen);
  im.w32(cst::kExtOff, ext);
  im.w32(ext, cst::kMagicGB);
  uint32_t t2 = im.append(126 * 512);
  for (uint32_t i = 0; i < 126 * 256; i++) im.w16(t2 + 2 * i, 0xFFFD);
  uint32_t t4 = im.append(2 * cst::kGbBmp4);
  for (uint32_t i = 0; i < cst::kGbBmp4; i++) im.w16(t4 + 2 * i, 0xFFFD);
  uint32_t encidx = im.append(1024);
  im.w32(ext + cst::kGb2, t2);
  im.w32(ext + cst::kGb4, t4);
  im.w32(ext + cst::kGb4N, cst::kGbBmp4);
  im.w32(ext + cst::kEncIdx, encidx);
  im.w32(ext + cst::kEncN, 256);
  im.w32(ext + cst::kRepl, '?');
  auto enc = [&](uint32_t cp, uint32_t v) {
    uint32_t page = im.r32(encidx + 4 * (cp >> 8));
    if (page == 0) {
      page = im.append(1024, 0xFF);
      im.w32(encidx + 4 * (cp >> 8), page);
    }
    uint32_t at = page + 4 * (cp & 0xFF);
    if (im.r32(at) == cst::kNone) im.w32(at, v);
  };
  std::map<uint32_t, uint32_t> exc;  // two-byte codes above U+FFFF
  for (const Entry &e : cm.entries) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(e.bytes.data());
    if (e.cp <= 0xFFFF || e.bytes.size() != 2 || b[0] < 0x81 || b[0] > 0xFE ||
        b[1] < 0x40 || b[1] == 0x7F || b[1] == 0xFF)
      continue;
    if (!exc.count(e.cp)) exc[e.cp] = uint32_t(b[0]) << 8 | b[1];
  }
  uint32_t xt = im.append(8 * exc.size());
  im.w32(ext + cst::kGbExc, xt);
  im.w32(ext + cst::kGbExcN, uint32_t(exc.size()));
  uint32_t k = 0;
  for (const auto &[cp, v] : exc) {
    im.w32(xt + 8 * k, cp);
    im.w32(xt + 8 * k + 4, v);
    uint32_t at = t2 + 512 * ((v >> 8) - 0x81) + 2 * (v & 0xFF);
    if (im.r16(at) == 0xFFFD) im.w16(at, uint16_t(0xD800 + k));
    k++;
  }
  for (const Entry &e : cm.entries) {
    if (e.cp > 0xFFFF) continue;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(e.bytes.data());
    uint32_t v = 0;
    for (unsigned char c : e.bytes) v = v << 8 | c;
    if (e.bytes.size() == 1) {
      if (f.len[b[0]] != 1 || f.sb[b[0]] != e.cp) continue;
    } else if (e.bytes.size() == 2) {
      if (b[0] < 0x81 || b[0] > 0xFE || b[1] < 0x40 || b[1] == 0x7F || b[1] == 0xFF)
        continue;
      uint32_t at = t2 + 512 * (b[0] - 0x81) + 2 * b[1];
      if (im.r16(at) != 0xFFFD) continue;
      im.w16(at, uint16_t(e.cp));
    } else if (e.bytes.size() == 4) {
      if (b[0] < 0x81 || b[0] > 0xFE || b[1] < 0x30 || b[1] > 0x39 ||
          b[2] < 0x81 || b[2] > 0xFE || b[3] < 0x30 || b[3] > 0x39)
        continue;
      uint32_t lin = ((b[0] - 0x81u) * 10 + (b[1] - 0x30u)) * 1260 +
                     (b[2] - 0x81u) * 10 + (b[3] - 0x30u);
      if (lin >= cst::kGbBmp4) continue;
      if (im.r16(t4 + 2 * lin) != 0xFFFD) continue;
      im.w16(t4 + 2 * lin, uint16_t(e.cp));
    } else {
      continue;
    }
    enc(e.cp, v);
  }
  write_forms(im, ext, encidx);
  write_utf8_two(im, ext, f, [&](uint32_t b0, uint32_t b1) -> uint32_t {
    return b0 >= 0x81 && b0 <= 0xFE ? im.r16(t2 + 512 * (b0 - 0x81) + 2 * b1) : 0xFFFD;
  });
  write_utf8_four(im, ext, t4);
  write_plane<4>(im, ext, encidx, cst::kWide, cst::WideForms::of_entry);
  return core::finish(im);
}

// ---- Sets with a codec of their own ----

void utf8_leads(Fixed &f) {
  for (int b = 0; b < 0x80; b++) f.sb[b] = uint16_t(b);
  for (int b = 0xC2; b <= 0xDF; b++) f.len[b] = 2;
  for (int b = 0xE0; b <= 0xEF; b++) f.len[b] = 3;
  for (int b = 0xF0; b <= 0xF4; b++) f.len[b] = 4;
}

// UTF-EBCDIC: bytes are the I8 form permuted. The I8 bytes 00 to 9F (the
// one-byte characters) sit where IBM1047 has those characters; A0 to FF
// fill the remaining byte values in ascending order.
bool utfe_fixed(Fixed &f) {
  Charmap cm;
  if (!parse_charmap("IBM1047", cm)) return false;
  std::array<int, 256> i8;
  i8.fill(-1);
  for (const Entry &e : cm.entries)
    if (e.bytes.size() == 1 && e.cp < 0xA0 && i8[uint8_t(e.bytes[0])] < 0)
      i8[uint8_t(e.bytes[0])] = int(e.cp);
  int next = 0xA0;
  for (int b = 0; b < 256; b++)
    if (i8[b] < 0) i8[b] = next++;
  if (next != 0x100) return false;
  for (int b = 0; b < 256; b++) {
    int v = i8[b];
    if (v < 0) return false;
    if (v < 0xA0) f.sb[b] = uint16_t(v);
    else if (v >= 0xC0 && v <= 0xDF) f.len[b] = 2;
    else if (v >= 0xE0 && v <= 0xEF) f.len[b] = 3;
    else if (v >= 0xF0 && v <= 0xF7) f.len[b] = 4;
  }
  return true;
}

}  // namespace

namespace core {

bool locale_lines(const std::string &file, std::vector<std::string> &out) {
  return read_lines(std::string(kLocaleDir) + file, out);
}

bool ucs_at(const std::string &s, size_t &i, uint32_t &cp) { return parse_ucs(s, i, cp); }

char ascii_for(uint32_t cp) {
  if (cp < 0x80) return char(cp);
  auto it = Translit::get().alt.find(cp);
  if (it == Translit::get().alt.end()) return 0;
  for (uint32_t a : it->second)
    if (a >= 0x20 && a < 0x7F) return char(a);
  return 0;
}

}  // namespace core

Bytes owncodec(uint16_t csid) {
  Fixed f;
  f.best_fit = false;
  switch (csid) {
    case 871:
      f.name = "UTF8";
      utf8_leads(f);
      f.flags = family_flags(f) | LXCSF_PAIR6 | 0x10000 | LXCSF_ASCIIPT;
      // A pair written as two three-byte sequences is one six-byte
      // character to a converter that encodes it whole.
      f.maxw = 6;
      f.statew = 3;
      break;
    case 873:
      f.name = "AL32UTF8";
      utf8_leads(f);
      f.flags = family_flags(f) | 0x10000 | LXCSF_ASCIIPT;
      f.maxw = 4;
      f.statew = 4;
      break;
    case 872:
      f.name = "UTFE";
      if (!utfe_fixed(f)) return {};
      f.flags = family_flags(f) | LXCSF_SUPPL;
      f.maxw = 4;
      f.statew = 4;
      f.repl = 0x6F;
      break;
    case 854:
      return gb18030();
    case 1000:
    case 2000:
    case 2002:
      f.name = csid == 1000 ? "UTF16" : csid == 2000 ? "AL16UTF16" : "AL16UTF16LE";
      f.len.fill(2);
      // The UTF-16 form flag means big-endian units: only AL16UTF16's.
      f.flags = (csid == 2000 ? LXCSF_UTF16 : 0) | LXCSF_SUPPL;
      // A surrogate pair is one four-byte character.
      f.maxw = 4;
      f.statew = 2;
      f.nsize = 2;
      break;
    default:
      return {};
  }
  f.csid = csid;
  Img im;
  write_fixed(im, f);
  return core::finish(im);
}

Bytes charmap(const std::string &name) {
  if (name == "GB18030") return gb18030();
  uint16_t id = charmap_id(name);
  if (!id) return {};
  Charmap cm;
  if (!parse_charmap(name, cm)) return {};
  if (id >= kMultiBase) return multibyte(name, id, cm);
  return single_byte(name, id, cm);
}

uint16_t charmap_id(const std::string &name) {
  if (name == "GB18030") return 854;
  for (size_t i = 0; i < std::size(kSingle); i++)
    if (name == kSingle[i]) return uint16_t(kSingleBase + i);
  for (size_t i = 0; i < std::size(kMulti); i++)
    if (name == kMulti[i]) return uint16_t(kMultiBase + i);
  return 0;
}

const std::vector<std::string> &charmap_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v(std::begin(kSingle), std::end(kSingle));
    v.insert(v.end(), std::begin(kMulti), std::end(kMulti));
    v.push_back("GB18030");
    return v;
  }();
  return names;
}

Bytes us7ascii() {
  Charmap cm;
  if (!parse_charmap("ANSI_X3.4-1968", cm)) return {};
  Bytes b = single_byte("US7ASCII", 1, cm);
  // The ASCII set keeps pass-through off, as the library's own object does.
  uint32_t fl = LXCSF_ASCII;
  std::memcpy(b.data() + img::kCsFlags, &fl, 4);
  return b;
}

// Shift-in/shift-out test set: ASCII in single-byte mode (0E shift-out,
// 0F shift-in); in multibyte mode two-byte characters b1 b2, both from
// 0x41 to 0x7E, stand for U+4E00 onwards in order, and 40 40 for U+3000.
Bytes shift_test_set() {
  Fixed f;
  f.name = "SHIFT_TEST";
  f.csid = kShiftId;
  for (int b = 0; b < 0x80; b++)
    if (b != 0x0E && b != 0x0F) f.sb[b] = uint16_t(b);
  f.flags = family_flags(f) | LXCSF_SHIFT;
  f.maxw = 2;
  f.statew = 3;
  f.si = 0x0F;
  f.so = 0x0E;
  f.best_fit = false;
  Img im;
  write_fixed(im, f);
  MbBuilder mb(im, false);
  for (int b = 0; b < 0x80; b++)
    if (f.sb[b] != 0xFFFD) mb.encode(std::string(1, char(b)), uint32_t(b));
  auto add = [&](int b1, int b2, uint32_t cp) {
    std::string s{char(b1), char(b2)};
    mb.decode(s, cp);
    mb.encode(s, cp);
  };
  add(0x40, 0x40, 0x3000);
  for (int b1 = 0x41; b1 <= 0x7E; b1++)
    for (int b2 = 0x41; b2 <= 0x7E; b2++)
      add(b1, b2, 0x4E00u + uint32_t(b1 - 0x41) * 62u + uint32_t(b2 - 0x41));
  mb.repl('?');
  return core::finish(im);
}

}  // namespace tlwimg
