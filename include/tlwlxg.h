/* Character-set conversion: to and from UTF-16, and the per-character
 * codecs the converters are built from. */
#ifndef TLWLXG_H
#define TLWLXG_H

#include "tlwlx.h"

TLW_BEGIN_C

/* Buffers. UTF-16 arrays (uint16_t *) must be 2-byte aligned; lxgcnvc and
 * lxgcnv answer status 500 for a native UTF-16 buffer at an odd address.
 * The source and the destination of a conversion must not overlap.
 *
 * As chosen, and kept:
 * - A character cut by the end of the source gives status 34 even when the
 *   room ran out just before it; shift bytes that end the source are
 *   consumed with a full output, so they leave no status 6 behind; the
 *   ASCII encoder loop of lxgcnvc ends with the converting loops'
 *   accounting (status 6 only when source and source budget are both
 *   left).
 * - A supplementary character into a single-byte set is two replacement
 *   bytes from lxgu2t (one per unit) and one from lxgcnvc where the source
 *   reads it as one character (AL32UTF8, GB18030, UTFE, table sets; the
 *   UTF-16 forms, whose units are its characters there, give one a unit).
 * - Best-fit bytes of a single-byte set (A0 to space, C0 to "A", ...) set
 *   no warning: warning 1000 means a replacement character. Text is not
 *   decomposed into a base letter and combining marks for sets that could
 *   carry them (CP1258, TCVN5712-1): a letter without a byte of its own
 *   becomes its best-fit base letter, without the diacritic (most
 *   Vietnamese letters in CP1258). */

/* Packed codec value: one UTF-16 unit (<= 0xFFFF), or a surrogate pair
 * with the high surrogate in the upper 16 bits. */
typedef uint32_t lxcsuval;

#define LXGT2U_CONT 0x100u /* continuation call */

/* Any character set to native-order UTF-16. dst_units 0 counts the units
 * needed. The consumed count of glo holds the input bytes used. Warning
 * 1000 when a U+FFFD was written, a malformed UTF8 or AL32UTF8 sequence's
 * among them; counting and the unchecked UTF8 variant (option bit 0) set
 * none. */
TLW_API uint32_t lxgt2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                        lxcshnd cs, uint32_t src_len, uint32_t flags,
                        lxglo *glo);
/* Native-order UTF-16 to any character set. dst_size 0 counts bytes.
 * Warning 1000 for a replacement written (a character that the room or a
 * drop leaves unwritten sets none); the unchecked fast paths set none. */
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
 * placed at out (at most the set's maximum width, u8 at image offset 0x73:
 * 6 for UTF8, whose pair is two three-byte sequences; 4 for the UTF-16
 * forms, whose pair is one character). */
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
 * divided, except into a single-byte set, where each unit is a character
 * (one replacement byte each, as from AL16UTF16). Both leave a cut
 * character (an odd last byte) unconsumed with status 34, and a null set
 * gives status 7. */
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

/* ---- Output sizing, the conversion switch, the piecewise converter ---- */

/* Room for one character. The character room of a set is its maximum
 * character width (u8 at image offset 0x73), plus 2 for a set with the
 * shift flag (the shift-out before a character and the shift-in that
 * closes the run). Given at
 * least the target's character room (lxgt2u: two units), every call of
 * lxgt2u, lxgu2t, lxgcnvc, lxgcnv and lxgcvpc writes or consumes something
 * unless a character budget stops it, so a caller that refills the room
 * and resumes at the consumed count always reaches the end.
 *
 * Sizing. A destination of
 *     lxgratio(target, source) * n + the target's character room
 * bytes takes a whole text with no status 6, where n is the source bytes
 * the call converts:
 * - lxgcnvc and lxgcnv: the source length;
 * - lxgcvpc: the bytes held from the piece before (held_n of the area)
 *   and the piece; and the carried bytes (carried_n) go on top after a
 *   call that was short of room;
 * - lxgu2t: twice the unit count, with native UTF-16 (id 1000) as the
 *   source set;
 * - lxgt2u: the source length, with native UTF-16 as the target set; the
 *   room in units is half the bytes the rule gives.
 * The character room takes what the end of a text adds beyond the ratio:
 * the shift-in that closes a shift-in/shift-out target (a set copied to
 * itself too: 0E 40 40 becomes 0E 40 40 0F), and a character cut at the
 * end of the last piece, which becomes a replacement longer than its
 * bytes. lxgratio sizes two objects of one id as one set (ratio 1), so the
 * rule assumes one object per id, as an object table holds. */

