/* Message files: numbered message texts of a product and facility, read
 * from binary message files (".msb", 512-byte blocks) in the language of a
 * locale handle and converted to its character set, with an American
 * fallback file, a block cache in caller memory and thread-safe handles.
 *
 * Every record here lives in caller storage and is laid out exactly as
 * below (LP64). Records that hold open files, locks or cache lists must
 * not be copied or moved while they are in use.
 *
 * File layout: block 1 is a header; then four groups (messages 0-65535,
 * their comments, messages 65536-131070, their comments), each a master
 * index block, its index blocks and its data blocks. All integers are
 * little-endian. tools/msbwrite writes such files. */
#ifndef TLWLMS_H
#define TLWLMS_H

#include "tlwdef.h"
#include "tlwlfv.h"
#include "tlwlx.h"
#include "tlwos.h"

TLW_BEGIN_C

/* ---- Statuses ---- */

/* Codes of the OS error record from the file operations. */
#define SLMS_EOPEN  7236 /* slmsop: cannot open (OS error number set) */
#define SLMS_ECLNOT 7237 /* slmscl: the record holds no open file */
#define SLMS_ECLOSE 7238 /* slmscl: close failed (OS error number set) */
#define SLMS_ERDNOT 7239 /* slmsrd: the record holds no open file */
#define SLMS_ESEEK  7240 /* slmsrd: bad position (OS error number set) */
#define SLMS_EREAD  7241 /* slmsrd: short read (OS error number when it failed) */
#define SLMS_ENAME  7242 /* slmsbfn: the path cannot be composed */
#define SLMS_ECOPY  7400 /* slmstr: the text does not fit */

/* Handle status (lmshnd.status and the lookups' status outputs). */
#define LMS_FOUND     0 /* found in the primary file (or nothing to report) */
#define LMS_NOFILE    1 /* no message file could be opened */
#define LMS_NOTFOUND  2 /* message not found */
#define LMS_FALLBACK  3 /* text taken from the American fallback file */
#define LMS_READERR   4 /* read or format error */

/* Lookup kinds and cache list kinds. */
#define LMS_KIND_MSG 2 /* message texts (groups 1 and 3) */
#define LMS_KIND_CMT 5 /* comment texts (groups 2 and 4) */
#define LMS_LIST_MSG_INDEX 1
#define LMS_LIST_MSG_DATA  2
#define LMS_LIST_CMT_INDEX 4
#define LMS_LIST_CMT_DATA  5

/* Highest message number a lookup accepts. */
#define LMS_MAX_NUMBER 131070

/* ---- Message file record ---- */

/* Marker of an open file; bit 1 added for a file of the virtual file
 * system. */
#define SLMS_TAG     0x6468666Du
#define SLMS_TAG_VFS 0x2u

typedef struct slmsfh {
  uint32_t tag;  /* 0 closed, SLMS_TAG plain, SLMS_TAG | 2 virtual */
  uint32_t pad;
  union {
    int32_t fd;  /* plain file; negative after a failed open */
    lfvhnd vfs;  /* virtual file; null after a failed open */
  } file;
} slmsfh;

/* ---- Cache area ---- */

/* A cache entry: a 24-byte range header and its data area, 512 bytes for a
 * whole block (LMS_ENTRY_WHOLE in all) or 280 bytes for a single text
 * (LMS_ENTRY_SINGLE). At most one of the two ranges is in use (count > 0);
 * the high range holds numbers less 65536. */
typedef struct lmscentry {
  uint16_t first, last, count, ordinal;
  struct lmscentry *next;
  uint16_t hi_first, hi_last, hi_count, hi_ordinal;
  uint8_t data[];
} lmscentry;

#define LMS_ENTRY_HDR    24
#define LMS_ENTRY_WHOLE  536
#define LMS_ENTRY_SINGLE 304
#define LMS_CACHE_HDR    136

