/*
 * Lists what a character-set image decodes by walking its tables directly. chars_of reads the
 * single-byte map first, then the multibyte tree through the recursive walk, then the GB18030
 * tables, and skips the last two when the image has no such extension. An image below the minimum
 * size gives an empty list.
 */
#include "support/cs_chars.h"

#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"

namespace cstest {
namespace {

namespace img = tlw::img;
namespace cst = tlw::cstab;

// Goes down one level per byte, with left counting the bytes still to come. The last level holds
// code points of two or four bytes, the levels above it hold child offsets, where 0 means no
// child. pre is shared by the recursion, so the push and pop must stay paired.
void walk(const std::vector<uint8_t> &im, const cst::Ext &e, uint32_t node,
          unsigned left, std::string &pre, std::vector<Char> &out) {
  uint8_t lw = im[e.at + cst::kLeafW];
  for (int b = 0; b < 256; b++) {
    pre.push_back(char(b));
    if (left == 1) {
      uint32_t v = lw == 2 ? e.rd16(node + 2 * b) : e.rd32(node + 4 * b);
      if (v != 0xFFFD) out.push_back({pre, v});
    } else {
      uint32_t c = e.rd32(node + 4 * b);
      if (c) walk(im, e, c, left - 1, pre, out);
    }
    pre.pop_back();
  }
}

}  // namespace

std::vector<Char> chars_of(const std::vector<uint8_t> &im) {
  std::vector<Char> out;
  if (im.size() < img::kCsMinSize) return out;
  const uint8_t *p = im.data();
  for (int b = 0; b < 256; b++) {
    uint16_t lead = img::rd16(p + img::kCsLead + 2 * b);
    uint16_t v = img::rd16(p + img::kCsSbMap + 2 * b);
    if ((lead & 3) == 0 && v != 0xFFFD) out.push_back({std::string(1, char(b)), v});
  }
  cst::Ext mb = cst::Ext::of(p, cst::kMagicMB);
  if (mb.ok()) {
    uint32_t root = mb.f32(cst::kRoot);
    std::string pre;
    for (int b = 0; b < 256; b++) {
      uint32_t e = mb.rd32(root + 4 * b);
      if (!e) continue;
      pre.assign(1, char(b));
      // The low two bits of a root entry count the bytes after the lead and the rest is the node
      // offset: 0x1002 means node 0x1000 and two more bytes.
      walk(im, mb, e & ~3u, e & 3u, pre, out);
    }
  }
  cst::Ext gb = cst::Ext::of(p, cst::kMagicGB);
  if (gb.ok()) {
    uint32_t t2 = gb.f32(cst::kGb2), t4 = gb.f32(cst::kGb4);
    for (int b0 = 0x81; b0 <= 0xFE; b0++)
      for (int b1 = 0x40; b1 <= 0xFE; b1++) {
        uint32_t v = gb.rd16(t2 + 512 * (b0 - 0x81) + 2 * b1);
        // A surrogate value is no character but an index into the exception table of 8-byte
        // entries: 0xD802 reads the entry at byte 16.
        if (v >= 0xD800 && v <= 0xDFFF)
          v = gb.rd32(gb.f32(cst::kGbExc) + 8 * (v - 0xD800));
        if (b1 != 0x7F && v != 0xFFFD) out.push_back({{char(b0), char(b1)}, v});
      }
    // Mixed radix 10, 126, 10 from the last byte up: 12600 gives 82 30 81 30.
    auto four = [](uint32_t lin) {
      std::string s(4, 0);
      s[3] = char(0x30 + lin % 10), lin /= 10;
      s[2] = char(0x81 + lin % 126), lin /= 126;
      s[1] = char(0x30 + lin % 10), lin /= 10;
      s[0] = char(0x81 + lin);
      return s;
    };
    uint32_t n4 = gb.f32(cst::kGb4N);
    for (uint32_t lin = 0; lin < n4; lin++) {
      uint16_t v = gb.rd16(t4 + 2 * lin);
      if (v != 0xFFFD) out.push_back({four(lin), v});
    }
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp++)
      out.push_back({four(cst::kGbSupBase + cp - 0x10000), cp});
  }
  return out;
}

}  // namespace cstest
