// Loading and unloading locale data objects: lxdlobj names an object and
// hands it to the area's load callback, lxdunld walks an object table
// through the release callbacks; and the default callbacks, which read the
// boot file and the object files of the data directory into the store.
#include "nls/env/lxload.h"

#include <dlfcn.h>
#include <immintrin.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "nls/conv/lxd2022.h"
#include "nls/env/lxbuiltin.h"
#include "nls/env/lxfile.h"
#include "nls/env/lximg.h"
#include "nls/env/lxstore.h"
#include "os/cpu.h"
#include "os/env.h"
#include "tlwos.h"

namespace im = tlw::img;
namespace store = tlw::env::store;

extern "C" {
// The default and the legacy tables. Every context is the table's own
// address; lxdlobj rewrites two of them only when a caller changed them.
TLW_API lxldent lxldcbk[6] = {
    {reinterpret_cast<void *>(&lxldalc), lxldcbk},
    {reinterpret_cast<void *>(&lxldfre), lxldcbk},
    {reinterpret_cast<void *>(&lxldlod), lxldcbk},
    {reinterpret_cast<void *>(&lxldunl), lxldcbk},
    {reinterpret_cast<void *>(&lxldlbb), lxldcbk},
    {reinterpret_cast<void *>(&lxldfre), lxldcbk},
};
TLW_API lxldent lxldcbkr5[6] = {
    {nullptr, nullptr},
    {nullptr, nullptr},
    {reinterpret_cast<void *>(&lxldlodr5), lxldcbkr5},
    {nullptr, nullptr},
    {reinterpret_cast<void *>(&lxldlbbr5), lxldcbkr5},
    {nullptr, nullptr},
};
}  // extern "C"

namespace {

constexpr size_t kDirMax = 4096;
constexpr const char *kExt = ".nlb";
constexpr const char *kHomeData = "nls/data/";
constexpr const char *kLegacy = "r5data/";
constexpr const char *kBesideLibrary = "tlwcore/nls/data/";
constexpr uint16_t kBootNumber = 0;
constexpr unsigned kCalendarKind = 11;  // type of a calendar-deviation object
constexpr uint16_t kEscFirst = 9996, kEscLast = 9999;


template <class F>
F entry_fn(const lxldent &e) {
  return reinterpret_cast<F>(e.fn);
}

// ---- Finding the data directory ----

// The directory beside the library, found once: dladdr is slow. Its
// length is published (release) after the text, so later calls read both
// without the mutex.
pthread_mutex_t beside_mutex = PTHREAD_MUTEX_INITIALIZER;
char beside_dir[kDirMax];
size_t beside_len;  // valid once beside_state is set
int beside_state;   // 0 not looked for, 1 found, -1 none

size_t beside_copy(char *buf, size_t size) {
  size_t n = beside_len;
  if (n == 0 || n >= size) return 0;
  std::memcpy(buf, beside_dir, n + 1);
  return n;
}

size_t beside_library(char *buf, size_t size) {
  if (int st = __atomic_load_n(&beside_state, __ATOMIC_ACQUIRE)) return st > 0 ? beside_copy(buf, size) : 0;
  if (ssOswPthread_mutex_lock(&beside_mutex) != 0) return 0;
  if (beside_state == 0) {
    int st = -1;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&lxldlbb), &info) && info.dli_fname) {
      const char *slash = std::strrchr(info.dli_fname, '/');
      size_t n = slash ? size_t(slash - info.dli_fname) + 1 : 0;
      if (slash && n + std::strlen(kBesideLibrary) < kDirMax) {
        std::memcpy(beside_dir, info.dli_fname, n);
        std::strcpy(beside_dir + n, kBesideLibrary);
        beside_len = std::strlen(beside_dir);
        st = 1;
      }
    }
    __atomic_store_n(&beside_state, st, __ATOMIC_RELEASE);
  }
  size_t n = beside_state > 0 ? beside_copy(buf, size) : 0;
  ssOswPthread_mutex_unlock(&beside_mutex);
  return n;
}

bool append(char *buf, size_t n, const char *more) {
  size_t m = std::strlen(more);
  if (n + m >= kDirMax) return false;
  std::memcpy(buf + n, more, m + 1);
  return true;
}

