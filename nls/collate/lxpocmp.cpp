// The multi-level engine: UCA sorts (and sorts marked multi-level)
// through the UCA tables at the strength their modifier bits leave, and
// binary or plain sorts with _CI or _AI by code points after case folding
// or accent removal.
#include "nls/collate/collate.h"
#include "nls/collate/uca.h"
#include "nls/collate/ucaparm.h"

namespace {

namespace coll = tlw::coll;
namespace im = tlw::img;

// Code points of an iterator as the UCA engine's source. The engine
// copies a source to read its text again, so the iterator goes by value.
struct Src {
  lxmiter it;
  int32_t next() { return tlw::mit::next(it); }
};

}  // namespace

namespace tlw::coll {

// UCA parameters of an internal collation: its strength and variable
// weighting, lowered to secondary by _CI and to primary by _AI.
uca::Params uca_params(uint32_t icoll) {
  uca::Params p;
  unsigned s = ucap::strength_of(icoll);
  uint32_t m = icoll & 0x70000u;
  if (m == LXCOLL_CI && s > 2) s = 2;
  if (m == LXCOLL_AI) s = 1;
  p.strength = uint8_t(s);
  p.shifted = ucap::shifted_of(icoll);
  return p;
}

int uca_compare(lxmiter *a, lxmiter *b, uint32_t icoll) {
  int r;
  if (a->form == mit::kAl32 && b->form == mit::kAl32 && !a->nul_ends && !b->nul_ends) {
    // The engine's own UTF-8 entry reads AL32UTF8 as the iterator does.
    r = uca::compare_utf8(a->cur, a->left, b->cur, b->left, uca_params(icoll));
  } else {
    Src x{*a}, y{*b};
    r = uca::compare(x, y, uca_params(icoll));
  }
  return (r > 0) - (r < 0);
}

}  // namespace tlw::coll

extern "C" {

TLW_API int lxpoCmpStr(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2,
                       uint32_t flags, uint32_t icoll, lxglo *glo) {
  if (!it1 || !it2) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  tlw::mit::bound(*it1, len1);
  tlw::mit::bound(*it2, len2);
  const im::Sort so = coll::sort_of(glo, icoll);
  if (so.ok && (so.kind & (im::kSoUca | im::kSoMulti))) return coll::uca_compare(it1, it2, icoll);
  const uint32_t m = icoll & 0x70000u;
  const bool fold = m == LXCOLL_CI || m == LXCOLL_AI, strip = m == LXCOLL_AI;
  coll::Chars a(it1, fold, strip), b(it2, fold, strip);
  return coll::code_order(a, b);
}

TLW_API int lxoCmpStrUCA(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2,
                         uint32_t flags, uint32_t *cell_a, uint32_t *cell_b,
                         uint32_t icoll, lxglo *glo) {
  if (cell_a) *cell_a = 0;
  if (cell_b) *cell_b = 0;
  if (!it1 || !it2) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  tlw::mit::bound(*it1, len1);
  tlw::mit::bound(*it2, len2);
  return coll::uca_compare(it1, it2, icoll);
}

}  // extern "C"
