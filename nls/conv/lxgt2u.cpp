// Conversion of any character set to native-order UTF-16: the loops of
// t2u_ref.h with the vector steps of t2u_simd.h, AVX2 when the processor
// has it.
#include "nls/conv/t2u_simd.h"
#include "os/cpu.h"

extern "C" TLW_API uint32_t lxgt2u(uint16_t *dst, uint32_t dst_units, const uint8_t *src,
                                   lxcshnd cs, uint32_t src_len, uint32_t flags, lxglo *glo) {
  using namespace tlw::t2u;
  return tlw::cpu_has_avx2() ? convert<simd::Vec<true>>(dst, dst_units, src, cs, src_len, flags, glo)
                          : convert<simd::Vec<false>>(dst, dst_units, src, cs, src_len, flags, glo);
}