// Offers the candidate directories, in order, to try(dir), which returns
// true to stop. TLW_NLS10, once set, is the only candidate.
template <class F>
void each_directory(bool legacy, F try_dir) {
  // Both variables in one pass over the environment, read afresh on every
  // call: a program may change them between two areas.
  static constexpr const char *kVars[2] = {"TLW_NLS10", "TALLOW_HOME"};
  const char *value[2];
  tlw::env_values(kVars, 2, value);
  char buf[kDirMax];
  int n = tlw::env::dir_from_value(value[0], buf, int32_t(kDirMax));
  if (n > 0 || n == -1) {
    if (n > 0 && (!legacy || append(buf, size_t(n), kLegacy))) try_dir(buf, true);
    return;
  }
  n = tlw::env::dir_from_value(value[1], buf, int32_t(kDirMax));
  if (n > 0 && append(buf, size_t(n), kHomeData) &&
      (!legacy || append(buf, std::strlen(buf), kLegacy)) && try_dir(buf, false))
    return;
  size_t m = beside_library(buf, kDirMax);
  if (m && (!legacy || append(buf, m, kLegacy))) try_dir(buf, true);
}

void boot_name(char *buf) {
  lxfgnb(kBootNumber, buf);
}

void *load_boot(bool legacy, uint32_t *status) {
  const void *boot = nullptr;
  uint32_t rc = 0;
  char name[16];
  boot_name(name);
  each_directory(legacy, [&](const char *dir, bool) {
    bool refused = false;
    boot = store::acquire(dir, name, kExt, store::kBoot, &refused);
    if (refused) rc = LXS_LOAD;
    return boot || refused;
  });
  if (status) *status = boot ? 0 : rc;
  return const_cast<void *>(boot);
}

// The directory objects of this boot table come from: the boot file's,
// else the first candidate that holds a boot file.
size_t object_dir(const void *boot, bool legacy, char *buf) {
  size_t n = store::dir_of(boot, buf, kDirMax);
  if (n) return n;
  char name[16];
  boot_name(name);
  each_directory(legacy, [&](const char *dir, bool sure) {
    char probe[kDirMax + 16];
    size_t dl = std::strlen(dir);
    if (!sure) {
      int m = std::snprintf(probe, sizeof probe, "%s%s%s", dir, name, kExt);
      if (m < 0 || size_t(m) >= sizeof probe || access(probe, F_OK) != 0) return false;
    }
    std::memcpy(buf, dir, dl + 1);
    n = dl;
    return true;
  });
  return n;
}

// The kind an object name asks for: the type digit after "lx", or a
// calendar-deviation object.
unsigned name_kind(const char *name) {
  if (name[0] == 'l' && name[1] == 'x') {
    char c = name[2];
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  }
  return kCalendarKind;
}

// A set slot that takes an object of another id than its entry's (or no
// set at all) turns the id index of its boot table off for good.
void note_set_slot(const void *boot, uint32_t index, unsigned kind, const void *obj) {
  if (index < im::boot_first(boot, LXOTCS) || index >= im::boot_first(boot, LXOTSORT) ||
      index >= im::boot_count(boot))
    return;
  uint16_t id = im::rd16(im::boot_entry(boot, index) + im::kBeId) & 0x3FFF;
  if (kind == LXOTCS && (im::View::of(obj).u16(im::kCsId) & 0x3FFF) == id) return;
  if (const store::Boot *b = store::boot_of(boot)) store::boot_mark_odd(b);
}

