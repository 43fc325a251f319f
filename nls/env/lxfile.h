// Reading a whole locale data file opened by slxcfot.
#ifndef TLW_NLS_ENV_LXFILE_H
#define TLW_NLS_ENV_LXFILE_H

#include <cstddef>
#include <cstdint>

#include "tlwlx.h"

namespace tlw::env {

// The whole file into new ssMemMalloc memory (*size bytes, of which the
// caller frees *image). False, with nothing allocated, when it cannot be
// read or holds more than cap bytes.
bool read_whole(slxcfile *f, size_t cap, uint8_t **image, size_t *size);

// What slxldgnv gives for a variable whose value (null when unset) is
// already at hand: the directory path with its slash in buf.
int dir_from_value(const char *value, char *buf, int32_t size);

}  // namespace tlw::env

#endif
