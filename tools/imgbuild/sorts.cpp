// Linguistic sort objects: the UCA root sort, and two-level monolingual
// sorts whose keys come from the UCA table's weights for the characters of
// a single-byte set.
//
// Image: the object header, then at 0x5C the sort id, 0x66 the flags
// byte, 0x68 the special-sort index, 0x76/0x78 the key counts, 0x98 the
// kind flags, 0xB0/0xB4 the key-list offsets (from 0x160), and the two
// key lists of nls/env/lxsortimg.h from 0x160 on.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "imgbuild/imgcore.h"
#include "nls/collate/uca.h"
#include "nls/env/lxsortimg.h"

namespace tlwimg {

namespace {

namespace img = tlw::img;
using core::Img;

// Stable ids; new sorts go at the end.
const std::vector<SortDef> kSorts = {
    {"UCA1400_ROOT", 1, nullptr},     {"GERMAN", 2, "ISO-8859-1"},
    {"POLISH", 3, "ISO-8859-2"},      {"RUSSIAN", 4, "ISO-8859-5"},
    {"GREEK", 5, "ISO-8859-7"},       {"TURKISH", 6, "ISO-8859-9"},
};

uint32_t put_list(Img &im, std::vector<Key> keys) {
  std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.value < b.value; });
  uint32_t at = im.append(img::kKeyEntryLen * keys.size());
  for (size_t i = 0; i < keys.size(); i++) {
    im.w16(at + img::kKeyEntryLen * i, keys[i].value);
    im.w8(at + img::kKeyEntryLen * i + 2, keys[i].key);
  }
  return at - uint32_t(img::kSoLists);
}

// Weights below the primary: the secondaries in order, then the tertiaries.
using Pattern = std::pair<std::vector<uint16_t>, std::vector<uint8_t>>;

}  // namespace

Bytes sort_image(const SortSpec &spec) {
  Img im;
  core::header(im, LXOTSORT, spec.name);
  im.grow(img::kSoLists);
  im.w16(img::kSoId, spec.id);
  im.w8(img::kSoFlags, spec.flags);
  im.w16(img::kSoSpecial, spec.special);
  im.w16(img::kSoL1Count, uint16_t(spec.level1.size()));
  im.w16(img::kSoL2Count, uint16_t(spec.level2.size()));
  im.w32(img::kSoKind, spec.kind);
  im.w32(img::kSoL1Off, put_list(im, spec.level1));
  im.w32(img::kSoL2Off, put_list(im, spec.level2));
  return core::finish(im);
}

const std::vector<SortDef> &sort_defs() { return kSorts; }

bool derive_keys(const std::vector<uint16_t> &chars, std::vector<Key> *level1,
                 std::vector<Key> *level2) {
  std::set<uint16_t> seen;
  std::map<uint16_t, uint16_t> first;  // character -> first primary
  std::map<uint16_t, Pattern> below;   // character -> its lower weights
  for (uint16_t c : chars) {
    if (c == 0 || c == 0xFFFD || !seen.insert(c).second) continue;
    tlw::uca::CE ce[32];
    int n = tlw::uca::elements_of(c, ce, 32);
    if (n <= 0) continue;  // completely ignorable: no keys
    Pattern pat;
    uint16_t p = 0;
    for (int i = 0; i < n; i++) {
      if (!p) p = ce[i].primary;
      pat.first.push_back(ce[i].secondary);
      pat.second.push_back(ce[i].tertiary);
    }
    if (p) first[c] = p;
    below[c] = pat;
  }
  std::map<uint16_t, uint8_t> prank;
  for (const auto &[c, p] : first) prank[p] = 0;
  std::map<Pattern, uint8_t> lrank;
  for (const auto &[c, pat] : below) lrank[pat] = 0;
  if (prank.size() > 255 || lrank.size() > 255) return false;
  unsigned k = 0;
  for (auto &[p, r] : prank) r = uint8_t(++k);
  k = 0;
  for (auto &[pat, r] : lrank) r = uint8_t(++k);
  level1->clear();
  level2->clear();
  for (const auto &[c, p] : first) level1->push_back({c, prank[p]});
  for (const auto &[c, pat] : below) level2->push_back({c, lrank[pat]});
  return true;
}

Bytes sort_object(const std::string &name) {
  for (const SortDef &d : kSorts) {
    if (name != d.name) continue;
    SortSpec s;
    s.name = d.name;
    s.id = d.id;
    if (!d.charmap) {
      s.kind = img::kSoUca;
      return sort_image(s);
    }
    Bytes cs = charmap(d.charmap);
    if (cs.size() < img::kCsMinSize) return {};
    std::vector<uint16_t> chars;
    for (unsigned b = 0; b < 256; b++) chars.push_back(img::rd16(cs.data() + img::kCsSbMap + 2 * b));
    if (!derive_keys(chars, &s.level1, &s.level2)) return {};
    return sort_image(s);
  }
  return {};
}

void add_sorts(Table &table) {
  for (const SortDef &d : kSorts) table.add_object(d.name, d.id, sort_object(d.name));
}

}  // namespace tlwimg
