// Reading several environment variables at once. Internal to the library.
#ifndef TLW_OS_ENV_H
#define TLW_OS_ENV_H

#include <cstddef>

namespace tlw {

// The values of count variables in one pass over the environment, as
// getenv would give each: values[k] the text after "names[k]=" in the
// first entry that begins so, or null. Every name is nonempty and holds
// no '='.
void env_values(const char *const *names, size_t count, const char **values);

}  // namespace tlw

#endif
