// Linguistic sort names and ids from the boot table: the sort entries
// (object type 3) by name, with the "_CI"/"_AI" forms and the UCA
// parameters that collation names add to them, and by id.
#include <cstring>

#include "nls/collate/ucaparm.h"
#include "nls/env/lximg.h"
#include "tlwlx.h"

namespace {

namespace im = tlw::img;

constexpr uint32_t kKindSort = 80;

struct Range {
  const void *boot = nullptr;
  uint32_t lo = 0, hi = 0;
};

// Linguistic-sort entries [lo, hi) of a boot table.
Range sorts_of(const void *boot) {
  Range r;
  if (!boot) return r;
  uint32_t n = im::boot_count(boot);
  r.boot = boot;
  r.lo = im::boot_first(boot, LXOTSORT);
  r.hi = im::boot_first(boot, LXOTSORT + 1);
  if (r.lo < 1) r.lo = 1;
  if (r.hi > n) r.hi = n;
  return r;
}

// The entry's NUL-terminated name and its length, or null for a blank or
// unterminated entry.
const char *entry_name(const uint8_t *e, size_t *len) {
  uint8_t stored = e[im::kBeNameLen];  // counts the NUL
  if (stored < 2 || stored > im::kBeNameMax || e[im::kBeName + stored - 1] != 0) return nullptr;
  *len = stored - 1u;
  return reinterpret_cast<const char *>(e + im::kBeName);
}

uint16_t entry_id(const uint8_t *e) { return im::rd16(e + im::kBeId) & LXCOLL_BASE; }

// Id of the sort named exactly (n bytes), or 0.
uint16_t find(const Range &r, const char *name, size_t n) {
  for (uint32_t i = r.lo; i < r.hi; ++i) {
    const uint8_t *e = im::boot_entry(r.boot, i);
    size_t len;
    const char *s = entry_name(e, &len);
    if (s && len == n && entry_id(e) && lxpmclo(s, name, n) == 0) return entry_id(e);
  }
  return 0;
}

// A UCA name: the longest UCA sort name that begins it, then parameters.
bool find_uca(const Range &r, const char *name, size_t n, uint16_t *id, uint32_t *mod,
              uint32_t *uca2) {
  size_t best = 0;
  for (uint32_t i = r.lo; i < r.hi; ++i) {
    const uint8_t *e = im::boot_entry(r.boot, i);
    size_t len;
    const char *s = entry_name(e, &len);
    if (!s || !entry_id(e) || len > n || len <= best || !tlw::ucap::is_uca_name(s, len)) continue;
    if (lxpmclo(s, name, len) != 0) continue;
    uint32_t m, w;
    if (!tlw::ucap::parse(name + len, n - len, &m, &w)) continue;
    best = len;
    *id = entry_id(e);
    *mod = m;
    *uca2 = w;
  }
  return best != 0;
}

}  // namespace

extern "C" {

TLW_API void lxpsget0(const char *name, size_t len, void *const *objtab, int zero,
                      uint32_t *mod, uint16_t *sortid, uint32_t *uca2, uint32_t *err) {
  uint32_t m = 0, w = 0;
  uint16_t id = 0;
  Range r = sorts_of(objtab ? objtab[0] : nullptr);
  // With no boot table no sort matches, but the binary forms still do.
  if (name && len) {
    if (tlw::ucap::is_uca_name(name, len) && find_uca(r, name, len, &id, &m, &w)) {
      // id, m and w set
    } else if ((id = find(r, name, len)) != 0) {
      m = 0;
    } else if (len > 3 && name[len - 3] == '_' &&
               (lxpmclo(name + len - 2, "CI", 2) == 0 || lxpmclo(name + len - 2, "AI", 2) == 0)) {
      m = (name[len - 2] | 0x20) == 'c' ? LXCOLL_CI : LXCOLL_AI;
      size_t base = len - 3;
      id = base == 6 && lxpmclo(name, "BINARY", 6) == 0 ? LXCOLL_BINARY : find(r, name, base);
    }
  }
  if (err) *err = id ? 0 : 1;
  if (!id) return;
  if (mod) *mod = m;
  if (sortid) *sortid = id;
  if (uca2) *uca2 = w;
}

TLW_API const char *lxphid2name(uint32_t kind, uint32_t id, uint32_t *aux, lxglo *glo) {
  id &= LXCOLL_BASE;
  if (kind != kKindSort || id == 0 || id == LXCOLL_BINARY) return nullptr;
  Range r = sorts_of(im::slot(glo, 0));
  for (uint32_t i = r.lo; i < r.hi; ++i) {
    const uint8_t *e = im::boot_entry(r.boot, i);
    size_t len;
    const char *s = entry_name(e, &len);
    if (s && entry_id(e) == id) {
      if (aux) *aux = 0;
      return s;
    }
  }
  return nullptr;
}

}  // extern "C"
