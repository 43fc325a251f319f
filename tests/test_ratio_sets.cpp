// lxgratio against real encodings: for every pair of sets the builder
// makes, every character of both sets is at most lxgratio times as long in
// the target as in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/pc_sets.h"
#include "tlwlxg.h"
#include "tools/imgbuild/tlwimg.h"

namespace im = tlw::img;

namespace {

constexpr unsigned kMaxLen = 8;

// Code points tried in multibyte sets: the BMP without surrogates and a
// sample of the supplementary planes.
const std::vector<uint32_t> &cps() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> c;
    for (uint32_t cp = 0; cp < 0x10000; ++cp)
      if (cp < 0xD800 || cp > 0xDFFF) c.push_back(cp);
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3F1) c.push_back(cp);
    c.push_back(0x1F600);
    c.push_back(0x10FFFF);
    return c;
  }();
  return v;
}

struct Profile {
  std::string name;
  pcfix::Bytes img;
  // For each length: which code points (by index in cps()) have it, as
  // the target writes them (a shift-out included) and as the source holds
  // them (the character's own bytes).
  std::array<std::vector<uint64_t>, kMaxLen + 1> as_target, as_source;
  size_t chars = 0;
};

void mark(std::vector<uint64_t> &bits, size_t i) {
  if (bits.empty()) bits.assign((cps().size() + 63) / 64, 0);
  bits[i / 64] |= uint64_t(1) << (i % 64);
}

// Units of a code point.
unsigned units_of(uint32_t cp, uint16_t *u) {
  if (cp < 0x10000) {
    u[0] = uint16_t(cp);
    return 1;
  }
  cp -= 0x10000;
  u[0] = uint16_t(0xD800 + (cp >> 10));
  u[1] = uint16_t(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Encodes cp into the set; its length, or 0 when the set does not hold it
// (a replacement, or no exact way back).
bool measure(lxcshnd cs, uint32_t cp, unsigned *tlen, unsigned *slen) {
  const im::View v = im::View::of(cs);
  const uint16_t id = v.u16(im::kCsId);
  uint16_t u[2];
  const unsigned k = units_of(cp, u);
  if (id == 1000) {
    *tlen = *slen = 2 * k;
    return true;
  }
  uint8_t out[32];
  lxglo g{};
  const uint32_t n = lxgu2t(out, cs, sizeof out, u, k, 0, &g);
  if (g.status || g.warning || n == 0 || n > kMaxLen) return false;
  uint16_t back[4];
  lxglo h{};
  if (lxgt2u(back, 4, out, cs, n, 0, &h) != k || h.status || h.warning ||
      std::memcmp(back, u, 2 * k) != 0)
    return false;
  unsigned t = n, s = n;
  if (v.u32(im::kCsFlags) & LXCSF_SHIFT) {
    const uint8_t so = v.u8(im::kCsShiftOut), si = v.u8(im::kCsShiftIn);
    if (t > 1 && out[t - 1] == si) --t;  // the closing shift-in
    s = t;
    if (s > 1 && out[0] == so) --s;
  }
  *tlen = t;
  *slen = s;
  return true;
}

Profile profile(const std::string &name, pcfix::Bytes img) {
  Profile p;
  p.name = name;
  p.img = std::move(img);
  lxcshnd cs = p.img.data();
  const auto &c = cps();
  const bool single = im::View::of(cs).u8(im::kCsMaxW) == 1 &&
                      !(im::View::of(cs).u32(im::kCsFlags) & LXCSF_STATE);
  if (single) {
    // Each byte that decodes to a character and encodes back to itself.
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = uint8_t(b);
      uint16_t u;
      lxglo g{};
      if (lxgt2u(&u, 1, &byte, cs, 1, 0, &g) != 1 || g.warning) continue;
      unsigned t, s;
      if (!measure(cs, u, &t, &s)) continue;
      const size_t i = size_t(std::lower_bound(c.begin(), c.end(), uint32_t(u)) - c.begin());
      if (i == c.size() || c[i] != u) continue;
      mark(p.as_target[t], i);
      mark(p.as_source[s], i);
      ++p.chars;
    }
    return p;
  }
  for (size_t i = 0; i < c.size(); ++i) {
    unsigned t, s;
    if (!measure(cs, c[i], &t, &s)) continue;
    mark(p.as_target[t], i);
    mark(p.as_source[s], i);
    ++p.chars;
  }
  return p;
}

bool meet(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b, size_t *at) {
  if (a.empty() || b.empty()) return false;
  for (size_t w = 0; w < a.size(); ++w)
    if (uint64_t x = a[w] & b[w]) {
      *at = w * 64 + size_t(__builtin_ctzll(x));
      return true;
    }
  return false;
}

}  // namespace

TEST(RatioSets, EveryCharacterFits) {
  std::vector<Profile> sets;
  for (const char *n : {"UTF8", "UTFE", "AL32UTF8", "GB18030", "UTF16", "AL16UTF16",
                        "AL16UTF16LE", "SHIFT_TEST", "US7ASCII"})
    sets.push_back(profile(n, pcfix::named(n)));
  for (const std::string &n : tlwimg::charmap_names())
    if (n != "GB18030") sets.push_back(profile(n, tlwimg::charmap(n)));
  for (const Profile &p : sets) {
    ASSERT_FALSE(p.img.empty()) << p.name;
    EXPECT_GT(p.chars, 0u) << p.name;
    if (p.name == "SHIFT_JIS" || p.name == "GB18030" || p.name == "AL32UTF8")
      EXPECT_GT(p.chars, 7000u) << p.name;
  }
  size_t pairs = 0;
  for (const Profile &t : sets) {
    for (const Profile &s : sets) {
      lxglo g{};
      const size_t r = lxgratio(t.img.data(), s.img.data(), &g);
      ASSERT_GE(r, 1u) << t.name << " from " << s.name;
      ASSERT_EQ(g.status, 0u);
      ++pairs;
      if (im::View::of(t.img.data()).u16(im::kCsId) ==
          im::View::of(s.img.data()).u16(im::kCsId)) {
        // One set on both sides: the text is copied as it stands.
        EXPECT_EQ(r, 1u);
        continue;
      }
      for (unsigned ls = 1; ls <= kMaxLen; ++ls)
        for (unsigned lt = 1; lt <= kMaxLen; ++lt) {
          if (lt <= r * ls) continue;
          size_t at;
          if (meet(t.as_target[lt], s.as_source[ls], &at))
            ADD_FAILURE() << t.name << " from " << s.name << ": U+" << std::hex
                          << cps()[at] << std::dec << " is " << ls << " bytes in the source, "
                          << lt << " in the target, ratio " << r;
        }
    }
  }
  EXPECT_EQ(pairs, sets.size() * sets.size());
}
