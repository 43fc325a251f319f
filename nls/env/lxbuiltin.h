// Built-in locale objects and the fallback set (internal part). The exported
// objects are declared in tlwlx.h.
#ifndef TLW_NLS_ENV_LXBUILTIN_H
#define TLW_NLS_ENV_LXBUILTIN_H

#include <cstddef>
#include <cstdint>

#include "tlwlx.h"

namespace tlw::env {

// One 40-byte boot entry.
struct BootEntry {
  uint8_t b[40];
};
// The fallback boot table: a 48-byte header and 509 entries.
struct FallbackBoot {
  alignas(16) uint8_t img[LXDFB_BOOTSIZE];
};
// Object list of the fallback set.
struct FallbackList {
  const void *p[LXDFB_ENTRIES];
};

}  // namespace tlw::env

extern "C" {
// Constant sources the fallback copies are made from.
extern const tlw::env::FallbackBoot slxdflbot_ref;
extern const tlw::env::FallbackList slxdfoblt_ref;
// Entries the re-lay writes: blank, AMERICAN, AMERICA, US7ASCII.
extern const tlw::env::BootEntry slxdfbpad, slxdfblan, slxdfbter, slxdfbcs;
// The minimal built-in set: lxdlbot, lxdllan, lxdlter, lxdlchr, and the
// seven empty calendar slots behind them.
extern const void *const lxdoblt[4 + 7];
}

#endif
