// The store of images read from locale data files: two hash chains (by
// path and by image address) and a list of the unreferenced images, oldest
// last, under one mutex. Files are read and checked outside the mutex.
// Boot tables also get their look-ups prepared when they are read, and a
// small map from their address to those, read without the mutex: every
// locale opening names a few objects, and a lock per name would cost more
// than the look-up itself.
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
  uint32_t namelen;  // the name's bytes after the directory, without ext
  Boot *boot;        // a boot table's prepared look-ups, or null
  Boot *cached_in;   // the boot table whose object cache holds it, or null
  uint32_t cache_at;
  // The path follows the entry.
  char *path() { return reinterpret_cast<char *>(this + 1); }
  const char *path() const { return reinterpret_cast<const char *>(this + 1); }
};

constexpr unsigned kBuckets = 256;
constexpr size_t kMaxPath = 4096;
// Bytes of images one boot table keeps parked for its next table.
constexpr size_t kWarmBudget = kIdleBudget / 4;

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
Entry *by_path[kBuckets];
Entry *by_addr[kBuckets];
Entry *idle_newest, *idle_oldest;
size_t idle_bytes;
// The boot table last given back, its reference kept, so that the next
// area over the same directory takes it without the mutex (atomic).
Entry *hot_boot;

}  // namespace

constexpr size_t kMemoText = 64;
struct Memo;

// A name slot: the folded name's hash, its length and the entry index (0:
// a free slot). Entries of one name lie on one probe path in ascending
// order, so the first in range is the lowest.
// Boot entry names (at most 30 bytes) as words.
constexpr size_t kNameWords = 4;

struct NameSlot {
  uint32_t hash;
  uint16_t len;
  uint16_t index;
};
// An id slot: the boot id and the first entry bearing it (0: free).
struct IdSlot {
  uint16_t id;
  uint16_t head;
};

struct Boot {
  const uint8_t *image;
  const char *dir;
  uint32_t dirlen;
  uint32_t name_mask, id_mask, nobjs;
  const NameSlot *names;
  const uint64_t *folded;   // per entry: its name folded, in kNameWords words
  const IdSlot *ids;
  const uint16_t *next_id;  // per entry: the next entry of its id, 0 ends
  // The store's entries of the objects last loaded into each slot from
  // this table's directory, so that loading one again costs a look at its
  // slot instead of a path. Under the mutex; a slot whose entry went holds
  // kGoneEntry.
  Entry **objs;
  // Per slot, the entry of an object that the last table over this boot
  // table gave back, its reference kept, so that the next table takes it
  // without the mutex (atomic; parked under the mutex, taken without it).
  // Only an entry cached for its slot is parked, so it is the file of
  // this directory for that slot.
  Entry **warm;
  // Under the mutex: the bytes parked, each slot counted once, at the
  // first image parked there (flagged in counted).
  size_t warm_bytes;
  uint8_t *counted;
  void **spare;             // a put-aside object table (atomic)
  uint32_t odd;             // atomic, see boot_odd
  struct Memo *memo;        // atomic, see boot_memo_get
};

// The first locale text whose three entries were found over a boot
// table, as it was given, with their indexes. Written once, then read.
struct Memo {
  uint32_t index[3];
  uint32_t len;
  char text[kMemoText];
};

