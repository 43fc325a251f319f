/* Locale environment: the global area, locale handles, the object table,
 * locale data object images, the built-in locale objects and the lookups
 * over them. */
#ifndef TLWLX_H
#define TLWLX_H

#include "tlwdef.h"

TLW_BEGIN_C

/* Loader callback table entry: a function and the context passed back as
 * its first argument. A table has six: allocate, free, load object,
 * unload object, load boot table, free boot table. */
typedef struct lxldent {
  void *fn;
  void *ctx;
} lxldent;

/* Global area: the caller's globalization context. The caller owns the
 * storage; lxlinit fills it. One area serves one thread of work at a time
 * and carries at most one piecewise conversion. */
typedef struct lxglo {
  void ***objref;          /* cell holding the object table's address */
  const lxldent *loader;   /* six loader callbacks, or null */
  uint64_t consumed;       /* input used by the last conversion */
  uint64_t units16;        /* UTF-16 unit count, truncated to 16 bits */
  uint64_t chars;          /* characters encoded from UTF-16 */
  uint32_t status;         /* 0 or the code of the last failure */
  uint8_t options;         /* bit 0: unchecked fast paths allowed */
  uint8_t pad0;
  uint16_t warning;        /* 1000 replacement made, 2000 BOM contradiction */
  uint8_t src_shift;       /* carried source shift state (piecewise) */
  uint8_t dst_shift;       /* carried destination shift state */
  uint8_t held_n;          /* held source bytes, 0 to 6 */
  uint8_t carried_n;       /* carried output bytes still to write */
  uint8_t held[6];
  uint8_t carried[6];
  uint8_t src_class;       /* piecewise conversion: source class, 0 = none */
  uint8_t dst_class;
  uint8_t route;           /* piecewise route 1 to 5 */
  uint8_t pad1;
  uint32_t objslots;       /* slots in the object table */
  void **objcell;          /* the cell objref points at */
  uint8_t reserved[176];   /* room for conversion state; zeroed by lxlinit */
} lxglo;

/* Locale handle, in caller storage (callers reserve 568 bytes). */
typedef struct lxhnd {
  uint32_t flags;          /* 0x4000000: text measured in code units */
  uint32_t modifiers;      /* collation modifier bits 14 to 31 */
  uint16_t cs_slot;        /* object-table slot of the character set */
  uint16_t sort_slot;      /* slot of the linguistic sort, 0 = binary */
  uint16_t cal_index;      /* 0 Gregorian, 1 to 7 other calendars */
  uint16_t lang_slot;      /* slot of the language object */
  uint16_t terr_slot;      /* slot of the territory object */
  uint16_t csid;           /* id of the handle's character set */
  uint8_t reserved[48];
} lxhnd;

#define LXHND_FUNITS 0x4000000u

/* Character-set handle: a character-set object image. */
typedef const void *lxcshnd;

/* Object types of the object header. */
#define LXOTLANG 0
#define LXOTTERR 1
#define LXOTCS   2
#define LXOTSORT 3
#define LXOTMAP  4

/* Charset flags (u32 at image offset 0x60). */
#define LXCSF_ASCII   0x00000001u
#define LXCSF_SHIFT   0x00000004u
#define LXCSF_STATE   0x00000080u
#define LXCSF_UTF16   0x00000100u
#define LXCSF_ALTBASE 0x00001000u
#define LXCSF_PAIR6   0x00004000u
#define LXCSF_ASCIIPT 0x00020000u
#define LXCSF_SUPPL   0x10000000u

/* Status codes of the status word and notes of the warning word. */
#define LXS_FULL      6
#define LXS_BADARG    7
#define LXS_NULLCS    8
#define LXS_BADITEM   13
#define LXS_ENV       16
#define LXS_LOAD      23
#define LXS_UNLOAD    24
#define LXS_CUT       34
#define LXS_COLL      35
#define LXS_CAL       80
#define LXS_ODDADDR   500
#define LXW_REPL      1000
#define LXW_BOM       2000

/* Global-area constructor. objtab null selects the built-in fallback
 * object list (509 slots); otherwise objtab is a loaded object table whose
 * slot 0 is its boot table, of slots entries (0: the boot table's entry
 * count plus the seven calendar slots). loader may be null (objects are
 * then only what the table already holds). options bit 0 allows the
 * unchecked fast conversion paths. Returns 0, or 7 on a null area or a
 * table without a usable boot table. */
TLW_API int lxlinit(lxglo *glo, void **objtab, uint32_t slots,
                    const lxldent *loader, uint32_t options);

