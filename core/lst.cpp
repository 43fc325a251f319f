// String helpers. Case mapping is ASCII only and ignores the C locale, so
// bytes of multibyte characters are never changed and lengths never move.
#include <cstdarg>
#include <cstdio>

#include "tlwlst.h"

namespace {

inline unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

extern "C" {

char *lstlo(char *dst, const char *src) {
  size_t i = 0;
  for (;; ++i) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    dst[i] = static_cast<char>(lower(c));
    if (c == 0) break;
  }
  return dst;
}

// Ordered by the lower-cased bytes as unsigned values.
int lstclo(const char *s1, const char *s2) {
  const unsigned char *a = reinterpret_cast<const unsigned char *>(s1);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(s2);
  for (;; ++a, ++b) {
    int d = lower(*a) - lower(*b);
    if (d != 0 || *a == 0) return d;
  }
}

int lstmclo(const char *s1, const char *s2, size_t n) {
  const unsigned char *a = reinterpret_cast<const unsigned char *>(s1);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(s2);
  for (size_t i = 0; i < n; ++i) {
    int d = lower(a[i]) - lower(b[i]);
    if (d != 0 || a[i] == 0) return d;
  }
  return 0;
}

// Unbounded by definition: only for formats whose output size the caller knows.
int lstprintf(char *buf, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsprintf(buf, fmt, ap);
  va_end(ap);
  return n;
}

}  // extern "C"