void *load_object(const char *name, void **objtab, uint32_t index, bool legacy) {
  if (!name || !objtab || !objtab[0]) return nullptr;
  const void *boot = objtab[0];
  uint32_t count = im::boot_count(boot);
  // Every object list holds the entries and seven calendar slots.
  if (index == 0 || index >= count + 7) return nullptr;
  if (objtab[index]) return objtab[index];
  unsigned kind = name_kind(name);
  if (kind == LXOTCS && index < count) {
    uint16_t id = im::rd16(im::boot_entry(boot, index) + im::kBeId) & 0x3FFF;
    if (id >= kEscFirst && id <= kEscLast) {
      objtab[index] = const_cast<lxdimg2022 *>(&lxd2022arr[kEscLast - id]);
      return objtab[index];
    }
  }
  // From the boot file's directory, or else the data directory's.
  const void *obj = store::acquire_near(boot, name, kExt, kind, index);
  if (!obj && !store::owns(boot)) {
    char dir[kDirMax];
    if (object_dir(boot, legacy, dir)) obj = store::acquire(dir, name, kExt, kind);
  }
  if (!obj) return nullptr;
  note_set_slot(boot, index, kind, obj);
  objtab[index] = const_cast<void *>(obj);
  return objtab[index];
}

// ---- The walk of lxdunld ----

// Whether the table is one of the permanent lists: the fallback lists of
// any thread and the minimal built-in list.
bool permanent_table(void *const *tab) {
  const void *boot = tab[0];
  if (static_cast<const void *>(tab) == lxdoblt || boot == &lxdlbot ||
      boot == &slxdflbot_ref)
    return true;
  // A fallback copy, wherever it lives, by its header.
  return im::rd32(static_cast<const uint8_t *>(boot) + im::kHdrSize) == 0x81014FB8u &&
         im::boot_count(boot) == LXDFB_ENTRIES &&
         (im::rd32(static_cast<const uint8_t *>(boot) + im::kBootFlags) & 1u);
}

// Whether any of the eight slots s - 7 to s holds an object: most slots
// of a table were never loaded, and the walk passes them eight at a time.
bool any(void *const *tab, uint32_t s) {
  void *const *p = tab + (size_t(s) - 7);
  uintptr_t v = 0;
  for (int k = 0; k < 8; ++k) v |= reinterpret_cast<uintptr_t>(p[k]);
  return v != 0;
}

// The slots from top down to 1 that hold an object, into out (at most cap
// of them; the count found, which may be more). Sixteen empty slots are
// passed in one test.
uint32_t filled_sse2(void *const *tab, uint32_t top, uint32_t *out, uint32_t cap) {
  uint32_t n = 0;
  uint32_t s = top;
  while (s >= 16) {
    const __m128i *p = reinterpret_cast<const __m128i *>(tab + (s - 15));
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                          _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3))),
                             _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p + 4), _mm_loadu_si128(p + 5)),
                                          _mm_or_si128(_mm_loadu_si128(p + 6), _mm_loadu_si128(p + 7))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF) {
      for (uint32_t k = 0; k < 16; ++k, --s)
        if (tab[s]) n < cap ? void(out[n++] = s) : void(++n);
    } else {
      s -= 16;
    }
  }
  for (; s >= 1; --s)
    if (tab[s]) n < cap ? void(out[n++] = s) : void(++n);
  return n;
}

// Bit k set: pointer k of the four is null.
__attribute__((target("avx2"), always_inline)) inline unsigned empty4(__m256i v) {
  __m256i z = _mm256_cmpeq_epi64(v, _mm256_setzero_si256());
  return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(z)));
}

// The OR of the four 32-byte words from p: sixteen slots.
__attribute__((target("avx2"), always_inline)) inline __m256i or16(const __m256i *p) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                         _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)));
}

// The filled slots among the 64 from base (those of keep's bits), from the
// highest. An empty block costs one test; in a filled one only its filled
// sixteens are read again, for a mask.
__attribute__((target("avx2"), always_inline)) inline void block64(
    void *const *tab, uint32_t base, uint64_t keep, uint32_t *out, uint32_t cap, uint32_t *n) {
  const __m256i *p = reinterpret_cast<const __m256i *>(tab + base);
  __m256i q[4] = {or16(p), or16(p + 4), or16(p + 8), or16(p + 12)};
  __m256i all = _mm256_or_si256(_mm256_or_si256(q[0], q[1]), _mm256_or_si256(q[2], q[3]));
  if (_mm256_testz_si256(all, all)) return;
  uint64_t empty = 0;
  for (int k = 0; k < 4; ++k) {
    if (_mm256_testz_si256(q[k], q[k])) {
      empty |= uint64_t(0xFFFF) << (16 * k);
      continue;
    }
    const __m256i *w = p + 4 * k;
    uint64_t m = empty4(_mm256_loadu_si256(w)) | empty4(_mm256_loadu_si256(w + 1)) << 4 |
                 empty4(_mm256_loadu_si256(w + 2)) << 8 | empty4(_mm256_loadu_si256(w + 3)) << 12;
    empty |= m << (16 * k);
  }
  for (uint64_t set = ~empty & keep; set;) {
    unsigned bit = 63u - unsigned(__builtin_clzll(set));
    set &= ~(uint64_t(1) << bit);
    *n < cap ? void(out[(*n)++] = base + bit) : void(++*n);
  }
}

