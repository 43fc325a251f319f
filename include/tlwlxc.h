/* Collation: collation names and identifiers, string comparison under
 * binary, case- and accent-insensitive, monolingual, multi-level, UCA and
 * special collations, and the engines behind the comparison. */
#ifndef TLWLXC_H
#define TLWLXC_H

#include "tlwlxm.h"

TLW_BEGIN_C

/* ---- Identifiers ----
 *
 * CollationID: bits 0-13 the base (0 none, 0x3FFF BINARY, 0x3FF6-0x3FFE
 * the pseudo collations, any other value the id of a linguistic sort),
 * bits 14-31 modifier bits. InternalCollationID, the form the comparison
 * calls take: the same, with the base replaced by the object-table slot of
 * the loaded sort (0 binary). */
typedef uint32_t CollationID;

#define LXCOLL_BASE     0x00003FFFu
#define LXCOLL_MODS     0xFFFFC000u
#define LXCOLL_BINARY   0x3FFFu
#define LXCOLL_AI       0x00010000u /* accent-insensitive, "_AI" */
#define LXCOLL_CI       0x00020000u /* case-insensitive, "_CI" */
#define LXCOLL_NLS_COMP         0x3FFEu
#define LXCOLL_NLS_SORT         0x3FFDu
#define LXCOLL_NLS_SORT_CI      0x3FFCu
#define LXCOLL_NLS_SORT_AI      0x3FFBu
#define LXCOLL_NLS_SORT_CS      0x3FFAu
#define LXCOLL_NLS_SORT_VAR1    0x3FF9u
#define LXCOLL_NLS_SORT_VAR1_CI 0x3FF8u
#define LXCOLL_NLS_SORT_VAR1_AI 0x3FF7u
#define LXCOLL_NLS_SORT_VAR1_CS 0x3FF6u

/* UCA collation names. A UCA name is a sort name longer than 8 characters
 * whose first three are "UCA": the name of a UCA sort of the data (for
 * example "UCA1400_ROOT", the root collation of the data's UCA table)
 * followed by parameters, each "_" and a token, in any order, each at
 * most once (letters in either case):
 *   _S1 _S2 _S3 _S4  strength: primary, secondary, tertiary, quaternary
 *                    (the default is tertiary)
 *   _VS              variable weighting shifted (the default is
 *                    non-ignorable)
 *   _CI, _AI         case- or accent-insensitive: the comparison goes to
 *                    the multi-level engine, which compares at most at
 *                    secondary (CI) or primary (AI) strength
 * In the modifier word: bit 16 AI and bit 17 CI as for every collation
 * (never both), bits 19-21 the strength (0 for none given), bit 22
 * shifted; every other modifier bit is 0. lxpsget0 gives the strength and
 * variable weighting in the second UCA word (bits 0-2 the strength, bit 3
 * shifted), which lxucaMergeCollationParameters moves into the modifier
 * word. lxGetCollationName writes the parameters back as "_S<n>" (when a
 * strength is given), "_VS", then "_CI" or "_AI", so a name written by the
 * library reads back to the same identifier. */
#define LXUCA_STRENGTH_SHIFT 19
#define LXUCA_STRENGTH_MASK  0x00380000u
#define LXUCA_SHIFTED        0x00400000u

/* Locale item: one item value of a locale handle, as far as collation
 * reads it. */
typedef struct lxitm {
  uint32_t valid;      /* 0: no item */
  uint32_t has_coll;   /* 0: the item names no collation */
  uint16_t sort_slot;  /* object-table slot of the sort, 0 binary */
  uint16_t pad;
  uint32_t modifiers;  /* collation modifier bits 14 to 31 */
} lxitm;

/* Name (len bytes, case-insensitive) to identifier: "BINARY", the nine
 * pseudo names, a sort name with "_CI" or "_AI", or a UCA name. 0 with
 * status 35 when unknown, or for a null name. Clears the status word. */
