// Locale data files: opened for reading from disk or from the package that
// serves "nls", or written as plain files. A file that exists is written
// under a temporary name and replaces the old one only at a good close, so
// an interrupted write never leaves a truncated file under the real name.
#include "nls/env/lxfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tlwlfv.h"
#include "tlwos.h"

static_assert(offsetof(slxcfile, renaming) == 0);
static_assert(offsetof(slxcfile, path) == 8);
static_assert(offsetof(slxcfile, temp_path) == 16);
static_assert(offsetof(slxcfile, file) == 24);
static_assert(sizeof(slxcfile) == 32);

namespace {

constexpr const char *kComponent = "nls";
constexpr const char *kPkgDir = "kvbicus";  // subdirectory of that package
constexpr const char *kTmpExt = ".tmp";

bool vfs_mode() { return lfvIsVfsMode(kComponent, 1, 1) != 0; }

// A status record as the package calls expect it.
lfvstatus fresh_status() {
  lfvstatus st;
  std::memset(&st, 0, sizeof st);
  return st;
}

// dir + separator + sub + name + ext into a new buffer; the separator is
// a slash unless dir is null, empty or already ends in one.
char *compose(const char *dir, const char *sub, const char *name,
              const char *ext) {
  size_t dl = dir ? std::strlen(dir) : 0;
  bool slash = dl > 0 && dir[dl - 1] != '/';
  size_t sl = sub ? std::strlen(sub) + 1 : 0;
  size_t n = dl + (slash ? 1 : 0) + sl + std::strlen(name) + std::strlen(ext) + 1;
  char *p = static_cast<char *>(ssMemMalloc(n));
  if (!p) return nullptr;
  size_t at = 0;
  if (dl) std::memcpy(p, dir, dl), at = dl;
  if (slash) p[at++] = '/';
  if (sub) {
    std::memcpy(p + at, sub, sl - 1);
    at += sl - 1;
    p[at++] = '/';
  }
  std::snprintf(p + at, n - at, "%s%s", name, ext);
  return p;
}

void discard(slxcfile *f) {
  ssMemFree(f->path);
  ssMemFree(f->temp_path);
  ssMemFree(f);
}

// Read mode from the package that serves "nls"; files of the package
// "kvbicus" lie in a subdirectory of that name.
bool open_package(slxcfile *f, const char *dir, const char *name, const char *ext) {
  char pkg[512] = {};
  if (lfvpkgname(kComponent, pkg, 511, 0) != 0) return false;
  if (std::strcmp(pkg, kPkgDir) == 0) {
    char *p = compose(dir, kPkgDir, name, ext);
    if (!p) return false;
    ssMemFree(f->path);
    f->path = p;
  }
  lfvstatus st = fresh_status();
  f->file.vh = lfvopen(f->path, &st, 1);
  if (!f->file.vh) return false;
  f->kind = SLXCF_PKG;
  return true;
}

// The value of n bytes (n > 0) in buf made a directory path: a slash
// behind it unless it ends in one, and the terminator.
int as_directory(char *buf, int n, int32_t size) {
  // A length the buffer cannot hold is not looked at.
  if (n >= size) return -1;
  if (buf[n - 1] != '/') buf[n++] = '/';
  if (n >= size) return -1;
  buf[n] = '\0';
  return n;
}

}  // namespace