/* flags bits; the whole byte LMS_CACHE_UNUSABLE marks an area too small. */
#define LMS_MSG_INDEX_ALL    0x01
#define LMS_MSG_WHOLE_BLOCKS 0x02
#define LMS_CMT_INDEX_ALL    0x04
#define LMS_CMT_WHOLE_BLOCKS 0x08
#define LMS_CACHE_UNUSABLE   0x58 /* "X" */

/* The descriptor at the start of a cache area (caller memory, 8-byte
 * aligned: entries hold pointers). An area serves one handle at a time. */
typedef struct lmscache {
  uint8_t flags;
  uint8_t pad0[7];
  uint16_t *msg_master;     /* copy of group 1's master index, or null */
  uint16_t *cmt_master;     /* copy of group 2's master index, or null */
  uint16_t msg_master_len;  /* index blocks of group 1 at layout */
  uint16_t cmt_master_len;
  uint8_t pad1[4];
  lmscentry *msg_data_mark; /* where the last search of a list stopped */
  lmscentry *msg_data_free; /* entries not in use */
  lmscentry *msg_index_mark;
  lmscentry *msg_index_free;
  lmscentry *cmt_data_mark;
  lmscentry *cmt_data_free;
  lmscentry *cmt_index_mark;
  lmscentry *cmt_index_free;
  uint64_t area_size;       /* the whole area, descriptor included */
  uint64_t reserved_size;
  uint16_t *msg_hi_master;  /* copy of group 3's master index, or null */
  uint16_t *cmt_hi_master;  /* copy of group 4's master index, or null */
  uint16_t msg_hi_master_len;
  uint16_t cmt_hi_master_len;
  uint8_t pad2[4];
} lmscache;

/* ---- Re-entrant lock and message handle ---- */

/* A lock one thread may take several times: the mutex is held once by the
 * owner, depth counts its takes. */
typedef struct lmsrmx {
  sltsmx mutex;
  sltstid owner;  /* none (0) while free */
  uint32_t depth;
  uint32_t pad;
} lmsrmx;

/* One open (product, facility) pair. lmsaicmt fills it, lmsatrm zeroes it.
 * The names are held by reference and must outlive the handle. */
typedef struct lmshnd {
  const char *product;
  const char *facility;
  uint16_t client_csid;     /* every text is converted into this set */
  uint16_t ascii_csid;      /* US7ASCII: source of the not-found texts */
  uint16_t file_csid;       /* set of the primary file's texts */
  uint8_t pad0[2];
  lxglo *glo;
  uint32_t attribute;       /* attribute of the last text found */
  uint32_t status;          /* LMS_FOUND ... LMS_READERR */
  uint8_t msg_state;        /* 0 not open, 1 no file, 2 file open, 3 all cached */
  uint8_t cmt_state;        /* the same for the comment groups */
  uint8_t primary_only;     /* 1: no fallback file */
  uint8_t in_fallback;      /* 1 while a lookup reads the fallback file */
  /* Where the data entries of a fully preloaded kind begin in the cache
   * area (byte offset; 0 none): they hold the kind's blocks in file order. */
  uint32_t msg_run;
  slmsfh primary_file;
  slmsfh fallback_file;
  uint32_t msg_index_count, msg_data_count;  /* primary file, group 1 */
  lmscentry *msg_data_list;                  /* most recently used first */
  lmscentry *msg_index_list;
  lmscache *cache;
  uint32_t msg_hi_index_count, msg_hi_data_count;  /* group 3 */
  uint16_t fb_csid;         /* set of the fallback file's texts */
  uint16_t fb_version;      /* format version of the fallback file */
  uint32_t fb_msg_index_count, fb_msg_data_count;
  uint32_t fb_cmt_index_count, fb_cmt_data_count;
  uint32_t fb_msg_hi_index_count, fb_msg_hi_data_count;
  uint32_t fb_cmt_hi_index_count, fb_cmt_hi_data_count;
  uint32_t cmt_index_count, cmt_data_count;  /* primary file, group 2 */
  uint32_t cmt_run;         /* as msg_run, for the comment groups */
  lmscentry *cmt_data_list;
  lmscentry *cmt_index_list;
  uint32_t cmt_hi_index_count, cmt_hi_data_count;  /* group 4 */
  sltsctx thread_ctx;       /* null: the handle takes no locks */
  lmsrmx list_mutex;        /* the cache lists; held for a whole lookup */
  lmsrmx text_mutex;        /* text_buf */
  sltsprw lookup_lock;      /* shared per lookup, exclusive in fallback */
  uint16_t version;         /* format version of the primary file */
  char text_buf[256];       /* text of a lookup given no buffer */
  uint8_t pad3[6];
} lmshnd;

