// The shortest texts of the stored UTF-16 forms into AL32UTF8, taken at
// lxgcnvc's entry before anything else: the test reads only fixed fields
// of the two images, and the text goes to a loop without a frame.
#ifndef TLW_NLS_CONV_U16_FEW_H
#define TLW_NLS_CONV_U16_FEW_H

#include <cstdint>

#include "nls/conv/lxgcls.h"

namespace tlw::cnv {

// Longest text (bytes) the loop takes.
inline constexpr uint64_t kFewUnitsMax = 16;

// A call without limits that few_units takes: 2 to kFewUnitsMax bytes
// (whole units) into room for three bytes a unit and one more, from a full
// AL16UTF16 image with pairs (1) or AL16UTF16LE without shifts (2) into a
// full AL32UTF8 image, both multibyte by their class; 0 otherwise.
__attribute__((always_inline)) inline int few_units_call(lxcshnd scs, lxcshnd dcs, uint64_t S,
                                                         uint64_t D) {
  const auto *s = static_cast<const uint8_t *>(scs), *d = static_cast<const uint8_t *>(dcs);
  if (((S - 2) & ~uint64_t(kFewUnitsMax - 2)) || D <= 3 * (S / 2)) return 0;
  if (img::rd32(s + img::kHdrSize) < img::kCsMinSize ||
      img::rd32(d + img::kHdrSize) < img::kCsMinSize || img::rd16(d + img::kCsId) != cs::kAL32UTF8)
    return 0;
  const uint16_t id = img::rd16(s + img::kCsId);
  if (id != cs::kAL16UTF16 && id != cs::kAL16UTF16LE) return 0;
  const uint32_t sf = img::rd32(s + img::kCsFlags), df = img::rd32(d + img::kCsFlags);
  if ((!(sf & LXCSF_STATE) && s[img::kCsMaxW] == 1) ||
      (!(df & LXCSF_STATE) && d[img::kCsMaxW] == 1))
    return 0;
  if (id == cs::kAL16UTF16) return (sf & LXCSF_UTF16) ? 1 : 0;
  return (sf & LXCSF_SHIFT) ? 0 : 2;
}

// What lxgcnvc gives for a call few_units_call takes (BE: the source is
// AL16UTF16). The arguments lie as lxgcnvc's but for glo in the place of
// dlim (null here), so that the entry hands on by a jump.
template <bool BE>
uint64_t few_units(void *dst, lxcshnd dcs, uint64_t *dlen, lxglo *glo, const void *src,
                   lxcshnd scs, uint64_t *slen);

}  // namespace tlw::cnv

#endif
