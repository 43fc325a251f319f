// Running lxgu2t in tests: one call into a fresh buffer, with the global
// area's results kept.
#ifndef TLW_TESTS_SUPPORT_U2T_RUN_H
#define TLW_TESTS_SUPPORT_U2T_RUN_H

#include <cstdint>
#include <vector>

#include "tlwlxg.h"

namespace u2ttest {

using Units = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

struct Outcome {
  Bytes out;  // the bytes returned as written
  uint32_t ret = 0;
  lxglo g{};
  Bytes carried() const { return Bytes(g.carried, g.carried + g.carried_n); }
};

// One call; the buffer has dst_size bytes (guarded by canaries that the
// call must not touch). options bit 0 allows the unchecked paths.
Outcome run(const void *cs, uint32_t dst_size, const Units &src, uint16_t flags = 0,
        uint8_t options = 0, uint32_t offset = 0);

// Random UTF-16 of up to max_units, mixing ASCII runs, Latin-1, two- and
// three-byte ranges, U+FFFD, pairs and lone surrogates.
Units random_units(uint32_t seed, size_t max_units);

}  // namespace u2ttest

#endif