namespace {

// Boot tables by address, read without the mutex and written under it: a
// key is published (release) after its value; a slot whose table goes is
// marked free but not empty, so that probes go on past it. A reader looks
// up only a table it holds, which therefore stays.
constexpr unsigned kMapSlots = 256;
constexpr uintptr_t kGone = 1;
struct MapSlot {
  uintptr_t key;  // 0 never used, kGone free again
  Boot *val;
};
MapSlot boot_map[kMapSlots];

unsigned map_start(uintptr_t k) { return unsigned(((k >> 4) * 0x9E3779B97F4A7C15ull) >> 56); }

void map_put(const void *image, Boot *b) {
  uintptr_t k = reinterpret_cast<uintptr_t>(image);
  for (unsigned i = 0, at = map_start(k); i < kMapSlots; ++i, at = (at + 1) % kMapSlots) {
    uintptr_t have = __atomic_load_n(&boot_map[at].key, __ATOMIC_RELAXED);
    if (have == 0 || have == kGone) {
      __atomic_store_n(&boot_map[at].val, b, __ATOMIC_RELAXED);
      __atomic_store_n(&boot_map[at].key, k, __ATOMIC_RELEASE);
      return;
    }
  }
  // Full: this table is looked up the slow way.
}

void map_drop(const void *image) {
  uintptr_t k = reinterpret_cast<uintptr_t>(image);
  for (unsigned i = 0, at = map_start(k); i < kMapSlots; ++i, at = (at + 1) % kMapSlots) {
    uintptr_t have = __atomic_load_n(&boot_map[at].key, __ATOMIC_RELAXED);
    if (have == k) {
      __atomic_store_n(&boot_map[at].key, kGone, __ATOMIC_RELEASE);
      return;
    }
    if (have == 0) return;
  }
}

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

Entry *const kGoneEntry = reinterpret_cast<Entry *>(uintptr_t(1));

void destroy(Entry *e) {
  if (Boot *b = e->boot) {
    map_drop(e->image);
    // Nobody holds the boot table, so nobody takes from it: the parked
    // references go, and their images join the idle ones.
    for (uint32_t i = 0; i < b->nobjs; ++i) {
      Entry *w = __atomic_load_n(&b->warm[i], __ATOMIC_RELAXED);
      if (w && w->refs > 0 && --w->refs == 0) idle_push(w);
    }
    for (uint32_t i = 0; i < b->nobjs; ++i)
      if (b->objs[i] != kGoneEntry && b->objs[i]) b->objs[i]->cached_in = nullptr;
    ssMemFree(b->spare);
    ssMemFree(b->memo);
    ssMemFree(b);
  }
  if (e->cached_in) e->cached_in->objs[e->cache_at] = kGoneEntry;
  ssMemFree(e->image);
  ssMemFree(e);
}

// Whether the entry is the file name (nl bytes) + ext of that kind.
bool named(const Entry *e, const char *name, size_t nl, const char *ext, unsigned kind) {
  if (e->kind != kind || e->namelen != nl) return false;
  // Object names are a few bytes: compared in place, without a call.
  const char *p = e->path() + e->dirlen;
  if (nl >= 4 && nl <= 8) {
    // Two words that overlap cover the name.
    uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, p, 4), std::memcpy(&a1, p + nl - 4, 4);
    std::memcpy(&b0, name, 4), std::memcpy(&b1, name + nl - 4, 4);
    if (((a0 ^ b0) | (a1 ^ b1)) != 0) return false;
  } else if (std::memcmp(p, name, nl) != 0) {
    return false;
  }
  p += nl;
  size_t i = 0;
  for (; ext[i]; ++i)
    if (p[i] != ext[i]) return false;
  return p[i] == '\0';
}

// Eight bytes with ASCII upper-case letters made lower-case, all at once.
uint64_t fold8(uint64_t w) {
  constexpr uint64_t k7f = 0x7F7F7F7F7F7F7F7Full, k80 = 0x8080808080808080ull;
  uint64_t h = w & k7f;
  uint64_t from_a = h + 0x3F3F3F3F3F3F3F3Full;  // top bit: byte >= 'A'
  uint64_t past_z = h + 0x2525252525252525ull;  // top bit: byte > 'Z'
  return w | (((from_a & ~past_z & ~w) & k80) >> 2);
}

// Bytes i to i + 7 of s (n bytes), zeros past its end; no byte past it
// is read.
uint64_t word_at(const uint8_t *s, size_t n, size_t i) {
  s += i;
  size_t k = n - i;
  uint64_t w = 0;
  if (k >= 8) {
    std::memcpy(&w, s, 8);
    return w;
  }
  uint32_t a = 0;
  uint16_t b = 0;
  size_t at = 0;
  if (k & 4) std::memcpy(&a, s, 4), at = 4;
  if (k & 2) std::memcpy(&b, s + at, 2);
  w = uint64_t(a) | uint64_t(b) << (8 * at);
  if (k & 1) w |= uint64_t(s[k - 1]) << (8 * (k - 1));
  return w;
}

