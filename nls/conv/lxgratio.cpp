// Output sizing, the per-pair row tables and the conversion switch.
#include <cstring>

#include "nls/conv/lxcs.h"
#include "tlwlst.h"
#include "tlwos.h"

namespace {

namespace im = tlw::img;

// Callers of lxgrls walk these rows through a bare pointer, so the row size is part of the
// interface.
static_assert(sizeof(lxgrrow) == 16);

// Fills the first, second and fourth fields and zeroes the other two. END is zero throughout and
// closes a table, since no length travels with the pointer.
#define R(s, t, v) {s, t, 0, v, 0}
#define END {0, 0, 0, 0, 0}

// Pairs are directional: 1 to 829 carries 1, while 829 to 1 carries 10.
constexpr lxgrrow lxgrsjt[] = {
    R(1, 829, 1),   R(1, 830, 1),   R(1, 832, 1),   R(829, 1, 10),
    R(830, 1, 10),  R(830, 832, 1), R(832, 1, 10),  R(832, 830, 1),
    R(832, 833, 2), R(833, 832, 5), R(832, 998, 2), R(998, 832, 5),
    R(829, 830, 1), R(830, 829, 2), R(833, 835, 1), R(835, 833, 1),
    R(870, 832, 1), R(832, 870, 1), R(836, 832, 1), R(832, 836, 1),
    END};
constexpr lxgrrow lxgrskt[] = {
    R(1, 840, 1),   R(840, 1, 10),  R(840, 842, 2), R(842, 840, 5),
    R(845, 840, 10), R(840, 845, 1), R(845, 1, 10), R(1, 845, 1),
    R(870, 840, 1), R(840, 870, 1), END};
constexpr lxgrrow lxgrsst[] = {
    R(1, 850, 1),   R(850, 1, 10),  R(870, 850, 1), R(850, 870, 1),
    R(851, 850, 1), R(850, 851, 1), END};
constexpr lxgrrow lxgrstt[] = {
    R(1, 860, 1),   R(860, 1, 10),  R(865, 1, 10),  R(1, 865, 1),
    R(860, 865, 7), R(865, 860, 2), R(1, 863, 1),   R(863, 1, 10),
    R(1, 861, 1),   R(861, 1, 10),  R(1, 862, 1),   R(862, 1, 10),
    R(870, 865, 1), R(865, 870, 1), R(866, 865, 10), R(865, 866, 10),
    R(864, 865, 3), R(865, 864, 4), R(864, 860, 4), R(860, 864, 7),
    R(863, 865, 7), R(865, 863, 2), R(863, 860, 1), R(860, 863, 1),
    R(866, 1, 10),  R(1, 866, 1),   END};
// The 870 pairs with 832, 840, 850 and 865 also stand in those sets' own tables with equal values,
// so change both places together.
constexpr lxgrrow lxgrsut[] = {
    R(870, 832, 1), R(832, 870, 1), R(870, 840, 1), R(840, 870, 1),
    R(870, 850, 1), R(850, 870, 1), R(870, 865, 1), R(865, 870, 1),
    R(870, 799, 8), R(799, 870, 1), END};
constexpr lxgrrow lxgrsdt[] = {END};

#undef R
#undef END

// Counts include the END row: here 20 pairs plus one.
static_assert(sizeof lxgrsjt / sizeof *lxgrsjt == 21);
static_assert(sizeof lxgrskt / sizeof *lxgrskt == 11);
static_assert(sizeof lxgrsst / sizeof *lxgrsst == 7);
static_assert(sizeof lxgrstt / sizeof *lxgrstt == 27);
static_assert(sizeof lxgrsut / sizeof *lxgrsut == 11);

struct Range {
  uint16_t lo, hi;
  const lxgrrow *rows;
};
// Bounds are inclusive. The entry with lo 0 stops the scan and supplies the empty table.
constexpr Range lxgrlst[] = {
    {820, 839, lxgrsjt}, {840, 849, lxgrskt}, {850, 859, lxgrsst},
    {860, 869, lxgrstt}, {870, 879, lxgrsut}, {0, 0, lxgrsdt}};

constexpr char kVar[] = "TLW_NLS_CHARACTERSET_CONVERSION";
constexpr char kOff[] = "NO_CHARACTER_SET_CONVERSION";
static_assert(sizeof kVar - 1 == 31 && sizeof kOff - 1 == 27);

// Rounds up, so ceil_div(3, 2) is 4 / 2 = 2; b must not be zero.
constexpr size_t ceil_div(size_t a, size_t b) { return (a + b - 1) / b; }

}  // namespace

extern "C" {

// Returns 0 only for a null handle; every other path gives at least 1. A null glo is accepted and
// just loses the status.
TLW_API size_t lxgratio(lxcshnd target, lxcshnd source, lxglo *glo) {
  if (!target || !source) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  if (glo) glo->status = 0;
  const uint16_t sid = lxhh2ci(source, glo);
  const uint16_t tid = lxhh2ci(target, glo);
  if (sid == tid) return 1;

  const im::View t = im::View::of(target), s = im::View::of(source);
  const uint32_t tflags = t.u32(im::kCsFlags), sflags = s.u32(im::kCsFlags);
  const uint8_t maxw = t.u8(im::kCsMaxW);
  // A stateless one-byte target needs no division: rounding 1 / n up gives 1 for any n above zero.
  if (!(tflags & LXCSF_STATE) && maxw == 1) return 1;

  size_t n = lxhnsize(source);
  // Guards the divisions below against zero, and counts a stateful source as one byte, which
  // yields the largest ratio.
  if (n == 0 || (sflags & LXCSF_STATE)) n = 1;
  size_t r;
  if (tflags & LXCSF_STATE)
    r = ceil_div(t.u8(im::kCsStateW), n);
  else if (tid == tlw::cs::kAL32UTF8)
    return sid == tlw::cs::kAL16UTF16 ? 2 : 3;
  else
    r = n == 1 ? maxw : ceil_div(maxw, n);
  // A width of 0 in the data must not size a buffer to nothing.
  if (r == 0) r = 1;
  // Added after rounding: width 3 over n = 2 gives 2, then 3 with shifts. The AL32UTF8 branch has
  // already returned.
  if (tflags & LXCSF_SHIFT) ++r;
  return r;
}

// Never returns null: 845 finds lxgrskt, while 1, which has rows but no range, gets the empty
// table.
TLW_API const lxgrrow *lxgrls(uint16_t csid) {
  const Range *e = lxgrlst;
  for (; e->lo != 0; ++e)
    if (e->lo <= csid && csid <= e->hi) return e->rows;
  return e->rows;
}

// Returns 0 only when the variable holds the kOff word; a failed read with -2 sets LXS_ENV yet
// still returns 1.
TLW_API int lxgncc(lxglo *glo) {
  char buf[4096];
  std::memset(buf, 0, sizeof buf);
  sloserr err;
  const int n = slzgetevar(&err, kVar, sizeof kVar - 1, buf, sizeof buf, 0);
  if (n == -2) {
    if (glo) glo->status = LXS_ENV;
    return 1;
  }
  // The length test comes first, so a longer value that merely begins with the word does not
  // match.
  if (n == int(sizeof kOff - 1) && lstmclo(buf, kOff, sizeof kOff - 1) == 0)
    return 0;
  return 1;
}

}  // extern "C"
