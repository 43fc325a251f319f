// The object loader's parts that the global-area constructor uses.
#ifndef TLW_NLS_ENV_LXLOAD_H
#define TLW_NLS_ENV_LXLOAD_H

#include <cstdint>

#include "tlwlx.h"

namespace tlw::env {

// A new object table over the boot table that the loader's load-boot
// entry gives (*slots: its entry count plus seven), or null when it gives
// none. *status: 23 when a boot table was refused or no table could be
// allocated for it, else 0.
void **load_table(lxldent *loader, uint32_t *slots, uint32_t *status);

// Whether p is one of the library's own constant objects or lists, which
// no release ever frees.
bool library_object(const void *p);

}  // namespace tlw::env

#endif
