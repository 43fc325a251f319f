// The process's store of images read from locale data files. A file is
// read and checked once; every object table that loads it shares the one
// read-only copy and holds a reference. An image no table holds stays
// cached for the next load within a budget, then the oldest goes, so
// opening a locale again costs no file access.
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
// directory the image near (a boot table of the store) was read from;
// null as for acquire, and when near is not the store's.
const void *acquire_near(const void *near, const char *name, const char *ext, unsigned kind);
// The first entry in [lo, hi) of a boot table of the store that bears the
// name (len bytes, without regard to ASCII case): its index, 0 when none,
// -1 when the table is not the store's.
int32_t boot_find(const void *boot, const char *name, size_t len, uint32_t lo, uint32_t hi);
// The directory (with its slash) the image was read from, NUL-terminated
// in buf; its length, or 0 when the image is not the store's or the
// directory does not fit.
size_t dir_of(const void *image, char *buf, size_t size);

}  // namespace tlw::env::store

#endif
