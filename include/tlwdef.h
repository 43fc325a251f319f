/* Common definitions of the tlwcore C interface. */
#ifndef TLWDEF_H
#define TLWDEF_H

#include <stddef.h>
#include <stdint.h>

/* Marks every name the library exports; everything else stays hidden. */
#define TLW_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define TLW_ALIGN(n) alignas(n)
#define TLW_BEGIN_C extern "C" {
#define TLW_END_C }
#else
#define TLW_ALIGN(n) _Alignas(n)
#define TLW_BEGIN_C
#define TLW_END_C
#endif

#endif
