// Arbitrary bytes opened as a message file: the header check, then for
// every number worth trying its data block, the block read and the text
// taken out of it, both kinds, into buffers of several sizes; and every
// 512 bytes of the input searched as a data block of both layouts.
#include <cstring>

#include "fuzz_msb_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzmsb::World &w = fuzzmsb::world();
  w.put("in.msb", data, size);
  lmshnd h{};
  h.glo = &w.glo;
  h.primary_only = 1;
  h.client_csid = 873;
  if (lmsapop(&h, nullptr, nullptr, nullptr, nullptr, w.path("in.msb").c_str())) {
    h.msg_state = h.cmt_state = 2;
    uint8_t block[512];
    char out[600], small[7];
    for (int32_t n : fuzzmsb::numbers(data, size)) {
      for (int kind : {LMS_KIND_MSG, LMS_KIND_CMT}) {
        int b = kind == LMS_KIND_MSG ? lmsapbn(&h, n) : lmsapcb(&h, n);
        if (b < 0 || !lmsaprb(&h, b, block)) continue;
        uint16_t ca;
        uint32_t attr, st;
        lmsapsb(&h, n, nullptr, block, out, sizeof out, kind, &ca, &attr, &st);
        lmsapsb(&h, n, nullptr, block, small, sizeof small, kind, &ca, &attr, &st);
        lmsapsb(&h, n, nullptr, block, nullptr, 0, kind, &ca, &attr, &st);
      }
    }
  }
  lmsatrm(&h);
  for (size_t off = 0; off + 512 <= size; off += 512)
    for (uint16_t v : {0, 3})
      for (int32_t n : {0, 1, 100, 65536})
        (void)lmsapnm(data + off, n, v);
  return 0;
}
