// Linguistic sort object images (object type 3): the fields the collation
// layer reads, and the two key lists, all through the image's own size.
// A Sort view is usable only when the image is a sort object that holds
// every fixed field and both lists; anything else reads as no sort.
//
// Key list: `count` entries of 4 bytes, {u16 value, u8 key, u8 0}, in
// ascending order of value, no value twice; a value has key 0 when absent.
#ifndef TLW_NLS_ENV_LXSORTIMG_H
#define TLW_NLS_ENV_LXSORTIMG_H

#include <utility>

#include "nls/env/lximg.h"

namespace tlw::img {

inline constexpr size_t kSoId = 0x5C, kSoFlags = 0x66, kSoSpecial = 0x68,
                        kSoL1Count = 0x76, kSoL2Count = 0x78, kSoKind = 0x98,
                        kSoL1Off = 0xB0, kSoL2Off = 0xB4,
                        kSoLists = 0x160;  // list offsets count from here
inline constexpr uint8_t kSoSpecialSort = 0x20;
inline constexpr uint32_t kSoUca = 0x80000000u, kSoMulti = 0x40000000u;
inline constexpr size_t kKeyEntryLen = 4;

struct Sort {
  bool ok = false;
  uint16_t id = 0;
  uint8_t flags = 0;
  uint16_t special = 0;
  uint32_t kind = 0;
  uint16_t n1 = 0, n2 = 0;
  const uint8_t *l1 = nullptr, *l2 = nullptr;

  static Sort of(const void *image) {
    Sort s;
    View v = View::of(image);
    // One check covers every fixed field.
    if (!v.has(0, kSoLists) || rd16(v.p + kHdrType) != LXOTSORT) return s;
    s.id = rd16(v.p + kSoId);
    s.flags = v.p[kSoFlags];
    s.special = rd16(v.p + kSoSpecial);
    s.kind = rd32(v.p + kSoKind);
    s.n1 = rd16(v.p + kSoL1Count);
    s.n2 = rd16(v.p + kSoL2Count);
    if (!list(v, rd32(v.p + kSoL1Off), s.n1, &s.l1) || !list(v, rd32(v.p + kSoL2Off), s.n2, &s.l2))
      return s;
    s.ok = true;
    return s;
  }

 private:
  static bool list(const View &v, uint32_t off, uint16_t n, const uint8_t **at) {
    size_t start = kSoLists + size_t(off);
    if (!v.has(start, kKeyEntryLen * size_t(n))) return false;
    *at = v.p + start;
    return true;
  }
};

// Whether an image of n bytes (its header size already checked) is a
// whole sort object: its fixed fields, both key lists inside it and each
// list in ascending order of value, so the key look-up finds every key.
inline bool check_sort_image(const uint8_t *p, size_t n) {
  Sort s = Sort::of(p);
  if (!s.ok || n < kSoLists) return false;
  for (const auto &[list, count] : {std::pair{s.l1, s.n1}, std::pair{s.l2, s.n2}})
    for (uint32_t i = 1; i < count; ++i)
      if (rd16(list + kKeyEntryLen * i) <= rd16(list + kKeyEntryLen * (i - 1))) return false;
  return true;
}

}  // namespace tlw::img

#endif
