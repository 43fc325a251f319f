// Placeholder for the UCA engine until it lands: the same interface over
// plain code-point order, so the collation layer builds and its dispatch
// and bounds can be tested. Replaced whole by the real engine.
#ifndef TLW_NLS_COLLATE_UCA_H
#define TLW_NLS_COLLATE_UCA_H

#include <cstddef>
#include <cstdint>

#include "nls/collate/unidata.h"

namespace tlw::uca {

struct Params {
  uint8_t strength = 3;
  bool shifted = false;
};

struct CE {
  uint16_t primary;
  uint16_t secondary;
  uint8_t tertiary;
  bool variable;
};

inline int elements_of(uint32_t cp, CE *out, int room) {
  if (room < 1 || cp == 0) return 0;
  uint32_t base = uni::fold(cp);
  out[0] = {uint16_t(base), uint16_t(0x20), uint8_t(base == cp ? 2 : 8), cp < 0x30};
  return 1;
}

template <class S1, class S2>
int compare(S1 &a, S2 &b, const Params &p) {
  for (;;) {
    int32_t x = a.next(), y = b.next();
    if (x < 0 || y < 0) return (x >= 0) - (y >= 0);
    if (p.strength < 3) x = int32_t(uni::fold(uint32_t(x))), y = int32_t(uni::fold(uint32_t(y)));
    if (x != y) return x < y ? -1 : 1;
  }
}

namespace detail {
struct U16 {
  const char16_t *p;
  size_t n;
  int32_t next() {
    if (!n) return -1;
    uint32_t u = *p++;
    --n;
    if (u >= 0xD800 && u < 0xDC00 && n && p[0] >= 0xDC00 && p[0] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
      --n;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    return int32_t(u);
  }
};
}  // namespace detail

inline int compare_utf16(const char16_t *a, size_t na, const char16_t *b, size_t nb,
                         const Params &p) {
  detail::U16 x{a, na}, y{b, nb};
  return compare(x, y, p);
}

}  // namespace tlw::uca

#endif