// The lowest slots are tested as the block from slot 1, without those
// above s.
__attribute__((target("avx2"))) uint32_t filled_avx2(void *const *tab, uint32_t top,
                                                     uint32_t *out, uint32_t cap) {
  uint32_t n = 0;
  uint32_t s = top;
  for (; s >= 64; s -= 64) block64(tab, s - 63, ~uint64_t(0), out, cap, &n);
  if (s >= 1 && top >= 64) {
    block64(tab, 1, (uint64_t(1) << s) - 1, out, cap, &n);  // s < 64
  } else {
    for (; s >= 1; --s)
      if (tab[s]) n < cap ? void(out[n++] = s) : void(++n);
  }
  return n;
}

uint32_t filled(void *const *tab, uint32_t top, uint32_t *out, uint32_t cap) {
  return tlw::cpu_has_avx2() ? filled_avx2(tab, top, out, cap) : filled_sse2(tab, top, out, cap);
}

// Calls f(slot, object) for every slot from top down to 1 that holds one.
template <class F>
void each_object(void **tab, uint32_t top, F f) {
  for (uint32_t s = top; s >= 1; --s) {
    if (s >= 8 && !any(tab, s)) {
      s -= 7;
      continue;
    }
    if (void *o = tab[s]) f(s, o);
  }
}

uint16_t object_id(const void *o) { return im::rd16(static_cast<const uint8_t *>(o) + im::kCsId); }
bool escape_id(uint16_t id) { return id >= kEscFirst && id <= kEscLast; }

// The objects already handed over in one walk, so that an object standing
// in several slots is released once (at its highest slot; without memory
// for a set, at its lowest).
class Handed {
 public:
  Handed(void *const *tab, uint32_t top) : tab_(tab), top_(top) {}
  ~Handed() { ssMemFree(set_); }
  Handed(const Handed &) = delete;
  Handed &operator=(const Handed &) = delete;

  // True when p, now at slot s, was not handed over before.
  bool first(const void *p, uint32_t s) {
    if (set_) return insert(p);
    for (size_t i = 0; i < n_; ++i)
      if (few_[i] == p) return false;
    if (n_ < kFew) {
      few_[n_++] = p;
      return true;
    }
    if (grow()) return insert(p);
    // No memory: the slots already walked may have been cleared by their
    // release, so hand p over at its lowest slot, below which nothing has
    // been walked yet.
    for (uint32_t t = 1; t < s; ++t)
      if (tab_[t] == p) return false;
    return true;
  }

 private:
  static constexpr size_t kFew = 32;

  bool grow() {
    size_t cap = 64;
    while (cap < 2 * (size_t(top_) + 1)) cap *= 2;
    set_ = static_cast<const void **>(ssMemCalloc(cap, sizeof(void *)));
    if (!set_) return false;
    cap_ = cap;
    for (size_t i = 0; i < n_; ++i) insert(few_[i]);
    return true;
  }
  bool insert(const void *p) {
    uintptr_t h = reinterpret_cast<uintptr_t>(p) >> 4;
    for (size_t i = (h * 0x9E3779B97F4A7C15ull) & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
      if (set_[i] == p) return false;
      if (!set_[i]) {
        set_[i] = p;
        return true;
      }
    }
  }

  void *const *tab_;
  uint32_t top_;
  const void *few_[kFew];
  size_t n_ = 0;
  const void **set_ = nullptr;
  size_t cap_ = 0;
};

