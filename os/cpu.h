// Processor features for choosing SIMD paths at run time. Internal to the
// library; the first call asks the processor, later calls read a cache.
#ifndef TLW_OS_CPU_H
#define TLW_OS_CPU_H

namespace tlw {

// AVX2 instructions usable: the processor has them and the OS saves the
// YMM state.
bool cpu_has_avx2();
bool cpu_has_ssse3();

}  // namespace tlw

#endif
