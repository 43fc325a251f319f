// Special sorts. The ten entries of lxsftb share one routine: the
// characters of each text, up to its length or a U+0000, in code-point
// order, case folded when asked.
#include "nls/collate/collate.h"

namespace {

namespace coll = tlw::coll;

int special(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, lxglo *glo) {
  if (!it1 || !it2) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  tlw::mit::bound(*it1, len1);
  tlw::mit::bound(*it2, len2);
  coll::Chars a(it1, fold != 0, false), b(it2, fold != 0, false);
  return coll::code_order(a, b);
}

}  // namespace

extern "C" {

#define TLW_SPECIAL(name)                                                             \
  TLW_API int name(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold,    \
                   int one, lxglo *glo) {                                             \
    return special(it1, len1, it2, len2, fold, glo);                                  \
  }
TLW_SPECIAL(lxsmdth)
TLW_SPECIAL(lxscdth)
TLW_SPECIAL(lxsmtth)
TLW_SPECIAL(lxsctth)
TLW_SPECIAL(lxsmdja)
TLW_SPECIAL(lxscdja)
TLW_SPECIAL(lxsmdcf)
TLW_SPECIAL(lxscdcf)
TLW_SPECIAL(lxsmasc)
TLW_SPECIAL(lxscasc)
#undef TLW_SPECIAL

TLW_API extern const lxsfn lxsftb[lxsftb_size] = {
    nullptr, lxsmdth, lxscdth, lxsmtth, lxsctth, lxsmdja,
    lxscdja, lxsmdcf, lxscdcf, lxsmasc, lxscasc,
};

}  // extern "C"
