/*
 * Derives images by patching copies of the built-in ASCII image, and offers them by name next to
 * sets from the tlwimg builder. property_set_names lists the names and property_image resolves
 * one, so both must agree on the "own:" prefix and on SHIFT_TEST. Resolved images stay in a cache
 * for the life of the process.
 */
#include "support/u2t_sets.h"

#include <cstring>
#include <map>

#include "imgbuild/tlwimg.h"

#include "nls/env/lximg.h"

namespace u2ttest {

namespace im = tlw::img;

// memcpy puts no alignment demand on off. The caller must keep the whole value inside the image.
void put16(Image &m, size_t off, uint16_t v) { std::memcpy(m.data() + off, &v, 2); }
void put32(Image &m, size_t off, uint32_t v) { std::memcpy(m.data() + off, &v, 4); }

Image ascii_image() {
  const uint8_t *p = lxdlchr.img;
  return Image(p, p + LXDCHR_SIZE);
}

Image codec_image(uint16_t csid, uint32_t flags, uint8_t maxw) {
  Image m = ascii_image();
  put16(m, im::kCsId, csid);
  put32(m, im::kCsFlags, flags);
  m[im::kCsMaxW] = maxw;
  return m;
}

Image latin1_image() {
  Image m = ascii_image();
  put16(m, im::kCsId, 31);
  // The index has eight-byte entries, one per high byte, each starting with a page offset relative
  // to the index. U+00E9 is therefore stored at index + page0 + 0xE9.
  const size_t index = im::kCsFromU16Base + im::rd32(m.data() + im::kCsFromU16Off);
  const uint32_t page0 = im::rd32(m.data() + index);
  const uint32_t page20 = im::rd32(m.data() + index + 8 * 0x20);
  for (unsigned b = 0; b < 256; ++b) {
    m[index + page0 + b] = uint8_t(b);
    put16(m, im::kCsSbMap + 2 * b, uint16_t(b));
  }
  // U+20AC is the euro sign at 0x80 here; 0x80 then maps back to it.
  m[index + page20 + 0xAC] = 0x80;
  // Must come after the loop, which mapped 0x80 to U+0080. The entry for U+0080 in page0 stays, so
  // both characters encode to 0x80.
  put16(m, im::kCsSbMap + 2 * 0x80, 0x20AC);
  return m;
}

Image shift_image(uint16_t csid, bool suppl) {
  Image m = codec_image(csid, LXCSF_SHIFT | (suppl ? LXCSF_SUPPL : 0), 4);
  m[im::kCsShiftIn] = 0x0F;
  m[im::kCsShiftOut] = 0x0E;
  return m;
}

std::vector<NamedSet> property_sets() {
  return {
      {"US7ASCII", ascii_image()},
      {"LATIN1", latin1_image()},
      {"AL32UTF8", codec_image(873, LXCSF_ASCII | LXCSF_ASCIIPT | 0x10000)},
      {"UTF8", codec_image(871, LXCSF_ASCII | LXCSF_PAIR6, 3)},
      {"UTF8+suppl", codec_image(871, LXCSF_ASCII | LXCSF_SUPPL, 3)},
      {"AL16UTF16", codec_image(2000, LXCSF_UTF16, 4)},
      {"AL16UTF16LE", codec_image(2002, LXCSF_SUPPL, 4)},
      {"AL16UTF16LE-plain", codec_image(2002, 0, 4)},
      {"UTFE", codec_image(872, 0, 4)},
      {"UTFE+suppl", codec_image(872, LXCSF_SUPPL, 4)},
      {"UTFE-shift", shift_image(872, false)},
      {"UTFE-shift+suppl", shift_image(872, true)},
  };
}

std::vector<std::string> property_set_names() {
  std::vector<std::string> v;
  for (const NamedSet &s : property_sets()) v.push_back(s.name);
  for (int id : {871, 872, 873, 854, 2000, 2002}) v.push_back("own:" + std::to_string(id));
  v.push_back("SHIFT_TEST");
  for (const std::string &n : tlwimg::charmap_names()) v.push_back(n);
  return v;
}

// The returned reference stays valid because std::map does not move its elements and nothing is
// erased here.
const Image &property_image(const std::string &name) {
  static std::map<std::string, Image> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Image im;
  // property_sets returns a fresh vector, so moving an image out of it costs no other caller
  // anything.
  for (NamedSet &s : property_sets())
    if (s.name == name) im = std::move(s.image);
  if (im.empty()) {
    if (name.rfind("own:", 0) == 0)
      im = tlwimg::owncodec(uint16_t(std::stoi(name.substr(4))));
    else if (name == "SHIFT_TEST")
      im = tlwimg::shift_test_set();
    else
      im = tlwimg::charmap(name);
  }
  return cache.emplace(name, std::move(im)).first->second;
}

}  // namespace u2ttest
