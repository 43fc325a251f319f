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
  uint16_t *names;   // a boot table's name index (mask + 1 slots), or null
  uint32_t mask;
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

// Paths are long and looked up on every load: eight bytes a step.
uint32_t hash_path(const char *s, size_t n, unsigned kind) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ kind ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  std::memcpy(&w, s + i, n - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return uint32_t(h ^ (h >> 29));
}
unsigned addr_bucket(const void *p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p) >> 4;
  return unsigned((v ^ (v >> 8) ^ (v >> 16)) % kBuckets);
}

// Holds the store's mutex; a lock that fails takes nothing, and the caller
// then does nothing either.
struct Lock {
  bool held;
  Lock() : held(ssOswPthread_mutex_lock(&mutex) == 0) {}
  ~Lock() {
    if (held) ssOswPthread_mutex_unlock(&mutex);
  }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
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
  ssMemFree(e->names);
  ssMemFree(e->image);
  ssMemFree(e);
}

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }

uint32_t hash_name(const uint8_t *s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ lower(s[i])) * 16777619u;
  return h;
}

// The name of boot entry i and its length (a checked table: it fits).
const uint8_t *entry_name(const uint8_t *boot, uint32_t i, size_t *n) {
  const uint8_t *e = img::boot_entry(boot, i);
  *n = e[img::kBeNameLen] ? e[img::kBeNameLen] - 1u : 0;
  return e + img::kBeName;
}

// An index of a checked boot table's entries by name, so that a name
// costs one probe instead of a walk of every entry. Null without memory:
// look-ups then walk.
uint16_t *index_names(const uint8_t *boot, uint32_t *mask) {
  uint32_t count = img::boot_count(boot);
  uint32_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  uint16_t *t = static_cast<uint16_t *>(ssMemCalloc(slots, sizeof(uint16_t)));
  if (!t) return nullptr;
  for (uint32_t i = 1; i < count; ++i) {
    size_t n;
    const uint8_t *name = entry_name(boot, i, &n);
    if (n == 0) continue;
    uint32_t at = hash_name(name, n) & (slots - 1);
    while (t[at]) at = (at + 1) & (slots - 1);
    t[at] = uint16_t(i);
  }
  *mask = slots - 1;
  return t;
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
  if (kind == kBoot) e->names = index_names(image, &e->mask);
  std::memcpy(e->path(), path, plen + 1);
  e->image = image;
  e->size = size;
  e->hash = h;
  e->kind = kind;
  e->dirlen = uint32_t(std::strlen(dir));
  return e;
}

}  // namespace

namespace {

// acquire over a composed path (dir is its first dlen bytes).
const void *acquire_path(const char *path, size_t dlen, const char *name, const char *ext,
                         unsigned kind, bool *refused) {
  size_t plen = std::strlen(path);
  uint32_t h = hash_path(path, plen, kind);
  {
    Lock lock;
    if (!lock.held) return nullptr;
    if (Entry *e = find_path(path, h, kind)) {
      if (e->refs++ == 0) idle_remove(e);
      return e->image;
    }
  }
  char dir[kMaxPath];
  std::memcpy(dir, path, dlen);
  dir[dlen] = '\0';
  bool bad = false;
  Entry *fresh = read_entry(dir, name, ext, path, plen, h, kind, &bad);
  if (!fresh) {
    if (refused) *refused = bad;
    return nullptr;
  }
  Lock lock;
  if (!lock.held) {
    destroy(fresh);
    return nullptr;
  }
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

// dir (dl bytes) + name + ext into path; false when it does not fit.
bool join(char *path, const char *dir, size_t dl, const char *name, const char *ext) {
  size_t nl = std::strlen(name), el = std::strlen(ext);
  if (dl + nl + el >= kMaxPath) return false;
  std::memcpy(path, dir, dl);
  std::memcpy(path + dl, name, nl);
  std::memcpy(path + dl + nl, ext, el + 1);
  return true;
}

}  // namespace

const void *acquire(const char *dir, const char *name, const char *ext,
                    unsigned kind, bool *refused) {
  if (refused) *refused = false;
  if (!dir || !name || !ext) return nullptr;
  char path[kMaxPath];
  size_t dl = std::strlen(dir);
  if (!join(path, dir, dl, name, ext)) return nullptr;
  return acquire_path(path, dl, name, ext, kind, refused);
}

const void *acquire_near(const void *near, const char *name, const char *ext, unsigned kind) {
  if (!near || !name || !ext) return nullptr;
  char path[kMaxPath];
  size_t dl;
  {
    Lock lock;
    Entry *e = lock.held ? find_addr(near) : nullptr;
    if (!e) return nullptr;
    dl = e->dirlen;
    if (!join(path, e->path(), dl, name, ext)) return nullptr;
  }
  return acquire_path(path, dl, name, ext, kind, nullptr);
}

int32_t boot_find(const void *boot, const char *name, size_t len, uint32_t lo, uint32_t hi) {
  if (!boot) return -1;
  Lock lock;
  Entry *e = lock.held ? find_addr(boot) : nullptr;
  if (!e || e->kind != kBoot || !e->names) return -1;
  const uint8_t *want = reinterpret_cast<const uint8_t *>(name);
  uint32_t best = 0;
  for (uint32_t at = hash_name(want, len) & e->mask; e->names[at]; at = (at + 1) & e->mask) {
    uint32_t i = e->names[at];
    size_t n;
    const uint8_t *have = entry_name(e->image, i, &n);
    if (n != len || i < lo || i >= hi || (best && i > best)) continue;
    size_t k = 0;
    while (k < n && lower(have[k]) == lower(want[k])) ++k;
    if (k == n) best = i;
  }
  return int32_t(best);
}

int release(const void *image) {
  if (!image) return 0;
  Lock lock;
  if (!lock.held) return -1;
  Entry *e = find_addr(image);
  if (!e) return 0;
  if (e->refs > 0 && --e->refs == 0) {
    idle_push(e);
    trim();
  }
  return 1;
}

bool owns(const void *image) {
  if (!image) return false;
  Lock lock;
  return lock.held && find_addr(image) != nullptr;
}

size_t dir_of(const void *image, char *buf, size_t size) {
  if (!image || !buf) return 0;
  Lock lock;
  Entry *e = lock.held ? find_addr(image) : nullptr;
  if (!e || e->dirlen >= size) return 0;
  std::memcpy(buf, e->path(), e->dirlen);
  buf[e->dirlen] = '\0';
  return e->dirlen;
}

}  // namespace tlw::env::store
