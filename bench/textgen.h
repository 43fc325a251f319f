// Deterministic prose generators for the benchmarks. Text is built as code
// points from fixed pools with a fixed-seed generator, so every run and
// every machine sees the same input.
#ifndef TLW_BENCH_TEXTGEN_H
#define TLW_BENCH_TEXTGEN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ? seed : 1) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }

 private:
  uint64_t s_;
};

// A pool of code points to draw words from, with the weight of the pool in
// the text.
struct Script {
  std::vector<char32_t> letters;
  unsigned min_word = 2, max_word = 9;
  bool spaced = true;  // words separated by spaces (false: CJK runs)
  unsigned weight = 1;
};

// Prose of about `approx_units` code points: words drawn from the scripts,
// punctuation from `punct`, a line break every 60 to 90 code points.
std::u32string prose(const std::vector<Script> &scripts,
                     const std::vector<char32_t> &punct, size_t approx_units,
                     uint64_t seed);

// Code points of [lo, hi] that `keep` accepts.
std::vector<char32_t> range(char32_t lo, char32_t hi,
                            const std::function<bool(char32_t)> &keep);

// UTF-16 (native order) and UTF-8 forms of code points.
std::u16string to_utf16(const std::u32string &s);
std::string to_utf8(const std::u32string &s);

}  // namespace bench

#endif
