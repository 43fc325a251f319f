/* String helpers of the memory and text-formatting subsystem. */
#ifndef TLWLST_H
#define TLWLST_H

#include "tlwdef.h"

TLW_BEGIN_C

/* Copies src with its terminator into dst, ASCII letters lower-cased;
 * every other byte is kept, so the copy is exactly as long as src. */
TLW_API char *lstlo(char *dst, const char *src);
/* Case-insensitive (ASCII) comparison of two NUL-terminated texts:
 * 0 when equal, else negative or positive by their lower-cased order. */
TLW_API int lstclo(const char *s1, const char *s2);
/* The same over at most n characters, stopping at a common terminator. */
TLW_API int lstmclo(const char *s1, const char *s2, size_t n);
/* printf into buf with no length bound: only for formats whose output
 * size the caller knows. */
TLW_API int lstprintf(char *buf, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

TLW_END_C

#endif
