// Placeholder: table-driven codecs arrive with the character-set data.
#include "tlwlxg.h"

extern "C" {
TLW_API lxcsuval lxcsm2ux(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
TLW_API lxcsuval lxcsm2uUTF32(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
TLW_API uint16_t lxcsu2mx(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *) { return 0; }
TLW_API uint16_t lxcsu2mUTF32(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *) { return 0; }
}
