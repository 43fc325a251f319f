// The comparison dispatcher: picks the way to compare from the flags, the
// internal collation and the sort object, and runs the byte, the
// NUL-terminated and the two-level monolingual compares itself. The
// engines get iterators that live in this frame.
#include <immintrin.h>

#include <cstring>

#include "nls/collate/collate.h"
#include "os/cpu.h"
#include "tlwlst.h"

namespace {

namespace im = tlw::img;
namespace coll = tlw::coll;

// Length of the run from the start where the bytes are equal and not NUL,
// looked at in blocks (at most n, stopping short of the last partial
// block). min(x, x == y) is zero exactly where the bytes differ or x is a NUL.
__attribute__((target("avx2"))) inline __m256i stops_avx2(const uint8_t *a, const uint8_t *b) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
  __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
  return _mm256_min_epu8(x, _mm256_cmpeq_epi8(x, y));
}

__attribute__((target("avx2"))) size_t same_run_avx2(const uint8_t *a, const uint8_t *b, size_t n) {
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  while (n - i >= 64) {
    __m256i v = _mm256_min_epu8(stops_avx2(a + i, b + i), stops_avx2(a + i + 32, b + i + 32));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero))) break;
    i += 64;
  }
  while (n - i >= 32) {
    unsigned m = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(stops_avx2(a + i, b + i), zero)));
    if (m) return i + unsigned(__builtin_ctz(m));
    i += 32;
  }
  return i;
}

size_t same_run_sse2(const uint8_t *a, const uint8_t *b, size_t n, size_t i) {
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_cmpeq_epi8(x, y)), zero)));
    if (m) return i + unsigned(__builtin_ctz(m));
    i += 16;
  }
  return i;
}

// Where the first difference or NUL of a string shorter than 16 bytes lies
// (n when none does), in one 16-byte look at each side. The caller makes
// sure that neither load crosses into the next page, so it cannot fault;
// the bytes past the lengths are masked off and never decide anything,
// which is why the address checker is told not to flag them.
__attribute__((no_sanitize("address"))) inline size_t short_run(const uint8_t *a, const uint8_t *b,
                                                                 size_t n) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
  unsigned m = unsigned(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_cmpeq_epi8(x, y)), _mm_setzero_si128())));
  return unsigned(__builtin_ctz(m | (1u << n)));
}

inline bool within_page(const void *p) { return (uintptr_t(p) & 4095u) <= 4096u - 16u; }

// Byte compare: a NUL or the length ends a string; fold is the set's
// case-fold map or null. Equal raw bytes stay equal folded, so only a
// mismatch or a NUL needs the byte step; runs of equal bytes go in blocks.
// From byte i on, all of it before i equal and not NUL.
int bytes_from(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const uint8_t *fold,
               size_t i) {
  const size_t n = na < nb ? na : nb;
  for (;;) {
    if (n - i >= 16) {
      size_t j = n - i >= 128 && tlw::cpu_has_avx2() ? same_run_avx2(a + i, b + i, n - i) : 0;
      i = same_run_sse2(a, b, n, i + j);
    }
    // Eight bytes at a time: none differs and none is a NUL.
    while (n - i >= 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y || ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u)) break;
      i += 8;
    }
    uint8_t x = 0, y = 0;
    while (i < n && (x = a[i]) == (y = b[i]) && x) ++i;
    if (i == n) break;
    if (x == 0 || y == 0) return (x != 0) - (y != 0);
    if (fold) x = fold[x], y = fold[y];
    if (x != y) return int(x) - int(y);
    ++i;
  }
  bool end1 = i == na || a[i] == 0, end2 = i == nb || b[i] == 0;
  return end1 == end2 ? 0 : end1 ? -1 : 1;
}

inline int bytes(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const uint8_t *fold) {
  if (!a) na = 0;
  if (!b) nb = 0;
  const size_t n = na < nb ? na : nb;
  // The look needs a byte of each string there (so that its page is);
  // an empty string may point anywhere.
  if (n - 1 < 15 && within_page(a) && within_page(b)) {
    // An ended string reads as a NUL here. Two bytes that are both there
    // differ (so i < n); otherwise at least one string has ended at i.
    const size_t i = short_run(a, b, n);
    const unsigned x = i < na ? a[i] : 0, y = i < nb ? b[i] : 0;
    if (!x || !y) return int(x != 0) - int(y != 0);
    if (!fold) return int(x) - int(y);
    return bytes_from(a, na, b, nb, fold, i);
  }
  return bytes_from(a, na, b, nb, fold, 0);
}

