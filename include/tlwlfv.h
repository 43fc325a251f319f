/* Virtual file system: files served from package libraries. Without
 * packages the calls work over plain files. */
#ifndef TLWLFV_H
#define TLWLFV_H

#include "tlwdef.h"

TLW_BEGIN_C

/* Status record of every lfv call. Callers clear status and flag before
 * a call; after a failure oserr holds the OS error number. */
typedef struct lfvstatus {
  uint32_t status;
  uint8_t flag;
  uint8_t pad[3];
  uint32_t oserr;
  uint32_t spare;
} lfvstatus;

typedef struct lfvfile *lfvhnd;

/* Nonzero when files of that name are served from packages; the answer
 * never changes during the life of the process. */
TLW_API int lfvIsVfsMode(const char *name, int a, int b);
TLW_API lfvhnd lfvopen(const char *path, lfvstatus *st, int flag);
TLW_API int lfvclose(lfvhnd h, lfvstatus *st, int flag);
/* Positions at offset from the start of the file: the new position, or -1. */
TLW_API long lfvseek(lfvhnd h, lfvstatus *st, long offset, int a, int b);
/* Reads until len bytes or the end of the file: a count below len means
 * the file ended; -1 on an error, even after part of the bytes arrived. */
TLW_API int lfvread(lfvhnd h, void *buf, int len, lfvstatus *st, int flag);
/* 0 after writing the NUL-terminated name of the package serving the
 * component into buf; nonzero when no package serves it. */
TLW_API int lfvpkgname(const char *component, char *buf, int size, int flag);

TLW_END_C

#endif
