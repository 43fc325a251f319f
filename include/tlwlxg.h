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

/* ---- Conversion between two character sets ----
 *
 * lxgcnvc converts one buffer from the source set into the destination
 * set. Lengths go by address: in, the destination capacity and the source
 * bytes available; out, the bytes written and consumed. A limit (null for
 * none) bounds the characters read or written the same way; a surrogate
 * pair of the UTF-16 forms, or a six-byte pair of a set with the six-byte
 * pair flag, counts two. The four counts say how far the call went.
 * Status word (cleared at entry): 6 the destination or a budget ran out
 * while source remained; 8 a null set (bytes copied unchanged); 34 the
 * source ends inside a character (an odd last byte of a UTF-16 source
 * too): converting paths count the cut bytes as consumed, copies within
 * one set stop before them; 500 a native UTF-16 buffer at an odd address
 * (both lengths 0). Warning word: 1000 a replacement was produced.
 * A bad UTF8 or AL32UTF8 sequence is read as lxgt2u reads it: its maximal
 * invalid part becomes one U+FFFD and the characters after it survive.
 * Arguments 9 and 10 are not read. Nothing is kept between calls: a stop
 * inside the multibyte run of a shift-in/shift-out source starts again in
 * the single-byte mode; streams go through the piecewise converter. */
TLW_API uint64_t lxgcnvc(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                         const void *src, lxcshnd scs, uint64_t *slen,
                         uint64_t *slim, int32_t mode, void *reserved,
                         lxglo *glo);
/* Whole conversion in bytes: returns the bytes written to dst, at most
 * room, never a partial character, no terminator. */
TLW_API size_t lxgcnv(void *dst, lxcshnd dcs, size_t room, const void *src,
                      lxcshnd scs, size_t srclen, lxglo *glo);
/* Hand-offs of lxgcnvc. Counts by address as above, 32-bit; cls is the
 * conversion class of the other set (not read). lxgt2uc: any set into
 * native UTF-16 (dst 2-byte aligned; its limit counts units), returns the
 * units written. lxgu2tc: native UTF-16 (src 2-byte aligned; its length in
 * bytes, its limit in units) into any set, returns the bytes written and
 * leaves the consumed count of glo in units; a surrogate pair is never
 * divided. Both leave a cut character (an odd last byte) unconsumed with
 * status 34, and a null set gives status 7. */
TLW_API uint32_t lxgt2uc(uint16_t *dst, uint32_t *dlen, uint32_t *dlim,
                         const uint8_t *src, lxcshnd scs, uint32_t *slen,
                         uint32_t *slim, uint32_t cls, lxglo *glo);
TLW_API uint32_t lxgu2tc(uint8_t *dst, lxcshnd dcs, uint32_t *dlen,
                         uint32_t *dlim, const uint16_t *src, uint32_t *slen,
                         uint32_t *slim, uint32_t cls, lxglo *glo);
/* lxgcnvc for a pair with GB18030 (id 854) on one side and no native
 * UTF-16 on the other; any other pair is handed back to lxgcnvc. */
TLW_API uint64_t lxgbcnv(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                         const void *src, lxcshnd scs, uint64_t *slen,
                         uint64_t *slim, int32_t zero, lxglo *glo);

TLW_END_C

#endif
