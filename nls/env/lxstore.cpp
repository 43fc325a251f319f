// The store of images read from locale data files: two hash chains (by
// path and by image address) and a list of the unreferenced images, oldest
// last, under one mutex. Files are read and checked outside the mutex.
#include "nls/env/lxstore.h"

#include <pthread.h>

#include <cstring>

#include "nls/env/lxfile.h"
#include "nls/env/lximg.h"
#include "tlwos.h"

namespace tlw::env::store {
namespace {

struct Entry {
  Entry *next_path;  // chain of its path bucket
  Entry *next_addr;  // chain of its address bucket
  Entry *newer, *older;  // the idle list, while refs is 0
  uint8_t *image;
  size_t size;
  uint32_t refs;
  uint32_t hash;
  unsigned kind;
  uint32_t dirlen;
  // The path follows the entry.
  char *path() { return reinterpret_cast<char *>(this + 1); }
};

constexpr unsigned kBuckets = 256;
constexpr size_t kMaxPath = 4096;

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
Entry *by_path[kBuckets];
Entry *by_addr[kBuckets];
Entry *idle_newest, *idle_oldest;
size_t idle_bytes;

uint32_t hash_path(const char *s, unsigned kind) {
  uint32_t h = 2166136261u ^ kind;
  for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
  return h;
}
unsigned addr_bucket(const void *p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p) >> 4;
  return unsigned((v ^ (v >> 8) ^ (v >> 16)) % kBuckets);
}

struct Lock {
  Lock() { ssOswPthread_mutex_lock(&mutex); }
  ~Lock() { ssOswPthread_mutex_unlock(&mutex); }
};

Entry *find_path(const char *path, uint32_t h, unsigned kind) {
  for (Entry *e = by_path[h % kBuckets]; e; e = e->next_path)
    if (e->hash == h && e->kind == kind && std::strcmp(e->path(), path) == 0) return e;
  return nullptr;
}
Entry *find_addr(const void *image) {
  for (Entry *e = by_addr[addr_bucket(image)]; e; e = e->next_addr)
    if (e->image == image) return e;
  return nullptr;
}

void idle_remove(Entry *e) {
  (e->newer ? e->newer->older : idle_newest) = e->older;
  (e->older ? e->older->newer : idle_oldest) = e->newer;
  e->newer = e->older = nullptr;
  idle_bytes -= e->size;
}
void idle_push(Entry *e) {
  e->newer = nullptr;
  e->older = idle_newest;
  (idle_newest ? idle_newest->newer : idle_oldest) = e;
  idle_newest = e;
  idle_bytes += e->size;
}

void unchain(Entry *e) {
  for (Entry **pp = &by_path[e->hash % kBuckets]; *pp; pp = &(*pp)->next_path)
    if (*pp == e) {
      *pp = e->next_path;
      break;
    }
  for (Entry **pp = &by_addr[addr_bucket(e->image)]; *pp; pp = &(*pp)->next_addr)
    if (*pp == e) {
      *pp = e->next_addr;
      break;
    }
}

void destroy(Entry *e) {
  ssMemFree(e->image);
  ssMemFree(e);
}

// Evicts the oldest unreferenced images beyond the budget.
void trim() {
  while (idle_bytes > kIdleBudget && idle_oldest) {
    Entry *e = idle_oldest;
    idle_remove(e);
    unchain(e);
    destroy(e);
  }
}

bool check(const uint8_t *p, size_t n, unsigned kind) {
  return kind == kBoot ? img::check_boot(p, n) : img::check_object(p, n, kind);
}

// Reads and checks the file; a new entry with no reference yet.
Entry *read_entry(const char *dir, const char *name, const char *ext,
                  const char *path, size_t plen, uint32_t h, unsigned kind,
                  bool *refused) {
  slxcfile *f = slxcfot(dir, name, ext, "r");
  if (!f) return nullptr;
  uint8_t *image;
  size_t size;
  bool ok = read_whole(f, kMaxFile, &image, &size);
  slxcfct(f);
  if (!ok || !check(image, size, kind)) {
    ssMemFree(image);
    *refused = true;
    return nullptr;
  }
  Entry *e = static_cast<Entry *>(ssMemMalloc(sizeof(Entry) + plen + 1));
  if (!e) {
    ssMemFree(image);
    return nullptr;
  }
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->path(), path, plen + 1);
  e->image = image;
  e->size = size;
  e->hash = h;
  e->kind = kind;
  e->dirlen = uint32_t(std::strlen(dir));
  return e;
}

}  // namespace

const void *acquire(const char *dir, const char *name, const char *ext,
                    unsigned kind, bool *refused) {
  bool bad = false;
  if (refused) *refused = false;
  if (!dir || !name || !ext) return nullptr;
  char path[kMaxPath];
  size_t dl = std::strlen(dir), nl = std::strlen(name), el = std::strlen(ext);
  if (dl + nl + el >= sizeof path) return nullptr;
  std::memcpy(path, dir, dl);
  std::memcpy(path + dl, name, nl);
  std::memcpy(path + dl + nl, ext, el + 1);
  size_t plen = dl + nl + el;
  uint32_t h = hash_path(path, kind);
  {
    Lock lock;
    if (Entry *e = find_path(path, h, kind)) {
      if (e->refs++ == 0) idle_remove(e);
      return e->image;
    }
  }
  Entry *fresh = read_entry(dir, name, ext, path, plen, h, kind, &bad);
  if (!fresh) {
    if (refused) *refused = bad;
    return nullptr;
  }
  Lock lock;
  // Another thread may have read it meanwhile: keep one copy.
  if (Entry *e = find_path(path, h, kind)) {
    destroy(fresh);
    if (e->refs++ == 0) idle_remove(e);
    return e->image;
  }
  fresh->refs = 1;
  fresh->next_path = by_path[h % kBuckets];
  by_path[h % kBuckets] = fresh;
  unsigned ab = addr_bucket(fresh->image);
  fresh->next_addr = by_addr[ab];
  by_addr[ab] = fresh;
  return fresh->image;
}

bool release(const void *image) {
  if (!image) return false;
  Lock lock;
  Entry *e = find_addr(image);
  if (!e || e->refs == 0) return e != nullptr;
  if (--e->refs == 0) {
    idle_push(e);
    trim();
  }
  return true;
}

bool owns(const void *image) {
  if (!image) return false;
  Lock lock;
  return find_addr(image) != nullptr;
}

size_t dir_of(const void *image, char *buf, size_t size) {
  if (!image || !buf) return 0;
  Lock lock;
  Entry *e = find_addr(image);
  if (!e || e->dirlen >= size) return 0;
  std::memcpy(buf, e->path(), e->dirlen);
  buf[e->dirlen] = '\0';
  return e->dirlen;
}

}  // namespace tlw::env::store
