// Thread services: contexts, plain mutexes, thread ids and read-write locks
// over POSIX threads. Records are embedded by value in their users' handles.
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "tlwos.h"

// Zero at load: the process copies of two-copy globals.
constinit int slts_runmode = 0;

struct sltsctxrec {
  uint32_t magic;
  uint32_t pad;
};

namespace {

constexpr uint32_t kCtxMagic = 0x736c7473;  // "slts"

bool ctx_ok(sltsctx ctx) { return ctx && ctx->magic == kCtxMagic; }

static_assert(sizeof(pthread_t) <= sizeof(uint64_t));

// The read-write lock lives in the storage its record keeps for it.
static_assert(sizeof(pthread_rwlock_t) <= sizeof(sltsprw::rw) &&
              alignof(pthread_rwlock_t) <= alignof(decltype(sltsprw::rw)));
static_assert(sizeof(sltsprw) == 64 && offsetof(sltsprw, live) == 56);
pthread_rwlock_t *sys(sltsprw *rw) { return reinterpret_cast<pthread_rwlock_t *>(&rw->rw); }

// The id is read without a lock by re-entrant locks that test their owner,
// so every access is atomic; relaxed suffices, the mutex orders the rest.
uint64_t tid_load(const sltstid *t) { return __atomic_load_n(&t->id, __ATOMIC_RELAXED); }
void tid_store(sltstid *t, uint64_t v) { __atomic_store_n(&t->id, v, __ATOMIC_RELAXED); }

}  // namespace

extern "C" {

// Nothing process-wide needs preparing before a context is made.
int sltspin(void) { return 0; }

sltsctx sltsini(void) {
  sltsctx ctx = static_cast<sltsctx>(ssMemMalloc(sizeof(sltsctxrec)));
  if (!ctx) return nullptr;
  ctx->magic = kCtxMagic;
  ctx->pad = 0;
  return ctx;
}

int sltster(sltsctx ctx) {
  if (!ctx_ok(ctx)) return EINVAL;
  ctx->magic = 0;
  ssMemFree(ctx);
  return 0;
}

// A record still marked live is refused: initialising a live pthread
// object again is undefined.
int sltsmxi(sltsctx ctx, sltsmx *m) {
  if (!ctx_ok(ctx) || !m) return EINVAL;
  if (m->live) return EBUSY;
  int rc = pthread_mutex_init(&m->mx, nullptr);
  if (rc == 0) m->live = 1;
  return rc;
}

int sltsmxd(sltsctx ctx, sltsmx *m) {
  if (!m || !m->live) return EINVAL;
  int rc = pthread_mutex_destroy(&m->mx);
  if (rc == 0) m->live = 0;
  return rc;
}

int sltsmna(sltsctx ctx, sltsmx *m) { return ssOswPthread_mutex_lock(&m->mx); }
int sltsmnr(sltsctx ctx, sltsmx *m) { return ssOswPthread_mutex_unlock(&m->mx); }

int sltstidinit(sltsctx ctx, sltstid *t) {
  tid_store(t, 0);
  return 0;
}

int sltstiddestroy(sltsctx ctx, sltstid *t) {
  tid_store(t, 0);
  return 0;
}

void sltstgi(sltsctx ctx, sltstid *t) {
  tid_store(t, static_cast<uint64_t>(pthread_self()));
}

void sltstai(sltsctx ctx, sltstid *dst, const sltstid *src) { tid_store(dst, tid_load(src)); }

void sltstan(sltsctx ctx, sltstid *t) { tid_store(t, 0); }

int sltsThrIsSame(const sltstid *a, const sltstid *b) {
  uint64_t x = tid_load(a), y = tid_load(b);
  if (x == 0 || y == 0) return 0;
  return pthread_equal(static_cast<pthread_t>(x), static_cast<pthread_t>(y)) ? 1 : 0;
}

int SltsPrInit(sltsctx ctx, sltsprw *rw) {
  if (!ctx_ok(ctx) || !rw) return EINVAL;
  if (rw->live) return EBUSY;
  // Writers are preferred: under a steady stream of readers a writer still
  // gets in (a message lookup that turns to its fallback file takes the
  // lock exclusive). No user takes the lock shared twice in one thread, so
  // a reader queued behind a waiting writer cannot deadlock.
  pthread_rwlockattr_t attr;
  int rc = pthread_rwlockattr_init(&attr);
  if (rc != 0) return rc;
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  rc = pthread_rwlock_init(sys(rw), &attr);
  pthread_rwlockattr_destroy(&attr);
  if (rc == 0) rw->live = 1;
  return rc;
}

int SltsPrRead(sltsctx ctx, sltsprw *rw) { return pthread_rwlock_rdlock(sys(rw)); }
int SltsPrWrite(sltsctx ctx, sltsprw *rw) { return pthread_rwlock_wrlock(sys(rw)); }
int SltsPrUnlock(sltsctx ctx, sltsprw *rw) { return pthread_rwlock_unlock(sys(rw)); }

int SltsPrDestroy(sltsctx ctx, sltsprw *rw) {
  if (!rw || !rw->live) return EINVAL;
  int rc = pthread_rwlock_destroy(sys(rw));
  if (rc == 0) rw->live = 0;
  return rc;
}

}  // extern "C"