// Whether the release entries are this loader's own: lxdunld then does
// their work itself, under one hold of the store's lock.
bool own_release(const lxldent *cbk) {
  return cbk[LXLD_UNLOAD].fn == reinterpret_cast<void *>(&lxldunl) &&
         cbk[LXLD_FREE].fn == reinterpret_cast<void *>(&lxldfre) &&
         cbk[LXLD_FREEBOOT].fn == reinterpret_cast<void *>(&lxldfre);
}

// The unload mode of lxdunld with the default release entries: what
// lxldunl does for every object, lxldfre for the table and the boot table,
// in the same order. A table that is freed goes aside for the next area
// over its boot table, its slots cleared, instead of back to the heap.
int unload_own(void **tab, uint32_t n) {
  void *boot = tab[0];
  uint32_t top = n + 6;
  constexpr uint32_t kCap = 64;
  uint32_t slots[kCap];
  bool walk = uint16_t(n + 6) != 0;
  uint32_t found = walk ? filled(tab, top, slots, kCap) : 0;
  int rc = 0;
  Handed handed(tab, top);
  void *spare = nullptr;  // the table, when it goes aside
  void *heap[2] = {nullptr, nullptr};  // what goes back to the heap
  {
    // The store's images are asked for first: they are what tables hold,
    // and never the library's own objects.
    store::Releaser rel;
    const store::Boot *near = store::boot_of(boot);
    auto object = [&](uint32_t s) {
      void *o = tab[s];
      if (!o || !handed.first(o, s)) return;
      if (rel.release_at(o, near, s) == 1)
        tab[s] = nullptr;
      else if (!tlw::env::library_object(o))
        rc = LXS_UNLOAD;
    };
    if (found <= kCap) {
      for (uint32_t k = 0; k < found; ++k) object(slots[k]);
    } else {
      each_object(tab, top, [&](uint32_t s, void *) { object(s); });
    }
    // The table, as lxldfre takes it; the boot table is still held.
    int r = rel.release(tab);
    if (r != 1 && !tlw::env::library_object(tab)) {
      if (r < 0) rc = LXS_UNLOAD;
      if (r == 0) {
        const store::Boot *b = near;
        if (b && walk && found <= kCap) {
          for (uint32_t k = 0; k < found; ++k) tab[slots[k]] = nullptr;
          tab[0] = nullptr;
          if (store::boot_keep_table(b, tab)) spare = tab;
        }
        if (!spare) heap[0] = tab;
      }
    }
    r = rel.release_boot(boot);
    if (r != 1 && !tlw::env::library_object(boot)) {
      if (r < 0) rc = LXS_UNLOAD;
      if (r == 0) heap[1] = boot;
    }
  }
  ssMemFree(heap[0]);
  ssMemFree(heap[1]);
  return rc;
}

// The zero-filled name buffer of lxdlobj, in 16- or 32-byte stores.
void zero512_sse2(char *buf) {
  __m128i z = _mm_setzero_si128();
  for (int i = 0; i < 512; i += 64) {
    _mm_store_si128(reinterpret_cast<__m128i *>(buf + i), z);
    _mm_store_si128(reinterpret_cast<__m128i *>(buf + i + 16), z);
    _mm_store_si128(reinterpret_cast<__m128i *>(buf + i + 32), z);
    _mm_store_si128(reinterpret_cast<__m128i *>(buf + i + 48), z);
  }
}

__attribute__((target("avx2"))) void zero512_avx2(char *buf) {
  __m256i z = _mm256_setzero_si256();
  for (int i = 0; i < 512; i += 128) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(buf + i), z);
    _mm256_store_si256(reinterpret_cast<__m256i *>(buf + i + 32), z);
    _mm256_store_si256(reinterpret_cast<__m256i *>(buf + i + 64), z);
    _mm256_store_si256(reinterpret_cast<__m256i *>(buf + i + 96), z);
  }
}

void zero512(char *buf) { tlw::cpu_has_avx2() ? zero512_avx2(buf) : zero512_sse2(buf); }

}  // namespace

