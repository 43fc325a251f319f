// The piecewise converter on random bytes, random pairs of sets (hostile
// images among them), random pieces, rooms, limits and end modes: no
// crash, no read or write outside the buffers, counts within their
// bounds, and the carried state always within its fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/pc_sets.h"
#include "tlwlxg.h"

namespace im = tlw::img;
using pcfix::Bytes;
using pcfix::Exact;

namespace {

std::vector<std::unique_ptr<Exact>> all_sets() {
  std::vector<std::unique_ptr<Exact>> v;
  auto add = [&v](const Bytes &b) {
    if (!b.empty()) v.push_back(std::make_unique<Exact>(b.data(), b.size()));
  };
  for (const char *n : {"AL32UTF8", "UTF8", "UTFE", "AL16UTF16", "AL16UTF16LE", "UTF16",
                        "GB18030", "ISO-8859-1", "SHIFT_JIS", "EUC-JP", "BIG5", "SHIFT_TEST",
                        "US7ASCII", "IBM037"})
    add(pcfix::named(n));
  // Hostile variants of real images.
  Bytes st = pcfix::named("SHIFT_TEST");
  for (uint8_t w : {0, 5, 200}) {
    Bytes b = st;
    b[im::kCsMaxW] = w;
    add(b);
  }
  Bytes u8 = pcfix::named("AL32UTF8");
  {
    Bytes b = u8;  // every byte leads a 4-byte character
    for (unsigned i = 0; i < 256; ++i) im::wr16(&b[im::kCsLead + 2 * i], 3);
    add(b);
  }
  {
    Bytes b = u8;  // UTF-8's leads, but continuation bytes lead 2-byte characters
    for (unsigned i = 0x80; i < 0xC0; ++i) im::wr16(&b[im::kCsLead + 2 * i], 1);
    add(b);
  }
  {
    Bytes b = pcfix::named("SHIFT_JIS");  // claims the UTF-16 form
    im::wr32(&b[im::kCsFlags], im::rd32(&b[im::kCsFlags]) | LXCSF_UTF16 | LXCSF_PAIR6);
    add(b);
  }
  {
    Bytes b = pcfix::named("ISO-8859-1");  // from-UTF-16 table offset far out
    im::wr32(&b[im::kCsFromU16Off], 0xFFFFFFF0u);
    add(b);
  }
  {
    Bytes b = st;  // shift and stateful
    im::wr32(&b[im::kCsFlags], im::rd32(&b[im::kCsFlags]) | LXCSF_STATE);
    add(b);
  }
  {
    // A header and the fixed fields only.
    Bytes b(0x80, 0);
    im::wr32(&b[im::kHdrSize], uint32_t(b.size()));
    im::wr16(&b[im::kHdrType], LXOTCS);
    im::wr16(&b[im::kCsId], 20003);
    b[im::kCsMaxW] = 3;
    add(b);
  }
  for (auto &e : pcfix::escape_sets()) v.push_back(std::move(e));
  return v;
}

}  // namespace

TEST(CvpcRandom, AnyBytesAnySets) {
  auto sets = all_sets();
  ASSERT_GT(sets.size(), 20u);
  std::mt19937 rng(20261218);
  auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
  const std::string seeds[] = {
      "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\xBD\xED\xB8\x80",
      std::string("\x00\x41\xD8\x3D\xDE\x00\xDC\x00\xD8\x00", 10),
      "\x0E\x41\x41\x0F\x0E\x40", "\x82\xA0\x88\x9F\xB1\x81\x30\x81\x30", "\x1b(B\x1b$B"};
  for (int iter = 0; iter < 20000; ++iter) {
    lxcshnd src = sets[pick(uint32_t(sets.size()))]->h();
    lxcshnd dst = pick(8) == 0 ? src : sets[pick(uint32_t(sets.size()))]->h();
    lxglo g{};
    const int pieces = 1 + int(pick(5));
    for (int k = 0; k < pieces; ++k) {
      std::string text;
      const uint32_t len = pick(40);
      while (text.size() < len) {
        if (pick(3) == 0)
          text += seeds[pick(5)];
        else
          text += char(pick(256));
      }
      text.resize(len);
      std::unique_ptr<uint8_t[]> piece(new uint8_t[len ? len : 1]);
      std::memcpy(piece.get(), text.data(), len);
      const int32_t mode = k + 1 == pieces ? int32_t(pick(4)) - (pick(8) == 0) : 0;
      const uint8_t *p = piece.get();
      uint32_t left = len;
      for (int call = 0; call < 200; ++call) {
        const uint32_t cap = pick(4) == 0 ? 0 : pick(24);
        std::unique_ptr<uint8_t[]> out(new uint8_t[cap ? cap : 1]);
        uint32_t dl = cap, sl = left, slim = pick(10), dlim = pick(10);
        const bool use_slim = pick(4) == 0, use_dlim = pick(4) == 0;
        const uint32_t slim0 = slim, dlim0 = dlim;
        const uint8_t *q = p;
        const uint32_t n = lxgcvpc(out.get(), dst, &dl, use_dlim ? &dlim : nullptr, &q, src,
                                   &sl, use_slim ? &slim : nullptr, mode, nullptr, &g);
        ASSERT_EQ(n, dl);
        ASSERT_LE(dl, cap);
        ASSERT_LE(sl, left);
        ASSERT_EQ(q, p + sl);
        ASSERT_LE(g.held_n, 6u);
        ASSERT_LE(g.carried_n, 6u);
        ASSERT_LE(g.src_shift, 1u);
        ASSERT_LE(g.dst_shift, 1u);
        if (use_slim) ASSERT_LE(slim, slim0);
        if (use_dlim) ASSERT_LE(dlim, dlim0);
        p += sl;
        left -= sl;
        if (g.status != LXS_FULL) break;
      }
    }
  }
}