/* ---- Message file access ----
 * Each operation clears the OS error record first and reports only there:
 * code 0 is success, otherwise one of the SLMS_E* codes. */

/* Path of the message file of facility in language for product, below the
 * home directory (TALLOW_HOME): home + "/" + product + "/mesg/" + facility
 * + language + ".msb", everything behind the home lower-cased; product
 * "vx3" lives in "panelkit/vx3". SLMS_ENAME (also in info[0]) when a name
 * is null, facility or language holds '/' or "..", a component of product
 * is "..", there is no home, or the path does not fit out_size. */
TLW_API void slmsbfn(sloserr *err, char *out, size_t out_size,
                     const char *product, const char *facility,
                     const char *language);
/* Opens path read-only (close-on-exec) into fh, through the virtual file
 * system when it serves the path. */
TLW_API void slmsop(sloserr *err, slmsfh *fh, const char *path);
/* Closes fh. The record is cleared even when the close fails (the
 * descriptor is gone either way), so it is never closed twice. */
TLW_API void slmscl(sloserr *err, slmsfh *fh);
/* Reads exactly length bytes at offset into buffer; *result = buffer on
 * success when result is given. Plain files are read with one positioned
 * read; a virtual file positions and reads, so callers serialise reads of
 * one such record. */
TLW_API void slmsrd(sloserr *err, slmsfh *fh, int32_t offset, void *buffer,
                    void **result, size_t length);
/* Copies src with its terminator when strlen(src) < dst_size. */
TLW_API void slmstr(sloserr *err, const char *src, char *dst, size_t dst_size);

/* ---- Message handle ---- */

/* Opens hnd for product and facility in the language of lxh (item 61),
 * with an American fallback file for any other language, and returns hnd
 * (also when no file could be opened: status 1, both states 1).
 * directory: null (the home-directory rule), or the directory of every
 * file, named <facility><language>.msb, lower-cased. path: null, or the file
 * for the first attempt. A missing language file is replaced by the
 * language the tables below name for it, then by American alone.
 * *msg_cache_size (and *cmt_cache_size when given) receive the bytes of a
 * cache area that holds every data block of the primary file.
 * thread_safe 1 makes the locks; *lock_failed (when given) says whether
 * that failed (the handle then works without locks).
 * The status may be 4 after a successful opening when an earlier candidate
 * file failed its header check; it means something only after a lookup. */
TLW_API lmshnd *lmsaicmt(lmshnd *hnd, const char *directory,
                         const char *product, const char *facility,
                         void *reserved, lxhnd *lxh, lxglo *glo,
                         size_t *msg_cache_size, size_t *cmt_cache_size,
                         const char *path, uint8_t thread_safe,
                         uint8_t *lock_failed);
/* Closes every file of hnd, hands its cache entries back to the area's
 * free lists, destroys its locks and zeroes it. */
TLW_API void lmsatrm(lmshnd *hnd);
/* The path lmsaicmt would open first for lxh's language: its length, or 0
 * when it cannot be composed. out receives it only when the length is
 * below out_len. */
