/* OS services layer: error record, environment, interposable wrappers,
 * thread services. */
#ifndef TLWOS_H
#define TLWOS_H

#include "tlwdef.h"
#include <pthread.h>
#include <stdio.h>
#include <sys/types.h>

TLW_BEGIN_C

/* OS error record: first argument of OS-level operations. code 0 is
 * success; oserr carries errno of the failing call. */
typedef struct sloserr {
  uint32_t code;
  uint32_t oserr;
  uint64_t info[5];
} sloserr;

/* Reads environment variable name[0..namelen) into buf. Returns the
 * value's length (no terminator is promised), 0 when unset or empty,
 * -1 when the value needs size bytes or more (nothing is written),
 * -2 when the look-up itself failed (bad arguments). Zeroes *err first. */
TLW_API int slzgetevar(sloserr *err, const char *name, size_t namelen,
                       char *buf, long size, uint32_t flags);

/* 2 selects the thread-local copies of two-copy globals; anything else
 * the process copies. Set it before the first library call. */
TLW_API extern int slts_runmode;

/* Interposable wrappers. The library calls only these weak names; a
 * program that defines one replaces it for the whole library, and can
 * still reach the original through the ss_mem_w* / ss_osw_w* name. */
TLW_API void *ssMemMalloc(size_t n);
TLW_API void *ssMemCalloc(size_t count, size_t size);
TLW_API void *ssMemRealloc(void *p, size_t n);
TLW_API void ssMemFree(void *p);
TLW_API char *ssMemStrdup(const char *s);
TLW_API void *ss_mem_wmalloc(size_t n);
TLW_API void *ss_mem_wcalloc(size_t count, size_t size);
TLW_API void *ss_mem_wrealloc(void *p, size_t n);
TLW_API void ss_mem_wfree(void *p);
TLW_API char *ss_mem_wstrdup(const char *s);

TLW_API int ssOswOpen(const char *path, int flags, ...);
TLW_API int ssOswCreat(const char *path, mode_t mode);
TLW_API int ssOswClose(int fd);
TLW_API FILE *ssOswFopen(const char *path, const char *mode);
TLW_API FILE *ssOswFdopen(int fd, const char *mode);
TLW_API FILE *ssOswFreopen(const char *path, const char *mode, FILE *f);
TLW_API int ssOswFclose(FILE *f);
TLW_API int ssOswPipe(int fds[2]);
TLW_API FILE *ssOswPopen(const char *command, const char *mode);
TLW_API int ssOswPclose(FILE *f);
TLW_API int ssOswDup(int fd);
TLW_API int ssOswDup2(int fd, int fd2);
TLW_API int ssOswSocket(int domain, int type, int protocol);
TLW_API void *ssOswDlopen(const char *file, int mode);
TLW_API int ssOswDlclose(void *handle);
TLW_API int ssOswPthread_mutex_lock(pthread_mutex_t *m);
TLW_API int ssOswPthread_mutex_trylock(pthread_mutex_t *m);
TLW_API int ssOswPthread_mutex_unlock(pthread_mutex_t *m);
TLW_API int ss_osw_wopen(const char *path, int flags, ...);
TLW_API int ss_osw_wcreat(const char *path, mode_t mode);
TLW_API int ss_osw_wclose(int fd);
TLW_API FILE *ss_osw_wfopen(const char *path, const char *mode);
TLW_API FILE *ss_osw_wfdopen(int fd, const char *mode);
TLW_API FILE *ss_osw_wfreopen(const char *path, const char *mode, FILE *f);
TLW_API int ss_osw_wfclose(FILE *f);
TLW_API int ss_osw_wpipe(int fds[2]);
TLW_API FILE *ss_osw_wpopen(const char *command, const char *mode);
TLW_API int ss_osw_wpclose(FILE *f);
TLW_API int ss_osw_wdup(int fd);
TLW_API int ss_osw_wdup2(int fd, int fd2);
TLW_API int ss_osw_wsocket(int domain, int type, int protocol);
TLW_API void *ss_osw_wdlopen(const char *file, int mode);
TLW_API int ss_osw_wdlclose(void *handle);
TLW_API int ss_osw_wpthread_mutex_lock(pthread_mutex_t *m);
TLW_API int ss_osw_wpthread_mutex_trylock(pthread_mutex_t *m);
TLW_API int ss_osw_wpthread_mutex_unlock(pthread_mutex_t *m);

/* Thread services. Records are embedded by value and zeroed by their
 * owner before initialisation. */
typedef struct sltsctxrec *sltsctx;

typedef struct sltsmx {
  pthread_mutex_t mx;
  uint32_t live;
  uint32_t pad;
} sltsmx;

/* A thread id; 0 is "none". Read and written atomically, since
 * re-entrant locks read the owner without holding their mutex. */
typedef struct sltstid {
  uint64_t id;
} sltstid;

/* Storage for the system's read-write lock, which strict ISO C does not
 * name (the library keeps it there and checks that it fits). */
typedef struct sltsprw {
  union {
    unsigned char bytes[56];
    uint64_t align;
  } rw;
  uint32_t live;
  uint32_t pad;
} sltsprw;

TLW_API int sltspin(void);
TLW_API sltsctx sltsini(void);
TLW_API int sltster(sltsctx ctx);
TLW_API int sltsmxi(sltsctx ctx, sltsmx *m);
TLW_API int sltsmxd(sltsctx ctx, sltsmx *m);
TLW_API int sltsmna(sltsctx ctx, sltsmx *m);
TLW_API int sltsmnr(sltsctx ctx, sltsmx *m);
TLW_API int sltstidinit(sltsctx ctx, sltstid *t);
TLW_API int sltstiddestroy(sltsctx ctx, sltstid *t);
TLW_API void sltstgi(sltsctx ctx, sltstid *t);
TLW_API void sltstai(sltsctx ctx, sltstid *dst, const sltstid *src);
TLW_API void sltstan(sltsctx ctx, sltstid *t);
TLW_API int sltsThrIsSame(const sltstid *a, const sltstid *b);
TLW_API int SltsPrInit(sltsctx ctx, sltsprw *rw);
TLW_API int SltsPrRead(sltsctx ctx, sltsprw *rw);
TLW_API int SltsPrWrite(sltsctx ctx, sltsprw *rw);
TLW_API int SltsPrUnlock(sltsctx ctx, sltsprw *rw);
TLW_API int SltsPrDestroy(sltsctx ctx, sltsprw *rw);

TLW_END_C

#endif
