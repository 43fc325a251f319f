// Virtual file calls without packages: no package is installed, so every
// name is a plain file and the calls work over a descriptor.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tlwlfv.h"
#include "tlwos.h"

static_assert(offsetof(lfvstatus, status) == 0);
static_assert(offsetof(lfvstatus, flag) == 4);
static_assert(offsetof(lfvstatus, oserr) == 8);
static_assert(sizeof(lfvstatus) == 16);

struct lfvfile {
  int fd;
};

namespace {

// Status word of a failed call; the OS error number goes beside it.
constexpr uint32_t kFailed = 1;

// Records a failure with the given error number; returns nothing so callers
// pick their own failure value.
void fail(lfvstatus *st, int err) {
  if (!st) return;
  st->status = kFailed;
  st->oserr = static_cast<uint32_t>(err);
}

}  // namespace

extern "C" {

// Fixed for the life of the process: callers ask again at close and must get
// the answer they got at open.
int lfvIsVfsMode(const char *name, int a, int b) { return 0; }

lfvhnd lfvopen(const char *path, lfvstatus *st, int flag) {
  if (!path) {
    fail(st, EINVAL);
    return nullptr;
  }
  lfvfile *f = static_cast<lfvfile *>(ssMemMalloc(sizeof(lfvfile)));
  if (!f) {
    fail(st, ENOMEM);
    return nullptr;
  }
  int fd = ssOswOpen(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    ssMemFree(f);
    fail(st, e);
    return nullptr;
  }
  f->fd = fd;
  return f;
}

// The record is freed even when close fails: the descriptor is gone either way.
int lfvclose(lfvhnd h, lfvstatus *st, int flag) {
  if (!h) {
    fail(st, EBADF);
    return -1;
  }
  int rc = ssOswClose(h->fd);
  int e = errno;
  ssMemFree(h);
  if (rc != 0) {
    fail(st, e);
    return -1;
  }
  return 0;
}

long lfvseek(lfvhnd h, lfvstatus *st, long offset, int a, int b) {
  if (!h) {
    fail(st, EBADF);
    return -1;
  }
  off_t pos = lseek(h->fd, static_cast<off_t>(offset), SEEK_SET);
  if (pos < 0) {
    fail(st, errno);
    return -1;
  }
  return static_cast<long>(pos);
}

// Reads until len bytes or the end of the file; a count below len means the
// file ended. An error gives -1 even after a partial read, so that the caller
// gets the error number.
int lfvread(lfvhnd h, void *buf, int len, lfvstatus *st, int flag) {
  if (!h) {
    fail(st, EBADF);
    return -1;
  }
  if (len < 0 || (!buf && len > 0)) {
    fail(st, EINVAL);
    return -1;
  }
  char *p = static_cast<char *>(buf);
  int done = 0;
  while (done < len) {
    ssize_t n = read(h->fd, p + done, static_cast<size_t>(len - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(st, errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

// No package serves any component.
int lfvpkgname(const char *component, char *buf, int size, int flag) { return -1; }

}  // extern "C"
