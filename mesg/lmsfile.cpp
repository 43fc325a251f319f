// File access of the message files: the path of a file below the home
// directory or in a given directory, and open, positioned read and close on
// the plain file system or through the virtual file system. Every
// operation reports only through the OS error record it clears first.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "mesg/lmsint.h"
#include "tlwlfv.h"
#include "tlwlst.h"

namespace {

constexpr char kHomeVar[] = "TALLOW_HOME";
constexpr size_t kWorkArea = 256;  // the part behind the home directory

void fail(sloserr *err, uint32_t code, int oserr = 0) {
  err->code = code;
  err->oserr = uint32_t(oserr);
}

void fail_name(sloserr *err) {
  std::memset(err, 0, sizeof *err);
  err->code = SLMS_ENAME;
  err->info[0] = SLMS_ENAME;
}

// A facility or language is one piece of a file name: no directory
// separator and no "..", so no name can reach outside its directory.
bool name_piece_ok(const char *s) {
  return s && !std::strchr(s, '/') && !std::strstr(s, "..");
}

// A product may name a directory below the home ("panelkit/vx3"), but
// never climb out of it.
bool product_ok(const char *s) {
  if (!s) return false;
  for (const char *p = s;;) {
    const char *slash = std::strchr(p, '/');
    size_t n = slash ? size_t(slash - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!slash) return true;
    p = slash + 1;
  }
}

lfvstatus prepared() {
  lfvstatus st;
  std::memset(&st, 0, sizeof st);
  return st;
}

}  // namespace

// Path in an explicitly given directory: directory + "/" + facility +
// language + ".msb", the file name lower-cased; the separator is left out
// when the directory is empty or ends with one. Never truncated.
void slmsbdf(sloserr *err, char *out, size_t out_size, const char *directory,
             const char *facility, const char *language) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!out || !directory || !name_piece_ok(facility) || !name_piece_ok(language)) {
    fail_name(err);
    return;
  }
  size_t d = std::strlen(directory);
  const char *sep = (d == 0 || directory[d - 1] == '/') ? "" : "/";
  size_t f = std::strlen(facility), l = std::strlen(language);
  size_t need = d + std::strlen(sep) + f + l + 4;  // ".msb"
  if (need >= out_size) {
    fail_name(err);
    return;
  }
  char *p = out;
  std::memcpy(p, directory, d);
  p += d;
  std::memcpy(p, sep, std::strlen(sep));
  p += std::strlen(sep);
  char *name = p;
  std::memcpy(p, facility, f);
  p += f;
  std::memcpy(p, language, l);
  p += l;
  std::memcpy(p, ".msb", 5);
  lstlo(name, name);
}

extern "C" {

TLW_API void slmsbfn(sloserr *err, char *out, size_t out_size, const char *product,
                     const char *facility, const char *language) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!out || !product_ok(product) || !name_piece_ok(facility) || !name_piece_ok(language)) {
    fail_name(err);
    return;
  }
  // The test looks at the product as given, before lower-casing.
  const char *dir = std::strcmp(product, "vx3") == 0 ? "panelkit/vx3" : product;
  char part[kWorkArea];
  int n = std::snprintf(part, sizeof part, "/%s/mesg/%s%s.msb", dir, facility, language);
  if (n < 0 || size_t(n) >= sizeof part) {
    fail_name(err);
    return;
  }
  // The home gets the room left once the part and its terminator are in.
  if (out_size <= size_t(n) + 1) {
    fail_name(err);
    return;
  }
  size_t room = out_size - size_t(n);
  if (room > LONG_MAX) room = LONG_MAX;
  int v = slzgetevar(err, kHomeVar, sizeof kHomeVar - 1, out, long(room), 0);
  if (err->code != 0 || v <= 0 || size_t(v) >= room) {
    fail_name(err);
    return;
  }
  lstlo(out + v, part);
}

TLW_API void slmsop(sloserr *err, slmsfh *fh, const char *path) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!fh) {
    fail(err, SLMS_EOPEN, EINVAL);
    return;
  }
  fh->tag = 0;
  fh->file.vfs = nullptr;
  if (!path) {
    fail(err, SLMS_EOPEN, EINVAL);
    return;
  }
  if (lfvIsVfsMode(path, 0, 0)) {
    lfvstatus st = prepared();
    lfvhnd h = lfvopen(path, &st, 0);
    if (!h) {
      fail(err, SLMS_EOPEN, int(st.oserr));
      return;
    }
    fh->file.vfs = h;
    fh->tag = SLMS_TAG | SLMS_TAG_VFS;
    return;
  }
  // Close-on-exec from the start: no window in which another thread's
  // fork and exec inherits the descriptor.
  int fd = ssOswOpen(path, O_RDONLY | O_CLOEXEC);
  fh->file.fd = fd;
  if (fd < 0) {
    fail(err, SLMS_EOPEN, errno);
    return;
  }
  fh->tag = SLMS_TAG;
}

TLW_API void slmscl(sloserr *err, slmsfh *fh) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!fh || !tlw::lms::is_open(*fh)) {
    fail(err, SLMS_ECLNOT);
    return;
  }
  int rc, e = 0;
  if (fh->tag & SLMS_TAG_VFS) {
    lfvstatus st = prepared();
    rc = lfvclose(fh->file.vfs, &st, 0);
    e = int(st.oserr);
  } else {
    rc = ssOswClose(fh->file.fd);
    if (rc != 0) e = errno;
  }
  // Both a failed close(2) and a failed package close release what the
  // record held, so it is cleared either way: closing it again would hit
  // a descriptor number another thread may have been given since.
  fh->tag = 0;
  fh->file.vfs = nullptr;
  if (rc != 0) fail(err, SLMS_ECLOSE, e);
}

TLW_API void slmsrd(sloserr *err, slmsfh *fh, int32_t offset, void *buffer, void **result,
                    size_t length) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!fh || !tlw::lms::is_open(*fh)) {
    fail(err, SLMS_ERDNOT);
    return;
  }
  if (offset < 0) {
    fail(err, SLMS_ESEEK, EINVAL);
    return;
  }
  if ((!buffer && length) || length > INT_MAX) {
    fail(err, SLMS_EREAD, EINVAL);
    return;
  }
  if (fh->tag & SLMS_TAG_VFS) {
    lfvstatus st = prepared();
    if (lfvseek(fh->file.vfs, &st, long(offset), 0, 0) < 0) {
      fail(err, SLMS_ESEEK, int(st.oserr));
      return;
    }
    st = prepared();
    int n = lfvread(fh->file.vfs, buffer, int(length), &st, 0);
    if (n != int(length)) {
      fail(err, SLMS_EREAD, n < 0 ? int(st.oserr) : 0);
      return;
    }
  } else {
    // One positioned read: two readers of a record never interleave a
    // seek and a read.
    ssize_t n = pread(fh->file.fd, buffer, length, off_t(offset));
    if (n != ssize_t(length)) {
      fail(err, SLMS_EREAD, n < 0 ? errno : 0);
      return;
    }
  }
  if (result) *result = buffer;
}

TLW_API void slmstr(sloserr *err, const char *src, char *dst, size_t dst_size) {
  if (!err) return;
  std::memset(err, 0, sizeof *err);
  if (!src || !dst) {
    fail(err, SLMS_ECOPY);
    return;
  }
  size_t n = strnlen(src, dst_size);
  if (n >= dst_size) {
    fail(err, SLMS_ECOPY);
    return;
  }
  std::memcpy(dst, src, n + 1);
}

}  // extern "C"