/* Escape-sequence sets (the stateful flag; the built-in ids 9999 to 9996)
 * know no designation but ASCII. lxg2t2u keeps ASCII text exact and reads
 * ESC ( B (ASCII to G0) as writing nothing; any other escape sequence
 * writes one U+FFFD, and after a designation to G0 other than ASCII, or
 * after the shift-out byte, every byte writes U+FFFD until ESC ( B or the
 * shift-in byte. Bytes of 0x80 and above and an ESC that starts no
 * well-formed sequence write U+FFFD. Each U+FFFD sets warning 1000; an
 * escape cut by the end of the input is left unconsumed with status 34.
 * Every call starts in ASCII. lxg2u2t writes units below 0x80 as they are
 * and every other character (a surrogate pair is one) as the set's
 * replacement byte, with warning 1000. */

/* Row of a per-pair table: source id, target id, 0, pair value, 0. */
typedef struct lxgrrow {
  uint16_t src;
  uint16_t dst;
  uint16_t zero;
  uint16_t value;
  uint64_t zero64;
} lxgrrow;

/* Most target bytes one source byte can become; at least 1 on a valid
 * call, 0 with status 7 when a handle is null. */
TLW_API size_t lxgratio(lxcshnd target, lxcshnd source, lxglo *glo);
/* Row table of the id's range (ends with an all-zero row); never null. */
TLW_API const lxgrrow *lxgrls(uint16_t csid);
/* 0 when TLW_NLS_CHARACTERSET_CONVERSION is "NO_CHARACTER_SET_CONVERSION"
 * (any case), else 1; status 16 when the look-up fails. */
TLW_API int lxgncc(lxglo *glo);

/* End modes of lxgcvpc. */
#define LXGCVPC_MORE  0 /* more pieces follow */
#define LXGCVPC_MAYBE 1 /* this piece may be the last */
#define LXGCVPC_LAST  2 /* this is the last piece */

/* Piecewise conversion. *dlen: in the capacity, out the bytes written;
 * *src is advanced past the bytes consumed and *slen set to them; the
 * limits (null: none) bound and then report the characters written and
 * read, a surrogate pair counting two on its side. The state between
 * pieces lives in glo, one conversion per area; it starts afresh when
 * glo's source class is 0, when the sets' classes differ from the stored
 * ones, and after any call that leaves nothing held, carried or in a
 * multibyte state (the source class is then set back to 0). A caller that
 * abandons a conversion midway clears the source class itself.
 * - Under end mode 0 a character cut by the end of the piece is held and
 *   completed by the next piece; a character that does not fit the room is
 *   split (status 6): its first bytes are written and the rest carried,
 *   written first by the next call. End mode 1 splits likewise.
 * - Under end mode 2 (and any mode but 0 and 1) a character that does not
 *   fit is dropped: it counts as consumed though nothing of it is written
 *   (status 6). A drop is final; a caller that retries with more room has
 *   lost it.
 * - At the end (a mode other than 0) a cut character is written as U+FFFD
 *   with warning 1000; into the UTF-16 forms, native UTF-16 and six-byte-
 *   pair sets a cut surrogate pair keeps its first unit instead. Short of
 *   room it is split and carried like any character, under every mode
 *   (status 6): it is never dropped.
 * - A surrogate pair is never split or dropped by a source limit: with one
 *   character left the call stops before it (status 6).
 * - Into native UTF-16 (id 1000), UTF8 and AL32UTF8 text decodes as
 *   lxgt2u decodes it (a bad sequence by its maximal invalid part), as in
 *   lxgcnvc; elsewhere a character is as long as its lead byte says.
 * - Status 8 (bytes copied unchanged) for a null set handle. Escape-
 *   sequence sets get no escape handling here: their bytes decode to
 *   U+FFFD and characters encode to the replacement byte.
 * arg10 is not read. */
TLW_API uint32_t lxgcvpc(uint8_t *dst, lxcshnd dcs, uint32_t *dlen,
                         uint32_t *dlim, const uint8_t **src, lxcshnd scs,
                         uint32_t *slen, uint32_t *slim, int32_t endmode,
                         void *arg10, lxglo *glo);

TLW_END_C

#endif
