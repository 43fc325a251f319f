// Descriptor, stream, module and raw mutex wrappers, weak over strong names
// like the allocation wrappers. Each keeps errno from its system call.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tlwos.h"

extern "C" {

// Like open(2): a mode is passed only when the call can create a file.
int ss_osw_wopen(const char *path, int flags, ...) {
  // Stays 0 for a call that cannot create a file, where open64 makes no use of the mode.
  mode_t mode = 0;
  // O_TMPFILE is compared as a whole mask because on Linux it includes the O_DIRECTORY bit. A
  // plain nonzero test would also match an O_DIRECTORY open and then read an argument its caller
  // never passed.
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    // A variadic argument arrives after default promotion, so it is read as unsigned int and
    // narrowed afterwards.
    mode = static_cast<mode_t>(va_arg(ap, unsigned int));
    va_end(ap);
  }
  return open64(path, flags, mode);
}

int ss_osw_wcreat(const char *path, mode_t mode) { return creat64(path, mode); }
int ss_osw_wclose(int fd) { return close(fd); }
FILE *ss_osw_wfopen(const char *path, const char *mode) { return fopen64(path, mode); }
FILE *ss_osw_wfdopen(int fd, const char *mode) { return fdopen(fd, mode); }
// freopen closes the old stream even when the new open fails, so after a null result f must not be
// used again.
FILE *ss_osw_wfreopen(const char *path, const char *mode, FILE *f) {
  return freopen64(path, mode, f);
}
int ss_osw_wfclose(FILE *f) { return fclose(f); }
int ss_osw_wpipe(int fds[2]) { return pipe(fds); }
FILE *ss_osw_wpopen(const char *command, const char *mode) { return popen(command, mode); }
// Pairs with popen: pclose also waits for the child and returns its wait status, which fclose
// would not do.
int ss_osw_wpclose(FILE *f) { return pclose(f); }
int ss_osw_wdup(int fd) { return dup(fd); }
int ss_osw_wdup2(int fd, int fd2) { return dup2(fd, fd2); }
int ss_osw_wsocket(int domain, int type, int protocol) {
  return socket(domain, type, protocol);
}
void *ss_osw_wdlopen(const char *file, int mode) { return dlopen(file, mode); }
int ss_osw_wdlclose(void *handle) { return dlclose(handle); }
// The pthread calls return their error number instead of setting errno; sltsmna hands this result
// straight to its caller.
int ss_osw_wpthread_mutex_lock(pthread_mutex_t *m) { return pthread_mutex_lock(m); }
int ss_osw_wpthread_mutex_trylock(pthread_mutex_t *m) { return pthread_mutex_trylock(m); }
int ss_osw_wpthread_mutex_unlock(pthread_mutex_t *m) { return pthread_mutex_unlock(m); }

// The macro argument becomes the alias string, so it must be the exact symbol of a function
// defined in this same source; C linkage keeps the two spellings equal.
#define TLW_WEAK(name) __attribute__((weak, alias(#name)))

// An alias is a second symbol for the same code, so the optional mode needs no forwarding.
int ssOswOpen(const char *path, int flags, ...) TLW_WEAK(ss_osw_wopen);
int ssOswCreat(const char *path, mode_t mode) TLW_WEAK(ss_osw_wcreat);
int ssOswClose(int fd) TLW_WEAK(ss_osw_wclose);
FILE *ssOswFopen(const char *path, const char *mode) TLW_WEAK(ss_osw_wfopen);
FILE *ssOswFdopen(int fd, const char *mode) TLW_WEAK(ss_osw_wfdopen);
FILE *ssOswFreopen(const char *path, const char *mode, FILE *f) TLW_WEAK(ss_osw_wfreopen);
int ssOswFclose(FILE *f) TLW_WEAK(ss_osw_wfclose);
int ssOswPipe(int fds[2]) TLW_WEAK(ss_osw_wpipe);
FILE *ssOswPopen(const char *command, const char *mode) TLW_WEAK(ss_osw_wpopen);
int ssOswPclose(FILE *f) TLW_WEAK(ss_osw_wpclose);
int ssOswDup(int fd) TLW_WEAK(ss_osw_wdup);
int ssOswDup2(int fd, int fd2) TLW_WEAK(ss_osw_wdup2);
int ssOswSocket(int domain, int type, int protocol) TLW_WEAK(ss_osw_wsocket);
void *ssOswDlopen(const char *file, int mode) TLW_WEAK(ss_osw_wdlopen);
int ssOswDlclose(void *handle) TLW_WEAK(ss_osw_wdlclose);
// sltsmna and sltsmnr lock and unlock through these names, so a replacement of one must still work
// with the other on the same mutex.
int ssOswPthread_mutex_lock(pthread_mutex_t *m) TLW_WEAK(ss_osw_wpthread_mutex_lock);
int ssOswPthread_mutex_trylock(pthread_mutex_t *m) TLW_WEAK(ss_osw_wpthread_mutex_trylock);
int ssOswPthread_mutex_unlock(pthread_mutex_t *m) TLW_WEAK(ss_osw_wpthread_mutex_unlock);

}  // extern "C"