TLW_API size_t lmsatd(const char *directory, const char *product,
                      const char *facility, lxhnd *lxh, lxglo *glo, char *out,
                      size_t out_len);
TLW_API size_t lmsatp(const char *product, const char *facility, lxhnd *lxh,
                      lxglo *glo, char *out, size_t out_len);

/* Substitute languages: a missing file of lms_fblang[i] is replaced by one
 * of lms_pmlang[i]. The tlw tables give the same pairs as language names.
 * Each ends with a null entry. */
TLW_API extern const char *const lms_fblang[8];
TLW_API extern const char *const lms_pmlang[8];
TLW_API extern const char *const lms_tlw_fblang[8];
TLW_API extern const char *const lms_tlw_pmlang[8];

/* Opens one file of hnd: the primary file when hnd->primary_only is
 * nonzero, else the fallback file, named by path, else by directory, else
 * by the home rule. 1 when open with its header accepted and recorded; 0
 * otherwise (status 4 when the header could not be read or was refused). */
TLW_API int lmsapop(lmshnd *hnd, const char *directory, const char *product,
                    const char *facility, const char *language,
                    const char *path);

/* ---- Lookups ----
 * A message lookup always returns a text: the message converted to the
 * client set, or a not-found text (converted from US7ASCII). The result is
 * buf, or the handle's text_buf when buf is null; text_buf can be
 * overwritten by a lookup in another thread, so threads pass their own
 * buffers. A text is cut to fit buf and always terminated (two zero bytes
 * for a UTF-16 client); a text cut by a small buffer may end inside a
 * character. */

/* lmsagbcmt(hnd, number, buf, buflen, null, null, 0, null, null). */
TLW_API const char *lmsagbf(lmshnd *hnd, int32_t number, char *buf,
                            uint64_t buflen);
/* The message text and, when cmt_buf is given, its comment (copied
 * unconverted; *cmt_attr its attribute, 0 when none). *attr_out receives
 * the message's attribute (0 when not found), *status_out the lookup's
 * status. A comment of a message from the fallback file is taken from the
 * fallback file. */
TLW_API const char *lmsagbcmt(lmshnd *hnd, int32_t number, char *buf,
                              uint64_t buflen, uint16_t *cmt_attr,
                              char *cmt_buf, uint64_t cmt_buflen,
                              uint32_t *attr_out, uint32_t *status_out);
/* One lookup of kind 2 (message) or 5 (comment; buf required, null when not
 * found). On a thread-safe handle the caller holds lookup_lock shared; the
 * call may leave it held exclusive, and the caller releases it once. */
TLW_API const char *lmsagb1(lmshnd *hnd, int32_t kind, int32_t number,
                            char *buf, uint64_t buflen, uint16_t *cmt_attr,
                            uint32_t *attr_out, uint32_t *status_out);

/* ---- Block cache ---- */

/* lmsaci1(area, area_size, 0, whole_blocks). */
TLW_API void lmsacin(void *area, uint64_t area_size, int whole_blocks);
/* Initialises area as a cache area; whole_blocks 1 keeps whole data blocks
 * of both kinds (else single texts unless a preload asks for blocks). An
 * area too small for the descriptor beyond reserved_size, or not 8-byte
 * aligned, is marked unusable and nothing else is written. */
TLW_API void lmsaci1(void *area, uint64_t area_size, uint64_t reserved_size,
                     int whole_blocks);
/* Attaches an initialised area to an open handle that has none: cmt_size
 * bytes at its end for comments, the rest for messages; a nonzero preload
 * loads every data block of that kind that fits (a kind fully loaded is
 * answered from the cache alone; with both, the primary file is closed). */
TLW_API void lmsacb(lmshnd *hnd, lmscache *area, int msg_preload,
                    int cmt_preload, uint64_t cmt_size);
/* lmsacb(hnd, area, msg_preload, 0, 0). */
TLW_API void lmsacbn(lmshnd *hnd, lmscache *area, int msg_preload);

