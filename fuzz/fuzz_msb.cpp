// Arbitrary bytes opened as a message file: the header check, then every
// number worth trying looked up (message and comment, into buffers of
// several sizes) on a handle with the same bytes as its American fallback,
// and through the inner routines: the data block, its read and the text
// taken out of it. Every 512 bytes of the input are also searched as a
// data block of both layouts.
#include <cstring>

#include "fuzz_msb_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzmsb::World &w = fuzzmsb::world();
  w.put("fzf.msb", data, size);
  w.put("fzus.msb", data, size);
  const std::vector<int32_t> nums = fuzzmsb::numbers(data, size);

  lmshnd h;
  size_t msg, cmt;
  lmsaicmt(&h, w.dir.c_str(), "p", "fz", nullptr, &w.french, &w.glo, &msg, &cmt, nullptr, 0,
           nullptr);
  fuzzmsb::look_up_all(&h, nums);
  if (h.msg_state == 2) {
    uint8_t block[512];
    char out[600], small[7];
    for (int32_t n : nums)
      for (int kind : {LMS_KIND_MSG, LMS_KIND_CMT}) {
        int b = kind == LMS_KIND_MSG ? lmsapbn(&h, n) : lmsapcb(&h, n);
        if (b < 0 || !lmsaprb(&h, b, block)) continue;
        uint16_t ca;
        uint32_t attr, st;
        lmsapsb(&h, n, nullptr, block, out, sizeof out, kind, &ca, &attr, &st);
        lmsapsb(&h, n, nullptr, block, small, sizeof small, kind, &ca, &attr, &st);
      }
  }
  lmsatrm(&h);
  for (size_t off = 0; off + 512 <= size; off += 512)
    for (uint16_t v : {0, 3})
      for (int32_t n : {0, 1, 100, 65536}) (void)lmsapnm(data + off, n, v);
  return 0;
}
