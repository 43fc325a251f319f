// Collation identifiers and names: keywords, sort names through the boot
// table, UCA parameters, validity, pseudo collations resolved against a
// locale handle, and the collation of a locale item.
#include <cstring>

#include "nls/collate/ucaparm.h"
#include "nls/env/lximg.h"
#include "nls/env/lxsortimg.h"
#include "tlwlxc.h"

namespace {

namespace im = tlw::img;

constexpr uint32_t kKindSort = 80;
constexpr uint32_t kPlainMods = 0x70000u;  // bits 16-18: the only ones a plain sort has

struct Keyword {
  const char *name;
  CollationID id;
};
// In the order they are tried, grouped by length.
constexpr Keyword kKeywords[] = {
    {"BINARY", LXCOLL_BINARY},
    {"USING_NLS_COMP", LXCOLL_NLS_COMP},
    {"USING_NLS_SORT", LXCOLL_NLS_SORT},
    {"USING_NLS_SORT_CI", LXCOLL_NLS_SORT_CI},
    {"USING_NLS_SORT_AI", LXCOLL_NLS_SORT_AI},
    {"USING_NLS_SORT_CS", LXCOLL_NLS_SORT_CS},
    {"USING_NLS_SORT_VAR1", LXCOLL_NLS_SORT_VAR1},
    {"USING_NLS_SORT_VAR1_CI", LXCOLL_NLS_SORT_VAR1_CI},
    {"USING_NLS_SORT_VAR1_AI", LXCOLL_NLS_SORT_VAR1_AI},
    {"USING_NLS_SORT_VAR1_CS", LXCOLL_NLS_SORT_VAR1_CS},
};

bool is_pseudo_base(uint32_t base) {
  return base >= LXCOLL_NLS_SORT_VAR1_CS && base <= LXCOLL_NLS_COMP;
}

const char *pseudo_name(uint32_t base) {
  for (const Keyword &k : kKeywords)
    if (k.id == base) return k.name;
  return nullptr;
}

// Modifier rule of BINARY and the plain sorts.
bool plain_mods_ok(uint32_t id) {
  uint32_t mods = id & LXCOLL_MODS;
  if (mods & ~kPlainMods) return false;
  uint32_t m = id & kPlainMods;
  return m == 0 || m == LXCOLL_AI || m == LXCOLL_CI;
}

bool is_uca(const char *name, size_t n) { return tlw::ucap::is_uca_name(name, n); }

void set_status(lxglo *glo, uint32_t s) {
  if (glo) glo->status = s;
}

bool valid(CollationID id, lxglo *glo) {
  uint32_t base = id & LXCOLL_BASE, mods = id & LXCOLL_MODS;
  if (base == 0) return false;
  if (is_pseudo_base(base)) return mods == 0;
  if (base == LXCOLL_BINARY) return plain_mods_ok(id);
  uint32_t aux = 0;
  const char *name = lxphid2name(kKindSort, base, &aux, glo);
  if (!name) return false;
  size_t n = std::strlen(name);
  if (is_uca(name, n)) return lxucaValidateParameter(mods, 1, name + 8, n - 8) != 0;
  return plain_mods_ok(id);
}

CollationID get_id(const char *name, size_t len, lxglo *glo) {
  set_status(glo, 0);
  if (!name) {
    set_status(glo, LXS_COLL);
    return 0;
  }
  for (const Keyword &k : kKeywords)
    if (std::strlen(k.name) == len && lxpmclo(name, k.name, len) == 0) return k.id;
  uint32_t mod = 0, uca2 = 0, err = 1;
  uint16_t sid = 0;
  void **tab = im::objtab(glo);
  lxpsget0(name, len, tab, 0, &mod, &sid, &uca2, &err);
  if (err) {
    set_status(glo, LXS_COLL);
    return 0;
  }
  if (len > 8 && lxpmclo(name, "UCA", 3) == 0) mod = lxucaMergeCollationParameters(mod, uca2);
  return (mod & LXCOLL_MODS) | (sid & LXCOLL_BASE);
}

size_t get_name(CollationID id, uint32_t opt, char *buf, size_t size, lxglo *glo) {
  uint32_t base = id & LXCOLL_BASE, mods = id & LXCOLL_MODS;
  if (base == 0) {
    set_status(glo, LXS_COLL);
    return 0;
  }
  if (!buf) size = 0;
  if (is_pseudo_base(base)) {
    if (mods) {
      set_status(glo, LXS_COLL);
      return 0;
    }
    set_status(glo, 0);
    const char *p = pseudo_name(base);
    size_t n = std::strlen(p);
    if (n >= size) {
      set_status(glo, LXS_FULL);
      return 0;
    }
    std::memcpy(buf, p, n + 1);
    return n;
  }
  set_status(glo, 0);
  uint32_t aux = 0;
  const char *name = base == LXCOLL_BINARY ? "BINARY" : lxphid2name(kKindSort, base, &aux, glo);
  if (!name) {
    set_status(glo, LXS_COLL);
    return 0;
  }
  size_t L = std::strlen(name);
  if (L >= size) {
    set_status(glo, LXS_FULL);
    return 0;
  }
  std::memcpy(buf, name, L);
  size_t room = size - L;
  if (is_uca(buf, L)) {
    if (!lxucaValidateParameter(mods, 1, buf + 8, L - 8)) {
      set_status(glo, LXS_COLL);
      return 0;
    }
    uint32_t err = 0;
    size_t n = lxucaToParameterString(buf + L, room, mods, aux, opt, &err);
    if (err) {
      set_status(glo, err);
      return 0;
    }
    // The NUL must still fit behind the parameters.
    if (n >= room) {
      set_status(glo, LXS_FULL);
      return 0;
    }
    L += n;
  } else {
    if (!plain_mods_ok(id)) {
      set_status(glo, LXS_COLL);
      return 0;
    }
    uint32_t m = id & kPlainMods;
    if (m) {
      if (room <= 3) {
        set_status(glo, LXS_FULL);
        return 0;
      }
      std::memcpy(buf + L, m == LXCOLL_AI ? "_AI" : "_CI", 3);
      L += 3;
    }
  }
  buf[L] = 0;
  return L;
}

CollationID effective(const lxhnd *hnd, CollationID id, uint32_t opt, lxglo *glo) {
  set_status(glo, 0);
  if (id >= LXCOLL_NLS_SORT_VAR1_CS && id <= LXCOLL_NLS_COMP) {
    if (!hnd) {
      set_status(glo, LXS_COLL);
      return 0;
    }
    uint32_t base = LXCOLL_BINARY;
    if (hnd->sort_slot) {
      // The slot must hold a loaded sort object.
      im::Sort s = im::Sort::of(im::slot(glo, hnd->sort_slot));
      if (!s.ok) {
        set_status(glo, LXS_COLL);
        return 0;
      }
      base = s.id & LXCOLL_BASE;
    }
    CollationID named = base | (hnd->modifiers & LXCOLL_MODS);
    return lxpPseudoToNamedCollation(named, LXCOLL_BINARY, 0, hnd, id, opt, glo);
  }
  if (valid(id, glo)) return id;
  set_status(glo, LXS_COLL);
  return 0;
}

CollationID from_item(const lxitm *item, lxglo *glo) {
  if (!item || !item->valid) {
    set_status(glo, LXS_BADITEM);
    return 0;
  }
  if (!item->has_coll) return 0;
  uint32_t base = LXCOLL_BINARY;
  if (item->sort_slot) {
    const void *boot = im::slot(glo, 0);
    uint32_t slot = item->sort_slot;
    if (!boot || slot < im::boot_first(boot, LXOTSORT) ||
        slot >= im::boot_first(boot, LXOTSORT + 1) || slot >= im::boot_count(boot)) {
      set_status(glo, LXS_BADITEM);
      return 0;
    }
    base = im::rd16(im::boot_entry(boot, slot) + im::kBeId) & LXCOLL_BASE;
    // A blank entry names no sort.
    if (base == 0) {
      set_status(glo, LXS_BADITEM);
      return 0;
    }
  }
  return base | (item->modifiers & LXCOLL_MODS);
}

}  // namespace

