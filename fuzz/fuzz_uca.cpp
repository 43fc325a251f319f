// Fuzz target for the UCA engine's array entries: two random texts at a
// random strength and variable weighting.
//
// Input: a parameter byte (strength in bits 0-1, shifted in bit 2, the form
// of the texts in bits 3-4), a split byte (where the first text ends in
// the rest), then the texts:
//   form 0: bytes read as UTF-8 (ill-formed too);
//   form 1: UTF-16 code units, little-endian (lone surrogates too);
//   form 2: code points of three bytes each, above 0x10FFFF folded back in;
//   form 3: code points from a few lively ranges (Latin and its marks,
//           Hangul, Han, Tibetan), two bytes each.
// Checked: a text equals itself, swapping the texts flips the sign, the
// UTF-8 and UTF-16 entries agree where a text has both forms (no lone
// surrogates), and on short texts the sign is that of the plain
// sort-key algorithm of the tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nls/collate/uca.h"
#include "tests/support/uca_ref.cpp"

namespace {

using ucaref::Text;

constexpr size_t kRefMax = 24;  // code points per text checked against the plain algorithm

int sign(int r) { return (r > 0) - (r < 0); }

[[noreturn]] void fail(const char *what, const Text &a, const Text &b, const tlw::uca::Params &p) {
  std::fprintf(stderr, "fuzz_uca: %s (strength %d, %s)\n  a: %s\n  b: %s\n", what, p.strength,
               p.shifted ? "shifted" : "non-ignorable", ucaref::hex(a).c_str(), ucaref::hex(b).c_str());
  std::abort();
}

// Ranges of form 3: (first, count).
constexpr uint32_t kLively[][2] = {
    {0x0041, 0x3A},   // ASCII letters and the signs between them
    {0x00C0, 0xC0},   // Latin-1 letters and Latin Extended-A
    {0x0300, 0x70},   // combining diacritical marks
    {0x0F40, 0x80},   // Tibetan letters, vowel signs and subjoined letters
    {0x1100, 0x100},  // conjoining jamo
    {0x1E00, 0x100},  // Latin Extended Additional (precomposed with marks)
    {0x4E00, 0x40},   // Han
    {0xAC00, 0x80},   // Hangul syllables
};

Text lively(const uint8_t *p, size_t n) {
  Text t;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint32_t *r = kLively[p[i] % (sizeof kLively / sizeof kLively[0])];
    t.push_back(r[0] + p[i + 1] % r[1]);
  }
  return t;
}

Text code_points(const uint8_t *p, size_t n) {
  Text t;
  for (size_t i = 0; i + 2 < n; i += 3) t.push_back((uint32_t(p[i]) << 16 | p[i + 1] << 8 | p[i + 2]) % 0x110000);
  return t;
}

std::u16string units(const uint8_t *p, size_t n) {
  std::u16string s;
  for (size_t i = 0; i + 1 < n; i += 2) s.push_back(char16_t(p[i] | p[i + 1] << 8));
  return s;
}

// The code points of UTF-16 text, as its entry reads them.
Text decode16(const std::u16string &s) {
  tlw::uca::Utf16Src src{s.data(), s.data() + s.size()};
  Text t;
  for (int32_t c; (c = src.next()) >= 0;) t.push_back(uint32_t(c));
  return t;
}

bool has_surrogate(const Text &t) {
  for (uint32_t c : t)
    if (c >= 0xD800 && c < 0xE000) return true;
  return false;
}

int cmp8(const std::string &a, const std::string &b, const tlw::uca::Params &p) {
  return tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(a.data()), a.size(),
                                reinterpret_cast<const uint8_t *>(b.data()), b.size(), p);
}
int cmp16(const std::u16string &a, const std::u16string &b, const tlw::uca::Params &p) {
  return tlw::uca::compare_utf16(a.data(), a.size(), b.data(), b.size(), p);
}

struct Texts {
  Text cp;            // the code points both entries see
  std::string u8;     // empty unless has8
  std::u16string u16;
  bool has8;
};

Texts make(unsigned form, const uint8_t *p, size_t n) {
  Texts t;
  switch (form) {
    case 0:
      t.u8.assign(reinterpret_cast<const char *>(p), n);
      t.cp = ucaref::from_utf8(t.u8);  // ill-formed parts as U+FFFD, as the entry reads them
      break;
    case 1:
      t.u16 = units(p, n);
      t.cp = decode16(t.u16);
      break;
    case 2: t.cp = code_points(p, n); break;
    default: t.cp = lively(p, n); break;
  }
  if (form > 1) {
    t.u16 = ucaref::utf16(t.cp);
    t.cp = decode16(t.u16);  // a high and a low surrogate in turn make a pair
  }
  t.has8 = !has_surrogate(t.cp);
  if (form != 0 && t.has8) t.u8 = ucaref::utf8(t.cp);
  if (form == 0) t.u16 = ucaref::utf16(t.cp);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  tlw::uca::Params p;
  p.strength = uint8_t(1 + (data[0] & 3));
  p.shifted = data[0] & 4;
  unsigned form = (data[0] >> 3) & 3;
  const uint8_t *rest = data + 2;
  size_t n = size - 2, split = n ? data[1] * n / 255 : 0;
  if (form == 1 && split % 2) --split;  // keep code units whole
  Texts a = make(form, rest, split), b = make(form, rest + split, n - split);

  int r16 = sign(cmp16(a.u16, b.u16, p));
  if (cmp16(a.u16, a.u16, p) || cmp16(b.u16, b.u16, p)) fail("a UTF-16 text differs from itself", a.cp, b.cp, p);
  if (sign(cmp16(b.u16, a.u16, p)) != -r16) fail("UTF-16 signs not antisymmetric", a.cp, b.cp, p);
  if (a.has8 && b.has8) {
    int r8 = sign(cmp8(a.u8, b.u8, p));
    if (cmp8(a.u8, a.u8, p) || cmp8(b.u8, b.u8, p)) fail("a UTF-8 text differs from itself", a.cp, b.cp, p);
    if (sign(cmp8(b.u8, a.u8, p)) != -r8) fail("UTF-8 signs not antisymmetric", a.cp, b.cp, p);
    if (r8 != r16) fail("UTF-8 and UTF-16 entries disagree", a.cp, b.cp, p);
  }
  if (a.cp.size() <= kRefMax && b.cp.size() <= kRefMax && sign(ucaref::compare(a.cp, b.cp, p)) != r16)
    fail("differs from the plain algorithm", a.cp, b.cp, p);
  return 0;
}
