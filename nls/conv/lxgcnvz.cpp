// Temporary weak stand-ins for codecs that other branches provide; removed
// once they are merged.
#include "tlwlxg.h"

// A weak definition yields at link time to an ordinary one of the same name, so both can be linked
// without a duplicate symbol error.
#define W __attribute__((weak))
extern "C" {
// Nothing is written: the zero count, zero consumed and nonzero status agree, and a null g is
// allowed.
W TLW_API uint32_t lxgt2u(uint16_t *, uint32_t, const uint8_t *, lxcshnd, uint32_t, uint32_t, lxglo *g) { if (g) { g->status = 7; g->consumed = 0; } return 0; }
// The nonzero status makes to_utf8 stop before it counts the stretch as taken.
W TLW_API uint32_t lxgu2t(uint8_t *, lxcshnd, uint32_t, const uint16_t *, uint32_t, uint16_t, lxglo *g) { if (g) { g->status = 7; g->consumed = 0; g->chars = 0; } return 0; }
// The bytes are never read, so any input, even of length zero, decodes to U+FFFD.
W TLW_API lxcsuval lxcsm2uAL32UTF8(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
W TLW_API lxcsuval lxcsm2uUTF8(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
W TLW_API lxcsuval lxcsm2uUTFE(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
W TLW_API lxcsuval lxcsm2uAL16UTF16(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
W TLW_API lxcsuval lxcsm2uAL16UTF16LE(lxcshnd, const uint8_t *, uint32_t) { return 0xFFFD; }
// The value is ignored; o needs room for one byte.
W TLW_API uint16_t lxcsu2mAL32UTF8(lxcshnd, uint8_t *o, lxcsuval, uint32_t, lxglo *) { o[0] = '?'; return 1; }
W TLW_API uint16_t lxcsu2mUTF8(lxcshnd, uint8_t *o, lxcsuval, uint32_t, lxglo *) { o[0] = '?'; return 1; }
W TLW_API uint16_t lxcsu2mUTFE(lxcshnd, uint8_t *o, lxcsuval, uint32_t, lxglo *) { o[0] = '?'; return 1; }
// One whole unit, high byte first: 00 3F, where the LE form below stores 3F 00.
W TLW_API uint16_t lxcsu2mAL16UTF16(lxcshnd, uint8_t *o, lxcsuval, uint32_t, lxglo *) { o[0] = 0; o[1] = '?'; return 2; }
W TLW_API uint16_t lxcsu2mAL16UTF16LE(lxcshnd, uint8_t *o, lxcsuval, uint32_t, lxglo *) { o[0] = '?'; o[1] = 0; return 2; }
}
