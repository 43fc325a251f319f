// The message lookup: a message text (and its comment) by number, from the
// block cache, the primary file or the American fallback file, converted
// to the client's set; a message found nowhere becomes a not-found text.
//
// Several lookups share a thread-safe handle, so what one lookup decides
// is its own: its mode (primary or fallback), its status and attribute are
// kept on its stack and stored in the handle once, at its end. The cache
// holds the primary file's blocks only and is used only in primary mode:
// a fallback text never enters it, and a fallback comment is the same
// whether the cache is warm or cold.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "mesg/lmsint.h"

namespace tlw::lms {

namespace {

constexpr size_t kWork = 256;  // the not-found text, terminator included

struct Request {
  int kind;
  int32_t number;
  char *buf;
  uint64_t buflen;
  uint16_t *cmt_attr;
  uint32_t *attr_out;
  uint32_t *status_out;
  bool msg() const { return kind == LMS_KIND_MSG; }
};

// One lookup's own state.
struct Look {
  lmshnd *h;
  bool fb = false;       // reading the fallback file
  bool held = false;     // holds the list lock
  uint32_t status = 0;   // this lookup's status
  uint16_t attr = 0;     // attribute of the text found

  void lock() {
    if (!held) rmx_lock(h->thread_ctx, &h->list_mutex);
    held = true;
  }
  void unlock() {
    if (held) rmx_unlock(h->thread_ctx, &h->list_mutex);
    held = false;
  }
};

const char *result(const Look &L, const Request &r) {
  return r.buf || !r.msg() ? r.buf : L.h->text_buf;
}

// Step 8: the text is in the caller's buffer (or text_buf).
const char *found(Look &L, const Request &r, uint16_t attr) {
  L.attr = attr;
  if (r.msg()) {
    L.status = L.fb ? LMS_FALLBACK : LMS_FOUND;
  } else if (r.cmt_attr) {
    *r.cmt_attr = attr;
  }
  L.unlock();
  return result(L, r);
}

size_t put(char *out, size_t n, const char *s) {
  for (; s && *s && n < kWork - 1; ++s) out[n++] = *s;
  return n;
}

// Fills a template: %1 the product, %2 the facility, %3 the number; a '%'
// before anything else drops both. At most 255 characters.
size_t compose(const char *tpl, const lmshnd *h, int32_t number, char out[kWork]) {
  char num[24];
  std::snprintf(num, sizeof num, "%" PRId64, int64_t(number));
  size_t n = 0;
  for (const char *p = tpl; *p && n < kWork - 1; ++p) {
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (!p[1]) break;
    switch (*++p) {
      case '1': n = put(out, n, h->product); break;
      case '2': n = put(out, n, h->facility); break;
      case '3': n = put(out, n, num); break;
      default: break;
    }
  }
  out[n] = 0;
  return n;
}

const char *template_of(uint8_t state, uint32_t status) {
  switch (state) {
    case 1:
      return "Message %3 not found; No message file for product=%1, facility=%2";
    case 2:
      if (status == LMS_READERR)
        return "Message %3 not found; Error in reading message file for product=%1, "
               "facility=%2\n";
      return "Message %3 not found;  product=%1; facility=%2\n";
    case 3:
      return "Message %3 not found;  product=%1; facility=%2\n";
    default:
      return "message %3 not found; message handle not initialized\n";
  }
}

const char *in_file(Look &L, const Request &r);

// Step 9: the fallback file, or the end of the search.
const char *not_found(Look &L, const Request &r) {
  lmshnd *h = L.h;
  if (!L.fb && load(h->primary_only) == 0 && (r.msg() || L.status == LMS_FALLBACK)) {
    if (is_open(h->fallback_file)) {
      // No upgrade of the lookup lock: the shared hold is given up first,
      // the list lock before it.
      L.unlock();
      if (h->thread_ctx) {
        SltsPrUnlock(h->thread_ctx, &h->lookup_lock);
        SltsPrWrite(h->thread_ctx, &h->lookup_lock);
      }
      L.status = LMS_FALLBACK;
      if (r.msg() && r.status_out) *r.status_out = LMS_FALLBACK;
      L.fb = true;
      return in_file(L, r);
    }
    store(h->primary_only, uint8_t(1));
  }
  if (!r.msg()) {
    if (r.cmt_attr) *r.cmt_attr = 0;
    L.unlock();
    return nullptr;
  }
  if (L.status != LMS_READERR) L.status = LMS_NOTFOUND;
  L.attr = 0;
  // Composed in the lookup's own buffer: text_buf is written only under
  // its lock, by the conversion.
  char work[kWork];
  size_t n = compose(template_of(h->msg_state, L.status), h, r.number, work);
  convert(h, work, n, sets_for(h, h->ascii_csid), r.buf, r.buflen);
  L.unlock();
  return result(L, r);
}

// Takes the text out of a cached entry (a whole block or a single text).
const char *from_entry(Look &L, const Request &r, const List &l, lmscentry *e) {
  Taken t;
  if (!take(L.h, false, r.number, msb::View(e->data, msb::kBlock), L.h->version, r.buf, r.buflen,
            r.kind, &t))
    return not_found(L, r);
  to_head(l, e);
  return found(L, r, t.attr);
}

// A one-text data block in a single-text entry, in the primary layout.
void fill_single(lmscentry *e, const msb::DataBlock &b, int i, size_t start, size_t len,
                 bool high, uint16_t ordinal, unsigned version) {
  const int32_t stored = b.stored(i);
  const uint16_t key = uint16_t(stored);
  set_range(e, high, key, key, 1, ordinal);
  uint8_t *d = e->data;
  std::memset(d, 0, 18);
  auto w16 = [&](size_t off, uint16_t v) { std::memcpy(d + off, &v, 2); };
  w16(0, 1);
  if (version >= 3) {
    uint16_t a = stored > 65535 ? 65535 : uint16_t(stored);
    w16(2, a), w16(4, uint16_t(stored - a)), w16(6, b.attr(i)), w16(8, 18);
    w16(16, uint16_t(len + 18));
    std::memcpy(d + 18, b.v.p + start, len);
  } else {
    w16(2, key), w16(4, b.attr(i)), w16(6, 14);
    w16(12, uint16_t(len + 14));
    std::memcpy(d + 14, b.v.p + start, len);
  }
}

// Steps 6 and 7: the text of a block read aside, kept in a single-text
// entry when it is short enough.
const char *single(Look &L, const Request &r, const List &l, lmscentry *e, const uint8_t *block,
                   int32_t blockno) {
  lmshnd *h = L.h;
  const unsigned v = h->version;
  msb::DataBlock b(msb::View(block, msb::kBlock), v);
  const int i = b.find(msb::stored_number(r.number));
  size_t start, len;
  // A comment missing from its block ends as it does without a cache: in
  // the fallback file when its message came from there.
  if (i < 0 || !b.text(i, &start, &len)) return not_found(L, r);
  if (r.msg()) {
    convert(h, block + start, len, sets_for(h, h->file_csid), r.buf, r.buflen);
  } else if (r.buf && r.buflen > 0) {
    size_t n = len < r.buflen - 1 ? len : size_t(r.buflen - 1);
    std::memcpy(r.buf, block + start, n);
    r.buf[n] = 0;
  }
  if (len <= 256) {
    const bool high = r.number >= msb::kHighBase;
    const msb::Counts c = counts_of(h, false);
    const int g = msb::group_of(r.number, !r.msg());
    fill_single(e, b, i, start, len, high, uint16_t(blockno - int32_t(c.index[g]) - 2), v);
    insert(l, e);
  }
  return found(L, r, b.attr(i));
}

// Step 5: the lookup in an open file, in the mode of the lookup.
const char *in_file(Look &L, const Request &r) {
  lmshnd *h = L.h;
  L.lock();
  const List l = L.fb ? List{} : list_of(h, r.msg() ? LMS_LIST_MSG_DATA : LMS_LIST_CMT_DATA);
  if (l && *l.head)
    if (lmscentry *e = search(l, r.number)) return from_entry(L, r, l, e);

  bool err = false;
  const int32_t blockno = data_block(h, L.fb, r.number, r.kind, &err);
  if (blockno < 0) {
    if (err) L.status = LMS_READERR;
    return not_found(L, r);
  }
  lmscentry *e = candidate(l);
  const bool whole =
      e && (h->cache->flags & (r.msg() ? LMS_MSG_WHOLE_BLOCKS : LMS_CMT_WHOLE_BLOCKS));
  uint8_t local[msb::kBlock];
  if (whole) {
    // A free entry takes the block directly; the list's last entry only
    // once the read has succeeded, so that it never describes a block it
    // does not hold.
    const bool is_free = e == *l.free;
    uint8_t *dst = is_free ? e->data : local;
    if (!read_block(h, false, blockno, dst)) {
      L.status = LMS_READERR;
      return not_found(L, r);
    }
    if (!is_free) std::memcpy(e->data, local, msb::kBlock);
    const bool high = r.number >= msb::kHighBase;
    const msb::Counts c = counts_of(h, false);
    const int g = msb::group_of(r.number, !r.msg());
    fill_data_range(e, uint16_t(blockno - int32_t(c.index[g]) - 2), high, h->version);
    Taken t;
    if (!take(h, false, r.number, msb::View(e->data, msb::kBlock), h->version, r.buf, r.buflen,
              r.kind, &t))
      return not_found(L, r);
    insert(l, e);
    return found(L, r, t.attr);
  }
  if (!read_block(h, L.fb, blockno, local)) {
    L.status = LMS_READERR;
    return not_found(L, r);
  }
  if (e) return single(L, r, l, e, local, blockno);
  Taken t;
  if (!take(h, L.fb, r.number, msb::View(local, msb::kBlock), version_of(h, L.fb), r.buf,
            r.buflen, r.kind, &t))
    return not_found(L, r);
  return found(L, r, t.attr);
}

// The entry of a fully preloaded kind that holds number, found by its
// place: the preload left the blocks in file order, one entry after the
// other, so their ranges ascend. Null when none holds it.
lmscentry *in_run(const lmshnd *h, const Request &r) {
  const uint32_t off = r.msg() ? h->msg_run : h->cmt_run;
  const msb::Counts c = counts_of(h, false);
  const int lo = r.msg() ? 0 : 1;
  const int64_t nl = c.data[lo], nh = h->version >= 3 ? c.data[lo + 2] : 0;
  if (!off || int64_t(off) + (nl + nh) * LMS_ENTRY_WHOLE > int64_t(h->cache->area_size))
    return nullptr;
  uint8_t *run = reinterpret_cast<uint8_t *>(h->cache) + off;
  auto at = [&](int64_t i) { return reinterpret_cast<lmscentry *>(run + i * LMS_ENTRY_WHOLE); };
  const bool high = r.number >= msb::kHighBase;
  const int32_t key = msb::stored_number(r.number);
  int64_t a = high ? nl : 0, b = high ? nl + nh : nl;  // the entries of the number's group
  // The last entry whose range starts at or below the key.
  while (b - a > 1) {
    int64_t m = a + (b - a) / 2;
    if (int32_t(high ? at(m)->hi_first : at(m)->first) <= key)
      a = m;
    else
      b = m;
  }
  if (a >= (high ? nl + nh : nl)) return nullptr;
  lmscentry *e = at(a);
  const bool holds = high ? e->hi_count > 0 && e->hi_first <= key && key <= e->hi_last
                          : e->count > 0 && int32_t(e->first) <= key && key <= int32_t(e->last);
  return holds ? e : nullptr;
}

// Step 4: every data block of the kind is cached. No entry is ever
// refilled in this state, so the order of use carries nothing: a text
// found by its place is taken without moving its entry, and only a number
// not found that way walks the list.
const char *in_cache(Look &L, const Request &r) {
  L.lock();
  const List l = list_of(L.h, r.msg() ? LMS_LIST_MSG_DATA : LMS_LIST_CMT_DATA);
  if (lmscentry *e = in_run(L.h, r)) {
    Taken t;
    if (take(L.h, false, r.number, msb::View(e->data, msb::kBlock), L.h->version, r.buf,
             r.buflen, r.kind, &t))
      return found(L, r, t.attr);
  }
  lmscentry *e = search(l, r.number);
  if (!e) return not_found(L, r);
  return from_entry(L, r, l, e);
}

const char *lookup(Look &L, const Request &r) {
  lmshnd *h = L.h;
  if (r.msg()) {
    // Every message lookup starts afresh, out-of-range numbers too: no
    // status of an earlier lookup survives it.
    L.status = LMS_FOUND;
    L.fb = false;
    if (r.status_out) *r.status_out = LMS_FOUND;
  }
  const char *res;
  const uint8_t state = r.msg() ? h->msg_state : h->cmt_state;
  if (uint32_t(r.number) > uint32_t(LMS_MAX_NUMBER))
    res = not_found(L, r);
  else if (L.fb && (state == 2 || state == 3))
    res = in_file(L, r);  // the fallback file, whatever the cache holds
  else if (state == 2)
    res = in_file(L, r);
  else if (state == 3)
    res = in_cache(L, r);
  else
    res = not_found(L, r);
  if (r.msg()) {
    store(h->status, L.status);
    store(h->attribute, uint32_t(L.attr));
    if (r.status_out) *r.status_out = L.status;
    if (r.attr_out) *r.attr_out = L.attr;
  } else if (L.status != load(h->status)) {
    store(h->status, L.status);
  }
  return res;
}

}  // namespace

}  // namespace tlw::lms

