// Placeholder: GB18030 codecs arrive with the character-set data.
#include "tlwlxg.h"

extern "C" {
TLW_API int lxcgbgwt3(const uint16_t *, const uint8_t *, uint64_t) { return 1; }
TLW_API uint16_t lxcgbgwt(lxcshnd, const uint8_t *, uint64_t, int) { return 1; }
TLW_API lxcsuval lxcgbt2u(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
TLW_API uint16_t lxcgbu2t(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *) { return 0; }
TLW_API lxcsuval lxcsm2uGB18030(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
TLW_API uint16_t lxcsu2mGB18030(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *) { return 0; }
}
