// Short texts through the class-pair converter and short pieces through
// the piecewise converter. A call without limits and
// with room to spare may take a shorter way than one with limits; both
// must give the same bytes, counts, status and warning, for texts of
// plain characters and for texts with something odd in them (an unmapped
// character, a bad or cut sequence, a lone surrogate, a map that differs
// from the standard one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "imgbuild/tlwimg.h"
#include "support/cnv_run.h"
#include "support/cs_chars.h"

using namespace cnvfix;

namespace {

// AL32UTF8 under its own id with maps that differ from UTF-8's in one
// place: 'A' decodes to 'B', or 0xC3 leads a character of three bytes.
Bytes odd_al32(bool ascii) {
  Spec s;
  s.id = 873;
  s.flags = LXCSF_ASCII;
  s.maxw = 4;
  s.width = [ascii](uint8_t c) { return !ascii && c == 0xC3 ? 3u : utf8_width(c); };
  s.sbmap = [ascii](uint8_t c) {
    return c == 'A' && ascii ? uint16_t('B') : c < 0x80 ? uint16_t(c) : uint16_t(0xFFFD);
  };
  return make(s);
}

struct Sets {
  Bytes al32 = tlwimg::owncodec(873), be = tlwimg::owncodec(2000), le = tlwimg::owncodec(2002);
  Bytes odd_ascii = odd_al32(true), odd_lead = odd_al32(false);
  std::vector<std::pair<std::string, Bytes>> others;
  Sets() {
    for (const char *n : {"ISO-8859-1", "ISO-8859-5", "CP1252", "KOI8-R", "IBM037", "GBK",
                          "SHIFT_JIS", "EUC-KR", "BIG5", "EUC-JP"})
      others.emplace_back(n, tlwimg::charmap(n));
    others.emplace_back("latin1 without pass-through", latin1(false));
    others.emplace_back("AL16UTF16", be);
    others.emplace_back("AL16UTF16LE", le);
  }
};
const Sets &S() {
  static Sets s;
  return s;
}

// Random text of up to max_chars characters of a set, now and then with
// a byte or unit that is not plain.
Bytes text(const std::vector<cstest::Char> &chars, std::mt19937 &rng, unsigned max_chars) {
  Bytes t;
  const unsigned n = rng() % (max_chars + 1);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned r = rng() % 100;
    if (r < 40) {
      t.push_back(uint8_t(0x20 + rng() % 0x5F));  // ASCII, mostly
    } else if (r < 97) {
      const std::string &b = chars[rng() % chars.size()].bytes;
      t.insert(t.end(), b.begin(), b.end());
    } else {
      t.push_back(uint8_t(rng()));  // anything: a lead without its tail, a lone half
    }
  }
  if (!t.empty() && rng() % 8 == 0) t.pop_back();  // a cut character now and then
  return t;
}

