// Placeholder for the Unicode character data until the tables land:
// ASCII and Latin-1 case folding, no decompositions, the combining
// diacritical block as marks. Replaced whole by the generated tables.
#ifndef TLW_NLS_COLLATE_UNIDATA_H
#define TLW_NLS_COLLATE_UNIDATA_H

#include <cstdint>

namespace tlw::uni {

inline uint32_t fold(uint32_t cp) {
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;
  return cp;
}
inline int decompose(uint32_t cp, uint32_t *out, int room) {
  if (room < 1) return 0;
  out[0] = cp;
  return 1;
}
inline uint8_t ccc(uint32_t cp) { return cp >= 0x300 && cp < 0x370 ? 230 : 0; }
inline bool is_mark(uint32_t cp) { return cp >= 0x300 && cp < 0x370; }

}  // namespace tlw::uni

#endif
