/* Multibyte-character iteration: a cursor over counted text in any
 * character set that hands out one code point at a time, for the
 * comparison engines. */
#ifndef TLWLXM_H
#define TLWLXM_H

#include "tlwlx.h"

TLW_BEGIN_C

/* Multibyte iterator, held by value by its user (the comparison
 * dispatcher keeps two on its stack). lxmcpen opens it over the text
 * (cur, left); each step decodes one character of the handle's set
 * through the set's object and its per-character decoder, and advances
 * cur by the character's bytes:
 *  - single-byte sets: the single-byte map (0xFFFD where the byte is no
 *    character);
 *  - AL32UTF8, UTF8, UTFE, GB18030, AL16UTF16(LE), native UTF-16, the
 *    table-driven and shift-in/shift-out sets: their own decoders; a pair
 *    of surrogates (and UTF8's six-byte pair) is one code point;
 *  - escape-sequence sets: bytes below 0x80 as ASCII, other bytes U+FFFD
 *    (ASCII is the only designation the library knows);
 *  - no set (a null handle): each byte is its own code point.
 * Ill-formed or cut characters give U+FFFD, never a read past the text.
 * Opened with the length all ones (SIZE_MAX) the text has no known end
 * and ends at its first U+0000 character (a zero unit in the UTF-16
 * forms); a user may still bound it later by lowering `left`. */
typedef struct lxmiter {
  const uint8_t *cur;  /* next byte */
  size_t left;         /* bytes left from cur */
  const void *cs;      /* character-set object, or null */
  uint8_t form;        /* decoding form, chosen at open */
  uint8_t codec;       /* decoder of the table and shift forms */
  uint8_t state;       /* shift state: 1 in the multibyte mode */
  uint8_t nul_ends;    /* a U+0000 character ends the text */
  uint8_t maxw;        /* width of a multibyte-mode character */
  uint8_t ascii;       /* bytes below 0x80 are ASCII characters */
  uint8_t pad[2];
} lxmiter;

/* Opens it on the counted string s (len bytes) in the character set of
 * the handle's character-set slot. Returns the bytes skipped before the
 * first character, which the caller takes off the length: always 0 (no
 * set has a prefix to skip). A null iterator: status 7 and 0; a null
 * string opens an empty text. The status word is not touched otherwise. */
TLW_API size_t lxmcpen(const void *s, size_t len, lxmiter *it, const lxhnd *hnd,
                       lxglo *glo);

TLW_END_C

#endif