namespace tlw::env {

__attribute__((noinline)) bool library_object(const void *p) {
  if (!p) return false;
  if (p == &lxdllan || p == &lxdlter || p == &lxdlchr || p == &lxdlbot ||
      p == &slxdflbot_ref || p == &slxdfoblt_ref || p == lxdoblt || lxd2022of(p))
    return true;
  void **fb = slxdfgetobl();
  return fb && (p == fb || p == fb[0]);
}

void **load_table(lxldent *loader, uint32_t *slots, uint32_t *status) {
  *status = 0;
  auto lbb = entry_fn<lxldlbbfn>(loader[LXLD_BOOT]);
  if (!lbb) return nullptr;
  uint32_t st = 0;
  void *boot = lbb(loader[LXLD_BOOT].ctx, &st);
  if (!boot) {
    *status = st ? LXS_LOAD : 0;
    return nullptr;
  }
  uint32_t n = uint32_t(im::boot_count(boot)) + 7;
  size_t bytes = sizeof(void *) * n;
  auto alc = entry_fn<lxldalcfn>(loader[LXLD_ALLOC]);
  // A table an earlier area over this boot table left, already clear.
  void **tab = nullptr;
  if (!alc || alc == &lxldalc)
    if (const store::Boot *b = store::boot_of(boot)) tab = store::boot_take_table(b);
  if (!tab) {
    tab = static_cast<void **>(alc ? alc(loader[LXLD_ALLOC].ctx, bytes) : ssMemMalloc(bytes));
    if (!tab) {
      if (auto fbb = entry_fn<lxldfrefn>(loader[LXLD_FREEBOOT])) fbb(loader[LXLD_FREEBOOT].ctx, boot);
      *status = LXS_LOAD;
      return nullptr;
    }
    std::memset(tab, 0, bytes);
  }
  tab[0] = boot;
  *slots = n;
  return tab;
}

}  // namespace tlw::env

