/*
 * Supplies character-set images to tests from three sources: the tlwimg builder by name, a zeroed
 * image with chosen header fields, and heap copies of the escape-sequence array.
 */
#include "support/pc_sets.h"

#include <cstdlib>
#include <cstring>

#include "nls/env/lximg.h"
#include "tools/imgbuild/tlwimg.h"

// The library keeps its escape-sequence images internal; the tests build
// the same constant images from the same source.
#include "nls/conv/lxd2022.cpp"

namespace pcfix {

namespace im = tlw::img;

Bytes named(const std::string &name) {
  static const std::pair<const char *, uint16_t> own[] = {
      {"UTF8", 871},   {"UTFE", 872},      {"AL32UTF8", 873},   {"GB18030", 854},
      {"UTF16", 1000}, {"AL16UTF16", 2000}, {"AL16UTF16LE", 2002}};
  for (const auto &[n, id] : own)
    if (name == n) return tlwimg::owncodec(id);
  if (name == "SHIFT_TEST") return tlwimg::shift_test_set();
  if (name == "US7ASCII") return tlwimg::us7ascii();
  // Names that match nothing above end here, so an unknown one gives whatever charmap returns for
  // it.
  return tlwimg::charmap(name);
}

std::vector<uint8_t> synth(const Fields &f) {
  std::vector<uint8_t> v(im::kCsFromU16Base + 2048 + 256, 0);
  im::wr32(&v[im::kHdrVer], 0x01100000u);
  // The size field is taken from the vector, so the header always agrees with the real length.
  im::wr32(&v[im::kHdrSize], uint32_t(v.size()));
  im::wr16(&v[im::kHdrType], LXOTCS);
  im::wr16(&v[im::kCsId], f.csid);
  im::wr32(&v[im::kCsFlags], f.flags);
  v[im::kCsStateW] = f.statew;
  im::wr16(&v[im::kCsRepl], 0x3F);
  v[im::kCsShiftIn] = f.shift_in;
  v[im::kCsShiftOut] = f.shift_out;
  v[im::kCsMaxW] = f.maxw;
  v[im::kCsNsize] = f.nsize;
  return v;
}

Exact::Exact(const uint8_t *bytes, size_t n)
    : p_(static_cast<uint8_t *>(std::malloc(n))), n_(n) {
  std::memcpy(p_, bytes, n);
}
// Copying is deleted in the class, so the block has one owner and is freed once.
Exact::~Exact() { std::free(p_); }

std::vector<std::unique_ptr<Exact>> escape_sets() {
  std::vector<std::unique_ptr<Exact>> v;
  // The copies keep the order of lxd2022arr, which callers that index the result depend on.
  for (const lxdimg2022 &e : lxd2022arr)
    v.push_back(std::make_unique<Exact>(e.img, sizeof e.img));
  return v;
}

}  // namespace pcfix