TLW_API CollationID lxGetCollationID(const char *name, size_t len, lxglo *glo);
/* Identifier to name, NUL-terminated in buf (size bytes); returns its
 * length. 0 with status 35 for an invalid identifier, 6 when buf is too
 * small (or null); the buffer may hold part of the name then. opt goes to
 * lxucaToParameterString. */
TLW_API size_t lxGetCollationName(CollationID id, uint32_t opt, char *buf, size_t size,
                                  lxglo *glo);
/* 1 pseudo collation, 2 another valid collation, 0 none (status 0 for id
 * 0) or invalid (status 35). */
TLW_API int lxGetCollationType(CollationID id, lxglo *glo);
/* 1 when valid, 0 when not; never touches the status word. */
TLW_API int lxCollationIDIsValid(CollationID id, lxglo *glo);
/* A pseudo collation resolved against the handle's sort and modifier
 * bits through lxpPseudoToNamedCollation; any other valid identifier comes
 * back unchanged. 0 with status 35 for an invalid identifier, or when the
 * handle's sort slot holds no loaded sort object. */
TLW_API CollationID lxGetEffectiveCollation(const lxhnd *hnd, CollationID id, uint32_t opt,
                                            lxglo *glo);
/* The collation a locale item names: 0 when it names none (status word
 * untouched); 0 with status 13 for no item or a sort slot outside the
 * linguistic-sort entries of the boot table or with a blank entry. The
 * status word is not cleared on success. */
TLW_API CollationID lxLxitmToCollationID(const lxitm *item, lxglo *glo);

/* ---- Comparison ----
 *
 * lxpCmpStr compares s1 (len1 bytes) with s2 (len2 bytes), both in the
 * handle's character set, under an internal collation: negative, 0 or
 * positive; the magnitude means nothing. The first rule that applies
 * picks the way:
 *  1. flag 0x2 clear, or flag 0x10000000 with slot 0 and not _AI: bytes,
 *     through the set's case-fold map when flag 0x10 or _CI or _AI is on;
 *     a NUL byte or the length ends a string.
 *  2. the whole collation 0: NUL-terminated compare. THE LENGTHS ARE NOT
 *     READ: both strings must be NUL-terminated. With flag 0x10 it is
 *     lstclo, which folds ASCII letters only; otherwise unsigned bytes,
 *     -1, 0 or 1.
 *  3. a sort marked multi-level, or _CI or _AI: lxpoCmpStr.
 *  4. a UCA sort: lxoCmpStrUCA.
 *  5. a special sort: its lxsftb function, given the unreduced lengths
 *     and fold 1 exactly when flag 0x10 is set.
 *  6. otherwise the two-level monolingual compare over the sort's key
 *     lists: single-byte sets byte by byte through the single-byte map,
 *     multibyte sets character by character (UTF-16 units) through the
 *     iterator. A NUL character ends the text at level 1 without being
 *     consumed, so NUL rules differ between the ways: "ab\0"/3 against
 *     "ab"/2 is 0 by bytes but positive here. A level-2 element left over
 *     when both strings end decides (the longer element sequence sorts
 *     after).
 * The sort object must be loaded in its slot (lxdgetobj loads it): the
 * comparison loads nothing. Length differences that decide saturate to
 * the int range. The
 * dispatcher never touches the status word; the engines set it only on
 * failure. A slot that holds no loaded sort object, a special index of 0
 * or above 10, or a slot-0 collation with other modifier bits falls back
 * to rule 1; a missing character set compares bytes unfolded. */
#define LXCMP_LINGUISTIC 0x00000002u
#define LXCMP_FOLD       0x00000010u
#define LXCMP_BINARY     0x10000000u

/* lxpCmpStr with the collation of the handle (its sort slot and modifier
 * bits). */
TLW_API int lxCmpStr(const void *s1, const void *s2, size_t len1, size_t len2,
                     uint32_t flags, const lxhnd *hnd, lxglo *glo);
TLW_API int lxpCmpStr(const void *s1, const void *s2, size_t len1, size_t len2,
                      uint32_t flags, const lxhnd *hnd, uint32_t icoll, lxglo *glo);

