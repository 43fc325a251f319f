// One call of the class-pair converter with its four counts.
#ifndef TLW_TESTS_SUPPORT_CNV_RUN_H
#define TLW_TESTS_SUPPORT_CNV_RUN_H

#include <cstdint>
#include <optional>
#include <string>

#include "support/cnv_sets.h"

namespace cnvfix {

struct Res {
  Bytes out;
  uint64_t r = 0, dlen = 0, slen = 0, dlim = 0, slim = 0;
  uint32_t status = 0;
  uint16_t warning = 0;
  uint64_t consumed = 0;
};

// Converts src (at src_off bytes into an aligned buffer) into a buffer of
// cap bytes; the limits are given when set.
Res run(lxcshnd dcs, lxcshnd scs, const Bytes &src, uint64_t cap,
        std::optional<uint64_t> dlim = {}, std::optional<uint64_t> slim = {},
        unsigned src_off = 0, unsigned dst_off = 0);

// Native UTF-16 text in a set, through lxgu2t.
Bytes encode(lxcshnd cs, const std::u16string &t);

// Calls into a room of `room` bytes, each resuming where the last stopped;
// the bytes they wrote.
Bytes chain(lxcshnd dcs, lxcshnd scs, const Bytes &src, uint64_t room);

// The image of a set by name: the own-codec sets, SHIFT_TEST, and the
// charmap-derived sets.
Bytes image(const std::string &name);

// What the two halves give: lxgt2u of the whole source, then lxgu2t.
struct Halves {
  Bytes out;
  uint32_t t2u_status = 0, u2t_status = 0;
  uint64_t t2u_consumed = 0, u2t_consumed = 0, units = 0;
  uint16_t warning = 0;
};
Halves halves(lxcshnd dcs, lxcshnd scs, const Bytes &src);

}  // namespace cnvfix

#endif
