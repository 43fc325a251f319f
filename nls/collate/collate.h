// Internals shared by the comparison code: key look-up, the engines'
// code-point sources over iterators, and sign helpers.
#ifndef TLW_NLS_COLLATE_COLLATE_H
#define TLW_NLS_COLLATE_COLLATE_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "nls/collate/unidata.h"
#include "nls/env/lxsortimg.h"
#include "nls/str/lxmiter.h"
#include "tlwlxc.h"

namespace tlw::coll {

// Key of v in a key list of n entries (binary search), 0 when absent.
inline uint8_t key_of(const uint8_t *list, uint32_t n, uint16_t v) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint16_t at = img::rd16(list + img::kKeyEntryLen * mid);
    if (at == v) return list[img::kKeyEntryLen * mid + 2];
    if (at < v) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

// a - b as an int, saturated: lengths may differ by more than int holds.
inline int diff(size_t a, size_t b) {
  if (a >= b) return a - b > size_t(INT_MAX) ? INT_MAX : int(a - b);
  return b - a > size_t(INT_MAX) ? -INT_MAX : -int(b - a);
}

inline int sign3(int32_t x, int32_t y) { return x < y ? -1 : x > y ? 1 : 0; }

// Code points of an iterator, optionally case folded and with accents
// taken off (canonical decomposition less the combining marks).
struct Chars {
  lxmiter *it;
  bool fold, strip;
  uint32_t buf[32];
  int n = 0, i = 0;

  Chars(lxmiter *iter, bool f, bool s) : it(iter), fold(f), strip(s) {}

  int32_t next() {
    for (;;) {
      if (i < n) {
        uint32_t c = buf[i++];
        if (uni::is_mark(c)) continue;
        return int32_t(fold ? uni::fold(c) : c);
      }
      int32_t c = mit::next(*it);
      if (c < 0) return -1;
      if (!strip) return fold ? int32_t(uni::fold(uint32_t(c))) : c;
      n = uni::decompose(uint32_t(c), buf, 32);
      i = 0;
      if (n <= 0) {
        buf[0] = uint32_t(c);
        n = 1;
      }
    }
  }
};

// Code-point order of two sources; a prefix sorts first.
template <class A, class B>
int code_order(A &a, B &b) {
  for (;;) {
    int32_t x = a.next(), y = b.next();
    if (x < 0 || y < 0) return (x >= 0) - (y >= 0);
    if (x != y) return x < y ? -1 : 1;
  }
}

// The sort object of an internal collation's slot (not ok for slot 0 or
// anything but a loaded sort object).
inline img::Sort sort_of(const lxglo *glo, uint32_t icoll) {
  uint32_t slot = icoll & LXCOLL_BASE;
  return slot ? img::Sort::of(img::slot(glo, slot)) : img::Sort{};
}

}  // namespace tlw::coll

#endif
