// Images of the built-in escape-sequence character sets.
#include "nls/conv/lxd2022.h"

#include "nls/env/lximg.h"

namespace {

namespace im = tlw::img;

constexpr void put16(lxdimg2022 &o, size_t off, uint16_t v) {
  o.img[off] = uint8_t(v);
  o.img[off + 1] = uint8_t(v >> 8);
}
constexpr void put32(lxdimg2022 &o, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.img[off + i] = uint8_t(v >> (8 * i));
}

// Every set decodes ASCII text and the escape that returns to ASCII;
// anything else becomes U+FFFD (see lxg2022.cpp). Their one-byte output
// gives a state width and maximum width of 1.
constexpr lxdimg2022 make(uint16_t id) {
  lxdimg2022 o{};
  put32(o, im::kHdrVer, 0x01100000u);
  put32(o, im::kHdrRver, 0x0B100000u);
  put32(o, im::kHdrSize, LXD2022_SIZE);
  put16(o, im::kHdrType, LXOTCS);
  put16(o, im::kCsId, id);
  put32(o, im::kCsFlags, LXCSF_STATE);
  o.img[im::kCsStateW] = 1;
  put16(o, im::kCsRepl, 0x003F);
  o.img[im::kCsShiftIn] = 0x0F;
  o.img[im::kCsShiftOut] = 0x0E;
  o.img[im::kCsMaxW] = 1;
  o.img[im::kCsNsize] = 1;
  return o;
}

}  // namespace

extern "C" constinit const lxdimg2022 lxd2022arr[LXD2022_COUNT] = {
    make(9999), make(9998), make(9997), make(9996)};
