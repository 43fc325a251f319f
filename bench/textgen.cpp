/*
 * Builds repeatable text as code points and encodes it as UTF-16 or UTF-8. One seeded generator
 * supplies every random choice in prose, so adding, removing or reordering a draw changes the text
 * that follows. The encoders expect valid code points and check neither surrogates nor the upper
 * limit.
 */
#include "textgen.h"

namespace bench {

std::u32string prose(const std::vector<Script> &scripts,
                     const std::vector<char32_t> &punct, size_t approx_units,
                     uint64_t seed) {
  // The weights must not add up to zero, because below() divides by its argument.
  Rng rng(seed);
  unsigned total = 0;
  for (const Script &s : scripts) total += s.weight;
  std::u32string out;
  out.reserve(approx_units + 16);
  size_t next_break = 60 + rng.below(30);
  // Length is tested only between sentences, so the result can run past approx_units.
  while (out.size() < approx_units) {
    // A sentence of 4 to 14 words in one script.
    unsigned pick = rng.below(total);
    const Script *sc = &scripts[0];
    for (const Script &s : scripts) {
      // Weighted choice: with weights 3 and 1, picks 0 to 2 take the first script, and 3 becomes 0
      // after the subtraction and takes the second.
      if (pick < s.weight) {
        sc = &s;
        break;
      }
      pick -= s.weight;
    }
    if (sc->letters.empty()) continue;
    unsigned words = 4 + rng.below(11);
    for (unsigned w = 0; w < words; ++w) {
      unsigned len = sc->min_word + rng.below(sc->max_word - sc->min_word + 1);
      for (unsigned i = 0; i < len; ++i) {
        // Skewed draw: the first letters of a pool are the common ones.
        uint32_t n = uint32_t(sc->letters.size());
        uint32_t a = rng.below(n), b = rng.below(n);
        // Keeping the smaller of two indexes favours the front: in a pool of 10, the first letter
        // has 19 chances in 100 and the last has 1.
        out.push_back(sc->letters[a < b ? a : b]);
      }
      if (w + 1 < words) {
        if (!punct.empty() && rng.below(8) == 0)
          out.push_back(punct[rng.below(uint32_t(punct.size()))]);
        if (sc->spaced) out.push_back(U' ');
      }
    }
    out.push_back(punct.empty() ? U'.' : punct[0]);
    // A line ends at the first sentence end at or beyond the target, never inside a sentence.
    if (out.size() >= next_break) {
      out.push_back(U'\n');
      next_break = out.size() + 60 + rng.below(30);
    } else if (sc->spaced) {
      out.push_back(U' ');
    }
  }
  return out;
}

std::vector<char32_t> range(char32_t lo, char32_t hi,
                            const std::function<bool(char32_t)> &keep) {
  std::vector<char32_t> v;
  for (char32_t c = lo; c <= hi; ++c)
    if (keep(c)) v.push_back(c);
  return v;
}

std::u16string to_utf16(const std::u32string &s) {
  std::u16string o;
  o.reserve(s.size() + s.size() / 4);
  for (char32_t c : s) {
    if (c < 0x10000) {
      o.push_back(char16_t(c));
    } else {
      // U+1F600 leaves 0xF600, whose high and low ten bits give D83D and DE00.
      c -= 0x10000;
      o.push_back(char16_t(0xD800 + (c >> 10)));
      o.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
  }
  return o;
}

std::string to_utf8(const std::u32string &s) {
  std::string o;
  o.reserve(s.size() * 2);
  for (char32_t c : s) {
    if (c < 0x80) {
      o.push_back(char(c));
    } else if (c < 0x800) {
      o.push_back(char(0xC0 | (c >> 6)));
      o.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: four bits, then six and six.
      o.push_back(char(0xE0 | (c >> 12)));
      o.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      o.push_back(char(0x80 | (c & 0x3F)));
    } else {
      o.push_back(char(0xF0 | (c >> 18)));
      o.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      o.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      o.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return o;
}

}  // namespace bench
