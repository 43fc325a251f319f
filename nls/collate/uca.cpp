// The array entries of the collation engine: UTF-16 and UTF-8 sources, a
// common prefix skipped before the engine starts, and one code point's
// elements for the sort-object builder.
#include "nls/collate/uca.h"

#include "nls/collate/uca_src.h"

namespace tlw::uca {

namespace {

using detail::is_simple;
using detail::value;

// A code point that ends a common prefix safely: its one element holds
// whatever follows (no contraction, decomposition or reordering reaches
// across it), and with shifted it leaves no variable element behind for
// the ignorables after it.
bool ends_prefix(uint32_t cp, bool shifted) {
  uint32_t v = value(cp);
  return is_simple(v) && detail::primary(v) && !(shifted && detail::variable(v));
}

inline bool high(char16_t u) { return (u & 0xFC00) == 0xD800; }
inline bool low(char16_t u) { return (u & 0xFC00) == 0xDC00; }
inline bool cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of a common prefix of a and b that the engine may skip.
size_t prefix16(const char16_t *a, size_t na, const char16_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // A high surrogate that ends the prefix reads as unassigned, which is not
  // safe, so a pair is never split.
  while (i) {
    size_t start = i - 1;
    uint32_t cp = a[start];
    if (low(a[start]) && start && high(a[start - 1])) {
      --start;
      cp = 0x10000 + ((uint32_t(a[start]) - 0xD800) << 10) + (a[start + 1] - 0xDC00);
    }
    if (ends_prefix(cp, shifted)) break;
    i = start;
  }
  return i;
}

// A byte that is no continuation byte always starts a decoding step, so a
// prefix may end only before one (or at the end).
size_t prefix8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = 0;
  while (i < n && a[i] == b[i]) ++i;
  while (i && ((i < na && cont(a[i])) || (i < nb && cont(b[i])))) --i;
  while (i) {
    size_t j = i - 1;
    while (j && cont(a[j]) && i - j < 4) --j;
    if (cont(a[j])) {  // stray continuation bytes: go back past them
      while (j && cont(a[j])) --j;
      i = j;
      continue;
    }
    // Decode [j, i): a valid sequence is one code point; an ill-formed one
    // may give several, and the last decides.
    Utf8Src s{a + j, a + i};
    const uint8_t *at = s.p;
    uint32_t cp = 0;
    while (s.p != s.e) {
      at = s.p;
      cp = uint32_t(s.next());
    }
    if (ends_prefix(cp, shifted)) break;
    i = size_t(at - a);
  }
  return i;
}

struct One {
  uint32_t cp;
  bool done;
  int32_t next() {
    if (done) return -1;
    done = true;
    return int32_t(cp);
  }
};

}  // namespace

int compare_utf16(const char16_t *a, size_t na, const char16_t *b, size_t nb, const Params &p) {
  size_t i = prefix16(a, na, b, nb, p.shifted);
  if (i == na && i == nb) return 0;
  Utf16Src x{a + i, a + na}, y{b + i, b + nb};
  return compare(x, y, p);
}

int compare_utf8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const Params &p) {
  size_t i = prefix8(a, na, b, nb, p.shifted);
  if (i == na && i == nb) return 0;
  Utf8Src x{a + i, a + na}, y{b + i, b + nb};
  return compare(x, y, p);
}

int elements_of(uint32_t cp, CE *out, int room) {
  detail::Side<One> s(One{cp > uni::kMaxCodePoint ? 0xFFFDu : cp, false});
  int n = 0;
  uint32_t ce;
  while (s.next(ce)) {
    if (n < room) {
      out[n].primary = uint16_t(detail::primary(ce));
      out[n].secondary = uint16_t(detail::secondary(ce));
      out[n].tertiary = uint8_t(detail::tertiary(ce));
      out[n].variable = detail::variable(ce);
    }
    ++n;
  }
  return n;
}

const char *version() { return tab::kVersion; }

}  // namespace tlw::uca
