/* Strings in any character set: lengths. */
#ifndef TLWLXS_H
#define TLWLXS_H

#include "tlwdef.h"

TLW_BEGIN_C

/* Length of a text in a set that a locale handle measures in 16-bit code
 * units (handle flag 0x4000000: the UTF-16 forms): the bytes before its
 * first zero unit, which is what lxgcnv takes as the source length. The
 * text may lie at any address. */
TLW_API size_t lxsulen(const void *text);

TLW_END_C

#endif
