/* Locale environment: the global area, locale handles, the object table,
 * locale data object images, the built-in locale objects and the lookups
 * over them. */
#ifndef TLWLX_H
#define TLWLX_H

#include "tlwdef.h"
#include "tlwlfv.h"

TLW_BEGIN_C

/* Loader callback table entry: a function and the context passed back as
 * its first argument. A table has six: allocate, free, load object,
 * unload object, load boot table, free boot table (types below). */
typedef struct lxldent {
  void *fn;
  void *ctx;
} lxldent;

/* Global area: the caller's globalization context. The caller owns the
 * storage; lxlinit fills it. One area serves one thread of work at a time
 * and carries at most one piecewise conversion. */
typedef struct lxglo {
  void ***objref;          /* cell holding the object table's address */
  lxldent *loader;         /* six loader callbacks, or null; lxdlobj
                              writes two context words */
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

/* Global-area constructor. objtab is a loaded object table whose slot 0
 * is its boot table, of slots entries (0: the boot table's entry count
 * plus the seven calendar slots); loader may then be null (objects are
 * only what the table already holds). objtab null: the boot table of the
 * locale data directory (see lxldlbb) is loaded through loader's load-boot
 * entry (loader null: lxldcbk) into a new object table, whose objects then
 * load on first use; release it with lxdunld(glo->loader, *glo->objref).
 * With no data directory the area stands on the built-in fallback object
 * list (516 slots), which is no error. options bit 0 allows the unchecked
 * fast conversion paths. Returns 0; 7 on a null area or a table without a
 * usable boot table; 23 when the data directory's boot table is refused
 * or cannot be given an object table (the area then stands on the
 * built-in list), or when the fallback list cannot be had (slxdfgetobl
 * gives null). */
TLW_API int lxlinit(lxglo *glo, void **objtab, uint32_t slots,
                    lxldent *loader, uint32_t options);

/* Fills the caller's handle from "language_territory.charset" (len 0:
 * NUL-terminated; a missing part takes its default from
 * "AMERICAN_AMERICA.US7ASCII"). Null with status 7 when a part names no
 * object of its kind. */
TLW_API lxhnd *lxhLaToId(const char *text, size_t len, lxhnd *hnd, int flag,
                         lxglo *glo);
/* Item 61: the language abbreviation ("us" for AMERICAN). Writes the
 * NUL-terminated text into buf in the handle's character set and returns
 * buf: units (a zero unit ends them) for the UTF-16 forms, the bytes as
 * they stand for an ASCII-based set, the set's own one-byte characters for
 * any other (EBCDIC, UTFE). Null with status 13 for an unknown item, 6 when
 * buf is too small. */
TLW_API char *lxhlinfo(const lxhnd *hnd, int item, char *buf, size_t size,
                       lxglo *glo);
/* Character-set handle by name (case-insensitive) or null. The result is
 * the object-table entry itself, so handles compare by address. */
TLW_API lxcshnd lxhchtoid(const char *name, size_t len, lxglo *glo);
TLW_API uint16_t lxhh2ci(lxcshnd cs, lxglo *glo);
/* Handle of the character set of that id, loaded on first use (through
 * the entries whose boot id is its low 14 bits), or null; the status word
 * is left as it was. With a null area: the built-in US7ASCII object for
 * its id (1), null for any other. */
TLW_API lxcshnd lxhci2h(uint16_t csid, lxglo *glo);
/* Bytes per unit of the set (u8 at image offset 0x74); 0 reads as 1. */
TLW_API uint8_t lxhnsize(lxcshnd cs);
/* 0 when the first n bytes match without regard to (ASCII) case. */
TLW_API int lxpmclo(const void *t1, const void *t2, size_t n);
/* End of the last complete UTF-8 character in [start, end): short of end
 * only when the bytes after it begin a character validly (as AL32UTF8
 * decodes: a sequence that goes bad, C0, F5 80, E0 80, an encoded
 * surrogate, is replaced at once and cuts nothing). */
TLW_API const uint8_t *lxptmutf8(const uint8_t *start, const uint8_t *end);
/* Boot-table index of the entry of that name; *err nonzero if none. */
TLW_API uint32_t lxpbget(const char *name, size_t len, void *const *objtab,
                         int *err);
/* Object of a boot entry (or of a calendar slot), loaded through the
 * area's loader on first use; null (status 23) when it cannot be had. */
TLW_API void *lxdgetobj(uint32_t index, uint32_t type, lxglo *glo);

/* ---- Locale data files and the object loader ----
 *
 * The data directory holds the boot file lx0boot.nlb and one file per
 * object, "lx" + the object type (one hex digit) + the id (four hex
 * digits, low 14 bits) + ".nlb"; a file holds the object image as it is.
 * The default callbacks look for it in this order: the directory named by
 * TLW_NLS10 (when set, no other is tried); TALLOW_HOME + "/nls/data/" when
 * it holds a boot file; the directory "tlwcore/nls/data/" beside the
 * library itself, where the build and the installation put the generated
 * data. The legacy callbacks use the "r5data/" directory inside it.
 * Objects of a boot table come from the directory of that boot table.
 *
 * Every file is checked whole before it enters an object table (its size
 * word equal to the bytes read, its type, every offset and count inside
 * it); a refused file fails the load with status 23. Loaded images are
 * read-only and shared by every global area of the process; an image no
 * area holds stays cached for the next load (up to 32 MiB), so a file
 * changed on disk is seen by the next process. */

/* Locale data file record of slxcfot; slxcfct closes and frees it. */
typedef struct slxcfile {
  uint16_t renaming;   /* 1: written under temp_path, renamed at close */
  uint16_t kind;       /* 1 plain descriptor, 2 package file */
  char *path;          /* the target */
  char *temp_path;     /* the temporary file, or null */
  union {
    int fd;
    lfvhnd vh;
  } file;
} slxcfile;

#define SLXCF_PLAIN 1
#define SLXCF_PKG   2

/* Opens directory + name + extension (directory null: name + extension;
 * a slash is put between when directory is not empty and does not end in
 * one). Mode "r" reads, from the package that serves "nls" when there is
 * one; any other mode writes a plain file: an existing target is written
 * under name + ".tmp" in its directory (never through a symbolic link)
 * and replaced at a good close; a new target is created directly. Null on
 * any failure, with nothing left allocated. */
TLW_API slxcfile *slxcfot(const char *dir, const char *name, const char *ext,
                          const char *mode);
/* Closes and frees the record (null: 0). 0 on success; -1 when the close,
 * the sync of a temporary file or the rename failed (the target is then
 * left as it was); a package close's error number, or -1 without one. */
TLW_API int slxcfct(slxcfile *f);
/* The value of the environment variable as a directory path ending in a
 * slash, NUL-terminated in buf: its length; -1 when it does not fit size
 * with the slash and the terminator; 0 or less from the look-up itself
 * (unset, empty, failed). */
TLW_API int slxldgnv(const char *variable, char *buf, int32_t size);
/* Writes the boot file name "lx" + number + "boot" (no extension) into buf
 * (12 bytes are always enough); returns its length. */
TLW_API int lxfgnb(uint16_t number, char *buf);

/* Loader callbacks, each given its entry's context word first. */
typedef void *(*lxldalcfn)(void *ctx, size_t size);             /* 0 */
typedef int (*lxldfrefn)(void *ctx, void *p);                   /* 1, 5 */
typedef void *(*lxldlodfn)(void *ctx, const char *name, void **objtab,
                           uint32_t index);                     /* 2 */
typedef int (*lxldunlfn)(void *ctx, void **slot);               /* 3 */
typedef void *(*lxldlbbfn)(void *ctx, uint32_t *status);        /* 4 */

#define LXLD_ALLOC   0
#define LXLD_FREE    1
#define LXLD_LOAD    2
#define LXLD_UNLOAD  3
#define LXLD_BOOT    4
#define LXLD_FREEBOOT 5

/* Loads the object of boot entry index (types 0 to 10: named from the
 * type and the entry's id and territory variant) or, for a type above
 * 10, the deviation object of calendar index - (entry count - 1) through
 * the area's load callback, after setting the context words of its load
 * and unload entries to the table's address (written only when they
 * differ). 1 when loaded (the status word untouched); 0 with status 23
 * when not, also for an index outside the boot table or the object
 * table, or a calendar outside 1 to 7. */
TLW_API int lxdlobj(uint16_t index, uint32_t type, lxglo *glo);
/* Releases every object of an object table, calendar slots first, from
 * the highest slot down, then the table, then the boot table: through the
 * free entry when the boot flags have bit 0 or 1 set, else through the
 * unload, free and free-boot entries. The built-in objects, the
 * fallback lists and the escape-sequence sets are never handed over, nor
 * is one object twice. 0, or 24 when a callback failed (every object is
 * still offered); a null table or callback table gives 0. */
TLW_API int lxdunld(lxldent *cbk, void **objtab);

/* The default callback table (every context is the table's address) and
 * the legacy one (load object and load boot table only). */
TLW_API extern lxldent lxldcbk[6];
TLW_API extern lxldent lxldcbkr5[6];

/* Memory through ssMemMalloc. */
TLW_API void *lxldalc(void *ctx, size_t size);
/* Releases a loaded image, the boot table, or memory of lxldalc; the
 * library's own objects and lists are left alone. 1; 0 when the loader's
 * lock could not be had (nothing is released then). */
TLW_API int lxldfre(void *ctx, void *p);
/* Reads the object file of that name (from the directory of the table's
 * boot table) into slot index; returns the object or null. A character
 * set whose boot id is 9996 to 9999 is the built-in escape-sequence set. */
TLW_API void *lxldlod(void *ctx, const char *name, void **objtab,
                      uint32_t index);
/* Releases the object in the slot and clears the slot; 1, or 0 for an
 * object this loader did not load. */
TLW_API int lxldunl(void *ctx, void **slot);
/* The boot table of the data directory, checked; null when there is none
 * (*status 0) or it is refused (*status 23). status may be null. */
TLW_API void *lxldlbb(void *ctx, uint32_t *status);
/* The same over the legacy directory. The legacy table has no release
 * entries: lxdunld(lxldcbk, table) releases what it loaded. */
TLW_API void *lxldlodr5(void *ctx, const char *name, void **objtab,
                        uint32_t index);
TLW_API void *lxldlbbr5(void *ctx, uint32_t *status);

/* Built-in objects and the fallback set. */
#define LXDLAN_SIZE 824
#define LXDTER_SIZE 596
#define LXDCHR_SIZE 5560
#define LXDBOT_SIZE 208
#define LXDFB_ENTRIES 509
#define LXDFB_SLOTS (LXDFB_ENTRIES + 7) /* entries and seven calendar slots */
#define LXDFB_BOOTSIZE 20408

typedef struct lxdimglan { TLW_ALIGN(8) uint8_t img[LXDLAN_SIZE]; } lxdimglan;
typedef struct lxdimgter { TLW_ALIGN(4) uint8_t img[LXDTER_SIZE]; } lxdimgter;
typedef struct lxdimgchr { TLW_ALIGN(8) uint8_t img[LXDCHR_SIZE]; } lxdimgchr;
typedef struct lxdimgbot { TLW_ALIGN(16) uint8_t img[LXDBOT_SIZE]; } lxdimgbot;

TLW_API extern const lxdimglan lxdllan;  /* language AMERICAN */
TLW_API extern const lxdimgter lxdlter;  /* territory AMERICA */
TLW_API extern const lxdimgchr lxdlchr;  /* character set US7ASCII */
TLW_API extern const lxdimgbot lxdlbot;  /* minimal boot table */

/* Fallback object list of the process (run mode 2: of the thread, and it
 * ends with its thread: an area over it must not outlive the thread). Null
 * only when the lock that guards its first copy cannot be taken: then
 * nothing is copied, and a later call tries again. */
TLW_API void **slxdfgetobl(void);
TLW_API void **lxdfoblx(void);
/* Re-lays the fallback set to a loaded boot table's type ranges, once.
 * The process set is laid out anew in a list of its own that later calls
 * of slxdfgetobl return; a list handed out before is never written again,
 * so threads that look names up in it meanwhile are not disturbed (an area
 * made before the re-lay keeps the first layout). */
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

/* ---- Byte-order marks, character-set compatibility, calendars ---- */

/* Length of the byte-order mark at the start of text (2, 3 or 4), or 0.
 * Settles *csid: 0 becomes the id the mark names (2000, 2002, 873 or 872),
 * 1000 becomes 2000 or 2002, and a UTF-16 id of the other byte order is
 * switched, with warning 2000. Clears the warning word; sets no status. A
 * null csid gives 0. */
TLW_API int lxBomDetect(const uint8_t *text, uint64_t avail, uint16_t *csid,
                        lxglo *glo);

/* 1 when both named sets carry the ASCII-based flag, or both the
 * alternate-base flag; else 0. Status 7 for a null or empty name; a name
 * that no set bears gives 0. */
TLW_API int lxdcmptbl(const char *name1, const char *name2, lxglo *glo);
/* 1 when set super is a superset of set sub (or the same set), by the
 * pairs of the "CHAR_SUPERSET_MAPPING" object or, for a user-defined super
 * (8001 to 8999, 10000 to 20000) and sub below 8000, a shared base
 * encoding. Sets no status of its own. */
TLW_API int lxdsupid(uint16_t sub, uint16_t super, lxglo *glo);

/* A date of the calendar conversions: 8 bytes, copied whole. A Gregorian
 * date (proleptic) lies in years 1 to 9999 with era 0. A date of another
 * calendar counts its year within its era: the Japanese eras in the order
 * they began (0 Meiji, from 1 January 1873, the sixth year), one era (0)
 * elsewhere. Month 13 is the Ethiopian epagomenal month. The time of day
 * is checked and carried over unchanged. */
typedef struct lxedate {
  int16_t year;
  uint8_t month;   /* 1 to 12 (13) */
  uint8_t day;     /* 1 to 31 */
  uint8_t hour;    /* 0 to 23 */
  uint8_t minute;  /* 0 to 59 */
  uint8_t second;  /* 0 to 59 */
  uint8_t era;
} lxedate;

/* Status of a date that does not exist in its calendar (a month 13, 30
 * February, a year before the calendar or its era began, a result outside
 * the Gregorian years 1 to 9999). */
#define LXS_BADDATE 81

/* Calendar conversion routine: converts *src between the Gregorian
 * calendar and the handle's calendar (dir 0 from Gregorian, 1 to
 * Gregorian) into *dst and sets *out (if given) to the era of the date on
 * the handle's calendar. Nonzero on success; 0 with status 7 (bad
 * argument), 80 (a calendar the routine does not serve) or 81. On failure
 * *dst and *out are left alone; src may be dst. */
typedef int (*lxecnv)(const lxhnd *hnd, void *dst, const void *src, int dir,
                      int *out, lxglo *glo);

/* Calendar record, 13 words. lxedget reads the name, the conversions the
 * routine; par[0] is the calendar's number of eras and tab[0] the
 * routine's own data for it. */
typedef struct lxecal {
  const char *name;     /* full name, as lxedget matches it */
  const char *sname;    /* two-letter short name: the deviation object */
  uintptr_t csid;       /* character set of the record's texts */
  const char *desc;
  const char *datefmt;  /* default date format; null: none */
  uintptr_t par[2];
  const void *tab[3];   /* tab[2]: the months; null: none */
  uintptr_t par2;
  const void *tab4;
  lxecnv cnv;
} lxecal;

/* Calendars by index: 0 Gregorian (a placeholder), 1 Japanese Imperial,
 * 2 ROC Official, 3 Thai Buddha, 4 Persian, 5 Arabic Hijrah, 6 English
 * Hijrah (both the tabular civil Hijri calendar), 7 Ethiopian; 8 null. */
TLW_API extern const lxecal *const lxetbn[9];

/* Index of the calendar of that full name (len bytes, any case;
 * "GREGORIAN" is 0). *err (if given) becomes 0 when found, 1 when not;
 * the index is then 0. */
TLW_API int lxedget(const char *name, uint64_t len, int *err);
/* Convert *src from Gregorian to the handle's calendar (lxeg2u) or back
 * (lxeu2g). Gregorian handles copy the date and give *out -1. 1 on
 * success; 0 with status 7 (null handle or date), 80 (no calendar of the
 * handle's index) or the routine's status. After a failed lxeg2u, *dst is
 * zero unless it is src. */
TLW_API int lxeg2u(const lxhnd *hnd, void *dst, const void *src, int *out,
                   lxglo *glo);
TLW_API int lxeu2g(const lxhnd *hnd, void *dst, const void *src, int *out,
                   lxglo *glo);
/* The routines of the table: lxecg2i the era-counted calendars 1 to 3,
 * lxecg2e the Persian solar calendar, lxecg2l the Hijri calendars, lxecg2eth
 * the Ethiopian calendar. */
TLW_API int lxecg2i(const lxhnd *hnd, void *dst, const void *src, int dir,
                    int *out, lxglo *glo);
TLW_API int lxecg2e(const lxhnd *hnd, void *dst, const void *src, int dir,
                    int *out, lxglo *glo);
TLW_API int lxecg2l(const lxhnd *hnd, void *dst, const void *src, int dir,
                    int *out, lxglo *glo);
TLW_API int lxecg2eth(const lxhnd *hnd, void *dst, const void *src, int dir,
                      int *out, lxglo *glo);

TLW_END_C

#endif