// NUL-terminated compare: the lengths are not read. Unfolded, it looks at
// 16 bytes a time wherever neither load can cross into the next page (the
// loads may cover bytes past the NUL, which never decide anything).
__attribute__((no_sanitize("address"))) int terminated(const char *s1, const char *s2, bool fold) {
  if (!s1) s1 = "";
  if (!s2) s2 = "";
  if (fold) return lstclo(s1, s2);
  const uint8_t *a = reinterpret_cast<const uint8_t *>(s1), *b = reinterpret_cast<const uint8_t *>(s2);
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0;;) {
    if (within_page(a + i) && within_page(b + i)) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
      unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_cmpeq_epi8(x, y)), zero)));
      if (!m) {
        i += 16;
        continue;
      }
      i += unsigned(__builtin_ctz(m));
    } else if (a[i] == b[i] && a[i]) {
      ++i;
      continue;
    }
    return (a[i] > b[i]) - (a[i] < b[i]);
  }
}

// ---- two-level monolingual compare ---------------------------------------

// Cursor over a single-byte string: values through the single-byte map.
struct ByteCur {
  const uint8_t *p;
  size_t r;
  const uint8_t *map;   // single-byte map, or null: a byte is its value
  const uint8_t *fold;  // case-fold map, or null
  size_t left() const { return r; }
  bool at_nul() const { return *p == 0; }
  uint16_t take() {
    uint8_t b = *p++;
    --r;
    if (fold) b = fold[b];
    return map ? im::rd16(map + 2u * b) : b;
  }
  void stop() { r = 0; }
};

// Cursor over the characters of a multibyte set, as UTF-16 units; a
// character's bytes count as left until its last unit is taken.
struct IterCur {
  lxmiter it;
  bool fold;
  uint16_t u[2];
  int nu = 0, iu = 0;
  size_t w = 0;  // bytes of the character in u
  bool stopped = false;

  void fill() {
    if (nu || it.left == 0) return;
    const uint8_t *at = it.cur;
    int32_t c = tlw::mit::next(it);
    if (c < 0) return;
    uint32_t cp = fold ? tlw::uni::fold(uint32_t(c)) : uint32_t(c);
    w = size_t(it.cur - at);
    iu = 0;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      u[0] = uint16_t(0xD800 + (cp >> 10)), u[1] = uint16_t(0xDC00 + (cp & 0x3FF));
      nu = 2;
    } else {
      u[0] = uint16_t(cp);
      nu = 1;
    }
  }
  size_t left() {
    if (stopped) return 0;
    fill();
    return it.left + (nu ? w : 0);
  }
  bool at_nul() {
    fill();
    return nu && u[iu] == 0;
  }
  uint16_t take() {
    fill();
    uint16_t v = u[iu++];
    if (iu == nu) nu = 0;
    return v;
  }
  void stop() { stopped = true; }
};

struct Keys {
  const uint8_t *l1, *l2;
  uint16_t n1, n2;
};

template <class C>
uint8_t next_key1(C &c, const Keys &k) {
  while (c.left()) {
    if (c.at_nul()) return 0;  // not consumed
    uint8_t key = coll::key_of(k.l1, k.n1, c.take());
    if (key) return key;
  }
  return 0;
}

// A character's level-2 elements: its key, or the two bytes of its value.
// A NUL gives two zeros and ends its string.
template <class C>
int elements(C &c, const Keys &k, int e[2]) {
  if (c.at_nul()) {
    c.stop();
    e[0] = e[1] = 0;
    return 2;
  }
  uint16_t v = c.take();
  uint8_t key = coll::key_of(k.l2, k.n2, v);
  if (key) {
    e[0] = key;
    return 1;
  }
  e[0] = v >> 8;
  e[1] = v & 0xFF;
  return 2;
}

