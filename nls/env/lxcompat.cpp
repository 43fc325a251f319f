// Character-set compatibility: whether two sets share a base encoding, and
// whether one is a superset of another by the pairs of the superset
// mapping object. That object comes from a data file, so its pair count is
// never trusted past the image.
#include <cstring>

#include "nls/env/lximg.h"
#include "tlwlx.h"

namespace im = tlw::img;

namespace {

constexpr char kMapName[] = "CHAR_SUPERSET_MAPPING";
// Mapping object: a displacement D at 0x64; the pair count at D + 0x124
// and the {subset, superset} pairs from D + 0x128.
constexpr size_t kMapDisp = 0x64, kMapCount = 0x124, kMapPairs = 0x128;

constexpr uint32_t kBases = LXCSF_ASCII | LXCSF_ALTBASE;

bool same_base(lxcshnd a, lxcshnd b) {
  uint32_t fa = im::View::of(a).u32(im::kCsFlags), fb = im::View::of(b).u32(im::kCsFlags);
  return (fa & fb & kBases) != 0;
}

bool user_defined(uint16_t id) { return (id >= 8001 && id <= 8999) || (id >= 10000 && id <= 20000); }

// Whether the mapping object lists {sub, super}; only pairs wholly inside
// the image count.
bool listed(const void *map, uint16_t sub, uint16_t super) {
  im::View v = im::View::of(map);
  size_t d = v.u32(kMapDisp);
  if (!v.has(d + kMapCount, 2)) return false;
  size_t n = v.u16(d + kMapCount);
  size_t at = d + kMapPairs;
  if (at > v.n) return false;
  if (n > (v.n - at) / 4) n = (v.n - at) / 4;
  for (size_t i = 0; i < n; ++i, at += 4)
    if (im::rd16(v.p + at) == sub && im::rd16(v.p + at + 2) == super) return true;
  return false;
}

}  // namespace

extern "C" {

TLW_API int lxdcmptbl(const char *name1, const char *name2, lxglo *glo) {
  if (!name1) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  if (glo) glo->status = 0;
  if (!*name1 || !name2 || !*name2) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  lxcshnd a = lxhchtoid(name1, std::strlen(name1), glo);
  if (!a) return 0;
  lxcshnd b = lxhchtoid(name2, std::strlen(name2), glo);
  return b && same_base(a, b) ? 1 : 0;
}

TLW_API int lxdsupid(uint16_t sub, uint16_t super, lxglo *glo) {
  if (sub == super) return 1;
  int err = 0;
  uint32_t i = lxpbget(kMapName, sizeof kMapName - 1, im::objtab(glo), &err);
  if (err) return 0;
  const void *map = lxdgetobj(i, LXOTMAP, glo);
  if (!map) return 0;
  if (listed(map, sub, super)) return 1;
  if (sub < 8000 && user_defined(super)) {
    lxcshnd a = lxhci2h(sub, glo);
    lxcshnd b = a ? lxhci2h(super, glo) : nullptr;
    if (a && b && same_base(a, b)) return 1;
  }
  return 0;
}

}  // extern "C"
