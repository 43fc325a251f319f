// The global-area constructor and the locale lookups over the object table:
// boot entries by name, locale handles from locale text, character-set
// handles by name or id, and the language information of a handle.
#include <cstring>

#include "nls/env/lxbuiltin.h"
#include "nls/env/lximg.h"
#include "nls/env/lxload.h"
#include "nls/env/lxstore.h"
#include "tlwlx.h"

namespace im = tlw::img;
namespace store = tlw::env::store;

namespace {

constexpr uint32_t kCalendarSlots = 7;
constexpr int kItemLangAbbr = 61;

uint8_t ascii_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }

bool same_nocase(const uint8_t *a, const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Whether boot entry e bears the name (len bytes, no terminator).
bool entry_named(const uint8_t *e, const char *name, size_t len) {
  uint8_t stored = e[im::kBeNameLen];  // counts the NUL
  if (stored == 0 || stored - 1u != len || len > im::kBeNameMax) return false;
  return same_nocase(e + im::kBeName, reinterpret_cast<const uint8_t *>(name), len);
}

// First index in [lo, hi) of a boot table with count entries whose entry
// bears the name; 0 when none does (entry 0 is never a match).
uint32_t find_entry(const void *boot, uint32_t lo, uint32_t hi, uint32_t count,
                    const char *name, size_t len) {
  if (!boot || !name || len == 0) return 0;
  if (lo < 1) lo = 1;
  if (hi > count) hi = count;
  // Boot tables read from files carry an index by name.
  if (const store::Boot *b = store::boot_of(boot)) return store::boot_name(b, name, len, lo, hi);
  for (uint32_t i = lo; i < hi; ++i)
    if (entry_named(im::boot_entry(boot, i), name, len)) return i;
  return 0;
}

// Entries of the area's boot table that the object table can hold.
uint32_t usable_entries(const lxglo *glo, const void *boot) {
  uint32_t n = im::boot_count(boot);
  return n < glo->objslots ? n : glo->objslots;
}

// Index range [lo, hi) of object type t in the area's boot table.
bool type_range(const lxglo *glo, unsigned t, const void **boot, uint32_t *lo,
                uint32_t *hi) {
  *boot = im::slot(glo, 0);
  if (!*boot) return false;
  uint32_t n = usable_entries(glo, *boot);
  *lo = im::boot_first(*boot, t);
  *hi = t + 1 < 10 ? im::boot_first(*boot, t + 1) : n;
  if (*hi > n) *hi = n;
  if (*lo < 1) *lo = 1;
  return *lo < *hi;
}

// Index of the object of type t named name, or 0.
uint32_t find_typed(const lxglo *glo, unsigned t, const char *name, size_t len) {
  const void *boot;
  uint32_t lo, hi;
  if (!type_range(glo, t, &boot, &lo, &hi)) return 0;
  return find_entry(boot, lo, hi, hi, name, len);
}

struct Part {
  const char *p;
  size_t n;
};

// Splits "language_territory.charset"; absent or empty parts stay empty.
void split_locale(const char *s, size_t n, Part *lang, Part *terr, Part *cs) {
  size_t i = 0;
  while (i < n && s[i] != '_' && s[i] != '.') ++i;
  *lang = {s, i};
  *terr = {nullptr, 0};
  *cs = {nullptr, 0};
  if (i < n && s[i] == '_') {
    size_t b = ++i;
    while (i < n && s[i] != '.') ++i;
    *terr = {s + b, i - b};
  }
  if (i < n && s[i] == '.') *cs = {s + i + 1, n - i - 1};
}

// Unit of the from-UTF-16 table of a single-byte set, or false when the
// table does not hold it.
bool sb_from_u16(const im::View &v, uint16_t u, uint8_t *out) {
  size_t index = im::kCsFromU16Base + size_t(v.u32(im::kCsFromU16Off));
  size_t entry = index + 8u * (u >> 8);
  if (!v.has(entry, 4)) return false;
  size_t at = index + size_t(v.u32(entry)) + (u & 0xFFu);
  if (!v.has(at, 1)) return false;
  *out = v.p[at];
  return true;
}

enum class Form { Bytes, Table, Units16BE, Units16LE };

Form text_form(lxcshnd cs) {
  if (!cs) return Form::Bytes;
  im::View v = im::View::of(cs);
  uint16_t id = v.u16(im::kCsId);
  uint32_t fl = v.u32(im::kCsFlags);
  if (id == 1000) {
    uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first ? Form::Units16LE : Form::Units16BE;
  }
  if (id == 2002) return Form::Units16LE;
  if (fl & LXCSF_UTF16) return Form::Units16BE;
  if (fl & LXCSF_ASCII) return Form::Bytes;
  // A set of another base (EBCDIC, UTF-EBCDIC, of any width): its one-byte
  // characters through its from-UTF-16 table, which a shift set starts in.
  if (v.n >= im::kCsMinSize) return Form::Table;
  return Form::Bytes;
}

// Writes the ASCII text s (n bytes) in the form of cs, NUL-terminated (a
// zero unit for UTF-16). False when it does not fit size.
bool put_text(lxcshnd cs, const char *s, size_t n, char *buf, size_t size) {
  Form f = text_form(cs);
  size_t unit = (f == Form::Units16BE || f == Form::Units16LE) ? 2 : 1;
  if (size / unit < n + 1) return false;
  im::View v = im::View::of(cs);
  uint8_t repl = uint8_t(v.u16(im::kCsRepl, 0x3F));
  uint8_t *out = reinterpret_cast<uint8_t *>(buf);
  for (size_t i = 0; i <= n; ++i) {
    uint8_t c = i < n ? uint8_t(s[i]) : 0;
    switch (f) {
      case Form::Bytes: out[i] = c; break;
      case Form::Table:
        if (!sb_from_u16(v, c, &out[i])) out[i] = c ? repl : 0;
        break;
      case Form::Units16BE: out[2 * i] = 0; out[2 * i + 1] = c; break;
      case Form::Units16LE: out[2 * i] = c; out[2 * i + 1] = 0; break;
    }
  }
  return true;
}

// The id index of the area's boot table, when it answers as a walk of
// the set range would: the table is the store's, filled by this library's
// loader, and no object in a set slot bears another id than its entry.
const store::Boot *by_id_index(const lxglo *glo, const void *boot) {
  const lxldent *ld = glo->loader;
  if (!ld || (ld[LXLD_LOAD].fn != reinterpret_cast<void *>(&lxldlod) &&
              ld[LXLD_LOAD].fn != reinterpret_cast<void *>(&lxldlodr5)))
    return nullptr;
  const store::Boot *b = store::boot_of(boot);
  return b && !store::boot_odd(b) ? b : nullptr;
}

uint16_t object_csid(const void *o) { return im::View::of(o).u16(im::kCsId); }

// lxhci2h over the entries whose boot id is the id's low 14 bits: a loaded
// set of the id first, then the others loaded in order.
lxcshnd find_by_id(lxglo *glo, const store::Boot *b, uint16_t csid, uint32_t lo, uint32_t hi) {
  uint32_t first = store::boot_id_first(b, csid & 0x3FFF);
  for (uint32_t i = first; i; i = store::boot_id_next(b, i)) {
    const void *o = i >= lo && i < hi ? im::slot(glo, i) : nullptr;
    if (o && object_csid(o) == csid) return o;
  }
  uint32_t status = glo->status;
  for (uint32_t i = first; i; i = store::boot_id_next(b, i)) {
    if (i < lo || i >= hi || im::slot(glo, i)) continue;
    const void *o = lxdgetobj(i, LXOTCS, glo);
    if (o && object_csid(o) == csid) {
      glo->status = status;
      return o;
    }
  }
  glo->status = status;
  return nullptr;
}

}  // namespace