// Random UTF-8 of up to max_chars characters from the scripts of the
// sets above (and beyond them), now and then a byte that is not plain.
Bytes utf8_text(std::mt19937 &rng, unsigned max_chars) {
  static const uint32_t kRanges[][2] = {{0x20, 0x7E},     {0xA0, 0xFF},     {0x400, 0x45F},
                                        {0x391, 0x3C9},   {0x3041, 0x30FF}, {0x4E00, 0x9FFF},
                                        {0xAC00, 0xD7A3}, {0x2000, 0x20AC}, {0x1F600, 0x1F64F}};
  Bytes t;
  const unsigned n = rng() % (max_chars + 1);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned r = rng() % 100;
    if (r < 2) {
      t.push_back(uint8_t(rng()));
      continue;
    }
    const auto &g = kRanges[r < 40 ? 0 : rng() % std::size(kRanges)];
    const uint32_t c = g[0] + rng() % (g[1] - g[0] + 1);
    if (c < 0x80) {
      t.push_back(uint8_t(c));
    } else if (c < 0x800) {
      t.insert(t.end(), {uint8_t(0xC0 | c >> 6), uint8_t(0x80 | (c & 0x3F))});
    } else if (c < 0x10000) {
      t.insert(t.end(), {uint8_t(0xE0 | c >> 12), uint8_t(0x80 | ((c >> 6) & 0x3F)),
                         uint8_t(0x80 | (c & 0x3F))});
    } else {
      t.insert(t.end(), {uint8_t(0xF0 | c >> 18), uint8_t(0x80 | ((c >> 12) & 0x3F)),
                         uint8_t(0x80 | ((c >> 6) & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
    }
  }
  if (!t.empty() && rng() % 8 == 0) t.pop_back();
  return t;
}

void same(lxcshnd dcs, lxcshnd scs, const Bytes &src, const std::string &what) {
  const uint64_t cap = 4 * src.size() + 64;
  const Res a = run(dcs, scs, src, cap);
  const Res b = run(dcs, scs, src, cap, uint64_t(1) << 40, uint64_t(1) << 40);
  ASSERT_EQ(hex(a.out), hex(b.out)) << what << " " << hex(src);
  ASSERT_EQ(a.r, b.r) << what;
  ASSERT_EQ(a.slen, b.slen) << what << " " << hex(src);
  ASSERT_EQ(a.status, b.status) << what << " " << hex(src);
  ASSERT_EQ(a.warning, b.warning) << what << " " << hex(src);
  ASSERT_EQ(a.consumed, b.consumed) << what;
}

TEST(CnvShort, WithoutLimitsAsWithThem) {
  std::mt19937 rng(12);
  for (const auto &[name, img] : S().others) {
    const bool units = name.rfind("AL16", 0) == 0;
    const std::vector<cstest::Char> chars = units ? std::vector<cstest::Char>() : cstest::chars_of(img);
    for (const Bytes *al : {&S().al32, &S().odd_ascii, &S().odd_lead}) {
      for (int k = 0; k < 300; ++k) {
        const unsigned max = k % 3 == 0 ? 8 : k % 3 == 1 ? 40 : 200;
        // Into the set: UTF-8 of the set's characters (or of any, into
        // the UTF-16 forms), and back.
        std::u16string u;
        Bytes into = utf8_text(rng, max);
        if (!units && !chars.empty()) {
          // Most of the time characters the set holds, as UTF-8.
          Bytes in_set = text(chars, rng, max);
          Res r = run(h(*al), h(img), in_set, 4 * in_set.size() + 64);
          if (k % 4) into = r.out;
        }
        same(h(img), h(*al), into, name + " from UTF-8");
        Bytes from = units ? Bytes() : text(chars, rng, max);
        if (units) {
          Res r = run(h(img), h(S().al32), utf8_text(rng, max), 4 * 200 * 4 + 64);
          from = r.out;
          if (k % 5 == 0 && !from.empty()) from[rng() % from.size()] = uint8_t(0xD8 + rng() % 8);
        }
        same(h(*al), h(img), from, name + " to UTF-8");
      }
    }
  }
}

// The shapes of text that stop a short way, each against the call with
// limits: one table of cases, UTF-8 into ISO-8859-1 and back.
TEST(CnvShort, OddCharactersGoTheGeneralWay) {
  const Bytes l1 = tlwimg::charmap("ISO-8859-1");
  const struct {
    const char *what;
    Bytes utf8;
  } cases[] = {
      {"plain", B({'a', 0xC3, 0xA9, 'z'})},
      {"not in the set", B({'a', 0xE2, 0x82, 0xAC})},
      {"cut at the end", B({'a', 0xC3})},
      {"bad tail", B({'a', 0xC3, 'b'})},
      {"overlong", B({0xC0, 0xAF})},
      {"surrogate", B({0xED, 0xA0, 0x80})},
      {"replacement character", B({0xEF, 0xBF, 0xBD})},
      {"supplementary", B({0xF0, 0x9F, 0x98, 0x80})},
      {"NUL", B({'a', 0, 'b'})},
  };
  for (const auto &c : cases) {
    same(h(l1), h(S().al32), c.utf8, c.what);
    same(h(S().be), h(S().al32), c.utf8, c.what);
    same(h(S().le), h(S().al32), c.utf8, c.what);
  }
  // And from the 16-bit forms: a lone half, a pair, an odd byte.
  for (const Bytes &t : {B({0, 'a', 0xD8, 0x3D}), B({0xD8, 0x3D, 0xDE, 0x00}),
                         B({0xDC, 0x00, 0, 'a'}), B({0, 'a', 0})}) {
    same(h(S().al32), h(S().be), t, "from AL16UTF16");
    Bytes sw = t;
    for (size_t i = 0; i + 1 < sw.size(); i += 2) std::swap(sw[i], sw[i + 1]);
    same(h(S().al32), h(S().le), sw, "from AL16UTF16LE");
  }
}

// A single-byte set in which an ASCII character has no byte (it becomes
// the replacement, with a warning): a few bytes with it anywhere give what
// the general way gives, not the byte its first page holds.
TEST(CnvShort, UnmappedAsciiInAFewBytes) {
  Spec s;
  s.id = 50;
  s.sbmap = [](uint8_t c) { return c == 'z' || c >= 0x80 ? uint16_t(0xFFFD) : uint16_t(c); };
  const Bytes set = make(s);
  for (uint64_t n = 1; n < 20; ++n)
    for (uint64_t at = 0; at <= n; ++at) {
      Bytes t(n, 'a');
      if (at < n) t[at] = 'z';
      same(h(set), h(S().al32), t, "n " + std::to_string(n) + " at " + std::to_string(at));
    }
}

// UTF-8 texts from AL32UTF8 into single-byte and table sets and GB18030
// of lengths on either side of where the short ways end or change step
// (48 bytes into GB18030, 256 otherwise, a table set's windows from
// 49) and of their 32-byte blocks (texts of 16 to 47 bytes go by a copy
// filled up to whole blocks),
// plain or with one character that has no short form at a block's edge or
// the end, and their bytes in the set back into AL32UTF8 (also cut by a
// byte), each in a room with bytes to spare, in a room of four bytes a
// byte (too small to write in place) and of 32 more (just enough),
// unaligned: all as the call with limits gives them.
TEST(CnvShort, AcrossTheShortBoundsInAnyRoom) {
  const struct {
    const char *set, *chars;  // the set, and the set whose characters make the text
    Bytes odd;                // UTF-8 of a character without a short form in the set
  } sets[] = {
      {"ISO-8859-5", "ISO-8859-5", B({0xD1, 0x90})},
      {"ISO-8859-1", "ISO-8859-1", B({0xD0, 0x96})},
      {"latin1 without pass-through", "ISO-8859-1", B({0xD0, 0x96})},
      {"KOI8-R", "KOI8-R", B({0xC3, 0xA9})},
      {"GBK", "GBK", B({0xE0, 0xB8, 0x81})},
      {"SHIFT_JIS", "SHIFT_JIS", B({0xE0, 0xB8, 0x81})},
      {"GB18030", "GBK", B({0xE0, 0xB8, 0x81})},  // four bytes there
      {"GB18030", "GBK", B({0xF0, 0x9F, 0x98, 0x80})},  // four bytes above the basic plane
  };
  const Bytes gb = tlwimg::owncodec(854);
  auto find = [&](const std::string &n) -> const Bytes * {
    if (n == "GB18030") return &gb;
    for (const auto &[name, im] : S().others)
      if (name == n) return &im;
    return nullptr;
  };
  std::mt19937 rng(56);
  for (const auto &c : sets) {
    const Bytes *img = find(c.set), *from = find(c.chars);
    ASSERT_TRUE(img && from) << c.set;
    const lxcshnd d = h(*img), u = h(S().al32), f = h(*from);
    const std::vector<cstest::Char> chars = cstest::chars_of(*from);
    for (uint64_t n : {8, 15, 16, 17, 31, 32, 33, 40, 47, 48, 49, 64, 96, 97, 128, 129, 200, 255, 256, 257}) {
      // Plain text of exactly n bytes: the set's characters as UTF-8, now
      // and then an ASCII run, ASCII to fill.
      Bytes t;
      while (t.size() < n) {
        Bytes one;
        const std::string &b = chars[rng() % chars.size()].bytes;
        const Res r = run(u, f, Bytes(b.begin(), b.end()), 64);
        if (rng() % 4 == 0 || r.status || r.warning) one.assign(1 + rng() % 20, 'a');
        else one = r.out;
        if (t.size() + one.size() > n) one.assign(n - t.size(), 'z');
        t.insert(t.end(), one.begin(), one.end());
      }
      for (uint64_t at : {uint64_t(0), n / 2, uint64_t(31), uint64_t(32), n - 1, n}) {
        // The odd character over the bytes from the start of the one at
        // `at` on, whole characters kept on both sides.
        auto start = [&](uint64_t k) {
          while (k > 0 && k < n && (t[k] & 0xC0) == 0x80) --k;
          return k;
        };
        Bytes x = t;
        if (at < n) {
          const uint64_t k = start(at);
          uint64_t e = std::min<uint64_t>(n, k + c.odd.size());
          while (e < n && (t[e] & 0xC0) == 0x80) ++e;
          x.assign(t.begin(), t.begin() + long(k));
          x.insert(x.end(), c.odd.begin(), c.odd.end());
          x.insert(x.end(), t.begin() + long(e), t.end());
        }
        // Into the set, and its bytes back (whole, and cut by one byte).
        const Res there = run(d, u, x, 4 * x.size() + 64, uint64_t(1) << 40, uint64_t(1) << 40);
        Bytes cut = there.out;
        if (!cut.empty()) cut.pop_back();
        for (const auto &[to, from, t] : {std::tuple(d, u, x), std::tuple(u, d, there.out),
                                          std::tuple(u, d, cut)}) {
          const uint64_t S = t.size();
          const Res want = run(to, from, t, 4 * S + 64, uint64_t(1) << 40, uint64_t(1) << 40);
          const std::string what = std::string(c.set) + (to == d ? " into" : " from") + " n " +
                                   std::to_string(n) + " at " + std::to_string(at) + " " + hex(t);
          for (int how = 0; how < 3; ++how) {
            const Res got = how == 0   ? run(to, from, t, 4 * S + 64)
                            : how == 1 ? run(to, from, t, 4 * S)
                                       : run(to, from, t, 4 * S + 32, {}, {}, 1, 3);
            ASSERT_EQ(hex(got.out), hex(want.out)) << how << " " << what;
            ASSERT_EQ(got.r, want.r) << how << " " << what;
            ASSERT_EQ(got.slen, want.slen) << how << " " << what;
            ASSERT_EQ(got.status, want.status) << how << " " << what;
            ASSERT_EQ(got.warning, want.warning) << how << " " << what;
          }
        }
      }
    }
  }
}

// One piecewise call and what it leaves in the global area.
struct Piece {
  Bytes out;
  uint32_t r = 0, dlen = 0, slen = 0, status = 0;
  uint16_t warning = 0;
  uint8_t held_n = 0, carried_n = 0, src_shift = 0, dst_shift = 0, src_class = 0, dst_class = 0,
          route = 0;
  Bytes held;
  bool operator==(const Piece &) const = default;
};
Piece piece(lxcshnd dcs, lxcshnd scs, const uint8_t *p, uint32_t n, int32_t mode, lxglo &glo,
            bool limits) {
  Piece x;
  x.out.assign(4 * n + 64, 0);
  uint32_t dl = uint32_t(x.out.size()), sl = n, dlim = 1u << 30, slim = 1u << 30;
  const uint8_t *q = p;
  x.r = lxgcvpc(x.out.data(), dcs, &dl, limits ? &dlim : nullptr, &q, scs, &sl,
                limits ? &slim : nullptr, mode, nullptr, &glo);
  x.out.resize(dl);
  x.dlen = dl;
  x.slen = sl;
  EXPECT_EQ(q, p + sl);
  x.status = glo.status;
  x.warning = glo.warning;
  x.held_n = glo.held_n;
  x.held.assign(glo.held, glo.held + (glo.held_n < 6 ? glo.held_n : 6));
  x.carried_n = glo.carried_n;
  x.src_shift = glo.src_shift;
  x.dst_shift = glo.dst_shift;
  x.src_class = glo.src_class;
  x.dst_class = glo.dst_class;
  x.route = glo.route;
  return x;
}

// A text cut into pieces of up to 300 bytes, the last one with end mode 2
// (now and then 1): every call without limits leaves what the call with
// them leaves, held bytes and classes included.
TEST(CvpcShort, PiecesWithoutLimitsAsWithThem) {
  std::mt19937 rng(34);
  for (const auto &[name, img] : S().others) {
    const bool units = name.rfind("AL16", 0) == 0;
    const std::vector<cstest::Char> chars = units ? std::vector<cstest::Char>() : cstest::chars_of(img);
    for (int k = 0; k < 60; ++k) {
      for (int dir = 0; dir < 2; ++dir) {
        lxcshnd a = h(S().al32), b = h(img);
        Bytes t = utf8_text(rng, 300);
        if (!units && !chars.empty() && k % 3) {
          Bytes in_set = text(chars, rng, 300);
          t = dir ? in_set : run(a, b, in_set, 4 * in_set.size() + 64).out;
        } else if (dir) {
          t = run(b, a, t, 4 * t.size() + 64).out;
        }
        if (dir) std::swap(a, b);
        lxglo g1{}, g2{};
        size_t at = 0;
        while (at <= t.size()) {
          const uint32_t n = uint32_t(std::min<size_t>(1 + rng() % 300, t.size() - at));
          const bool last = at + n == t.size();
          const int32_t mode = last ? (rng() % 4 ? 2 : 1) : 0;
          const Piece x = piece(b, a, t.data() + at, n, mode, g1, false);
          const Piece y = piece(b, a, t.data() + at, n, mode, g2, true);
          ASSERT_TRUE(x == y) << name << " dir " << dir << " at " << at << " of " << hex(t);
          at += x.slen;
          if (last || !x.slen) break;
        }
      }
    }
  }
}

}  // namespace
