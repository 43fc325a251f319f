// Character properties for collation: canonical combining class, marks,
// full canonical decomposition and simple case folding, for the characters
// of the collation table's Unicode version (tables/unidata_tables.h; other
// code points have no properties).
//
// These accessors and the generated tables use nothing else of the
// library, so a tool compiles them into itself: add
// nls/collate/unidata.cpp and nls/collate/tables/unidata_tables.cpp to its
// sources (the library's own copies are hidden).
#ifndef TLW_NLS_COLLATE_UNIDATA_H
#define TLW_NLS_COLLATE_UNIDATA_H

#include <cstdint>

#include "nls/collate/tables/unidata_tables.h"

namespace tlw::uni {

inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The property record of a code point: ccc in bits 0-7, a mark in bit 8,
// the decomposition index in bits 9-20 and the folding index in bits 21-31.
inline uint32_t props(uint32_t cp) {
  if (cp > kMaxCodePoint) return 0;
  constexpr uint32_t mask = (1u << tab::kShift) - 1;
  return tab::kData[(uint32_t(tab::kIndex[cp >> tab::kShift]) << tab::kShift) | (cp & mask)];
}

// Canonical combining class.
inline uint8_t ccc(uint32_t cp) { return uint8_t(props(cp)); }

// General category Mn, Mc or Me.
inline bool is_mark(uint32_t cp) { return (props(cp) >> 8) & 1; }

// Simple case folding (statuses C and S); the code point itself when it
// has none.
uint32_t fold(uint32_t cp);

// Longest full canonical decomposition, Hangul syllables included.
inline constexpr int kMaxDecomp = tab::kMaxDecomp > 3 ? tab::kMaxDecomp : 3;

// Full canonical decomposition of cp (cp itself when it has none): writes
// at most `room` code points and returns the length of the decomposition.
// A room of kMaxDecomp always suffices.
int decompose(uint32_t cp, uint32_t *out, int room);

}  // namespace tlw::uni

#endif
