// Pieces between AL32UTF8 and single-byte sets, the pairs whose ASCII
// pieces and prepared forms take a way of their own: call by call they
// give what the character engine gives (the same pieces with limits far
// above them), for images whose ASCII is not all its own, whose forms stop
// at a byte without a mapping, and for rooms on both sides of what the
// ways need.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "support/pc_sets.h"
#include "tlwlx.h"
#include "tlwlxg.h"

using pcfix::Bytes;
namespace im = tlw::img;
namespace cst = tlw::cstab;

namespace {

// ASCII no longer its own: the flag that says it is goes, as the builder
// leaves it off.
void not_ascii(Bytes &img) {
  uint8_t *f = &img[im::kCsFlags];
  im::wr32(f, im::rd32(f) & ~LXCSF_ASCIIPT);
}

// The image with byte b read as v, consistently: the map, the prepared
// forms and the from-UTF-16 pages (v written as b, b's old value as the
// replacement byte; U+FFFD: b without a mapping).
Bytes remap(Bytes img, uint8_t b, uint16_t v) {
  if (b < 0x80 || v < 0x80) not_ascii(img);
  uint8_t *p = img.data();
  const uint16_t old = im::rd16(p + im::kCsSbMap + 2 * b);
  im::wr16(p + im::kCsSbMap + 2 * b, v);
  const uint8_t *idx = p + im::kCsFromU16Base + im::rd32(p + im::kCsFromU16Off);
  auto slot = [&](uint16_t u) { return p + (idx - p) + im::rd32(idx + 8 * (u >> 8)) + (u & 0xFF); };
  *slot(old) = p[im::kCsRepl];
  if (v != 0xFFFD) *slot(v) = b;
  const uint32_t at = im::rd32(p + cst::kExtOff);
  if (at && im::rd32(p + at) == cst::kMagicSB) {
    uint8_t *form = p + im::rd32(p + at + cst::kSbForms), *odd = p + im::rd32(p + at + cst::kSbOdd);
    const unsigned len = v < 0x80 ? 1 : v < 0x800 ? 2 : 0;
    im::wr16(form + 2 * b, len == 1   ? v
                           : len == 2 ? uint16_t((0x80u | (v & 0x3F)) << 8 | (0xC0u | v >> 6))
                                      : 0);
    odd[b] = len != (b < 0x80 ? 1u : 2u);
  }
  return img;
}

struct Images {
  Images() {
    al32 = pcfix::named("AL32UTF8");
    const Bytes latin1 = pcfix::named("ISO-8859-1");
    sb = {{"ISO-8859-1", latin1},
          {"ISO-8859-8", pcfix::named("ISO-8859-8")},
          {"US7ASCII", pcfix::named("US7ASCII")},
          {"ISO-8859-1 5C=U+00A5", remap(latin1, 0x5C, 0xA5)},
          {"ISO-8859-1 41=U+0391", remap(latin1, 0x41, 0x391)},
          {"ISO-8859-1 E9=U+0065", remap(latin1, 0xE9, 0x65)}};
    // A replacement byte in ASCII that stands for another value warns.
    Bytes repl = remap(latin1, 0x3F, 0xFFFD);
    repl[im::kCsRepl] = 0x3F;
    sb.push_back({"ISO-8859-1 3F unmapped", repl});
    // A class table that gives an ASCII byte another width.
    Bytes wide = latin1;
    im::wr16(&wide[im::kCsLead + 2 * 0x20], 1);
    sb.push_back({"ISO-8859-1 20 of width 2", wide});
  }
  Bytes al32;
  std::vector<std::pair<std::string, Bytes>> sb;
};

const Images &images() {
  static Images i;
  return i;
}

uint8_t gout[(1 << 15) + 64];

// Where two outputs part, for a message short enough to read.
std::string parting(const std::string &a, const std::string &b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at " + std::to_string(k);
}

constexpr uint32_t kRoom = 1 << 15;

// Each call's output, counts, status, warning and held bytes, as text.
std::string trace(lxcshnd dst, lxcshnd src, const std::vector<std::string> &pieces,
                  uint32_t cap, bool limits, std::string &out, int last = 2) {
  std::string calls;
  lxglo g{};
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::unique_ptr<uint8_t[]> mem(new uint8_t[pieces[i].size() + 1]);
    std::memcpy(mem.get(), pieces[i].data(), pieces[i].size());
    const uint8_t *p = mem.get();
    uint32_t left = uint32_t(pieces[i].size());
    const int mode = i + 1 == pieces.size() ? last : 0;
    for (int call = 0; call < 4096; ++call) {
      uint32_t dl = cap, sl = left, slim = 0xFFFFFF00u, dlim = 0xFFFFFF00u;
      const uint8_t *q = p;
      // Bytes past the room must stay as they are.
      std::memset(gout, 0xEE, cap + 64);
      lxgcvpc(gout, dst, &dl, limits ? &dlim : nullptr, &q, src, &sl, limits ? &slim : nullptr,
              mode, nullptr, &g);
      for (unsigned k = 0; k < 64; ++k) EXPECT_EQ(gout[cap + k], 0xEE) << "past the room";
      const std::string o(reinterpret_cast<char *>(gout), dl);
      calls += o + "| " + std::to_string(sl) + " s" + std::to_string(g.status) + " w" +
               std::to_string(g.warning) + " h" + std::to_string(g.held_n) + "\n";
      out += o;
      p += sl;
      left -= sl;
      if (g.status != LXS_FULL) break;
    }
  }
  return calls;
}