extern "C" {

TLW_API int lxlinit(lxglo *glo, void **objtab, uint32_t slots,
                    lxldent *loader, uint32_t options) {
  if (!glo) return LXS_BADARG;
  std::memset(glo, 0, sizeof *glo);
  void **table = objtab;
  uint32_t n = LXDFB_SLOTS;
  uint32_t rc = 0;
  if (!table) {
    // The data directory's boot table, else the built-in objects.
    if (!loader) loader = lxldcbk;
    table = tlw::env::load_table(loader, &n, &rc);
    if (!table) {
      table = slxdfgetobl();
      n = LXDFB_SLOTS;
      if (!table) {
        glo->status = LXS_LOAD;  // the fallback set could not be had
        return LXS_LOAD;
      }
    }
  } else {
    if (!table[0] || im::boot_count(table[0]) == 0) {
      glo->status = LXS_BADARG;
      return LXS_BADARG;
    }
    n = slots ? slots : im::boot_count(table[0]) + kCalendarSlots;
  }
  glo->objcell = table;
  glo->objref = &glo->objcell;
  glo->objslots = n;
  glo->loader = loader;
  glo->options = uint8_t(options);
  glo->status = rc;
  return int(rc);
}

TLW_API uint32_t lxpbget(const char *name, size_t len, void *const *objtab,
                         int *err) {
  const void *boot = objtab ? objtab[0] : nullptr;
  uint32_t i = boot ? find_entry(boot, 1, im::boot_count(boot),
                                 im::boot_count(boot), name, len)
                    : 0;
  if (err) *err = i ? 0 : 1;
  return i;
}

TLW_API void *lxdgetobj(uint32_t index, uint32_t type, lxglo *glo) {
  // Slot 0 is the boot table, not an object of a boot entry.
  void *o = index ? im::slot(glo, index) : nullptr;
  if (!o && index && glo && glo->loader && index < glo->objslots && index <= 0xFFFF &&
      lxdlobj(uint16_t(index), type, glo))
    o = im::slot(glo, index);
  if (!o && glo) glo->status = LXS_LOAD;
  return o;
}

TLW_API lxhnd *lxhLaToId(const char *text, size_t len, lxhnd *hnd, int flag,
                         lxglo *glo) {
  if (!glo) return nullptr;
  glo->status = 0;
  if (!hnd) {
    glo->status = LXS_BADARG;
    return nullptr;
  }
  if (!text) text = "";
  if (len == 0) len = std::strlen(text);
  uint32_t index[3];
  void *obj[3];
  // A text looked up before over the same boot table names the same
  // entries, when the area's table reaches all of them.
  const void *boot = im::slot(glo, 0);
  const store::Boot *b = boot && glo->objslots >= im::boot_count(boot) ? store::boot_of(boot) : nullptr;
  bool known = b && store::boot_memo_get(b, text, len, index);
  Part part[3];
  if (!known) split_locale(text, len, &part[0], &part[1], &part[2]);
  static constexpr const char *kDefaults[3] = {"AMERICAN", "AMERICA", "US7ASCII"};
  for (unsigned t = 0; t < 3; ++t) {
    if (!known) {
      Part p = part[t];
      if (p.n == 0) p = {kDefaults[t], std::strlen(kDefaults[t])};
      index[t] = find_typed(glo, t, p.p, p.n);
      if (!index[t] || index[t] > 0xFFFF) {
        glo->status = LXS_BADARG;
        return nullptr;
      }
    }
    obj[t] = lxdgetobj(index[t], t, glo);
    if (!obj[t]) return nullptr;  // status 23 from lxdgetobj
  }
  if (b && !known) store::boot_memo_put(b, text, len, index);
  uint16_t csid = im::View::of(obj[2]).u16(im::kCsId);
  std::memset(hnd, 0, sizeof *hnd);
  if (csid == 1000 || csid == 2000 || csid == 2002) hnd->flags = LXHND_FUNITS;
  hnd->lang_slot = uint16_t(index[0]);
  hnd->terr_slot = uint16_t(index[1]);
  hnd->cs_slot = uint16_t(index[2]);
  hnd->csid = csid;
  return hnd;
}

TLW_API char *lxhlinfo(const lxhnd *hnd, int item, char *buf, size_t size,
                       lxglo *glo) {
  if (!glo) return nullptr;
  glo->status = 0;
  if (item != kItemLangAbbr) {
    glo->status = LXS_BADITEM;
    return nullptr;
  }
  const void *lan = hnd ? im::slot(glo, hnd->lang_slot) : nullptr;
  if (!buf || !lan || !hnd->lang_slot) {
    glo->status = LXS_BADARG;
    return nullptr;
  }
  im::View v = im::View::of(lan);
  if (!v.has(im::kLanAbbr, im::kLanAbbrLen)) {
    glo->status = LXS_BADARG;
    return nullptr;
  }
  const char *abbr = reinterpret_cast<const char *>(v.p + im::kLanAbbr);
  size_t n = 0;
  while (n < im::kLanAbbrLen && abbr[n]) ++n;
  lxcshnd cs = hnd->cs_slot ? im::slot(glo, hnd->cs_slot) : nullptr;
  if (!put_text(cs, abbr, n, buf, size)) {
    glo->status = LXS_FULL;
    return nullptr;
  }
  return buf;
}

TLW_API lxcshnd lxhchtoid(const char *name, size_t len, lxglo *glo) {
  uint32_t i = find_typed(glo, LXOTCS, name, len);
  return i ? lxdgetobj(i, LXOTCS, glo) : nullptr;
}

TLW_API uint16_t lxhh2ci(lxcshnd cs, lxglo *glo) {
  return im::View::of(cs).u16(im::kCsId);
}

TLW_API lxcshnd lxhci2h(uint16_t csid, lxglo *glo) {
  // With no area only the built-in US7ASCII is at hand; any other id has
  // no set, never one that would turn its text into replacements.
  if (!glo) return csid == im::View::of(&lxdlchr).u16(im::kCsId) ? &lxdlchr : nullptr;
  const void *boot;
  uint32_t lo, hi;
  if (!type_range(glo, LXOTCS, &boot, &lo, &hi)) return nullptr;
  if (const store::Boot *b = by_id_index(glo, boot)) return find_by_id(glo, b, csid, lo, hi);
  for (uint32_t i = lo; i < hi; ++i) {
    const void *o = im::slot(glo, i);
    if (o && im::View::of(o).u16(im::kCsId) == csid) return o;
  }
  // Not loaded yet: the entries whose boot id is the id's low 14 bits.
  uint32_t status = glo->status;
  for (uint32_t i = lo; i < hi; ++i) {
    if (im::slot(glo, i) || (im::rd16(im::boot_entry(boot, i) + im::kBeId) & 0x3FFF) != (csid & 0x3FFF))
      continue;
    const void *o = lxdgetobj(i, LXOTCS, glo);
    if (o && im::View::of(o).u16(im::kCsId) == csid) {
      glo->status = status;
      return o;
    }
  }
  glo->status = status;
  return nullptr;
}

TLW_API uint8_t lxhnsize(lxcshnd cs) {
  uint8_t n = im::View::of(cs).u8(im::kCsNsize);
  return n ? n : 1;
}

TLW_API int lxpmclo(const void *t1, const void *t2, size_t n) {
  if (n == 0) return 0;
  if (!t1 || !t2) return 1;
  return same_nocase(static_cast<const uint8_t *>(t1),
                     static_cast<const uint8_t *>(t2), n)
             ? 0
             : 1;
}

// The end is cut only where the bytes after the last lead byte are the
// valid beginning of a longer character, by the rule the AL32UTF8 decoder
// replaces bad sequences by (their maximal invalid part): C0, C1, F5 to FF,
// a bad second byte (E0 80, ED A0, F4 90) end nothing that a later byte
// could complete, so the decoder replaces them at once.
TLW_API const uint8_t *lxptmutf8(const uint8_t *start, const uint8_t *end) {
  if (!start || !end || end <= start) return end;
  // Step back over at most three continuation bytes to the lead byte.
  const uint8_t *p = end - 1;
  for (int k = 0; k < 3 && p > start && (*p & 0xC0) == 0x80; ++k) --p;
  const uint8_t b = *p;
  const size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
  const size_t have = size_t(end - p);
  if (have >= len) return end;
  if (have >= 2) {
    const uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return end;
  }
  return p;
}

}  // extern "C"