/* ---- Engines ----
 *
 * Each takes two open iterators with the byte length of each text from
 * the iterator's position. A null iterator: status 7 and 0. */

/* Multi-level engine. A UCA sort (or a sort marked multi-level) compares
 * through the UCA tables: at the strength and variable weighting of its
 * modifier bits, at most secondary strength with _CI and primary with
 * _AI. Binary and the other sorts compare code points: with _CI after
 * Unicode simple case folding, with _AI after canonical decomposition with
 * the combining marks removed, and case folded; with neither, as they
 * stand. */
TLW_API int lxpoCmpStr(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2,
                       uint32_t flags, uint32_t icoll, lxglo *glo);
/* UCA engine: the UCA tables at the strength and variable weighting of
 * the collation's modifier bits. The cells are set to 0. */
TLW_API int lxoCmpStrUCA(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2,
                         uint32_t flags, uint32_t *cell_a, uint32_t *cell_b,
                         uint32_t icoll, lxglo *glo);

/* Key of a 16-bit value in a key list of count entries, 0 when it has
 * none. A key list is an array of {u16 value, u8 key, u8 0} (little
 * endian), ascending by value. */
TLW_API uint8_t lxligkey(const void *list, uint16_t count, uint16_t value);

/* Special sorts, called through lxsftb with (iterator 1, length 1,
 * iterator 2, length 2, fold 0 or 1, 1, global area). The ten share one
 * routine: the characters of each text up to its length (or a U+0000)
 * in code-point order, after Unicode simple case folding when fold is 1;
 * a text that is a prefix of the other sorts first. */
typedef int (*lxsfn)(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold,
                     int one, lxglo *glo);
enum { lxsftb_size = 11 };
/* Slot 0 null, then lxsmdth, lxscdth, lxsmtth, lxsctth, lxsmdja,
 * lxscdja, lxsmdcf, lxscdcf, lxsmasc, lxscasc. */
TLW_API extern const lxsfn lxsftb[lxsftb_size];
TLW_API int lxsmdth(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxscdth(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxsmtth(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxsctth(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxsmdja(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxscdja(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxsmdcf(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxscdcf(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxsmasc(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);
TLW_API int lxscasc(lxmiter *it1, size_t len1, lxmiter *it2, size_t len2, int fold, int one, lxglo *glo);

/* ---- UCA parameters and pseudo collations ---- */

/* The modifier word of a UCA name: mod with the second UCA word's
 * strength and variable weighting in bits 19-22. */
TLW_API uint32_t lxucaMergeCollationParameters(uint32_t mod, uint32_t uca2);
/* 1 when mod holds valid UCA parameters for a UCA sort whose name goes on
 * with text (len bytes, its characters after the eighth); `one` is not
 * read. */
TLW_API int lxucaValidateParameter(uint32_t mod, int one, const char *text, size_t len);
/* Writes the parameter text of mod at out (no NUL) and returns its
 * length, leaving at least one byte of room for the caller's NUL.
 * *err: 0, 35 for invalid parameters, 6 when the text does not fit. aux
 * is the sort's default parameters from lxphid2name (0 for every sort of
 * the data); opt is not read. */
TLW_API size_t lxucaToParameterString(char *out, size_t room, uint32_t mod, uint32_t aux,
                                      uint32_t opt, uint32_t *err);
/* The collation a pseudo collation stands for, given named (the handle's
 * sort and modifier bits), comp (the comparison-mode collation) and var1
 * (the variant sort, 0 for none): USING_NLS_COMP gives comp; USING_NLS_SORT
 * gives named; _CI and _AI set that modifier (and clear the other); _CS
 * clears both; the VAR1 forms do the same to var1, or to named when var1
 * is 0. Anything else: status 35 and 0. */
TLW_API CollationID lxpPseudoToNamedCollation(CollationID named, CollationID comp,
                                              CollationID var1, const lxhnd *hnd,
                                              CollationID pseudo, uint32_t opt, lxglo *glo);

TLW_END_C

#endif
