// The four built-in escape-sequence character sets (ids 9999 down to
// 9996). They are shared constant data: whoever releases the objects of an
// object table must recognise and skip them.
#ifndef TLW_NLS_CONV_LXD2022_H
#define TLW_NLS_CONV_LXD2022_H

#include <cstdint>

#include "tlwlx.h"

#define LXD2022_SIZE 356
#define LXD2022_COUNT 4

// Short images: the header and the fixed fields up to the maximum width;
// no tables follow.
typedef struct lxdimg2022 {
  TLW_ALIGN(4) uint8_t img[LXD2022_SIZE];
} lxdimg2022;
static_assert(sizeof(lxdimg2022) == LXD2022_SIZE);

// Element k has id 9999 - k. Internal to the library.
extern "C" const lxdimg2022 lxd2022arr[LXD2022_COUNT];

// The element that is the object itself, or null.
inline const lxdimg2022 *lxd2022of(const void *obj) {
  for (const lxdimg2022 &e : lxd2022arr)
    if (obj == &e) return &e;
  return nullptr;
}

#endif