// A text of ASCII runs of every length around a block's with the given
// characters between them.
std::string text_with(const std::vector<std::string> &chars) {
  std::string t;
  for (size_t k = 0; k < 40; ++k) {
    t += std::string(k * 7 % 45 + 1, char('a' + k % 26));
    t += chars[k % chars.size()];
  }
  return t + std::string(70, 'z');
}

void check(lxcshnd dst, lxcshnd src, const std::string &t) {
  for (size_t size : {size_t(31), size_t(32), size_t(48), size_t(100), size_t(256), size_t(300),
                      t.size()}) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < t.size(); at += size) pieces.push_back(t.substr(at, size));
    SCOPED_TRACE(::testing::Message() << "pieces of " << size);
    std::string a_out, b_out;
    const std::string a = trace(dst, src, pieces, kRoom, false, a_out);
    const std::string b = trace(dst, src, pieces, kRoom, true, b_out);
    EXPECT_TRUE(a == b) << parting(a, b);
    // Rooms short of the piece, and on both sides of twice it (end mode 1:
    // under 2 what does not fit at the end is dropped).
    for (uint32_t cap : {uint32_t(size - 1), uint32_t(2 * size + 31), uint32_t(2 * size + 32)}) {
      std::string c_out;
      trace(dst, src, pieces, cap, false, c_out, 1);
      EXPECT_TRUE(c_out == a_out) << "room " << cap << ": " << parting(c_out, a_out);
    }
  }
}

}  // namespace

TEST(CvpcSingleByte, AsciiPiecesIntoEverySetAsTheCharacterEngine) {
  const Images &im = images();
  const std::vector<std::string> texts = {
      std::string(600, 'x'),
      text_with({"\\", "A", "?", " "}),
      text_with({std::string(1, '\0'), "\x7F", "\x01"}),
      text_with({"\xC3\xA9", "\xC2\xA5", "\xD7\x90", "\xCE\x91"}),
      text_with({"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3"}),
      // A long ASCII prefix, then the rest of a piece as a piece alone.
      std::string(290, 'q') + text_with({"\xC3\xA9", "\xD7\x90", "\xE2\x82"}),
  };
  for (const auto &[name, img] : im.sb) {
    for (size_t k = 0; k < texts.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "AL32UTF8 > " << name << " text " << k);
      check(img.data(), im.al32.data(), texts[k]);
    }
  }
}

TEST(CvpcSingleByte, SetsIntoAl32utf8AsTheCharacterEngine) {
  const Images &im = images();
  std::vector<std::string> texts = {
      std::string(600, 'x'),
      text_with({"\\", "A", "?", " "}),
      text_with({"\xE9", "\xA5", "\xE0", "\xFF"}),
      text_with({"\xA1", "\xBF", "\x80"}),  // unmapped bytes of some sets
      std::string(290, 'q') + text_with({"\xE9", "\xA1"}),
      text_with({"\xE9\xE8\xE0\xF9\xE2\xEA\xEE\xF4\xFB\xE7\xEB\xEF\xFC\xE6\xF8\xE5\xC9"}),
  };
  // Mostly bytes of 0x80 or more.
  std::string dense;
  for (int k = 0; k < 400; ++k) dense += char(k % 5 ? 0xC0 + k % 60 : ' ');
  texts.push_back(dense);
  for (const auto &[name, img] : im.sb) {
    for (size_t k = 0; k < texts.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << name << " > AL32UTF8 text " << k);
      check(im.al32.data(), img.data(), texts[k]);
    }
  }
  // The built-in set, which has no prepared forms.
  check(im.al32.data(), lxdlchr.img, texts[0]);
  check(im.al32.data(), lxdlchr.img, texts[2]);
  check(lxdlchr.img, im.al32.data(), texts[0]);
}
