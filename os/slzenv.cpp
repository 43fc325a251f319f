// Environment look-up into a caller buffer.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tlwos.h"

namespace {

// Codes of the error record for the two failures.
constexpr uint32_t kBadLookup = 1;  // bad name or buffer
constexpr uint32_t kTooLong = 2;    // the value does not fit

// Longest variable name accepted, terminator excluded.
constexpr size_t kMaxName = 511;

}  // namespace

extern "C" int slzgetevar(sloserr *err, const char *name, size_t namelen, char *buf,
                          long size, uint32_t flags) {
  if (err) memset(err, 0, sizeof *err);
  char key[kMaxName + 1];
  // A NUL or '=' inside the given length would make getenv look up another
  // variable than the one described.
  if (!name || namelen == 0 || namelen > kMaxName || !buf ||
      memchr(name, '\0', namelen) || memchr(name, '=', namelen)) {
    if (err) {
      err->code = kBadLookup;
      err->oserr = EINVAL;
    }
    return -2;
  }
  memcpy(key, name, namelen);
  key[namelen] = '\0';

  const char *value = getenv(key);
  if (!value || !*value) return 0;
  size_t v = strlen(value);
  // A value that fills the whole buffer is refused: callers append text
  // behind the value and count on room for at least one more byte.
  if (size <= 0 || v >= static_cast<size_t>(size) || v > INT_MAX) {
    if (err) {
      err->code = kTooLong;
      err->oserr = ERANGE;
    }
    return -1;
  }
  memcpy(buf, value, v);
  buf[v] = '\0';  // there is room for it; callers use the length
  return static_cast<int>(v);
}