// The hash of a name (n <= 8 * kNameWords bytes), its folded words left
// in w (zeros past the name).
uint32_t hash_name(const uint8_t *s, size_t n, uint64_t w[kNameWords]) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (size_t j = 0; j < kNameWords; ++j) w[j] = 0;
  // Whole words straight from the name, then its tail.
  size_t k = 0;
  for (; k < kNameWords && 8 * k + 8 <= n; ++k) {
    uint64_t x;
    std::memcpy(&x, s + 8 * k, 8);
    w[k] = fold8(x);
    if (w[k]) h = (h ^ w[k]) * 0xFF51AFD7ED558CCDull;
  }
  if (k < kNameWords && 8 * k < n) {
    w[k] = fold8(word_at(s, n, 8 * k));
    if (w[k]) h = (h ^ w[k]) * 0xFF51AFD7ED558CCDull;
  }
  h ^= h >> 29;
  return uint32_t(h ^ (h >> 32));
}

// The name of boot entry i and its length (a checked table: it fits).
const uint8_t *entry_name(const uint8_t *boot, uint32_t i, size_t *n) {
  const uint8_t *e = img::boot_entry(boot, i);
  *n = e[img::kBeNameLen] ? e[img::kBeNameLen] - 1u : 0;
  return e + img::kBeName;
}

