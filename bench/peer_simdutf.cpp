// simdutf behind the benchmark's call shape; empty stubs when the build
// has no simdutf source.
#include "peers.h"

#if TLW_BENCH_SIMDUTF
#include "simdutf.h"
#endif

namespace bench {

#if TLW_BENCH_SIMDUTF
bool have_simdutf() { return true; }

size_t simdutf_from_utf8(bool be, const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  // simdutf is given no capacity, so the room must be checked first. A UTF-8 byte yields at most
  // one 16-bit unit: 10 input bytes need cap of 20 or more.
  if (cap < 2 * n) return kFail;
  const char *s = reinterpret_cast<const char *>(in);
  char16_t *d = reinterpret_cast<char16_t *>(out);
  size_t u = be ? simdutf::convert_utf8_to_utf16be(s, n, d) : simdutf::convert_utf8_to_utf16le(s, n, d);
  // simdutf reports invalid input as zero units, which is also the right count for empty input,
  // hence the test of n.
  if (u == 0 && n != 0) return kFail;
  return 2 * u;
}

size_t simdutf_to_utf8(bool be, const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  // A unit takes at most three UTF-8 bytes, and a surrogate pair four for its two units, so 10
  // input bytes need 15.
  if (cap < 3 * (n / 2)) return kFail;
  const char16_t *s = reinterpret_cast<const char16_t *>(in);
  char *d = reinterpret_cast<char *>(out);
  size_t b = be ? simdutf::convert_utf16be_to_utf8(s, n / 2, d)
                : simdutf::convert_utf16le_to_utf8(s, n / 2, d);
  if (b == 0 && n != 0) return kFail;
  return b;
}
#else
bool have_simdutf() { return false; }
size_t simdutf_from_utf8(bool, const uint8_t *, size_t, uint8_t *, size_t) { return kFail; }
size_t simdutf_to_utf8(bool, const uint8_t *, size_t, uint8_t *, size_t) { return kFail; }
#endif

}  // namespace bench
