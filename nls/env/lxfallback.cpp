// The fallback set in use: one copy per process, or per thread in run mode
// 2, made on first use and re-laid once to the ranges of a loaded boot
// table. Other threads may be looking names up in the process copy, so its
// re-laid layout is built in a second copy and published whole: a list
// once handed out is never written again.
#include <pthread.h>

#include <cstring>

#include "nls/env/lxbuiltin.h"
#include "nls/env/lximg.h"
#include "tlwos.h"

namespace im = tlw::img;

extern "C" {

// Process copies: the first layout, and the re-laid one built aside. The
// list in use and the flags are read with acquire and written with release
// once the work they guard is done, so a thread that sees one set also
// sees the copy behind it. The lists have room for the seven calendar
// slots behind the entries.
alignas(16) void *slxdfobltp[LXDFB_SLOTS];
alignas(16) uint8_t slxdflbotp[LXDFB_BOOTSIZE];
alignas(16) void *slxdfoblrp[LXDFB_SLOTS];
alignas(16) uint8_t slxdflborp[LXDFB_BOOTSIZE];
void **slxdfcurp;  // the list handed out; null until the copy is made
uint32_t slxdfinitp;
uint16_t slxdf_syncedp;

// Thread-local copies: zero in every new thread.
alignas(16) thread_local void *slxdfobltt_[LXDFB_SLOTS];
alignas(16) thread_local uint8_t slxdflbott_[LXDFB_BOOTSIZE];
thread_local uint32_t slxdfinitt_;
thread_local uint16_t slxdf_syncedt_;

}  // extern "C"

namespace {

// Serialises the first copy and the re-lay of the process copies; taken
// only until each has been done. A lock that fails leaves both undone.
pthread_mutex_t fb_mutex = PTHREAD_MUTEX_INITIALIZER;

bool per_thread() { return slts_runmode == 2; }

void make_copy(void **list, uint8_t *boot) {
  std::memcpy(list, slxdfoblt_ref.p, sizeof slxdfoblt_ref.p);
  std::memcpy(boot, slxdflbot_ref.img, sizeof slxdflbot_ref.img);
  list[0] = boot;
}

// First indices of types 0 to 3 of a loaded boot table, when they can be
// laid over the fallback set: 1 <= f0 <= f1 <= f2 <= f3 <= 509. Anything
// else would overwrite slot 0 or run past the set.
bool usable_ranges(const void *loaded, uint16_t f[4]) {
  for (unsigned t = 0; t < 4; ++t) f[t] = im::boot_first(loaded, t);
  return f[0] >= 1 && f[0] <= f[1] && f[1] <= f[2] && f[2] <= f[3] &&
         f[3] <= LXDFB_ENTRIES;
}

// Re-lays list and boot to the ranges f; false when they are already the
// set's own.
bool relay(void **list, uint8_t *boot, const uint16_t f[4]) {
  bool same = true;
  for (unsigned t = 0; t < 4; ++t) same = same && im::boot_first(boot, t) == f[t];
  if (same) return false;
  for (unsigned t = 0; t < 4; ++t) im::wr16(boot + im::kBootFirst + 2 * t, f[t]);
  uint16_t n = im::boot_count(boot);
  if (n > LXDFB_ENTRIES) n = LXDFB_ENTRIES;
  struct Range {
    uint16_t end;
    const tlw::env::BootEntry *entry;
    const void *obj;
  };
  const Range ranges[4] = {{f[1], &slxdfblan, &lxdllan},
                           {f[2], &slxdfbter, &lxdlter},
                           {f[3], &slxdfbcs, &lxdlchr},
                           {n, &slxdfbpad, nullptr}};
  uint16_t i = f[0];
  for (const Range &r : ranges) {
    for (; i < r.end && i < n; ++i) {
      std::memcpy(boot + im::kBootEntries + im::kBootEntryLen * i, r.entry->b,
                  im::kBootEntryLen);
      list[i] = const_cast<void *>(r.obj);
    }
  }
  return true;
}

}  // namespace

extern "C" {

TLW_API void **slxdfgetobl(void) {
  if (per_thread()) {
    if (!slxdfinitt_) {
      make_copy(slxdfobltt_, slxdflbott_);
      slxdfinitt_ = 1;
    }
    return slxdfobltt_;
  }
  if (void **cur = __atomic_load_n(&slxdfcurp, __ATOMIC_ACQUIRE)) return cur;
  if (ssOswPthread_mutex_lock(&fb_mutex) != 0) return nullptr;
  if (!__atomic_load_n(&slxdfcurp, __ATOMIC_RELAXED)) {
    make_copy(slxdfobltp, slxdflbotp);
    __atomic_store_n(&slxdfinitp, 1u, __ATOMIC_RELEASE);
    __atomic_store_n(&slxdfcurp, &slxdfobltp[0], __ATOMIC_RELEASE);
  }
  void **cur = slxdfcurp;
  ssOswPthread_mutex_unlock(&fb_mutex);
  return cur;
}

TLW_API void **lxdfoblx(void) { return slxdfgetobl(); }

TLW_API void slxdfsync(const void *loaded) {
  void **list = slxdfgetobl();
  if (!list) return;
  uint16_t f[4];
  if (per_thread()) {
    if (slxdf_syncedt_ || !loaded || !usable_ranges(loaded, f)) return;
    if (relay(list, slxdflbott_, f)) slxdf_syncedt_ = 1;
    return;
  }
  if (__atomic_load_n(&slxdf_syncedp, __ATOMIC_ACQUIRE)) return;
  if (!loaded || !usable_ranges(loaded, f)) return;
  if (ssOswPthread_mutex_lock(&fb_mutex) != 0) return;
  if (!__atomic_load_n(&slxdf_syncedp, __ATOMIC_RELAXED)) {
    // The new layout from the one in use, in the copy nobody reads yet.
    std::memcpy(slxdfoblrp, list, sizeof slxdfoblrp);
    std::memcpy(slxdflborp, list[0], sizeof slxdflborp);
    slxdfoblrp[0] = slxdflborp;
    if (relay(slxdfoblrp, slxdflborp, f)) {
      __atomic_store_n(&slxdfcurp, &slxdfoblrp[0], __ATOMIC_RELEASE);
      __atomic_store_n(&slxdf_syncedp, uint16_t(1), __ATOMIC_RELEASE);
    }
  }
  ssOswPthread_mutex_unlock(&fb_mutex);
}

}  // extern "C"
