// Processor feature query through cpuid and xgetbv.
#include "os/cpu.h"

#include <atomic>
#include <cpuid.h>
#include <cstdint>

namespace tlw {
namespace {

constexpr unsigned kKnown = 1u << 0;
constexpr unsigned kSsse3 = 1u << 1;
constexpr unsigned kAvx2 = 1u << 2;

// 0 until the first query; threads racing on it compute the same value.
constinit std::atomic<unsigned> g_features{0};

uint64_t xgetbv0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

unsigned probe() {
  unsigned f = kKnown;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  if (c & bit_SSSE3) f |= kSsse3;
  bool avx = (c & bit_AVX) && (c & bit_OSXSAVE);
  // XMM and YMM state both enabled by the OS.
  if (avx && (xgetbv0() & 0x6) == 0x6) {
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2)) f |= kAvx2;
  }
  return f;
}

unsigned features() {
  unsigned f = g_features.load(std::memory_order_relaxed);
  if (f == 0) {
    f = probe();
    g_features.store(f, std::memory_order_relaxed);
  }
  return f;
}

}  // namespace

bool cpu_has_avx2() { return features() & kAvx2; }
bool cpu_has_ssse3() { return features() & kSsse3; }

}  // namespace tlw