namespace tlw::env {

int dir_from_value(const char *value, char *buf, int32_t size) {
  // As slzgetevar gives it: an empty value is no value, one that fills
  // the whole buffer is refused.
  if (!value || !*value) return 0;
  size_t v = std::strlen(value);
  if (size <= 0 || v >= size_t(size)) return -1;
  std::memcpy(buf, value, v);
  return as_directory(buf, int(v), size);
}

bool read_whole(slxcfile *f, size_t cap, uint8_t **image, size_t *size) {
  *image = nullptr;
  *size = 0;
  if (!f) return false;
  if (f->kind == SLXCF_PLAIN) {
    struct stat st;
    if (fstat(f->file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        uint64_t(st.st_size) > cap)
      return false;
    size_t n = size_t(st.st_size);
    // Exactly the file's bytes, so that a reader that strays is caught.
    uint8_t *p = static_cast<uint8_t *>(ssMemMalloc(n ? n : 1));
    if (!p) return false;
    size_t got = 0;
    uint8_t extra;
    for (;;) {
      bool tail = got == n;  // one more byte would say the file grew
      ssize_t r = tail ? read(f->file.fd, &extra, 1) : read(f->file.fd, p + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (tail && r > 0)) {
        ssMemFree(p);
        return false;
      }
      if (r == 0) break;
      got += size_t(r);
    }
    if (got != n) {  // it shrank while being read
      ssMemFree(p);
      return false;
    }
    *image = p;
    *size = n;
    return true;
  }
  if (f->kind != SLXCF_PKG) return false;
  // A package file has no size to ask for: read until it ends.
  size_t room = 4096, got = 0;
  uint8_t *p = static_cast<uint8_t *>(ssMemMalloc(room));
  if (!p) return false;
  for (;;) {
    if (got == room) {
      if (room > cap) break;
      size_t grown = room * 2;
      uint8_t *q = static_cast<uint8_t *>(ssMemRealloc(p, grown));
      if (!q) break;
      p = q;
      room = grown;
    }
    size_t want = room - got;
    if (want > 1u << 30) want = 1u << 30;
    lfvstatus st = fresh_status();
    int r = lfvread(f->file.vh, p + got, int(want), &st, 0);
    if (r < 0) break;
    got += size_t(r);
    if (size_t(r) < want) {
      if (got > cap) break;
      // Trimmed to the file's bytes, as from a plain file.
      uint8_t *q = static_cast<uint8_t *>(ssMemRealloc(p, got ? got : 1));
      if (!q) break;
      *image = q;
      *size = got;
      return true;
    }
  }
  ssMemFree(p);
  return false;
}

}  // namespace tlw::env

extern "C" {

TLW_API slxcfile *slxcfot(const char *dir, const char *name, const char *ext,
                          const char *mode) {
  if (!name || !ext || !mode) return nullptr;
  slxcfile *f = static_cast<slxcfile *>(ssMemMalloc(sizeof(slxcfile)));
  if (!f) return nullptr;
  std::memset(f, 0, sizeof *f);
  f->file.fd = -1;
  f->path = compose(dir, nullptr, name, ext);
  if (!f->path) {
    discard(f);
    return nullptr;
  }
  bool reading = std::strcmp(mode, "r") == 0;
  if (!reading && access(f->path, F_OK) == 0) {
    // Written aside and renamed at close. The temporary name is fixed, so
    // a link planted there must not redirect the write.
    f->temp_path = compose(dir, nullptr, name, kTmpExt);
    if (!f->temp_path) {
      discard(f);
      return nullptr;
    }
    f->renaming = 1;
    f->file.fd = ssOswOpen(f->temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                           0644);
    if (f->file.fd < 0) {
      discard(f);
      return nullptr;
    }
    f->kind = SLXCF_PLAIN;
    return f;
  }
  // Packages are read-only: only reading goes there.
  if (reading && vfs_mode()) {
    if (!open_package(f, dir, name, ext)) {
      discard(f);
      return nullptr;
    }
    return f;
  }
  f->file.fd = reading ? ssOswOpen(f->path, O_RDONLY | O_CLOEXEC)
                       : ssOswOpen(f->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f->file.fd < 0) {
    discard(f);
    return nullptr;
  }
  f->kind = SLXCF_PLAIN;
  return f;
}

TLW_API int slxcfct(slxcfile *f) {
  if (!f) return 0;
  int rc;
  // Closed by how it was opened: the package mode is not asked again.
  if (f->kind == SLXCF_PKG) {
    lfvstatus st = fresh_status();
    rc = lfvclose(f->file.vh, &st, 0) == 0 ? 0 : (st.oserr ? int(st.oserr) : -1);
  } else {
    // The new content must be on disk before it takes the target's name.
    bool synced = !f->renaming || fsync(f->file.fd) == 0;
    rc = ssOswClose(f->file.fd) == 0 && synced ? 0 : -1;
  }
  if (f->renaming && rc == 0) rc = std::rename(f->temp_path, f->path) == 0 ? 0 : -1;
  discard(f);
  return rc;
}

TLW_API int slxldgnv(const char *variable, char *buf, int32_t size) {
  if (!variable) return -2;
  sloserr err;
  int n = slzgetevar(&err, variable, std::strlen(variable), buf, size, 0);
  if (n <= 0) return n;
  return as_directory(buf, n, size);
}

TLW_API int lxfgnb(uint16_t number, char *buf) {
  if (!buf) return 0;
  // "%s%01.01uboot" of ("lx", number): every digit of the number.
  char digits[5];
  int n = 0;
  do digits[n++] = char('0' + number % 10);
  while ((number /= 10) != 0);
  int at = 0;
  buf[at++] = 'l';
  buf[at++] = 'x';
  while (n) buf[at++] = digits[--n];
  std::memcpy(buf + at, "boot", 5);
  return at + 4;
}

}  // extern "C"
