// lxdunld with no memory for its set of the objects already handed over,
// and an unload callback that clears each slot as it releases it (as the
// default one does): an object standing in two slots is still released
// once, in both modes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwos.h"

namespace {

bool fail_calloc = false;
std::map<const void *, int> released;

int clear_and_count(void *, void **slot) {
  ++released[*slot];
  *slot = nullptr;
  return 1;
}
int count_free(void *, void *p) {
  ++released[p];
  return 1;
}

}  // namespace

extern "C" void *ssMemCalloc(size_t count, size_t size) {
  return fail_calloc ? nullptr : ss_mem_wcalloc(count, size);
}

namespace {

// Slot 3 and slot 45 hold one object; more distinct objects than the walk
// keeps without memory stand above slot 45, so that it is handed over
// only after that set would have had to grow.
struct Shared {
  std::vector<lxfix::Bytes> images;
  std::vector<lxfix::Entry> entries;
  const void *twice;
  Shared() {
    images.assign(80, lxfix::Bytes(0x100, 0));
    for (size_t i = 0; i < images.size(); ++i) images[i][0x5C] = uint8_t(i + 1);
    twice = images[2].data();
    for (uint16_t i = 1; i <= 80; ++i) {
      const void *o = i == 45 ? twice : i >= 46 || i == 3 ? images[i - 1].data() : nullptr;
      entries.push_back({LXOTCS, i, "SET" + std::to_string(i), o});
    }
  }
};

TEST(UnloadWithoutMemory, AnObjectInTwoSlotsIsReleasedOnce) {
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Shared s;
    lxfix::Table table(s.entries);
    std::memcpy(const_cast<uint8_t *>(table.boot()) + 16, &flags, 4);  // boot flags
    lxldent cbk[6] = {};
    cbk[LXLD_FREE] = {reinterpret_cast<void *>(&count_free), nullptr};
    cbk[LXLD_UNLOAD] = {reinterpret_cast<void *>(&clear_and_count), nullptr};
    released.clear();
    fail_calloc = true;
    EXPECT_EQ(lxdunld(cbk, table.slots()), 0);
    fail_calloc = false;
    EXPECT_EQ(released[s.twice], 1);
    size_t objects = 0;
    for (const auto &[p, n] : released) {
      EXPECT_EQ(n, 1) << p;
      objects += p != table.slots() && p != table.boot();
    }
    EXPECT_EQ(objects, 35u + 1u);
  }
}

}  // namespace