extern "C" {

TLW_API CollationID lxGetCollationID(const char *name, size_t len, lxglo *glo) {
  return get_id(name, len, glo);
}

TLW_API size_t lxGetCollationName(CollationID id, uint32_t opt, char *buf, size_t size,
                                  lxglo *glo) {
  return get_name(id, opt, buf, size, glo);
}

TLW_API int lxGetCollationType(CollationID id, lxglo *glo) {
  set_status(glo, 0);
  if (id >= LXCOLL_NLS_SORT_VAR1_CS && id <= LXCOLL_NLS_COMP) return 1;
  if (id == 0) return 0;
  if (valid(id, glo)) return 2;
  set_status(glo, LXS_COLL);
  return 0;
}

TLW_API int lxCollationIDIsValid(CollationID id, lxglo *glo) { return valid(id, glo) ? 1 : 0; }

TLW_API CollationID lxGetEffectiveCollation(const lxhnd *hnd, CollationID id, uint32_t opt,
                                            lxglo *glo) {
  return effective(hnd, id, opt, glo);
}

TLW_API CollationID lxLxitmToCollationID(const lxitm *item, lxglo *glo) {
  return from_item(item, glo);
}

}  // extern "C"

static_assert(offsetof(lxitm, valid) == 0);
static_assert(offsetof(lxitm, has_coll) == 4);
static_assert(offsetof(lxitm, sort_slot) == 8);
static_assert(offsetof(lxitm, modifiers) == 12);
static_assert(sizeof(lxitm) == 16);
