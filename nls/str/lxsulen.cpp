// Length of a text counted in 16-bit code units, for the sets whose text a
// NUL byte does not end.
#include <cstring>

#include "tlwlxs.h"

extern "C" TLW_API size_t lxsulen(const void *text) {
  if (!text) return 0;
  const unsigned char *p = static_cast<const unsigned char *>(text);
  size_t n = 0;
  // Byte by byte: the text need not be aligned for 16-bit loads.
  while (p[n] != 0 || p[n + 1] != 0) n += 2;
  return n;
}
