/*
 * Calls lxgu2t on a buffer with guard bytes at both ends, reports stray writes as test failures,
 * and generates seeded UTF-16 input for such calls.
 */
#include "support/u2t_run.h"

#include <gtest/gtest.h>

#include <random>

namespace u2ttest {

Outcome run(const void *cs, uint32_t dst_size, const Units &src, uint16_t flags,
        uint8_t options, uint32_t offset) {
  Outcome r;
  r.g.options = options;
  const size_t guard = 16;
  Bytes buf(dst_size + 2 * guard, 0xA5);
  // Copying from offset gives the call an input vector of exactly the remaining length. offset
  // must not exceed src.size().
  Units in(src.begin() + offset, src.end());
  r.ret = lxgu2t(buf.data() + guard, cs, dst_size, in.data(), uint32_t(in.size()),
                 flags, &r.g);
  for (size_t k = 0; k < guard; ++k) {
    EXPECT_EQ(buf[k], 0xA5) << "written before the destination";
    EXPECT_EQ(buf[guard + dst_size + k], 0xA5) << "written past the destination";
  }
  // With size 0 out stays empty and ret is handed back unchecked.
  if (dst_size) {
    EXPECT_LE(r.ret, dst_size);
    // The minimum keeps the copy inside the buffer even when the expectation above has failed,
    // since EXPECT does not stop the function.
    r.out.assign(buf.begin() + guard, buf.begin() + guard + std::min(r.ret, dst_size));
    // Nothing past the bytes reported either, not even scratch.
    for (size_t k = guard + r.ret; k < guard + dst_size; ++k)
      if (buf[k] != 0xA5) {
        ADD_FAILURE() << "byte " << (k - guard) << " written past the result " << r.ret;
        break;
      }
  }
  return r;
}

Units random_units(uint32_t seed, size_t max_units) {
  std::mt19937 rng(seed);
  size_t n = std::uniform_int_distribution<size_t>(0, max_units)(rng);
  Units u;
  auto pick = [&](unsigned lo, unsigned hi) {
    return uint16_t(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
  };
  while (u.size() < n) {
    // Twelve equally likely cases. ASCII runs and surrogate pairs own two each and so come up
    // twice as often, and case 6 can also draw a surrogate.
    switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
      case 0:
      case 1: {  // an ASCII run, long enough for the block paths
        size_t len = std::uniform_int_distribution<size_t>(1, 70)(rng);
        for (size_t k = 0; k < len; ++k) u.push_back(pick(0x20, 0x7E));
        break;
      }
      case 2: u.push_back(pick(0, 0x7F)); break;
      case 3: u.push_back(pick(0x80, 0xFF)); break;
      case 4: {  // a Cyrillic run
        size_t len = std::uniform_int_distribution<size_t>(1, 20)(rng);
        for (size_t k = 0; k < len; ++k) u.push_back(pick(0x400, 0x4FF));
        break;
      }
      case 5: {  // a CJK run
        size_t len = std::uniform_int_distribution<size_t>(1, 20)(rng);
        for (size_t k = 0; k < len; ++k) u.push_back(pick(0x4E00, 0x9FFF));
        break;
      }
      case 6: u.push_back(pick(0x100, 0xFFFF)); break;
      case 7: u.push_back(0xFFFD); break;
      case 8:
      case 9:
        u.push_back(pick(0xD800, 0xDBFF));
        u.push_back(pick(0xDC00, 0xDFFF));
        break;
      case 10: u.push_back(pick(0xD800, 0xDBFF)); break;
      case 11: u.push_back(pick(0xDC00, 0xDFFF)); break;
    }
  }
  // The loop ends with at least n units, so this only trims. It may split a final pair and leave a
  // lone high surrogate.
  u.resize(n);
  return u;
}

}  // namespace u2ttest