/* Fills the caller's handle from "language_territory.charset" (len 0:
 * NUL-terminated; a missing part takes its default from
 * "AMERICAN_AMERICA.US7ASCII"). Null with status 7 when a part names no
 * object of its kind. */
TLW_API lxhnd *lxhLaToId(const char *text, size_t len, lxhnd *hnd, int flag,
                         lxglo *glo);
/* Item 61: the language abbreviation ("us" for AMERICAN). Writes the
 * NUL-terminated text into buf and returns buf; null with status 13 for an
 * unknown item, 6 when buf is too small. */
TLW_API char *lxhlinfo(const lxhnd *hnd, int item, char *buf, size_t size,
                       lxglo *glo);
/* Character-set handle by name (case-insensitive) or null. The result is
 * the object-table entry itself, so handles compare by address. */
TLW_API lxcshnd lxhchtoid(const char *name, size_t len, lxglo *glo);
TLW_API uint16_t lxhh2ci(lxcshnd cs, lxglo *glo);
/* Handle of the loaded character set of that id, or null. With a null
 * area: the built-in US7ASCII object. */
TLW_API lxcshnd lxhci2h(uint16_t csid, lxglo *glo);
/* Bytes per unit of the set (u8 at image offset 0x74); 0 reads as 1. */
TLW_API uint8_t lxhnsize(lxcshnd cs);
/* 0 when the first n bytes match without regard to (ASCII) case. */
TLW_API int lxpmclo(const void *t1, const void *t2, size_t n);
/* End of the last complete UTF-8 character in [start, end). */
TLW_API const uint8_t *lxptmutf8(const uint8_t *start, const uint8_t *end);
/* Boot-table index of the entry of that name; *err nonzero if none. */
TLW_API uint32_t lxpbget(const char *name, size_t len, void *const *objtab,
                         int *err);
/* Object of a boot entry, or null (status 23) when it cannot be had. */
TLW_API void *lxdgetobj(uint32_t index, uint32_t type, lxglo *glo);

/* Built-in objects and the fallback set. */
#define LXDLAN_SIZE 824
#define LXDTER_SIZE 596
#define LXDCHR_SIZE 5560
#define LXDBOT_SIZE 208
#define LXDFB_ENTRIES 509
#define LXDFB_BOOTSIZE 20408

typedef struct lxdimglan { TLW_ALIGN(8) uint8_t img[LXDLAN_SIZE]; } lxdimglan;
typedef struct lxdimgter { TLW_ALIGN(4) uint8_t img[LXDTER_SIZE]; } lxdimgter;
typedef struct lxdimgchr { TLW_ALIGN(8) uint8_t img[LXDCHR_SIZE]; } lxdimgchr;
typedef struct lxdimgbot { TLW_ALIGN(16) uint8_t img[LXDBOT_SIZE]; } lxdimgbot;

TLW_API extern const lxdimglan lxdllan;  /* language AMERICAN */
TLW_API extern const lxdimgter lxdlter;  /* territory AMERICA */
TLW_API extern const lxdimgchr lxdlchr;  /* character set US7ASCII */
TLW_API extern const lxdimgbot lxdlbot;  /* minimal boot table */

/* Fallback object list of the process (run mode 2: of the thread). */
TLW_API void **slxdfgetobl(void);
TLW_API void **lxdfoblx(void);
/* Re-lays the fallback set to a loaded boot table's type ranges. */
TLW_API void slxdfsync(const void *loaded);
/* Creates the locale layer's global lock; 0 on success. */
TLW_API int slxmxinit(void);

/* ---- Linguistic sort names (collation) ----
 * Names and ids come from the linguistic-sort entries of the boot table
 * (object type 3). */

/* Looks a sort name up (len bytes, case-insensitive): a sort of the boot
 * table; that name with "_CI" or "_AI" (modifier 0x20000 or 0x10000);
 * "BINARY_CI" and "BINARY_AI" (sort id 0x3FFF); or a UCA name, a UCA
 * sort's name followed by parameters (tlwlxc.h), whose strength and
 * variable weighting go into *uca2. *err nonzero when no sort has the
 * name; otherwise *sortid, *mod and *uca2 are filled. */
TLW_API void lxpsget0(const char *name, size_t len, void *const *objtab, int zero,
                      uint32_t *mod, uint16_t *sortid, uint32_t *uca2, uint32_t *err);
/* NUL-terminated name of the sort of that id (kind 80), null when none;
 * *aux gets the sort's default UCA parameters (always 0). Never touches
 * the status word. */
TLW_API const char *lxphid2name(uint32_t kind, uint32_t id, uint32_t *aux, lxglo *glo);

TLW_END_C

#endif
