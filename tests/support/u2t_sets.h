// Character-set images for the encoding tests, patched from the built-in
// US7ASCII object: the own-codec sets, flag variants of them, a Latin-1
// table set and images with broken from-UTF-16 tables.
#ifndef TLW_TESTS_SUPPORT_U2T_SETS_H
#define TLW_TESTS_SUPPORT_U2T_SETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tlwlx.h"

namespace u2ttest {

using Image = std::vector<uint8_t>;

// A copy of the built-in US7ASCII image.
Image ascii_image();
// The same with csid, flags and maximum width replaced.
Image codec_image(uint16_t csid, uint32_t flags, uint8_t maxw = 4);
// Latin-1: every unit below 0x100 is its own byte, U+20AC gives 0x80
// (a set-specific page), anything else the replacement byte.
Image latin1_image();
// A shift-flag image of the given id (its encoder decides the bytes), with
// shift-in 0x0F and shift-out 0x0E.
Image shift_image(uint16_t csid, bool suppl);

void put16(Image &im, size_t off, uint16_t v);
void put32(Image &im, size_t off, uint32_t v);

struct NamedSet {
  std::string name;
  Image image;
};
// The hand-made sets of the encoding properties.
std::vector<NamedSet> property_sets();

// Names of every set the encoding properties run over: the hand-made ones,
// the builder's own-codec sets ("own:<id>"), its shift test set
// ("SHIFT_TEST") and every charmap-derived set.
std::vector<std::string> property_set_names();
// The image of such a name (built on first use).
const Image &property_image(const std::string &name);

}  // namespace u2ttest

#endif
