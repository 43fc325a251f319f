// Case folding and canonical decomposition over the generated property
// tables. Hangul syllables decompose by arithmetic instead of a table.
#include "nls/collate/unidata.h"

namespace tlw::uni {

namespace {

// Hangul syllable arithmetic (Unicode chapter 3).
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kTCount = 28, kNCount = 21 * kTCount, kSCount = 19 * kNCount;

}  // namespace

uint32_t fold(uint32_t cp) {
  uint32_t i = props(cp) >> 21;
  return i ? tab::kFold[i - 1] : cp;
}

int decompose(uint32_t cp, uint32_t *out, int room) {
  if (cp - kSBase < kSCount) {
    uint32_t s = cp - kSBase, t = s % kTCount;
    uint32_t d[3] = {kLBase + s / kNCount, kVBase + (s % kNCount) / kTCount, kTBase + t};
    int n = t ? 3 : 2;
    for (int k = 0; k < n && k < room; ++k) out[k] = d[k];
    return n;
  }
  uint32_t i = (props(cp) >> 9) & 0xFFF;
  if (!i) {
    if (room > 0) out[0] = cp;
    return 1;
  }
  uint32_t from = tab::kDecompStart[i - 1], to = tab::kDecompStart[i];
  for (uint32_t k = from; k < to && int(k - from) < room; ++k) out[k - from] = tab::kDecompPool[k];
  return int(to - from);
}

}  // namespace tlw::uni
