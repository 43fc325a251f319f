/*
 * Lays out boot tables byte by byte for tests, with fields in the machine's byte order. Table
 * writes a 48-byte header and 40-byte entries, then an array of object pointers with the same
 * numbering, whose slot 0 is the boot table itself. It does not own the objects, so their images
 * must outlive it.
 */
#include "support/lx_fixture.h"

#include <cstdlib>
#include <cstring>

namespace lxfix {

uint16_t get16(const void *p, size_t off) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(p) + off, 2);
  return v;
}
uint32_t get32(const void *p, size_t off) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(p) + off, 4);
  return v;
}
// at() checks the last byte to be written, so a field that would cross the end throws instead of
// writing.
void set16(Bytes &b, size_t off, uint16_t v) { std::memcpy(&b.at(off + 1) - 1, &v, 2); }
void set32(Bytes &b, size_t off, uint32_t v) { std::memcpy(&b.at(off + 3) - 3, &v, 4); }

Bytes copy_image(const void *img, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(img);
  return Bytes(p, p + size);
}

Table::Table(std::vector<Entry> entries) : entries_(std::move(entries)) {
  const size_t count = entries_.size() + 1;
  boot_.assign(48 + 40 * count, 0);
  set32(boot_, 0, 0x01100000);
  set32(boot_, 4, 0x0B100000);
  set32(boot_, 8, uint32_t(boot_.size()));
  set32(boot_, 12, uint32_t(boot_.size()));
  for (unsigned t = 0; t < 10; ++t) {
    // Gives the first entry of type t or higher, or count when there is none. Entries of types 2,
    // 2, 3 make count 4, with 1 for types 0 to 2, 3 for type 3 and 4 for the rest.
    size_t first = count;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].type >= t) { first = i + 1; break; }
    set16(boot_, 20 + 2 * t, uint16_t(first));
  }
  set16(boot_, 40, uint16_t(count));
  tab_.assign(count + 7, nullptr);
  // The slot points into boot_, which must not be resized after this.
  tab_[0] = boot_.data();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry &e = entries_[i];
    size_t at = 48 + 40 * (i + 1);
    set16(boot_, at + 4, e.type);
    set16(boot_, at + 6, e.id);
    // The length includes the closing zero, which the zero fill supplies; names of up to 30 bytes
    // keep it inside the entry.
    boot_[at + 8] = uint8_t(e.name.size() + 1);
    std::memcpy(&boot_[at + 9], e.name.data(), e.name.size());
    tab_[i + 1] = const_cast<void *>(e.obj);
  }
}

uint32_t Table::index(const std::string &name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return uint32_t(i + 1);
  // Entry 0 is never a named one, so 0 is free to mean none.
  return 0;
}

void without_data_dir() { setenv("TLW_NLS10", "/dev/null/", 1); }

Bytes boot_header(std::initializer_list<uint16_t> first4, uint16_t count) {
  Bytes b(48, 0);
  set32(b, 0, 0x01100000);
  set32(b, 4, 0x0B100000);
  unsigned t = 0;
  uint16_t last = 0;
  // For {1, 2, 3, 5} the loop leaves last at 5, which types 4 to 9 then take.
  for (uint16_t f : first4) set16(b, 20 + 2 * t++, last = f);
  for (; t < 10; ++t) set16(b, 20 + 2 * t, last);
  set16(b, 40, count);
  return b;
}

}  // namespace lxfix
