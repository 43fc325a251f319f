// Opening a locale whose character set is a multibyte table set, from the
// data directory beside the library with the file cache warm: the global
// area, the locale handle, the first conversion (a short SHIFT_JIS text
// into UTF-16) and the release of it all. Against it, ICU's ucnv_open of
// the same set, the same conversion and ucnv_close.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>

#include "tlwlx.h"
#include "tlwlxg.h"

namespace {

// "Japanese text: 日本語のテキスト" in SHIFT_JIS.
constexpr unsigned char kText[] =
    "Japanese text: \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
constexpr size_t kTextLen = sizeof kText - 1;
constexpr const char *kLocale = "JAPANESE_JAPAN.SHIFT_JIS";

// One opening; the UTF-16 units written, 0 on any failure.
size_t open_ours(uint16_t *out, size_t room) {
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 0;
  lxhnd h;
  size_t n = 0;
  if (lxhLaToId(kLocale, 0, &h, 0, &glo))
    n = lxgt2u(out, uint32_t(room), kText, (*glo.objref)[h.cs_slot], uint32_t(kTextLen), 0, &glo);
  if (lxdunld(glo.loader, *glo.objref) != 0) return 0;
  return n;
}

size_t open_icu(UChar *out, size_t room) {
  UErrorCode e = U_ZERO_ERROR;
  UConverter *c = ucnv_open("Shift_JIS", &e);
  int32_t n = ucnv_toUChars(c, out, int32_t(room), reinterpret_cast<const char *>(kText),
                            int32_t(kTextLen), &e);
  ucnv_close(c);
  return U_SUCCESS(e) ? size_t(n) : 0;
}

// Both must give the same text before either is timed.
bool same_text() {
  uint16_t a[64];
  UChar b[64];
  size_t na = open_ours(a, 64), nb = open_icu(b, 64);
  if (na == 0 || na != nb || std::memcmp(a, b, 2 * na) != 0) {
    std::fprintf(stderr, "locale_open: the two openings differ (%zu, %zu units); is the data "
                         "directory there?\n", na, nb);
    return false;
  }
  return true;
}

void BM_locale_open_ours(benchmark::State &st) {
  if (!same_text()) {
    st.SkipWithError("openings differ");
    return;
  }
  uint16_t out[64];
  for (auto _ : st) benchmark::DoNotOptimize(open_ours(out, 64));
}

void BM_locale_open_icu(benchmark::State &st) {
  if (!same_text()) {
    st.SkipWithError("openings differ");
    return;
  }
  UChar out[64];
  for (auto _ : st) benchmark::DoNotOptimize(open_icu(out, 64));
}

}  // namespace

BENCHMARK(BM_locale_open_ours)->Name("locale_open/SHIFT_JIS/ours");
BENCHMARK(BM_locale_open_icu)->Name("locale_open/SHIFT_JIS/icu");
