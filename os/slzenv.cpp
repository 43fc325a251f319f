// Environment look-up into a caller buffer.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "os/env.h"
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

namespace tlw {
namespace {

// Whether e is "name=..." for a name not found yet: its value then goes
// to values[k].
inline bool take(const char *e, const char *const *names, size_t count, const char **values) {
  for (size_t k = 0; k < count; ++k) {
    const char *n = names[k];
    if (!n || values[k]) continue;
    size_t i = 0;
    while (n[i] && e[i] == n[i]) ++i;
    if (n[i] == '\0' && e[i] == '=') {
      values[k] = e + i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

void env_values(const char *const *names, size_t count, const char **values) {
  // One pass instead of one getenv per name: the environment of a real
  // program holds dozens of entries, and the loader asks for two names on
  // every opening. Most entries are passed on their first byte.
  uint64_t first[4] = {0, 0, 0, 0};
  size_t left = 0;
  int one = -1;  // the first byte all names share, or -2
  for (size_t k = 0; k < count; ++k) {
    values[k] = nullptr;
    if (!names[k]) continue;
    unsigned char c = static_cast<unsigned char>(names[k][0]);
    first[c >> 6] |= uint64_t(1) << (c & 63);
    one = one == -1 || one == c ? c : -2;
    ++left;
  }
  char **ep = environ;
  if (!ep || !left) return;
  if (one >= 0) {
    for (const char c = char(one); *ep; ++ep)
      if ((*ep)[0] == c && take(*ep, names, count, values) && --left == 0) return;
    return;
  }
  for (; *ep; ++ep) {
    unsigned char c = static_cast<unsigned char>((*ep)[0]);
    if (((first[c >> 6] >> (c & 63)) & 1) && take(*ep, names, count, values) && --left == 0)
      return;
  }
}

}  // namespace tlw