/* ---- Inner routines of the lookup, for tools and tests ----
 * They work on the file a lookup currently reads (hnd->in_fallback), take
 * the handle's list lock where they touch the cache, and report a failed
 * read as status 4. */

/* Reads block (1 to 65535) into the 512-byte buffer: 1, or 0 (status 4). */
TLW_API int lmsaprb(lmshnd *hnd, int32_t block, void *buffer);
/* 0-based index block of the group of kind (2 or 5) holding number, or -1. */
TLW_API int lmsapmn(lmshnd *hnd, int32_t number, int32_t kind);
/* Slot of the index entry for number among count entries of block (or of
 * entry's data when block is null), or -1. */
TLW_API int lmsapni(lmshnd *hnd, lmscentry *entry, const void *block,
                    int32_t count, int32_t number, int32_t kind);
/* Data block (counted from 1) that must hold message / comment number, or
 * -1. */
TLW_API int lmsapbn(lmshnd *hnd, int32_t number);
TLW_API int lmsapcb(lmshnd *hnd, int32_t number);
/* Entry index of number in a 512-byte message / comment data block of the
 * given format version, or -1. */
TLW_API int lmsapnm(const void *block, int32_t number, uint16_t version);
TLW_API int lmsapnc(const void *block, int32_t number, uint16_t version);
/* Takes the text of number out of block (or entry's data): kind 2 converts
 * it through lmsapts and sets the handle's status and attribute; kind 5
 * copies it into out. Null when the block holds no usable entry for it. */
TLW_API const char *lmsapsb(lmshnd *hnd, int32_t number, lmscentry *entry,
                            const void *block, char *out, size_t out_size,
                            int32_t kind, uint16_t *cmt_attr,
                            uint32_t *attr_out, uint32_t *status_out);
/* Converts length bytes of text from source to target into out (cut and
 * terminated within out_size) or, when out is null, into text_buf; returns
 * out or text_buf. A null set on either side copies the bytes unchanged. */
TLW_API const char *lmsapts(lmshnd *hnd, const void *text, size_t length,
                            lxcshnd source, lxcshnd target, char *out,
                            size_t out_size);
/* Range header of a whole-block entry holding a message data block: the
 * low range (high 0) or the high range (high 1). */
TLW_API void lmsapfc(lmscentry *entry, uint16_t ordinal, int high,
                     uint16_t version);
/* Puts a freshly filled entry (the free list's head, or the list's last
 * entry that a missed search left as the mark) at the head of its list. */
TLW_API void lmsapic(lmshnd *hnd, lmscentry *entry, int list_kind);
/* The entry of the list whose range holds number, or null; sets the list's
 * mark (the hit's predecessor, or the last entry after a miss). */
TLW_API lmscentry *lmsapsc(lmshnd *hnd, int32_t number, int list_kind);
/* Loads every index block of list kind 1 or 4 of the primary file into
 * free index entries; master and hi_master are the master index blocks.
 * 1, or 0 after a failed read (status 4). */
TLW_API int lmsapli(lmshnd *hnd, const uint16_t *master,
                    const uint16_t *hi_master, int list_kind);

/* ---- Locks ---- */

/* Makes the context and the three locks of hnd: 1, or 0 (everything made
 * is released and thread_ctx is null). */
TLW_API int lmsamtsini(lmshnd *hnd);
/* Takes / releases a re-entrant lock of a handle; nothing when ctx is
 * null. A release must come from the thread that holds the lock. */
TLW_API void lmsamtsmxlk(sltsctx ctx, lmsrmx *lock);
TLW_API void lmsamtsmxunlk(sltsctx ctx, lmsrmx *lock);
/* Destroys the locks and the context; thread_ctx becomes null. */
TLW_API void lmsamtster(lmshnd *hnd);

TLW_END_C

#endif
