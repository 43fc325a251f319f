// Whole-file checks of boot tables and object images read from locale data
// files. A file can hold anything; what passes here can be read by every
// reader of the locale and conversion layers without going outside it.
#include "nls/env/lximg.h"
#include "nls/env/lxsortimg.h"

namespace tlw::img {
namespace {

// [off, off + len) inside n bytes, without overflow.
bool inside(size_t n, uint64_t off, uint64_t len) { return off <= n && len <= n - off; }

bool check_header(const uint8_t *p, size_t n) {
  return p && n >= kHdrLen && rd32(p + kHdrSize) == n;
}

bool check_mapping(const uint8_t *p, size_t n) {
  if (!inside(n, kMapDisp, 4)) return false;
  uint64_t d = rd32(p + kMapDisp);
  if (!inside(n, d + kMapCount, 2)) return false;
  uint64_t count = rd16(p + d + kMapCount);
  return inside(n, d + kMapPairs, 4 * count);
}

// Sort objects: their fixed fields and their key lists.
bool check_sort(const uint8_t *p, size_t n) { return check_sort_image(p, n); }

}  // namespace

bool check_boot(const uint8_t *p, size_t n) {
  if (!p || n < kBootEntries || rd32(p + kHdrSize) != n) return false;
  uint32_t count = boot_count(p);
  if (count == 0 || !inside(n, kBootEntries, uint64_t(kBootEntryLen) * count)) return false;
  // Entry 0 is the table itself; types follow in order and end in it.
  uint16_t first[10];
  for (unsigned t = 0; t < 10; ++t) first[t] = boot_first(p, t);
  if (first[0] < 1) return false;
  for (unsigned t = 0; t < 10; ++t)
    if ((t + 1 < 10 && first[t] > first[t + 1]) || first[t] > count) return false;
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t *e = boot_entry(p, i);
    if (e[kBeNameLen] > kBeNameMax) return false;
    uint16_t type = rd16(e + kBeType);
    // The range an entry stands in gives its type: lookups go by ranges.
    unsigned t = 0;
    while (t + 1 < 10 && i >= first[t + 1]) ++t;
    if (i >= first[0] && (t < 9 ? type != t : type < 9)) return false;
  }
  return true;
}

bool check_object(const uint8_t *p, size_t n, unsigned type) {
  if (!check_header(p, n)) return false;
  uint16_t have = rd16(p + kHdrType);
  if (type > 10) return have > 10;
  if (have != type) return false;
  switch (type) {
    case LXOTLANG: return n >= kLanAbbr + kLanAbbrLen;
    case LXOTTERR: return n >= kTerName + kTerNameLen;
    case LXOTCS: return check_charset(p, n);
    case LXOTSORT: return check_sort(p, n);
    case LXOTMAP: return check_mapping(p, n);
    default: return true;  // no reader looks past the header
  }
}

}  // namespace tlw::img
