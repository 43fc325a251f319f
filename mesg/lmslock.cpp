// The locks of a thread-safe message handle: a thread-services context,
// two re-entrant locks (the cache lists and the text buffer) and the
// lookups' read-write lock. A handle without a context takes no locks, so
// one code path serves both kinds of handle.
#include <cstring>
#include <initializer_list>

#include "mesg/lmsint.h"

namespace tlw::lms {

// The owner id is read by threads that do not hold the mutex; sltstid is
// accessed atomically by the thread services, and only the holder can ever
// find its own id there.
void rmx_lock(sltsctx ctx, lmsrmx *m) {
  if (!ctx) return;
  sltstid self;
  sltstidinit(ctx, &self);
  sltstgi(ctx, &self);
  if (sltsThrIsSame(&self, &m->owner)) {
    ++m->depth;
  } else {
    sltsmna(ctx, &m->mutex);
    m->depth = 1;
    sltstai(ctx, &m->owner, &self);
  }
  sltstiddestroy(ctx, &self);
}

void rmx_unlock(sltsctx ctx, lmsrmx *m) {
  if (!ctx || m->depth == 0) return;
  if (--m->depth != 0) return;
  // The owner is cleared before the mutex is free, so no thread that takes
  // it next can see a stale owner.
  sltstan(ctx, &m->owner);
  sltsmnr(ctx, &m->mutex);
}

}  // namespace tlw::lms

extern "C" {

TLW_API int lmsamtsini(lmshnd *hnd) {
  if (!hnd) return 0;
  hnd->thread_ctx = nullptr;
  std::memset(&hnd->list_mutex, 0, sizeof hnd->list_mutex);
  std::memset(&hnd->text_mutex, 0, sizeof hnd->text_mutex);
  std::memset(&hnd->lookup_lock, 0, sizeof hnd->lookup_lock);
  sltspin();
  sltsctx ctx = sltsini();
  if (!ctx) return 0;
  // What was made before a failure is released, so a handle that goes on
  // without locks holds no pthread objects nobody will destroy.
  if (sltsmxi(ctx, &hnd->list_mutex.mutex) != 0) {
    sltster(ctx);
    return 0;
  }
  if (sltsmxi(ctx, &hnd->text_mutex.mutex) != 0) {
    sltsmxd(ctx, &hnd->list_mutex.mutex);
    sltster(ctx);
    return 0;
  }
  if (SltsPrInit(ctx, &hnd->lookup_lock) != 0) {
    sltsmxd(ctx, &hnd->text_mutex.mutex);
    sltsmxd(ctx, &hnd->list_mutex.mutex);
    sltster(ctx);
    return 0;
  }
  for (lmsrmx *m : {&hnd->list_mutex, &hnd->text_mutex}) {
    sltstidinit(ctx, &m->owner);
    sltstan(ctx, &m->owner);
    m->depth = 0;
  }
  hnd->thread_ctx = ctx;
  return 1;
}

TLW_API void lmsamtsmxlk(sltsctx ctx, lmsrmx *lock) {
  if (lock) tlw::lms::rmx_lock(ctx, lock);
}

TLW_API void lmsamtsmxunlk(sltsctx ctx, lmsrmx *lock) {
  if (lock) tlw::lms::rmx_unlock(ctx, lock);
}

TLW_API void lmsamtster(lmshnd *hnd) {
  if (!hnd || !hnd->thread_ctx) return;
  sltsctx ctx = hnd->thread_ctx;
  sltsmxd(ctx, &hnd->list_mutex.mutex);
  sltstiddestroy(ctx, &hnd->list_mutex.owner);
  sltsmxd(ctx, &hnd->text_mutex.mutex);
  sltstiddestroy(ctx, &hnd->text_mutex.owner);
  SltsPrDestroy(ctx, &hnd->lookup_lock);
  sltster(ctx);
  hnd->thread_ctx = nullptr;
}

}  // extern "C"