uint32_t pow2_above(uint32_t n) {
  uint32_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

// The look-ups of a checked boot table read from dir (dirlen bytes, held
// by the entry): names over all its entries, ids over its character-set
// range. One block; null without memory.
Boot *prepare_boot(const uint8_t *boot, const char *dir, uint32_t dirlen) {
  uint32_t count = img::boot_count(boot);
  uint32_t cs_lo = img::boot_first(boot, LXOTCS), cs_hi = img::boot_first(boot, LXOTSORT);
  if (cs_lo < 1) cs_lo = 1;
  if (cs_hi > count) cs_hi = count;
  uint32_t nnames = pow2_above(count), nids = pow2_above(cs_hi > cs_lo ? cs_hi - cs_lo : 0);
  uint32_t nobjs = count + 7;
  size_t bytes = sizeof(Boot) + 2 * sizeof(Entry *) * nobjs + sizeof(uint64_t) * kNameWords * count +
                 sizeof(NameSlot) * nnames + sizeof(IdSlot) * nids + sizeof(uint16_t) * count +
                 nobjs;
  uint8_t *mem = static_cast<uint8_t *>(ssMemCalloc(1, bytes));
  if (!mem) return nullptr;
  Boot *b = reinterpret_cast<Boot *>(mem);
  Entry **objs = reinterpret_cast<Entry **>(mem + sizeof(Boot));
  Entry **warm = objs + nobjs;
  uint64_t *folded = reinterpret_cast<uint64_t *>(warm + nobjs);
  NameSlot *names = reinterpret_cast<NameSlot *>(folded + kNameWords * count);
  IdSlot *ids = reinterpret_cast<IdSlot *>(names + nnames);
  uint16_t *next = reinterpret_cast<uint16_t *>(ids + nids);
  uint8_t *counted = reinterpret_cast<uint8_t *>(next + count);
  for (uint32_t i = 1; i < count; ++i) {
    size_t n;
    const uint8_t *name = entry_name(boot, i, &n);
    if (n == 0) continue;
    uint32_t h = hash_name(name, n, folded + kNameWords * i);
    uint32_t at = h & (nnames - 1);
    while (names[at].index) at = (at + 1) & (nnames - 1);
    names[at] = {h, uint16_t(n), uint16_t(i)};
  }
  // Downwards, so that each id's chain runs upwards.
  for (uint32_t i = cs_hi; i-- > cs_lo;) {
    uint16_t id = img::rd16(img::boot_entry(boot, i) + img::kBeId) & 0x3FFF;
    uint32_t at = (id * 0x9E37u) & (nids - 1);
    while (ids[at].head && ids[at].id != id) at = (at + 1) & (nids - 1);
    next[i] = ids[at].head;
    ids[at] = {id, uint16_t(i)};
  }
  b->image = boot;
  b->dir = dir;
  b->dirlen = dirlen;
  b->name_mask = nnames - 1;
  b->id_mask = nids - 1;
  b->nobjs = nobjs;
  b->objs = objs;
  b->warm = warm;
  b->counted = counted;
  b->folded = folded;
  b->names = names;
  b->ids = ids;
  b->next_id = next;
  return b;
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
  e->namelen = uint32_t(std::strlen(name));
  if (kind == kBoot) e->boot = prepare_boot(image, e->path(), e->dirlen);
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
  if (fresh->boot) map_put(fresh->image, fresh->boot);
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

namespace {

// Whether the entry is the file dir (dl bytes) + name + ext of that kind.
bool is_path(const Entry *e, const char *dir, size_t dl, const char *name, const char *ext,
             unsigned kind) {
  return e->dirlen == dl && std::memcmp(e->path(), dir, dl) == 0 &&
         named(e, name, std::strlen(name), ext, kind);
}

// The boot table dir + name + ext, when it is the hot one: its reference
// passes to the caller. Null otherwise.
const void *take_hot(const char *dir, size_t dl, const char *name, const char *ext) {
  if (!__atomic_load_n(&hot_boot, __ATOMIC_RELAXED)) return nullptr;
  Entry *e = __atomic_exchange_n(&hot_boot, static_cast<Entry *>(nullptr), __ATOMIC_ACQUIRE);
  if (!e) return nullptr;
  if (is_path(e, dir, dl, name, ext, kBoot)) return e->image;
  // Another directory: it stays hot, unless another took its place.
  Entry *none = nullptr;
  if (__atomic_compare_exchange_n(&hot_boot, &none, e, false, __ATOMIC_RELEASE,
                                  __ATOMIC_RELAXED))
    return nullptr;
  Lock lock;
  if (lock.held && e->refs > 0 && --e->refs == 0) {
    idle_push(e);
    trim();
  }
  return nullptr;
}

}  // namespace

const void *acquire(const char *dir, const char *name, const char *ext,
                    unsigned kind, bool *refused) {
  if (refused) *refused = false;
  if (!dir || !name || !ext) return nullptr;
  if (kind == kBoot)
    if (const void *image = take_hot(dir, std::strlen(dir), name, ext)) return image;
  char path[kMaxPath];
  size_t dl = std::strlen(dir);
  if (!join(path, dir, dl, name, ext)) return nullptr;
  return acquire_path(path, dl, name, ext, kind, refused);
}

namespace {

// The object cache of a boot table: the entry of slot index when it is
// name (nl bytes) + ext of that kind, or null; with the mutex held.
Entry *cache_find(const Boot *b, uint32_t index, const char *name, size_t nl, const char *ext,
                  unsigned kind) {
  Entry *e = index < b->nobjs ? b->objs[index] : nullptr;
  if (!e || e == kGoneEntry) return nullptr;
  return named(e, name, nl, ext, kind) ? e : nullptr;
}

// The image parked at slot index of the boot table, with the reference
// that kept it, when it is name + ext of that kind; null otherwise. No
// mutex: what is parked lives as long as its reference.
const void *take_warm(Boot *b, uint32_t index, const char *name, size_t nl, const char *ext,
                      unsigned kind) {
  if (index >= b->nobjs || !__atomic_load_n(&b->warm[index], __ATOMIC_RELAXED)) return nullptr;
  Entry *e = __atomic_exchange_n(&b->warm[index], static_cast<Entry *>(nullptr), __ATOMIC_ACQUIRE);
  if (!e) return nullptr;
  if (named(e, name, nl, ext, kind)) return e->image;
  // Another object is asked of the slot: the parked one goes back to the
  // idle images.
  Lock lock;
  if (lock.held && e->refs > 0 && --e->refs == 0) {
    idle_push(e);
    trim();
  }
  return nullptr;
}

void cache_put(Boot *b, uint32_t index, Entry *e) {
  if (e->cached_in || index >= b->nobjs) return;
  Entry *&slot = b->objs[index];
  if (slot && slot != kGoneEntry) return;
  slot = e;
  e->cached_in = b;
  e->cache_at = index;
}

}  // namespace

const void *acquire_near(const void *near, const char *name, const char *ext, unsigned kind,
                         uint32_t index) {
  if (!near || !name || !ext) return nullptr;
  char path[kMaxPath];
  size_t dl;
  if (const Boot *b = boot_of(near)) {
    // A boot table the caller holds: its directory and its cache stay.
    size_t nl = std::strlen(name);
    if (const void *image = take_warm(const_cast<Boot *>(b), index, name, nl, ext, kind))
      return image;
    {
      Lock lock;
      if (!lock.held) return nullptr;
      if (Entry *e = cache_find(b, index, name, nl, ext, kind)) {
        if (e->refs++ == 0) idle_remove(e);
        return e->image;
      }
    }
    dl = b->dirlen;
    if (!join(path, b->dir, dl, name, ext)) return nullptr;
    const void *image = acquire_path(path, dl, name, ext, kind, nullptr);
    if (image) {
      Lock lock;
      Entry *e = lock.held ? find_addr(image) : nullptr;
      // The same directory, so the same name finds it.
      if (e && e->dirlen == dl) cache_put(const_cast<Boot *>(b), index, e);
    }
    return image;
  } else {
    Lock lock;
    Entry *e = lock.held ? find_addr(near) : nullptr;
    if (!e) return nullptr;
    dl = e->dirlen;
    if (!join(path, e->path(), dl, name, ext)) return nullptr;
  }
  return acquire_path(path, dl, name, ext, kind, nullptr);
}

namespace {

// release with the mutex held.
int release_held(const void *image) {
  Entry *e = image ? find_addr(image) : nullptr;
  if (!e) return 0;
  if (e->refs > 0 && --e->refs == 0) {
    idle_push(e);
    trim();
  }
  return 1;
}

}  // namespace

int release(const void *image) {
  if (!image) return 0;
  Lock lock;
  if (!lock.held) return -1;
  return release_held(image);
}

Releaser::Releaser() : held_(ssOswPthread_mutex_lock(&mutex) == 0) {}

Releaser::~Releaser() {
  if (held_) ssOswPthread_mutex_unlock(&mutex);
}

int Releaser::release(const void *image) {
  if (!image) return 0;
  return held_ ? release_held(image) : -1;
}

int Releaser::release_boot(const void *image) {
  if (!image) return 0;
  if (!held_) return -1;
  Entry *e = find_addr(image);
  if (!e) return 0;
  if (e->boot && e->refs > 0 && !__atomic_load_n(&hot_boot, __ATOMIC_RELAXED)) {
    __atomic_store_n(&hot_boot, e, __ATOMIC_RELEASE);
    return 1;
  }
  return release_held(image);
}

int Releaser::release_at(const void *image, const Boot *near, uint32_t index) {
  if (!image) return 0;
  if (!held_) return -1;
  Boot *b = const_cast<Boot *>(near);
  Entry *e = find_addr(image);
  if (!e) return 0;
  // Parked, the reference kept, when the image is the one cached for this
  // slot, the slot is free and the budget allows.
  if (b && e->cached_in == b && e->cache_at == index && e->refs > 0 &&
      !__atomic_load_n(&b->warm[index], __ATOMIC_RELAXED) &&
      (b->counted[index] || b->warm_bytes + e->size <= kWarmBudget)) {
    if (!b->counted[index]) b->warm_bytes += e->size, b->counted[index] = 1;
    __atomic_store_n(&b->warm[index], e, __ATOMIC_RELEASE);
    return 1;
  }
  return release_held(image);
}

const Boot *boot_of(const void *boot) {
  uintptr_t k = reinterpret_cast<uintptr_t>(boot);
  if (k <= kGone) return nullptr;
  for (unsigned i = 0, at = map_start(k); i < kMapSlots; ++i, at = (at + 1) % kMapSlots) {
    uintptr_t have = __atomic_load_n(&boot_map[at].key, __ATOMIC_ACQUIRE);
    if (have == k) return __atomic_load_n(&boot_map[at].val, __ATOMIC_RELAXED);
    if (have == 0) return nullptr;
  }
  return nullptr;
}

uint32_t boot_name(const Boot *b, const char *name, size_t len, uint32_t lo, uint32_t hi) {
  if (!b || !name || len == 0 || len > img::kBeNameMax) return 0;
  uint64_t w[kNameWords];
  uint32_t h = hash_name(reinterpret_cast<const uint8_t *>(name), len, w);
  for (uint32_t at = h & b->name_mask;; at = (at + 1) & b->name_mask) {
    const NameSlot &s = b->names[at];
    if (!s.index) return 0;
    if (s.hash != h || s.len != len || s.index < lo || s.index >= hi) continue;
    const uint64_t *have = b->folded + kNameWords * s.index;
    if (((have[0] ^ w[0]) | (have[1] ^ w[1]) | (have[2] ^ w[2]) | (have[3] ^ w[3])) == 0)
      return s.index;
  }
}

uint32_t boot_id_first(const Boot *b, uint16_t id14) {
  for (uint32_t at = (id14 * 0x9E37u) & b->id_mask;; at = (at + 1) & b->id_mask) {
    const IdSlot &s = b->ids[at];
    if (!s.head || s.id == id14) return s.head;
  }
}

uint32_t boot_id_next(const Boot *b, uint32_t i) { return b->next_id[i]; }

bool boot_memo_get(const Boot *b, const char *text, size_t len, uint32_t index[3]) {
  const Memo *m = __atomic_load_n(&b->memo, __ATOMIC_ACQUIRE);
  if (!m || m->len != len || std::memcmp(m->text, text, len) != 0) return false;
  index[0] = m->index[0], index[1] = m->index[1], index[2] = m->index[2];
  return true;
}

void boot_memo_put(const Boot *b, const char *text, size_t len, const uint32_t index[3]) {
  Boot *w = const_cast<Boot *>(b);
  if (len > kMemoText || __atomic_load_n(&w->memo, __ATOMIC_RELAXED)) return;
  Memo *m = static_cast<Memo *>(ssMemMalloc(sizeof(Memo)));
  if (!m) return;
  m->index[0] = index[0], m->index[1] = index[1], m->index[2] = index[2];
  m->len = uint32_t(len);
  std::memcpy(m->text, text, len);
  Memo *none = nullptr;
  if (!__atomic_compare_exchange_n(&w->memo, &none, m, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
    ssMemFree(m);
}

bool boot_odd(const Boot *b) { return __atomic_load_n(&b->odd, __ATOMIC_ACQUIRE) != 0; }

void boot_mark_odd(const Boot *b) {
  Boot *w = const_cast<Boot *>(b);
  if (!__atomic_load_n(&w->odd, __ATOMIC_RELAXED)) __atomic_store_n(&w->odd, 1u, __ATOMIC_RELEASE);
}

const char *boot_dir(const Boot *b, size_t *len) {
  *len = b->dirlen;
  return b->dir;
}

void **boot_take_table(const Boot *b) {
  Boot *w = const_cast<Boot *>(b);
  if (!__atomic_load_n(&w->spare, __ATOMIC_RELAXED)) return nullptr;
  return __atomic_exchange_n(&w->spare, static_cast<void **>(nullptr), __ATOMIC_ACQUIRE);
}

bool boot_keep_table(const Boot *b, void **tab) {
  Boot *w = const_cast<Boot *>(b);
  void **none = nullptr;
  return __atomic_compare_exchange_n(&w->spare, &none, tab, false, __ATOMIC_RELEASE,
                                     __ATOMIC_RELAXED);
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
