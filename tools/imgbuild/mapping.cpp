// The superset relation between character sets, from their images and the
// library's own converters: the second set is a superset of the first when
// every character of the first is encoded by the same bytes in the second.
// A character of a set is one it encodes and decodes back exactly (no
// replacement, no best-fit byte).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "imgbuild/imgcore.h"
#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "tlwlxg.h"

namespace tlwimg {
namespace {

namespace img = tlw::img;
namespace cst = tlw::cstab;

constexpr uint32_t kLastCp = 0x10FFFF;

// Sets whose codec covers all of Unicode: their characters are counted by
// code point, not listed.
bool unicode_wide(uint16_t id) {
  return id == 871 || id == 872 || id == 873 || id == 854 || id == 1000 || id == 2000 ||
         id == 2002;
}

struct Coder {
  lxglo glo;
  Table table;
  lxcshnd utf8;
  Coder() {
    utf8 = table.add("AL32UTF8", owncodec(873));
    table.init(&glo);
  }

  // One conversion of the whole input, or false.
  bool convert(lxcshnd to, lxcshnd from, const uint8_t *in, size_t n, uint8_t *out,
               uint64_t *m) {
    uint64_t room = *m, len = n;
    glo.status = 0;
    glo.warning = 0;
    lxgcnvc(out, to, &room, nullptr, in, from, &len, nullptr, 0, nullptr, &glo);
    *m = room;
    return glo.status == 0 && glo.warning == 0 && len == n && room > 0;
  }

  // The bytes of cp in cs when it encodes and decodes back exactly.
  bool encode(lxcshnd cs, uint32_t cp, std::string &bytes) {
    uint8_t u8[4];
    size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (n == 1) {
      u8[0] = uint8_t(cp);
    } else {
      for (size_t i = n - 1; i > 0; --i, cp >>= 6) u8[i] = uint8_t(0x80 | (cp & 0x3F));
      u8[0] = uint8_t((0xF00u >> n) | cp);
    }
    // Aligned: native UTF-16 wants aligned units.
    alignas(8) uint8_t out[16], back[16];
    uint64_t m = sizeof out, k = sizeof back;
    if (!convert(cs, utf8, u8, n, out, &m) || !convert(utf8, cs, out, size_t(m), back, &k) ||
        k != n || std::memcmp(back, u8, n) != 0)
      return false;
    bytes.assign(reinterpret_cast<const char *>(out), size_t(m));
    return true;
  }
};

// The characters a table-driven set decodes: its one-byte characters and
// the leaves of its decode trie.
void decoded(const Bytes &image, const std::function<void(const std::string &, uint32_t)> &emit) {
  const uint8_t *p = image.data();
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t lead = img::rd16(p + img::kCsLead + 2 * b);
    uint16_t v = img::rd16(p + img::kCsSbMap + 2 * b);
    if ((lead & 3) == 0 && v != 0xFFFD) emit(std::string(1, char(b)), v);
  }
  cst::Ext e = cst::Ext::of(p, cst::kMagicMB);
  if (!e.ok()) return;
  uint8_t lw = p[e.at + cst::kLeafW];
  std::function<void(uint32_t, unsigned, std::string &)> walk = [&](uint32_t node, unsigned inner,
                                                                    std::string &s) {
    for (unsigned b = 0; b < 256; ++b) {
      s.push_back(char(b));
      if (inner == 0) {
        uint32_t v = lw == 2 ? e.rd16(node + 2 * b) : e.rd32(node + 4 * b);
        if (v != 0xFFFD) emit(s, v);
      } else if (uint32_t child = e.rd32(node + 4 * b)) {
        walk(child, inner - 1, s);
      }
      s.pop_back();
    }
  };
  uint32_t root = e.f32(cst::kRoot);
  for (unsigned lead = 0; lead < 256; ++lead) {
    uint32_t ent = e.rd32(root + 4 * lead);
    if (!ent) continue;
    std::string s(1, char(lead));
    walk(ent & ~3u, (ent & 3u) - 1, s);
  }
}

struct Set {
  uint16_t id;
  lxcshnd cs;
  bool wide;
  std::vector<std::pair<uint32_t, std::string>> chars;  // listed sets
  std::unordered_map<uint32_t, std::string> by_cp;
};

}  // namespace

std::vector<std::pair<uint16_t, uint16_t>> superset_pairs(const std::vector<Object> &objects) {
  Coder coder;
  std::vector<Set> sets;
  for (const Object &o : objects) {
    if (o.type != LXOTCS) continue;
    uint32_t flags = img::rd32(o.image.data() + img::kCsFlags);
    if (flags & LXCSF_STATE) continue;
    Set s{o.id, o.image.data(), unicode_wide(o.id), {}, {}};
    if (!s.wide) {
      decoded(o.image, [&](const std::string &bytes, uint32_t cp) {
        std::string back;
        if (coder.encode(s.cs, cp, back) && back == bytes && !s.by_cp.count(cp)) {
          s.chars.push_back({cp, bytes});
          s.by_cp.emplace(cp, bytes);
        }
      });
    }
    sets.push_back(std::move(s));
  }
  // Whether b encodes cp as exactly these bytes.
  std::string tmp;
  auto holds = [&](const Set &b, uint32_t cp, const std::string &bytes) {
    if (!b.wide) {
      auto it = b.by_cp.find(cp);
      return it != b.by_cp.end() && it->second == bytes;
    }
    return coder.encode(b.cs, cp, tmp) && tmp == bytes;
  };
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  std::string bytes;
  for (const Set &a : sets) {
    for (const Set &b : sets) {
      if (&a == &b || (a.wide && !b.wide) || (!a.wide && !b.wide && a.chars.size() > b.chars.size()))
        continue;
      bool all = true;
      size_t seen = 0;  // a set with no character is within nothing
      if (a.wide) {
        for (uint32_t cp = 0; all && cp <= kLastCp; ++cp) {
          if (cp == 0xD800) cp = 0xE000;
          if (coder.encode(a.cs, cp, bytes)) all = holds(b, cp, bytes), ++seen;
        }
      } else {
        for (const auto &[cp, s] : a.chars)
          if (!(all = holds(b, cp, s))) break;
        seen = a.chars.size();
      }
      if (all && seen) pairs.push_back({a.id, b.id});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

Object superset_mapping(const std::vector<std::pair<uint16_t, uint16_t>> &pairs) {
  const char *name = "CHAR_SUPERSET_MAPPING";
  if (pairs.size() > 0xFFFF) {
    std::fprintf(stderr, "tlwmkdata: %zu superset pairs do not fit a count\n", pairs.size());
    std::abort();
  }
  core::Img im;
  core::header(im, LXOTMAP, name);
  const uint32_t d = 0;  // the pair list right behind the fixed part
  im.w32(img::kMapDisp, d);
  im.w16(d + img::kMapCount, uint16_t(pairs.size()));
  im.grow(d + img::kMapPairs);
  for (size_t i = 0; i < pairs.size(); ++i) {
    im.w16(d + img::kMapPairs + 4 * i, pairs[i].first);
    im.w16(d + img::kMapPairs + 4 * i + 2, pairs[i].second);
  }
  return {LXOTMAP, 1, name, core::finish(im)};
}

}  // namespace tlwimg