extern "C" {

__attribute__((visibility("hidden"))) void *own_lod(void *, const char *, void **, uint32_t);
__attribute__((visibility("hidden"))) void *own_lodr5(void *, const char *, void **, uint32_t);

TLW_API int lxdlobj(uint16_t index, uint32_t type, lxglo *glo) {
  if (!glo) return 0;
  void **tab = im::objtab(glo);
  const void *boot = tab ? tab[0] : nullptr;
  lxldent *cbk = glo->loader;
  auto lod = cbk ? entry_fn<lxldlodfn>(cbk[LXLD_LOAD]) : nullptr;
  if (!boot || !lod || index >= glo->objslots) {
    glo->status = LXS_LOAD;
    return 0;
  }
  uint16_t count = im::boot_count(boot);
  // This library's own load entries read the name up to its end and no
  // further: an ordinary name goes to them straight, in a small buffer.
  bool own = type <= 10 && (lod == &own_lod || lod == &own_lodr5);
  alignas(32) char big[512];
  alignas(16) char small[16] = {};
  char *name = small;
  if (!own) {
    zero512(big);
    name = big;
  }
  if (type > 10) {
    // The calendar's short name in the calendar table names its object.
    uint16_t k = uint16_t(index - (count - 1));
    const lxecal *cal = (k >= 1 && k <= 7) ? lxetbn[k] : nullptr;
    if (!cal || !cal->sname) {
      glo->status = LXS_LOAD;
      return 0;
    }
    std::memcpy(name, cal->sname, std::strlen(cal->sname));
  } else {
    if (index < 1 || index >= count) {
      glo->status = LXS_LOAD;
      return 0;
    }
    const uint8_t *e = im::boot_entry(boot, index);
    unsigned id = im::rd16(e + im::kBeId) & 0x3FFF;
    unsigned variant = e[im::kBeVariant] >> 4;
    // "lx", the type and the id in hex, and a territory's variant.
    static constexpr char kHex[] = "0123456789abcdef";
    name[0] = 'l';
    name[1] = 'x';
    name[2] = kHex[type];
    for (int i = 0; i < 4; ++i) name[3 + i] = kHex[(id >> (4 * (3 - i))) & 15];
    if (type == LXOTTERR && variant) name[7] = kHex[variant];
  }
  // The table may be shared by many areas and threads: no write that
  // changes nothing.
  if (cbk[LXLD_LOAD].ctx != cbk) cbk[LXLD_LOAD].ctx = cbk;
  if (cbk[LXLD_UNLOAD].ctx != cbk) cbk[LXLD_UNLOAD].ctx = cbk;
  if (!(own ? load_object(name, tab, index, lod == &own_lodr5)
            : lod(cbk[LXLD_LOAD].ctx, name, tab, index))) {
    glo->status = LXS_LOAD;
    return 0;
  }
  return 1;
}

TLW_API int lxdunld(lxldent *cbk, void **tab) {
  if (!cbk || !tab || !tab[0] || permanent_table(tab)) return 0;
  void *boot = tab[0];
  uint32_t n = im::boot_count(boot);
  uint32_t top = n + 6;
  int rc = 0;
  Handed handed(tab, top);
  if (im::rd32(static_cast<const uint8_t *>(boot) + im::kBootFlags) & 3u) {
    auto fre = entry_fn<lxldfrefn>(cbk[LXLD_FREE]);
    if (!fre) return 0;
    void *ctx = cbk[LXLD_FREE].ctx;
    each_object(tab, top, [&](uint32_t s, void *o) {
      if ((s < n && escape_id(object_id(o))) || tlw::env::library_object(o) ||
          !handed.first(o, s))
        return;
      if (!fre(ctx, o)) rc = LXS_UNLOAD;
    });
    if (!fre(ctx, tab)) rc = LXS_UNLOAD;
    if (!fre(ctx, boot)) rc = LXS_UNLOAD;
    return rc;
  }
  if (own_release(cbk)) return unload_own(tab, n);
  auto unl = entry_fn<lxldunlfn>(cbk[LXLD_UNLOAD]);
  if (uint16_t(n + 6) != 0 && unl) {
    void *ctx = cbk[LXLD_UNLOAD].ctx;
    each_object(tab, top, [&](uint32_t s, void *o) {
      if (tlw::env::library_object(o) || !handed.first(o, s)) return;
      if (!unl(ctx, &tab[s])) rc = LXS_UNLOAD;
    });
  }
  if (auto fre = entry_fn<lxldfrefn>(cbk[LXLD_FREE]))
    if (!fre(cbk[LXLD_FREE].ctx, tab)) rc = LXS_UNLOAD;
  if (auto fbb = entry_fn<lxldfrefn>(cbk[LXLD_FREEBOOT]))
    if (!fbb(cbk[LXLD_FREEBOOT].ctx, boot)) rc = LXS_UNLOAD;
  return rc;
}

TLW_API void *lxldalc(void *ctx, size_t size) { return ssMemMalloc(size); }

TLW_API int lxldfre(void *ctx, void *p) {
  if (!p || tlw::env::library_object(p)) return 1;
  int r = store::release(p);
  if (r < 0) return 0;  // whose it is cannot be told now: keep it
  if (r == 0) ssMemFree(p);
  return 1;
}

TLW_API void *lxldlod(void *ctx, const char *name, void **objtab, uint32_t index) {
  return load_object(name, objtab, index, false);
}

TLW_API int lxldunl(void *ctx, void **slot) {
  if (!slot) return 0;
  void *o = *slot;
  if (o && !tlw::env::library_object(o) && store::release(o) <= 0) return 0;
  *slot = nullptr;
  return 1;
}

TLW_API void *lxldlbb(void *ctx, uint32_t *status) { return load_boot(false, status); }

TLW_API void *lxldlodr5(void *ctx, const char *name, void **objtab, uint32_t index) {
  return load_object(name, objtab, index, true);
}

TLW_API void *lxldlbbr5(void *ctx, uint32_t *status) { return load_boot(true, status); }

// The two load entries by their addresses in this library, which a
// program that puts an entry of its own in their place does not share.
__attribute__((visibility("hidden"), alias("lxldlod"))) void *own_lod(void *, const char *,
                                                                       void **, uint32_t);
__attribute__((visibility("hidden"), alias("lxldlodr5"))) void *own_lodr5(void *, const char *,
                                                                           void **, uint32_t);

}  // extern "C"
