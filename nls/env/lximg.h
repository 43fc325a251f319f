// Offsets and bounds-checked little-endian readers of locale data object
// images, boot tables and object tables. Images come from files, so every
// read goes through a length.
#ifndef TLW_NLS_ENV_LXIMG_H
#define TLW_NLS_ENV_LXIMG_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tlwlx.h"

namespace tlw::img {

// Object header.
inline constexpr size_t kHdrVer = 0, kHdrRver = 4, kHdrSize = 8, kHdrType = 20;
inline constexpr size_t kHdrLen = 0x5C;  // type-specific fields start here

// Character-set object.
inline constexpr size_t kCsId = 0x5C, kCsFlags = 0x60, kCsStateW = 0x64,
                        kCsRepl = 0x6E, kCsShiftIn = 0x71, kCsShiftOut = 0x72,
                        kCsMaxW = 0x73,
                        kCsNsize = 0x74,  // ours: bytes per unit (lxhnsize)
                        kCsLead = 0x8C, kCsUpper = 0x28C, kCsFold = 0x38C,
                        kCsSbMap = 0x48C, kCsFromU16Off = 0x924,
                        kCsFromU16Base = 0x9AC;
// Smallest image that holds every fixed field of a (non escape-sequence)
// character-set object.
inline constexpr size_t kCsMinSize = kCsFromU16Base;

// Language object (ours beyond the header).
inline constexpr size_t kLanId = 0x5C, kLanName = 0x60, kLanAbbr = 0x80;
inline constexpr size_t kLanNameLen = 32, kLanAbbrLen = 8;
// Territory object (ours beyond the header).
inline constexpr size_t kTerId = 0x5C, kTerName = 0x60, kTerNameLen = 32;

// Superset mapping object (type 4): a displacement D at 0x64, the pair
// count (u16) at D + 0x124, pairs {u16 subset id, u16 superset id} from
// D + 0x128.
inline constexpr size_t kMapDisp = 0x64, kMapCount = 0x124, kMapPairs = 0x128;

// Boot table.
inline constexpr size_t kBootFlags = 16, kBootFirst = 20, kBootCount = 40,
                        kBootEntries = 48, kBootEntryLen = 40;
// Boot entry.
inline constexpr size_t kBeSize = 0, kBeFlags = 2, kBeType = 4, kBeId = 6,
                        kBeNameLen = 8, kBeName = 9, kBeNameMax = 30,
                        kBeVariant = 39;

inline uint16_t rd16(const void *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t rd32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void wr16(void *p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void wr32(void *p, uint32_t v) { std::memcpy(p, &v, 4); }

// An image with its size, as given by lxhdohsiz.
struct View {
  const uint8_t *p = nullptr;
  size_t n = 0;

  static View of(const void *image) {
    View v;
    v.p = static_cast<const uint8_t *>(image);
    v.n = image ? rd32(v.p + kHdrSize) : 0;
    return v;
  }
  bool has(size_t off, size_t width) const {
    return p && off <= n && width <= n - off;
  }
  uint8_t u8(size_t off, uint8_t dflt = 0) const {
    return has(off, 1) ? p[off] : dflt;
  }
  uint16_t u16(size_t off, uint16_t dflt = 0) const {
    return has(off, 2) ? rd16(p + off) : dflt;
  }
  uint32_t u32(size_t off, uint32_t dflt = 0) const {
    return has(off, 4) ? rd32(p + off) : dflt;
  }
};

// Boot table readers. The boot table's size word is not a plain size (the
// fallback table keeps flags in its upper half), so its extent comes from
// the entry count.
inline uint16_t boot_count(const void *boot) {
  return rd16(static_cast<const uint8_t *>(boot) + kBootCount);
}
inline uint16_t boot_first(const void *boot, unsigned type) {
  return rd16(static_cast<const uint8_t *>(boot) + kBootFirst + 2 * type);
}
inline const uint8_t *boot_entry(const void *boot, unsigned i) {
  return static_cast<const uint8_t *>(boot) + kBootEntries + kBootEntryLen * size_t(i);
}

// Object table of a global area: glo -> cell -> table.
inline void **objtab(const lxglo *glo) {
  return (glo && glo->objref && *glo->objref) ? *glo->objref : nullptr;
}
// Entry of a valid slot, or null.
inline void *slot(const lxglo *glo, uint32_t i) {
  void **t = objtab(glo);
  return (t && i < glo->objslots) ? t[i] : nullptr;
}

// Checks of a file's bytes, whole, before they enter an object table:
// every field a reader trusts, every offset and count inside the n bytes.
// A boot table: its size word n, its entries inside it, type ranges in
// order and names that fit their field.
bool check_boot(const uint8_t *p, size_t n);
// An object image of the given type (above 10: a calendar-deviation
// object): its size word n, its type and its type's own fields.
bool check_object(const uint8_t *p, size_t n, unsigned type);
// The fields and tables of a character-set image that the converters
// read (nls/conv/lxcsvalid.cpp).
bool check_charset(const uint8_t *p, size_t n);

}  // namespace tlw::img

#endif
