// Character-set images for the sizing, escape-set and piecewise tests:
// synthetic images with chosen fixed fields, and exact-size heap copies of
// the built-in escape-sequence sets (so that a read past one is caught).
#ifndef TLW_TESTS_SUPPORT_PC_SETS_H
#define TLW_TESTS_SUPPORT_PC_SETS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlwlx.h"

namespace pcfix {

using Bytes = std::vector<uint8_t>;

// Image of a set the builder makes, by name: the own-codec sets ("UTF8",
// "AL32UTF8", "UTFE", "GB18030", "UTF16", "AL16UTF16", "AL16UTF16LE"),
// "SHIFT_TEST", "US7ASCII" and the charmap names. Empty when unknown.
Bytes named(const std::string &name);

struct Fields {
  uint16_t csid = 100;
  uint32_t flags = 0;
  uint8_t maxw = 1;
  uint8_t statew = 0;
  uint8_t nsize = 0;
  uint8_t shift_in = 0x0F, shift_out = 0x0E;
};

// A full-size character-set image (tables zero) with the given fields.
std::vector<uint8_t> synth(const Fields &f);

// An image in memory of exactly its own size.
struct Exact {
  explicit Exact(const uint8_t *bytes, size_t n);
  ~Exact();
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
  lxcshnd h() const { return p_; }
  size_t size() const { return n_; }

 private:
  uint8_t *p_;
  size_t n_;
};

// Heap copies of the four escape-sequence sets, ids 9999 down to 9996.
std::vector<std::unique_ptr<Exact>> escape_sets();

}  // namespace pcfix

#endif