using namespace tlw::lms;

extern "C" {

TLW_API const char *lmsagb1(lmshnd *hnd, int32_t kind, int32_t number, char *buf,
                            uint64_t buflen, uint16_t *cmt_attr, uint32_t *attr_out,
                            uint32_t *status_out) {
  if (!hnd || (kind != LMS_KIND_MSG && kind != LMS_KIND_CMT)) return nullptr;
  if (kind == LMS_KIND_CMT && !buf) return nullptr;
  Look L{hnd};
  if (kind == LMS_KIND_CMT) {
    // A caller may have put the handle in fallback mode for this comment.
    L.fb = load(hnd->in_fallback) == 1;
    L.status = load(hnd->status);
  }
  const char *res = lookup(L, {kind, number, buf, buflen, cmt_attr, attr_out, status_out});
  if (load(hnd->in_fallback) != 0) store(hnd->in_fallback, uint8_t(0));
  return res;
}

TLW_API const char *lmsagbcmt(lmshnd *hnd, int32_t number, char *buf, uint64_t buflen,
                              uint16_t *cmt_attr, char *cmt_buf, uint64_t cmt_buflen,
                              uint32_t *attr_out, uint32_t *status_out) {
  if (!hnd) return nullptr;
  sltsctx ctx = hnd->thread_ctx;
  if (ctx) SltsPrRead(ctx, &hnd->lookup_lock);
  Look L{hnd};
  const char *res =
      lookup(L, {LMS_KIND_MSG, number, buf, buflen, nullptr, attr_out, status_out});
  if (cmt_buf) {
    // The comment of a message from the fallback file comes from there too.
    Look C{hnd};
    C.fb = L.status == LMS_FALLBACK;
    C.status = L.status;
    lookup(C, {LMS_KIND_CMT, number, cmt_buf, cmt_buflen, cmt_attr, nullptr, nullptr});
  }
  // One release, in whatever mode the lock is held by now.
  if (ctx) SltsPrUnlock(ctx, &hnd->lookup_lock);
  return res;
}

TLW_API const char *lmsagbf(lmshnd *hnd, int32_t number, char *buf, uint64_t buflen) {
  return lmsagbcmt(hnd, number, buf, buflen, nullptr, nullptr, 0, nullptr, nullptr);
}

}  // extern "C"
