// Small character-set object images built by hand for the decoding tests.
#ifndef TLW_TESTS_T2U_SETS_H
#define TLW_TESTS_T2U_SETS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <random>

#include "support/cs_chars.h"
#include "tlwlxg.h"

namespace t2utest {

using Bytes = std::vector<uint8_t>;

// A full-size image of a set with every byte a one-byte non-character.
Bytes blank(uint16_t id, uint32_t flags, uint8_t maxw);
void set_len(Bytes &img, unsigned b, unsigned len);
void set_map(Bytes &img, unsigned b, uint16_t u);

Bytes us7ascii();
Bytes latin1();
Bytes utf8(uint16_t id);         // 871 or 873, class table of well-formed UTF-8
Bytes utf8_hostile(uint16_t id); // lengths that disagree with the byte values
Bytes utfe();
Bytes utf16(uint16_t id);        // 2000 or 2002
Bytes gb18030();
Bytes table_mb(bool supplementary);  // 0x81-0xFE lead a two-byte character
Bytes shift(uint8_t maxw);       // shift-out 0x0E, shift-in 0x0F
Bytes stateful();
Bytes truncated();               // an image too short to hold the tables

// Every set above, by name.
std::vector<std::pair<std::string, Bytes>> all_sets();

// The UTF-EBCDIC bytes of a code point.
Bytes utfe_encode(uint32_t cp);
Bytes utf8_bytes(uint32_t cp);

// ---- running conversions ----

struct Out {
  std::vector<uint16_t> buf;  // the room, then a few sentinel units
  uint32_t ret = 0;
  uint64_t consumed = 0;
  uint32_t status = 0;
  uint16_t warning = 0;
  uint8_t src_shift = 0;
  std::vector<uint16_t> units() const { return {buf.begin(), buf.begin() + ret}; }
  bool operator==(const Out &o) const {
    return buf == o.buf && ret == o.ret && consumed == o.consumed && status == o.status &&
           warning == o.warning && src_shift == o.src_shift;
  }
};

lxglo fresh(uint8_t options = 0);

// Which conversion a call runs: the library's, or one compiled into the
// tests from the shared loops (scalar, or with the SSE2 or AVX2 steps).
enum class Impl { lib, scalar, sse2, avx2 };

// One call on glo; checks that nothing was written past the room.
Out call(lxcshnd h, const uint8_t *src, size_t n, uint32_t room, uint32_t flags, lxglo &g,
         Impl impl = Impl::lib);
Out call(lxcshnd h, const Bytes &in, uint32_t room, uint8_t options = 0, uint32_t flags = 0);

// Random input for a set: ASCII runs, characters of its encoding (from
// `chars` when given), shift bytes of a shift set, and random bytes; now
// and then cut short.
Bytes random_input(const Bytes &image, std::mt19937 &rng, size_t target,
                   const std::vector<cstest::Char> *chars = nullptr);

// ---- properties, over `iters` random inputs ----

// The library and the loops with each kind of vector step give what the
// scalar loops give, for every room, option and continuation state.
void check_vector_paths(const std::string &name, const Bytes &image, int iters, unsigned seed,
                        const std::vector<cstest::Char> *chars = nullptr);
// Counting gives exactly the room the conversion then fills, no status 6.
void check_counting(const std::string &name, const Bytes &image, int iters, unsigned seed,
                    const std::vector<cstest::Char> *chars = nullptr);
// Splitting the input anywhere, or giving too little room, and resuming
// where the consumed count says gives one call's output.
void check_split(const std::string &name, const Bytes &image, int iters, unsigned seed,
                 const std::vector<cstest::Char> *chars = nullptr);

}  // namespace t2utest

#endif
