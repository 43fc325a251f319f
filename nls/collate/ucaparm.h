// The UCA parameter words behind UCA collation names (grammar in
// tlwlxc.h), shared by the name look-up and the parameter services.
#ifndef TLW_NLS_COLLATE_UCAPARM_H
#define TLW_NLS_COLLATE_UCAPARM_H

#include <cstddef>
#include <cstdint>

#include "tlwlxc.h"

namespace tlw::ucap {

// Second UCA word.
inline constexpr uint32_t kW2Strength = 0x7u, kW2Shifted = 0x8u;
// Every modifier bit a UCA collation may carry.
inline constexpr uint32_t kModBits = LXCOLL_AI | LXCOLL_CI | LXUCA_STRENGTH_MASK | LXUCA_SHIFTED;

// Whether a name (n bytes) is a UCA name: longer than 8, "UCA" first.
bool is_uca_name(const char *name, size_t n);

// Reads parameters "_T..." (n bytes, possibly none) into the modifier
// word's AI/CI bits and the second UCA word. False for anything else.
bool parse(const char *p, size_t n, uint32_t *mod, uint32_t *uca2);

// Strength (1 to 4) and variable weighting of a UCA collation's modifier
// bits, before _CI and _AI lower the strength.
inline unsigned strength_of(uint32_t mod) {
  unsigned s = (mod & LXUCA_STRENGTH_MASK) >> LXUCA_STRENGTH_SHIFT;
  return s ? s : 3;
}
inline bool shifted_of(uint32_t mod) { return (mod & LXUCA_SHIFTED) != 0; }

}  // namespace tlw::ucap

#endif
