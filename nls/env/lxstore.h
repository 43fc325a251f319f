// The process's store of images read from locale data files. A file is
// read and checked once; every object table that loads it shares the one
// read-only copy and holds a reference. An image no table holds stays
// cached for the next load within a budget, then the oldest goes, so
// opening a locale again costs no file access. What the default unload
// gives back of a boot table and of the objects cached for its slots may
// instead keep its reference, parked for the next area, which takes it
// without the store's lock (within a budget per boot table).
#ifndef TLW_NLS_ENV_LXSTORE_H
#define TLW_NLS_ENV_LXSTORE_H

#include <cstddef>
#include <cstdint>

namespace tlw::env::store {

// Bytes of unreferenced images kept for reuse.
inline constexpr size_t kIdleBudget = size_t(32) << 20;
// Largest file taken.
inline constexpr size_t kMaxFile = size_t(256) << 20;

// Kinds of image, each with its own check.
inline constexpr unsigned kBoot = 0xFFFF;  // a boot table; else an object type

// One more reference to the image of dir + name + ext (dir ends in a slash
// or is empty), read and checked as kind when not held yet; null when the
// file cannot be read or is refused (*refused set then, when given).
const void *acquire(const char *dir, const char *name, const char *ext,
                    unsigned kind, bool *refused = nullptr);
// Drops one reference: 1; 0 when the image is not the store's; -1 when
// the store's lock could not be had (nothing is known or done then).
int release(const void *image);
// Whether the image is the store's.
bool owns(const void *image);
// One more reference to the object file dir + name + ext where dir is the
// directory the image near (a boot table of the store) was read from, for
// slot index of a table over it; null as for acquire, and when near is not
// the store's.
const void *acquire_near(const void *near, const char *name, const char *ext, unsigned kind,
                         uint32_t index);
struct Boot;

// Holds the store's lock over several releases: an unload drops all its
// references under one hold.
class Releaser {
 public:
  Releaser();
  ~Releaser();
  Releaser(const Releaser &) = delete;
  Releaser &operator=(const Releaser &) = delete;
  // As release (-1 for every image when the lock could not be had).
  int release(const void *image);
  // As release, for the image in slot index of a table over the boot
  // table near (prepared look-ups, or null): the reference may instead be
  // kept for the next table over near that loads the slot.
  int release_at(const void *image, const Boot *near, uint32_t index);
  // As release, for a boot table: the reference may instead be kept for
  // the next area over the same directory.
  int release_boot(const void *image);

 private:
  bool held_;
};

// ---- Boot tables of the store ----
//
// Look-ups prepared once when a boot table is read and checked: its names
// and its character-set ids, each found in one probe. Shared and read-only;
// found from the table's address without a lock, and valid while the
// caller holds the table.
struct Boot;

// The prepared look-ups of a boot table of the store; null for any other
// table (or one there was no memory to prepare).
const Boot *boot_of(const void *boot);
// The first entry in [lo, hi) that bears the name (len bytes, without
// regard to ASCII case): its index, 0 when none.
uint32_t boot_name(const Boot *b, const char *name, size_t len, uint32_t lo, uint32_t hi);
// The character-set entries whose boot id is id14, in ascending order:
// the first, then the one after i; 0 ends.
uint32_t boot_id_first(const Boot *b, uint16_t id14);
uint32_t boot_id_next(const Boot *b, uint32_t i);
// The entry indexes of language, territory and character set that the
// locale text (len bytes, as given) named when it was first looked up in
// full over this boot table; false when it is not that text. The first
// text put is kept (one of at most 64 bytes), for good.
bool boot_memo_get(const Boot *b, const char *text, size_t len, uint32_t index[3]);
void boot_memo_put(const Boot *b, const char *text, size_t len, const uint32_t index[3]);
// Whether an object has entered a character-set slot of a table over this
// boot table whose id is not its entry's: id look-ups must then look at
// every slot. Once marked, for good.
bool boot_odd(const Boot *b);
void boot_mark_odd(const Boot *b);
// The directory (with its slash) the boot table was read from.
const char *boot_dir(const Boot *b, size_t *len);
// An object table of this boot table put aside by boot_keep_table: all
// null but slot 0, which the caller sets; null when none is there.
void **boot_take_table(const Boot *b);
// Puts aside an all-null object table of ssMemMalloc memory with the entry
// count plus seven slots; false when one is there already (the caller
// frees it then).
bool boot_keep_table(const Boot *b, void **tab);
// The directory (with its slash) the image was read from, NUL-terminated
// in buf; its length, or 0 when the image is not the store's or the
// directory does not fit.
size_t dir_of(const void *image, char *buf, size_t size);

}  // namespace tlw::env::store

#endif
