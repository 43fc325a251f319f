// Calendar conversions over arbitrary dates: no conversion reads or writes
// outside its dates, and every date one converts comes back unchanged the
// other way. Each 10-byte record is a calendar index, a direction and a
// date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tlwlx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  lxglo glo{};
  for (; size >= 10; data += 10, size -= 10) {
    lxhnd hnd{};
    hnd.cal_index = data[0] % 10;  // 8 and 9: no calendar
    const bool to_greg = data[1] & 1;
    lxedate src, dst, back;
    std::memcpy(&src, data + 2, sizeof src);
    int out = -2, out2 = -2;
    int ok = to_greg ? lxeu2g(&hnd, &dst, &src, &out, &glo) : lxeg2u(&hnd, &dst, &src, &out, &glo);
    if (!ok) {
      if (glo.status == 0) std::abort();  // a failure must say why
      continue;
    }
    if (hnd.cal_index == 0) continue;  // copied whole, unchecked
    int again = to_greg ? lxeg2u(&hnd, &back, &dst, &out2, &glo)
                        : lxeu2g(&hnd, &back, &dst, &out2, &glo);
    if (!again || std::memcmp(&back, &src, sizeof src) != 0 || out != out2) std::abort();
  }
  return 0;
}
