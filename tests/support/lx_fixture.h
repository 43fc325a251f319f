// Small object tables for the locale-layer tests: a boot table over chosen
// object images, and boot headers for the re-lay tests.
#ifndef TLW_TESTS_SUPPORT_LX_FIXTURE_H
#define TLW_TESTS_SUPPORT_LX_FIXTURE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tlwlx.h"

namespace lxfix {

using Bytes = std::vector<uint8_t>;

uint16_t get16(const void *p, size_t off);
uint32_t get32(const void *p, size_t off);
void set16(Bytes &b, size_t off, uint16_t v);
void set32(Bytes &b, size_t off, uint32_t v);

// A copy of an object image of size bytes (its header size is kept).
Bytes copy_image(const void *img, size_t size);

// One boot entry of a table; obj null leaves the slot empty.
struct Entry {
  uint16_t type;
  uint16_t id;
  std::string name;
  const void *obj;
};

// A boot table with entries 1.. in the given order (grouped by ascending
// type) and the object table over it (entry count plus seven slots).
class Table {
 public:
  explicit Table(std::vector<Entry> entries);
  void **slots() { return tab_.data(); }
  uint32_t nslots() const { return uint32_t(tab_.size()); }
  const uint8_t *boot() const { return boot_.data(); }
  // Index of the entry with that name, 0 when none.
  uint32_t index(const std::string &name) const;

 private:
  Bytes boot_;
  std::vector<void *> tab_;
  std::vector<Entry> entries_;
};

// Points TLW_NLS10 at a directory that cannot hold a boot file, so that
// lxlinit with no table of its own stands on the built-in objects.
void without_data_dir();

// A boot-table header with the given first indices of types 0 to 3 (types
// 4 to 9 take the last of them) and no entries.
Bytes boot_header(std::initializer_list<uint16_t> first4, uint16_t count);

}  // namespace lxfix

#endif
