// The Unicode Collation Algorithm over the CLDR root collation table
// (tables/uca_tables.h): canonical decomposition with canonical reordering,
// contractions (discontiguous ones too), expansions and implicit weights.
// Strings are compared incrementally: primary weights first, stopping at the
// first difference; no sort key is built and nothing is allocated, whatever
// the input (uca_engine.h says how).
//
// Internal to the library (no exported names). The engine, its tables and
// unidata.h use nothing else of the library, so a tool compiles them into
// itself: add nls/collate/uca.cpp, nls/collate/unidata.cpp and
// nls/collate/tables/*.cpp to its sources.
#ifndef TLW_NLS_COLLATE_UCA_H
#define TLW_NLS_COLLATE_UCA_H

#include <cstddef>
#include <cstdint>

namespace tlw::uca {

struct Params {
  uint8_t strength = 3;  // 1 primary, 2 secondary, 3 tertiary, 4 quaternary (with shifted: the variable elements' primaries)
  bool shifted = false;  // variable weighting: false non-ignorable, true shifted
};
// Strength 0 counts as 1 and anything above 4 as 4. Without shifted there
// are no quaternary weights, so strength 4 compares as 3.

// A code-point source S has `int32_t next()`: the next code point
// (0..0x10FFFF), or -1 at the end. (Ill-formed text is the adapter's
// business: it gives U+FFFD; a value above 0x10FFFF is taken as U+FFFD.)
// The engine copies sources to read text again (the later levels, and
// reordering long runs of combining marks), so a copy must give the same
// code points from the same place; keep S small and trivially copyable.
template <class S1, class S2>
int compare(S1 &a, S2 &b, const Params &p);  // <0, 0, >0

// Arrays of code units. Ill-formed UTF-8 gives U+FFFD for each longest
// valid beginning, as the library's AL32UTF8 decoder does; in UTF-16 a lone
// surrogate is weighed as its own (unassigned) code point. Both skip a
// common prefix first.
int compare_utf16(const char16_t *a, size_t na, const char16_t *b, size_t nb, const Params &p);
int compare_utf8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const Params &p);

// One code point's collation elements, weighed as a string of its own: its
// decomposition's contractions apply, none with neighbours. For the
// sort-object builder.
struct CE {
  uint16_t primary;
  uint16_t secondary;
  uint8_t tertiary;
  bool variable;
};
inline constexpr int kMaxElements = 18;
// Writes at most `room` elements and returns how many the code point has
// (implicit weights computed); a room of kMaxElements always suffices.
int elements_of(uint32_t cp, CE *out, int room);

// The table's version ("14.0.0").
const char *version();

}  // namespace tlw::uca

#include "nls/collate/uca_engine.h"

#endif
