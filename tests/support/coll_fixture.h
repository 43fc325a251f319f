// Object tables for the collation tests: chosen character sets and sort
// objects in one boot table, and handles over them.
#ifndef TLW_TESTS_SUPPORT_COLL_FIXTURE_H
#define TLW_TESTS_SUPPORT_COLL_FIXTURE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "support/lx_fixture.h"
#include "tlwlxc.h"

namespace collfix {

using Bytes = std::vector<uint8_t>;

// Image of a character set by name: the sets with a codec of their own by
// their names (AL32UTF8, UTF8, UTFE, GB18030, AL16UTF16, AL16UTF16LE),
// SHIFT_TEST, US7ASCII (the built-in object), or a charmap.
Bytes charset(const std::string &name);

struct Sort {
  std::string name;
  uint16_t id;
  Bytes image;
};

// A set of the test's own making.
struct Set {
  std::string name;
  Bytes image;
};

// A boot table with the sets (type 2: by name, then the test's own) and
// the sorts (type 3), in order.
class World {
 public:
  World(const std::vector<std::string> &sets, std::vector<Sort> sorts,
        std::vector<Set> own = {});
  lxglo glo{};
  // Slot of the entry of that name, 0 when none.
  uint16_t slot(const std::string &name) const;
  // A handle over a set and a sort (empty: binary) with modifier bits.
  lxhnd hnd(const std::string &set, const std::string &sort = "", uint32_t mods = 0) const;
  const uint8_t *boot() const { return table_->boot(); }

 private:
  std::vector<std::unique_ptr<Bytes>> images_;
  std::unique_ptr<lxfix::Table> table_;
};

// A sort object from key pairs {character, key}.
Bytes sort_of(const std::string &name, uint16_t id, uint32_t kind,
              std::vector<tlwimg::Key> l1, std::vector<tlwimg::Key> l2, uint8_t flags = 0,
              uint16_t special = 0);

}  // namespace collfix

#endif
