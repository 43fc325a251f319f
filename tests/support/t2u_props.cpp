// Running conversions and the properties every set must have.
#include <gtest/gtest.h>

#include <cstring>

#include "nls/conv/t2u_simd.h"
#include "nls/env/lximg.h"
#include "os/cpu.h"
#include "support/t2u_sets.h"

namespace t2utest {

namespace img = tlw::img;

// Zeroing the whole area makes shift state, status, warning and consumed count start at 0, so
// nothing leaks in from an earlier conversion.
lxglo fresh(uint8_t options) {
  lxglo g;
  std::memset(&g, 0, sizeof g);
  g.options = options;
  return g;
}

// Fills the output before a call. Out compares the whole buffer, so a unit written by one
// implementation and not by another shows up even beyond ret.
constexpr uint16_t kSentinel = 0xA5A5;

// Runs one conversion and copies its results out of g. The area is not reset here, so the caller
// decides whether the call starts fresh, continues an earlier one or meets preset values.
Out call(lxcshnd h, const uint8_t *src, size_t n, uint32_t room, uint32_t flags, lxglo &g,
         Impl impl) {
  using namespace tlw::t2u;
  Out o;
  // Even with room 0 the buffer holds eight units, so dst is a real pointer.
  o.buf.assign(size_t(room) + 8, kSentinel);
  uint16_t *dst = o.buf.data();
  uint32_t len = uint32_t(n);
  switch (impl) {
    case Impl::lib: o.ret = lxgt2u(dst, room, src, h, len, flags, &g); break;
    case Impl::scalar: o.ret = convert<NoBulk>(dst, room, src, h, len, flags, &g); break;
    case Impl::sse2: o.ret = convert<simd::Vec<false>>(dst, room, src, h, len, flags, &g); break;
    case Impl::avx2: o.ret = convert<simd::Vec<true>>(dst, room, src, h, len, flags, &g); break;
  }
  o.consumed = g.consumed;
  o.status = g.status;
  o.warning = g.warning;
  o.src_shift = g.src_shift;
  // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
  // value.
  for (size_t i = room; i < o.buf.size(); ++i) EXPECT_EQ(o.buf[i], kSentinel) << "write past room";
  return o;
}

// The area lives for this call alone, so no shift state reaches a later one. Use the other
// overload to resume.
Out call(lxcshnd h, const Bytes &in, uint32_t room, uint8_t options, uint32_t flags) {
  lxglo g = fresh(options);
  return call(h, in.data(), in.size(), room, flags, g);
}

// Encodes without judging the value: a surrogate gets its three-byte form, which random_input
// relies on for ill-formed text. For example 0x20AC gives E2 82 AC.
Bytes utf8_bytes(uint32_t cp) {
  if (cp < 0x80) return {uint8_t(cp)};
  if (cp < 0x800) return {uint8_t(0xC0 | cp >> 6), uint8_t(0x80 | (cp & 63))};
  if (cp < 0x10000)
    return {uint8_t(0xE0 | cp >> 12), uint8_t(0x80 | ((cp >> 6) & 63)), uint8_t(0x80 | (cp & 63))};
  return {uint8_t(0xF0 | cp >> 18), uint8_t(0x80 | ((cp >> 12) & 63)),
          uint8_t(0x80 | ((cp >> 6) & 63)), uint8_t(0x80 | (cp & 63))};
}

// Picks one mode for the whole input, then appends pieces until target is reached, so the last
// piece may overshoot it. A draw that no branch accepts, such as k = 90 in text mode, adds nothing
// and the loop draws again.
Bytes random_input(const Bytes &image, std::mt19937 &rng, size_t target,
                   const std::vector<cstest::Char> *chars) {
  uint16_t id = img::rd16(&image[img::kCsId]);
  uint32_t flags = img::rd32(&image[img::kCsFlags]);
  bool u8 = id == 871 || id == 873, shift = flags & LXCSF_SHIFT;
  uint8_t so = image.size() > img::kCsShiftOut ? image[img::kCsShiftOut] : 0x0E;
  uint8_t si = image.size() > img::kCsShiftIn ? image[img::kCsShiftIn] : 0x0F;
  auto r = [&](uint32_t n) { return uint32_t(rng() % n); };
  // Some inputs are well-formed text, where the vector steps do most; some
  // are text with a rare flaw.
  uint32_t mode = r(3);
  bool text = mode != 2, flawed = mode == 1;
  // Mostly overlong, surrogate, cut-off and out-of-range forms, but U+10000, U+FFFD and U+1F600
  // are well-formed.
  static const std::vector<Bytes> flaws = {
      {0xE0, 0x80, 0x80}, {0xE0, 0x9F, 0xBF}, {0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF},
      {0xC0, 0x80},       {0xC1, 0xBF},       {0xE2, 0x82},       {0x80},
      {0xF0, 0x90, 0x80, 0x80}, {0xF4, 0x90, 0x80, 0x80}, {0xE2, 0x41}, {0xDF},
      {0xEF, 0xBF, 0xBD}, {0xF0, 0x9F, 0x98, 0x80}};
  Bytes b;
  while (b.size() < target) {
    uint32_t k = r(100);
    if (k < 8) {
      size_t len = 16 + r(80);
      for (size_t i = 0; i < len; ++i) b.push_back(uint8_t(0x20 + r(0x5F)));
    } else if (k < 40) {
      b.push_back(uint8_t(0x20 + r(0x5F)));
    } else if (k < 44 && u8 && flawed && r(8) == 0) {
      // Reached for k from 40 to 43 in one case of eight, about 0.5% of the draws, so long clean
      // stretches remain between flaws. The other seven cases fall through to an ordinary
      // character.
      const Bytes &f = flaws[r(uint32_t(flaws.size()))];
      b.insert(b.end(), f.begin(), f.end());
    } else if (k < 80 && u8) {
      static const uint32_t text_top[] = {0x100, 0x800, 0x800, 0xD800, 0x10000};
      static const uint32_t any_top[] = {0x80, 0x800, 0xD800, 0xE000, 0x10000, 0x110000};
      uint32_t cp = text ? r(text_top[r(5)]) : r(any_top[r(6)]);
      // Text mode stays below 0x10000, and replacing surrogates keeps these characters
      // well-formed. The other mode lets surrogates and four-byte values through.
      if (text && cp >= 0xD800 && cp < 0xE000) cp = 0x4E00;
      Bytes c = utf8_bytes(cp);
      b.insert(b.end(), c.begin(), c.end());
    } else if (k < 80 && id == 872) {
      Bytes c = utfe_encode(r(0x40000));
      b.insert(b.end(), c.begin(), c.end());
    } else if (k < 80 && chars && !chars->empty()) {
      const std::string &c = (*chars)[r(uint32_t(chars->size()))].bytes;
      // The shift-in after the character comes only half the time, so later single bytes are also
      // met in the shifted state.
      if (shift && c.size() > 1) b.push_back(so);
      b.insert(b.end(), c.begin(), c.end());
      if (shift && c.size() > 1 && r(2)) b.push_back(si);
    } else if (k < 86 && shift) {
      b.push_back(r(2) ? so : si);
    } else if (!text) {
      b.push_back(uint8_t(rng()));
    }
  }
  // One input in four loses its last byte, which can cut a character in the middle or leave a
  // two-byte set with an odd length.
  if (r(4) == 0 && !b.empty()) b.pop_back();
  return b;
}

void check_vector_paths(const std::string &name, const Bytes &set, int iters, unsigned seed,
                        const std::vector<cstest::Char> *chars) {
  std::mt19937 rng(seed);
  for (int it = 0; it < iters; ++it) {
    // Every tenth input is about 2000 bytes long, to keep the vector loops running for many steps.
    // The others are mostly short and may be empty.
    Bytes in = random_input(set, rng, it % 10 == 0 ? 2000 : rng() % 150, chars);
    uint32_t n = uint32_t(in.size());
    lxglo cg = fresh();
    uint32_t need = call(set.data(), in.data(), in.size(), 0, 0, cg, Impl::scalar).ret;
    // Rooms just below the counted need make the output run out near the end of the text. An input
    // of 10 bytes needing 10 units is tried with 0, 10, 24, a random 0 to 11, 6, 9, 8 and 5.
    for (uint32_t room : {0u, n, 2 * n + 4, uint32_t(rng() % (n + 2)), uint32_t(n / 2 + 1),
                          need > 1 ? need - 1 : 1u, need > 2 ? need - 2 : 1u,
                          need > 5 ? need - 5 : 1u}) {
      for (uint8_t opt : {0, 1}) {
        for (uint32_t flags : {0u, LXGT2U_CONT}) {
          Out want;
          // The scalar loop must come first, because its result becomes the reference for the
          // other three.
          for (Impl impl : {Impl::scalar, Impl::lib, Impl::sse2, Impl::avx2}) {
            if (impl == Impl::avx2 && !tlw::cpu_has_avx2()) continue;
            lxglo g = fresh(opt);
            // Odd iterations start shifted, and status and warning hold leftovers, so an
            // implementation that treats prior state differently from the scalar loop is caught.
            g.src_shift = uint8_t(it & 1);
            g.status = 34;
            g.warning = 2000;
            Out got = call(set.data(), in.data(), in.size(), room, flags, g, impl);
            if (impl == Impl::scalar) want = got;
            else
              ASSERT_TRUE(got == want) << name << " it " << it << " room " << room << " opt "
                                       << int(opt) << " flags " << flags << " impl " << int(impl);
          }
        }
      }
    }
  }
}

void check_counting(const std::string &name, const Bytes &set, int iters, unsigned seed,
                    const std::vector<cstest::Char> *chars) {
  std::mt19937 rng(seed);
  uint16_t id = img::rd16(&set[img::kCsId]);
  for (int it = 0; it < iters; ++it) {
    Bytes in = random_input(set, rng, rng() % 200, chars);
    Out c = call(set.data(), in, 0);
    EXPECT_EQ(c.status, 0u);
    EXPECT_EQ(c.warning, 0u);
    // A room of 0 asks for a count, so the second call would not convert anything.
    if (c.ret == 0) continue;
    Out o = call(set.data(), in, c.ret);
    ASSERT_EQ(o.ret, c.ret) << name << " it " << it;
    ASSERT_NE(o.status, 6u) << name << " it " << it;
    // For a UTF-16 set with an odd byte at the end, the count is expected to report one byte more
    // as consumed than the conversion does.
    bool odd16 = (id == 2000 || id == 2002) && (in.size() & 1);
    ASSERT_EQ(o.consumed + (odd16 ? 1 : 0), c.consumed) << name << " it " << it;
  }
}

void check_split(const std::string &name, const Bytes &set, int iters, unsigned seed,
                 const std::vector<cstest::Char> *chars) {
  std::mt19937 rng(seed);
  for (int it = 0; it < iters; ++it) {
    Bytes in = random_input(set, rng, rng() % 48, chars);
    uint32_t n = uint32_t(in.size());
    lxglo g = fresh();
    Out whole = call(set.data(), in.data(), n, 2 * n + 8, 0, g);
    // Limits only the first call, by input length or by room, and gives every later call the whole
    // rest with ample room. All share h, which carries the shift state across the cut.
    auto resume = [&](uint32_t first_len, uint32_t first_room) {
      lxglo h = fresh();
      Out a = call(set.data(), in.data(), first_len, first_room, 0, h);
      std::vector<uint16_t> got = a.units();
      uint64_t used = a.consumed;
      // The call limit and the stop on zero progress keep a tail that cannot be consumed from
      // looping forever. Any shortfall then fails the comparisons below.
      for (int guard = 0; guard < 4 && used < whole.consumed; ++guard) {
        Out b = call(set.data(), in.data() + used, n - used, 2 * n + 8, LXGT2U_CONT, h);
        if (b.consumed == 0) break;
        got.insert(got.end(), b.buf.begin(), b.buf.begin() + b.ret);
        used += b.consumed;
      }
      EXPECT_EQ(got, whole.units()) << name << " it " << it << " split " << first_len
                                    << " room " << first_room;
      EXPECT_EQ(used, whole.consumed) << name << " it " << it;
      // A warning raised before the cut has to survive the continuation calls for this to hold.
      EXPECT_EQ(h.warning, whole.warning) << name << " it " << it;
    };
    for (uint32_t k = 0; k <= n; ++k) resume(k, 2 * n + 8);
    // Starts at 1 because room 0 would count instead of convert.
    for (uint32_t r = 1; r < whole.ret; ++r) resume(n, r);
  }
}

}  // namespace t2utest
