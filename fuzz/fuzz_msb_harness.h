// What the message-file fuzz targets share: an object table with the sets a
// file may name, a directory the input is written into, and the numbers
// worth looking up in an input (every 16-bit word it holds, as a low and as
// a high number, and the edges of the number range).
#ifndef TLW_FUZZ_MSB_HARNESS_H
#define TLW_FUZZ_MSB_HARNESS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "tlwlms.h"

namespace fuzzmsb {

struct World {
  tlwimg::Table table;
  lxglo glo{};
  std::string dir;
  lxhnd french{}, french16{};

  World() {
    table.add("AL32UTF8", tlwimg::owncodec(873));
    table.add("AL16UTF16", tlwimg::owncodec(2000));
    table.add("ISO-8859-1", tlwimg::charmap("ISO-8859-1"));
    table.add_language("FRENCH", "f");
    table.init(&glo);
    lxhLaToId("FRENCH_AMERICA.AL32UTF8", 0, &french, 0, &glo);
    lxhLaToId("FRENCH_AMERICA.AL16UTF16", 0, &french16, 0, &glo);
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/tlw_fuzz_msb_XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) std::abort();
    dir = b.data();
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  void put(const char *name, const uint8_t *data, size_t size) const {
    FILE *f = std::fopen(path(name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
};

inline World &world() {
  static World w;
  return w;
}

// Every list and free list of a handle's cache inside the area, each entry
// on one chain, every chain ending; aborts otherwise.
inline void check_lists(const lmshnd &h) {
  const lmscache *c = h.cache;
  if (!c) return;
  const uint8_t *lo = reinterpret_cast<const uint8_t *>(c) + LMS_CACHE_HDR;
  const uint8_t *hi = reinterpret_cast<const uint8_t *>(c) + c->area_size;
  std::set<const lmscentry *> seen;
  for (const lmscentry *head :
       {h.msg_data_list, c->msg_data_free, h.msg_index_list, c->msg_index_free, h.cmt_data_list,
        c->cmt_data_free, h.cmt_index_list, c->cmt_index_free})
    for (const lmscentry *e = head; e; e = e->next) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(e);
      if (p < lo || p + LMS_ENTRY_HDR > hi || !seen.insert(e).second) std::abort();
    }
}

// Looks every number up, message and comment, into buffers of two sizes.
inline void look_up_all(lmshnd *h, const std::vector<int32_t> &nums) {
  char buf[1200], small[5], cmt[700];
  uint16_t ca;
  uint32_t attr, st;
  for (size_t i = 0; i < nums.size(); ++i) {
    lmsagbcmt(h, nums[i], buf, sizeof buf, &ca, cmt, sizeof cmt, &attr, &st);
    if (i % 4 == 0) lmsagbcmt(h, nums[i], small, sizeof small, &ca, small, sizeof small, &attr, &st);
  }
  lmsagbf(h, nums.empty() ? 0 : nums[0], nullptr, 0);
}

inline std::vector<int32_t> numbers(const uint8_t *data, size_t size, size_t most = 64) {
  std::set<int32_t> s = {0, 1, 65535, 65536, 131070, 131071, -1, int32_t(0x80000000)};
  for (size_t i = 0; i + 1 < size && s.size() < most; i += 2) {
    int32_t w = data[i] | data[i + 1] << 8;
    s.insert(w);
    s.insert(w + 65536);
  }
  return std::vector<int32_t>(s.begin(), s.end());
}

}  // namespace fuzzmsb

#endif