template <class C>
int two_level(C a, C b, const Keys &k) {
  C a0 = a, b0 = b;
  for (;;) {
    int k1 = next_key1(a, k), k2 = next_key1(b, k);
    if (k1 != k2) return k1 - k2;
    size_t r1 = a.left(), r2 = b.left();
    if (r1 == 0 || r2 == 0) {
      if (r1 != r2) return coll::diff(r1, r2);
      break;
    }
    if (a.at_nul() && b.at_nul()) break;
  }
  if (k.n2 == 0) return 0;
  a = a0, b = b0;
  if (a.left() == 0 || b.left() == 0) return coll::diff(a.left(), b.left());
  int pend1 = -1, pend2 = -1;  // a second element kept from the last step
  for (;;) {
    int x[2], y[2];
    int nx = 1, ny = 1;
    bool fresh1 = pend1 < 0, fresh2 = pend2 < 0;
    if (fresh1) nx = elements(a, k, x);
    else x[0] = pend1, pend1 = -1;
    if (fresh2) ny = elements(b, k, y);
    else y[0] = pend2, pend2 = -1;
    if (x[0] != y[0]) return x[0] - y[0];
    if (fresh1 && fresh2 && nx == 2 && ny == 2) {
      if (x[1] != y[1]) return x[1] - y[1];
    } else {
      if (nx == 2) pend1 = x[1];
      if (ny == 2) pend2 = y[1];
    }
    size_t r1 = a.left(), r2 = b.left();
    bool done = r1 == 0 || r2 == 0;
    if (done && r1 != r2) return coll::diff(r1, r2);
    if (done || (a.at_nul() && b.at_nul())) {
      // An element still waiting means that side has more.
      return pend1 >= 0 ? 1 : pend2 >= 0 ? -1 : 0;
    }
  }
}

// The character-set object of the handle with its tables, or null.
const uint8_t *set_of(const lxhnd *hnd, const lxglo *glo) {
  const void *cs = hnd && hnd->cs_slot ? im::slot(glo, hnd->cs_slot) : nullptr;
  im::View v = im::View::of(cs);
  if (!v.has(0, im::kCsMinSize) || v.u16(im::kHdrType) != LXOTCS) return nullptr;
  return v.p;
}

struct Ctx {
  const uint8_t *s1, *s2;
  size_t len1, len2;
  uint32_t flags;
  const lxhnd *hnd;
  uint32_t icoll;
  lxglo *glo;
  bool fold;
  // The character-set object with its tables, or null; looked up only by
  // the ways that read it.
  mutable const uint8_t *set = nullptr;
  mutable bool have_set = false;
  const uint8_t *cs() const {
    if (!have_set) set = set_of(hnd, glo), have_set = true;
    return set;
  }
};

int by_bytes(const Ctx &c) {
  const uint8_t *cs = c.fold ? c.cs() : nullptr;
  return bytes(c.s1, c.len1, c.s2, c.len2, cs ? cs + im::kCsFold : nullptr);
}

size_t less(size_t len, size_t count) { return len > count ? len - count : 0; }

int monolingual(const Ctx &c, const im::Sort &so) {
  Keys k{so.l1, so.l2, so.n1, so.n2};
  size_t n1 = c.s1 ? c.len1 : 0, n2 = c.s2 ? c.len2 : 0;
  const uint8_t *cs = c.cs();
  const im::View v = im::View::of(cs);
  bool single = !cs || (v.u8(im::kCsMaxW) <= 1 &&
                          !(v.u32(im::kCsFlags) & (LXCSF_SHIFT | LXCSF_STATE | LXCSF_UTF16)));
  if (single) {
    const uint8_t *map = cs ? cs + im::kCsSbMap : nullptr;
    const uint8_t *fold = cs && (c.flags & LXCMP_FOLD) ? cs + im::kCsFold : nullptr;
    return two_level(ByteCur{c.s1, n1, map, fold}, ByteCur{c.s2, n2, map, fold}, k);
  }
  IterCur a{}, b{};
  a.fold = b.fold = (c.flags & LXCMP_FOLD) != 0;
  size_t c1 = lxmcpen(c.s1, n1, &a.it, c.hnd, c.glo);
  size_t c2 = lxmcpen(c.s2, n2, &b.it, c.hnd, c.glo);
  tlw::mit::bound(a.it, less(n1, c1));
  tlw::mit::bound(b.it, less(n2, c2));
  return two_level(a, b, k);
}

