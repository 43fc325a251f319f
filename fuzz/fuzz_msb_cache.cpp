// Arbitrary bytes opened as a message file with a cache attached. The first
// byte chooses the cache (size, whole blocks, preloads), a thread-safe
// handle, an American fallback file of the same bytes and a UTF-16 client;
// every number worth trying is then looked up, and the cache's lists must
// stay sound.
#include <cstdio>
#include <vector>

#include "fuzz_msb_harness.h"

namespace {

struct Mode {
  int eighths;  // of the sizes the opener reports; 0: a fixed small area
  size_t fixed;
  int whole, msg_pre, cmt_pre;
};
constexpr Mode kModes[] = {
    {8, 0, 0, 1, 1}, {8, 0, 1, 1, 0}, {4, 0, 1, 0, 0}, {4, 0, 0, 0, 0},
    {1, 0, 1, 0, 0}, {0, 8 + 3 * 304, 0, 0, 0}, {0, 8 + 536 + 40, 1, 0, 0}, {0, 137 - 136, 1, 1, 1},
    {8, 0, 0, 0, 1}, {2, 0, 0, 1, 1}, {0, 8 + 2 * 536 + 2 * 304, 0, 1, 0}, {0, 6000, 1, 0, 1},
    {0, 0, 0, 0, 0}, {3, 0, 1, 1, 1}, {0, 300, 0, 0, 0}, {6, 0, 1, 0, 0},
};
constexpr size_t kMostArea = size_t(1) << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data, --size;
  fuzzmsb::World &w = fuzzmsb::world();
  w.put("fzf.msb", data, size);
  if (flags & 0x20)
    w.put("fzus.msb", data, size);
  else
    std::remove(w.path("fzus.msb").c_str());
  const Mode &m = kModes[flags & 15];

  lmshnd h;
  size_t msg = 0, cmt = 0;
  lmsaicmt(&h, w.dir.c_str(), "p", "fz", nullptr, (flags & 0x40) ? &w.french16 : &w.french,
           &w.glo, &msg, &cmt, nullptr, (flags & 0x10) ? 1 : 0, nullptr);
  size_t msg_part = m.eighths ? (msg > 136 ? (msg - 136) * size_t(m.eighths) / 8 : 0) : m.fixed;
  size_t cmt_part = m.eighths ? (cmt * size_t(m.eighths) / 8) & ~size_t(7) : (flags & 0x80 ? 304 : 0);
  if (msg_part > kMostArea) msg_part = kMostArea;
  if (cmt_part > kMostArea) cmt_part = kMostArea;
  const size_t area_size = 136 + msg_part + cmt_part;
  std::vector<uint64_t> area(area_size / 8 + 1);
  lmsacin(area.data(), area_size, m.whole);
  lmsacb(&h, reinterpret_cast<lmscache *>(area.data()), m.msg_pre, m.cmt_pre, cmt_part);
  fuzzmsb::check_lists(h);
  const std::vector<int32_t> nums = fuzzmsb::numbers(data, size);
  fuzzmsb::look_up_all(&h, nums);
  fuzzmsb::check_lists(h);
  // Twice: the second pass meets the entries the first one filled.
  fuzzmsb::look_up_all(&h, nums);
  fuzzmsb::check_lists(h);
  lmsatrm(&h);
  return 0;
}
