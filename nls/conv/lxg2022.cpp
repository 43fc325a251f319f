// Placeholder: escape-sequence sets arrive with the class-pair converter.
#include "tlwlxg.h"

extern "C" {
TLW_API uint32_t lxg2t2u(uint16_t *, uint32_t, const uint8_t *, lxcshnd, uint32_t,
                         uint32_t, lxglo *glo) {
  if (glo) { glo->status = LXS_BADARG; glo->consumed = 0; }
  return 0;
}
TLW_API uint32_t lxg2u2t(uint8_t *, lxcshnd, uint32_t, const uint16_t *, uint32_t,
                         uint16_t, lxglo *glo) {
  if (glo) { glo->status = LXS_BADARG; glo->consumed = 0; }
  return 0;
}
}
