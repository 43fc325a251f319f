/* Character-set conversion: to and from UTF-16, and the per-character
 * codecs the converters are built from. */
#ifndef TLWLXG_H
#define TLWLXG_H

#include "tlwlx.h"

TLW_BEGIN_C

/* Packed codec value: one UTF-16 unit (<= 0xFFFF), or a surrogate pair
 * with the high surrogate in the upper 16 bits. */
typedef uint32_t lxcsuval;

#define LXGT2U_CONT 0x100u /* continuation call */

/* Any character set to native-order UTF-16. dst_units 0 counts the units
 * needed. The consumed count of glo holds the input bytes used. */
TLW_API uint32_t lxgt2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                        lxcshnd cs, uint32_t src_len, uint32_t flags,
                        lxglo *glo);
/* Native-order UTF-16 to any character set. dst_size 0 counts bytes. */
TLW_API uint32_t lxgu2t(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                        const uint16_t *src, uint32_t src_units,
                        uint16_t flags, lxglo *glo);
/* Length in bytes of the GB18030 character at src (len bytes there). */
TLW_API int lxcgbgwt3(const uint16_t *lead, const uint8_t *src, uint64_t len);

/* Escape-sequence sets: whole conversions (arguments as lxgt2u/lxgu2t). */
TLW_API uint32_t lxg2t2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                         lxcshnd cs, uint32_t src_len, uint32_t flags,
                         lxglo *glo);
TLW_API uint32_t lxg2u2t(uint8_t *dst, lxcshnd cs, uint32_t dst_size,
                         const uint16_t *src, uint32_t src_units,
                         uint16_t flags, lxglo *glo);

/* GB18030 helpers. */
TLW_API uint16_t lxcgbgwt(lxcshnd cs, const uint8_t *p, uint64_t avail, int zero);
TLW_API lxcsuval lxcgbt2u(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API uint16_t lxcgbu2t(lxcshnd cs, uint8_t *out, lxcsuval v, uint32_t zero,
                          lxglo *glo);

/* Per-character decoders: (set, first byte, width) -> value; 0xFFFD for a
 * character without a mapping. */
TLW_API lxcsuval lxcsm2uAL32UTF8(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uUTF8(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uUTFE(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uGB18030(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uAL16UTF16(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uAL16UTF16LE(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2uUTF32(lxcshnd cs, const uint8_t *p, uint32_t width);
TLW_API lxcsuval lxcsm2ux(lxcshnd cs, const uint8_t *p, uint32_t width);

/* Per-character encoders: (set, output, value, source width, glo) -> bytes
 * placed at out (at most the set's maximum width). */
TLW_API uint16_t lxcsu2mAL32UTF8(lxcshnd cs, uint8_t *out, lxcsuval v,
                                 uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mUTF8(lxcshnd cs, uint8_t *out, lxcsuval v,
                             uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mAL16UTF16(lxcshnd cs, uint8_t *out, lxcsuval v,
                                  uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mAL16UTF16LE(lxcshnd cs, uint8_t *out, lxcsuval v,
                                    uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mUTFE(lxcshnd cs, uint8_t *out, lxcsuval v,
                             uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mGB18030(lxcshnd cs, uint8_t *out, lxcsuval v,
                                uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mUTF32(lxcshnd cs, uint8_t *out, lxcsuval v,
                              uint32_t srcw, lxglo *glo);
TLW_API uint16_t lxcsu2mx(lxcshnd cs, uint8_t *out, lxcsuval v, uint32_t srcw,
                          lxglo *glo);

TLW_END_C

#endif
