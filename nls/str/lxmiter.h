// Stepping a multibyte iterator: one code point per call, -1 at the end.
// The ASCII bytes of ASCII-transparent sets and single-byte sets take the
// inline step; every other character goes through the set's decoder.
#ifndef TLW_NLS_STR_LXMITER_H
#define TLW_NLS_STR_LXMITER_H

#include <cstdint>
#include <cstring>

#include "tlwlxm.h"

namespace tlw::mit {

enum Form : uint8_t {
  kBytes,   // no set: a byte is a code point
  kSingle,  // single-byte map
  kAl32,    // AL32UTF8
  kUtf8,    // UTF8: surrogates as three-byte sequences, pairs joined
  kU16be,
  kU16le,
  kGb,      // GB18030
  kTable,   // lead-byte class table and a decoder
  kShift,   // shift-in/shift-out
  kEscape,  // escape-sequence sets: ASCII only
};

inline constexpr size_t kSbMap = 0x48C;  // single-byte map of a set object

int32_t next_slow(lxmiter &it);

inline int32_t next(lxmiter &it) {
  if (it.left == 0) return -1;
  const uint8_t b = *it.cur;
  int32_t v;
  if (b < 0x80 && it.ascii) {
    v = b;
  } else if (it.form == kSingle) {
    uint16_t u;
    std::memcpy(&u, static_cast<const uint8_t *>(it.cs) + kSbMap + 2u * b, 2);
    v = u;
  } else {
    return next_slow(it);
  }
  if (v == 0 && it.nul_ends) {
    it.left = 0;
    return -1;
  }
  ++it.cur;
  --it.left;
  return v;
}

// Bytes consumed so far, given where the text started.
inline size_t used(const lxmiter &it, const void *start) {
  return size_t(it.cur - static_cast<const uint8_t *>(start));
}

// Bounds the rest of the text to at most n bytes.
inline void bound(lxmiter &it, size_t n) {
  if (it.left > n) it.left = n;
}

}  // namespace tlw::mit

#endif