int dispatch(const Ctx &c) {
  const uint32_t slot = c.icoll & LXCOLL_BASE, m = c.icoll & 0x70000u;
  const im::Sort so = coll::sort_of(c.glo, c.icoll);
  // A slot that names no loaded sort, or a binary collation the identifier
  // rules do not allow, compares by bytes.
  if (slot && !so.ok) return by_bytes(c);
  lxmiter i1, i2;
  if ((so.ok && (so.kind & im::kSoMulti)) || m == LXCOLL_CI || m == LXCOLL_AI) {
    size_t c1 = lxmcpen(c.s1, c.len1, &i1, c.hnd, c.glo);
    size_t c2 = lxmcpen(c.s2, c.len2, &i2, c.hnd, c.glo);
    return lxpoCmpStr(&i1, less(c.len1, c1), &i2, less(c.len2, c2), c.flags, c.icoll, c.glo);
  }
  if (!so.ok) return by_bytes(c);
  if (so.kind & im::kSoUca) {
    uint32_t cell_a = 0, cell_b = 0;
    size_t c1 = lxmcpen(c.s1, c.len1, &i1, c.hnd, c.glo);
    size_t c2 = lxmcpen(c.s2, c.len2, &i2, c.hnd, c.glo);
    return lxoCmpStrUCA(&i1, less(c.len1, c1), &i2, less(c.len2, c2), c.flags, &cell_a,
                        &cell_b, c.icoll, c.glo);
  }
  if (so.flags & im::kSoSpecialSort) {
    if (so.special == 0 || so.special >= lxsftb_size) return by_bytes(c);
    lxmcpen(c.s1, SIZE_MAX, &i1, c.hnd, c.glo);
    lxmcpen(c.s2, SIZE_MAX, &i2, c.hnd, c.glo);
    return lxsftb[so.special](&i1, c.len1, &i2, c.len2, (c.flags & LXCMP_FOLD) ? 1 : 0, 1,
                              c.glo);
  }
  return monolingual(c, so);
}

// Every way but the byte and the NUL-terminated compares.
__attribute__((noinline)) int compare_other(const uint8_t *a, const uint8_t *b, size_t len1,
                                            size_t len2, uint32_t flags, const lxhnd *hnd,
                                            uint32_t icoll, lxglo *glo, bool fold) {
  Ctx c{a, b, len1, len2, flags, hnd, icoll, glo, fold};
  return dispatch(c);
}

inline int compare(const void *s1, const void *s2, size_t len1, size_t len2, uint32_t flags,
                   const lxhnd *hnd, uint32_t icoll, lxglo *glo) {
  const uint32_t m = icoll & 0x70000u;
  const bool fold = (flags & LXCMP_FOLD) || m == LXCOLL_AI || m == LXCOLL_CI;
  const uint8_t *a = static_cast<const uint8_t *>(s1), *b = static_cast<const uint8_t *>(s2);
  // The byte compare first: it reads the set only for its fold map.
  if (!(flags & LXCMP_LINGUISTIC) ||
      ((flags & LXCMP_BINARY) && (icoll & LXCOLL_BASE) == 0 && m != LXCOLL_AI)) {
    const uint8_t *cs = fold ? set_of(hnd, glo) : nullptr;
    return bytes(a, len1, b, len2, cs ? cs + im::kCsFold : nullptr);
  }
  if (icoll == 0)
    return terminated(static_cast<const char *>(s1), static_cast<const char *>(s2),
                      (flags & LXCMP_FOLD) != 0);
  return compare_other(a, b, len1, len2, flags, hnd, icoll, glo, fold);
}

}  // namespace

extern "C" {

TLW_API uint8_t lxligkey(const void *list, uint16_t count, uint16_t value) {
  return list ? coll::key_of(static_cast<const uint8_t *>(list), count, value) : 0;
}

TLW_API int lxpCmpStr(const void *s1, const void *s2, size_t len1, size_t len2,
                      uint32_t flags, const lxhnd *hnd, uint32_t icoll, lxglo *glo) {
  return compare(s1, s2, len1, len2, flags, hnd, icoll, glo);
}

TLW_API int lxCmpStr(const void *s1, const void *s2, size_t len1, size_t len2,
                     uint32_t flags, const lxhnd *hnd, lxglo *glo) {
  uint32_t icoll = hnd ? (hnd->modifiers & LXCOLL_MODS) | (hnd->sort_slot & LXCOLL_BASE) : 0;
  return compare(s1, s2, len1, len2, flags, hnd, icoll, glo);
}

}  // extern "C"
