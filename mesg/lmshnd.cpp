// The message handle: opening it in the language of a locale handle (with
// substitute languages and the American fallback file), closing it, and
// composing the path it would open.
#include <cstring>

#include "mesg/lmsint.h"
#include "nls/env/lximg.h"
#include "tlwlst.h"
#include "tlwlxg.h"
#include "tlwlxs.h"

extern "C" {

const char *const lms_fblang[8] = {"eg", "frc", "din", "esa", "esm", "ptb", "gb",
                                           nullptr};
const char *const lms_pmlang[8] = {"ar", "f", "d", "e", "e", "pt", "us", nullptr};
const char *const lms_tlw_fblang[8] = {
    "egyptian",        "canadian french",      "german din", "latin american spanish",
    "mexican spanish", "brazilian portuguese", "english",    nullptr};
const char *const lms_tlw_pmlang[8] = {"arabic",  "french",     "german",   "spanish",
                                               "spanish", "portuguese", "american", nullptr};

}  // extern "C"

namespace {

constexpr char kAmerican[] = "us";
constexpr char kDefaultLocale[] = "AMERICAN_AMERICA.US7ASCII";
constexpr int kItemLangAbbr = 61;
constexpr size_t kLangBuf = 100;

static_assert(sizeof(lxhnd) <= 568, "the last resort keeps a locale handle on the stack");

// The language abbreviation of a locale handle in US7ASCII, as file names
// use it: taken as it is when the handle's set is US7ASCII, else converted.
void language_of(const lxhnd *lxh, lxglo *glo, char out[kLangBuf]) {
  out[0] = 0;
  if (!lxh || !glo) return;
  char buf[kLangBuf];
  const char *t = lxhlinfo(lxh, kItemLangAbbr, buf, sizeof buf, glo);
  if (!t) return;
  lxcshnd cs = tlw::img::slot(glo, lxh->cs_slot);
  lxcshnd ascii = lxhchtoid("US7ASCII", 8, glo);
  if (cs && cs == ascii) {
    size_t n = strnlen(t, kLangBuf - 1);
    std::memcpy(out, t, n);
    out[n] = 0;
    return;
  }
  // lxhlinfo leaves the item terminated in buf; its length never passes it.
  size_t len = (lxh->flags & LXHND_FUNITS) ? lxsulen(t) : strnlen(t, sizeof buf);
  if (len > sizeof buf) len = sizeof buf;
  size_t n = lxgcnv(out, ascii, kLangBuf - 1, t, cs, len, glo);
  if (n > kLangBuf - 1) n = kLangBuf - 1;
  out[n] = 0;
}

bool is_american(const char *lang) { return lstclo(lang, kAmerican) == 0; }

// Opens the American file as the fallback; without one the primary file
// serves alone.
void add_fallback(lmshnd *h, const char *directory, const char *product,
                  const char *facility) {
  h->primary_only = 0;
  if (!lmsapop(h, directory, product, facility, kAmerican, nullptr)) h->primary_only = 1;
}

// Hands a list back to the front of a free list.
void hand_back(lmscentry **list, lmscentry **free, uint64_t bound) {
  lmscentry *head = *list;
  if (!head || !free) return;
  lmscentry *last = head;
  // A list in caller memory that no longer ends is left alone.
  for (uint64_t k = 0; last->next; last = last->next)
    if (++k > bound) return;
  last->next = *free;
  *free = head;
  *list = nullptr;
}

}  // namespace

extern "C" {

TLW_API lmshnd *lmsaicmt(lmshnd *hnd, const char *directory, const char *product,
                         const char *facility, void *reserved, lxhnd *lxh, lxglo *glo,
                         size_t *msg_cache_size, size_t *cmt_cache_size, const char *path,
                         uint8_t thread_safe, uint8_t *lock_failed) {
  if (!hnd) return hnd;
  std::memset(hnd, 0, sizeof *hnd);
  hnd->product = product;
  hnd->facility = facility;
  hnd->glo = glo;
  hnd->status = LMS_FOUND;
  hnd->primary_only = 1;
  hnd->in_fallback = 0;
  hnd->fallback_file.file.fd = -1;
  hnd->thread_ctx = nullptr;

  lxcshnd cs = lxh ? tlw::img::slot(glo, lxh->cs_slot) : nullptr;
  hnd->client_csid = cs ? lxhh2ci(cs, glo) : 0;
  lxcshnd ascii = glo ? lxhchtoid("US7ASCII", 8, glo) : nullptr;
  hnd->ascii_csid = ascii ? lxhh2ci(ascii, glo) : 0;

  char lang[kLangBuf];
  language_of(lxh, glo, lang);

  bool open = lmsapop(hnd, directory, product, facility, lang, path);
  bool fallback = open && !is_american(lang);
  if (!open) {
    // One substitute at most: the first table entry of the language.
    for (size_t i = 0; lms_fblang[i]; ++i) {
      if (lstclo(lang, lms_fblang[i]) != 0) continue;
      const char *sub = lms_pmlang[i];
      open = lmsapop(hnd, directory, product, facility, sub, nullptr);
      fallback = open && !is_american(sub);
      break;
    }
  }
  if (!open) {
    // Last resort: the American file of the default locale, alone.
    lxhnd dflt;
    char buf[kLangBuf];
    const char *us = nullptr;
    if (glo && lxhLaToId(kDefaultLocale, 0, &dflt, 0, glo))
      us = lxhlinfo(&dflt, kItemLangAbbr, buf, sizeof buf, glo);
    if (us && lmsapop(hnd, directory, product, facility, us, nullptr)) {
      open = true;
      hnd->primary_only = 1;
    }
  }
  if (!open) {
    hnd->status = LMS_NOFILE;
    hnd->msg_state = hnd->cmt_state = 1;
    hnd->file_csid = hnd->client_csid;
    if (msg_cache_size) *msg_cache_size = 0;
    if (cmt_cache_size) *cmt_cache_size = 0;
    return hnd;
  }
  if (fallback) add_fallback(hnd, directory, product, facility);

  hnd->msg_state = hnd->cmt_state = 2;
  if (msg_cache_size)
    *msg_cache_size = (size_t(hnd->msg_data_count) + hnd->msg_hi_data_count) * LMS_ENTRY_WHOLE +
                      LMS_CACHE_HDR;
  if (cmt_cache_size)
    *cmt_cache_size = (size_t(hnd->cmt_data_count) + hnd->cmt_hi_data_count) * LMS_ENTRY_WHOLE;
  hnd->msg_data_list = hnd->msg_index_list = nullptr;
  hnd->cmt_data_list = hnd->cmt_index_list = nullptr;
  hnd->cache = nullptr;
  if (thread_safe == 1) {
    bool made = lmsamtsini(hnd) == 1;
    if (!made) hnd->thread_ctx = nullptr;
    if (lock_failed) *lock_failed = made ? 0 : 1;
  }
  return hnd;
}

TLW_API void lmsatrm(lmshnd *hnd) {
  if (!hnd) return;
  if (lmscache *c = hnd->cache) {
    const uint64_t bound = c->area_size / LMS_ENTRY_SINGLE + 1;
    if (hnd->msg_state == 2 || hnd->msg_state == 3) {
      hand_back(&hnd->msg_data_list, &c->msg_data_free, bound);
      hand_back(&hnd->msg_index_list, &c->msg_index_free, bound);
    }
    if (hnd->cmt_state == 2 || hnd->cmt_state == 3) {
      hand_back(&hnd->cmt_data_list, &c->cmt_data_free, bound);
      hand_back(&hnd->cmt_index_list, &c->cmt_index_free, bound);
    }
  }
  // Every file the record holds is closed, whatever the states say.
  sloserr err;
  if (tlw::lms::is_open(hnd->primary_file)) slmscl(&err, &hnd->primary_file);
  if (tlw::lms::is_open(hnd->fallback_file)) slmscl(&err, &hnd->fallback_file);
  lmsamtster(hnd);
  std::memset(hnd, 0, sizeof *hnd);
}

TLW_API size_t lmsatd(const char *directory, const char *product, const char *facility,
                      lxhnd *lxh, lxglo *glo, char *out, size_t out_len) {
  // The same language, converted the same way, as the opener uses.
  char lang[kLangBuf];
  language_of(lxh, glo, lang);
  sloserr err;
  char path[256];
  if (directory)
    slmsbdf(&err, path, sizeof path, directory, facility, lang);
  else
    slmsbfn(&err, path, sizeof path, product, facility, lang);
  if (err.code) return 0;
  char copy[257];
  slmstr(&err, path, copy, sizeof copy);
  if (err.code) return 0;
  size_t n = std::strlen(copy);
  if (out && n < out_len) std::memcpy(out, copy, n + 1);
  return n;
}

TLW_API size_t lmsatp(const char *product, const char *facility, lxhnd *lxh, lxglo *glo,
                      char *out, size_t out_len) {
  return lmsatd(nullptr, product, facility, lxh, glo, out, out_len);
}

}  // extern "C"
