// Taking a text out of a data block: the entry of its number, its
// attribute, and the text itself, a message converted from the file's set
// into the client's (through the handle's 256-byte text buffer, or straight
// into the caller's buffer when it may grow past that), a comment copied as
// it is stored.
#include <cstring>

#include "mesg/lmsint.h"
#include "nls/env/lximg.h"
#include "tlwlxg.h"

namespace tlw::lms {

namespace {

// The UTF-16 forms end a text with a zero unit.
unsigned terminator_width(uint16_t csid) {
  return (csid == 1000 || csid == 2000 || csid == 2002) ? 2 : 1;
}

// A private global area over the handle's object table: conversions of
// lookups that run at the same time on a shared handle each write their
// own status and counts, never the caller's area.
void private_area(const lxglo *glo, lxglo *area) {
  std::memset(area, 0, sizeof *area);
  if (!glo) return;
  area->objcell = glo->objref ? *glo->objref : nullptr;
  area->objref = &area->objcell;
  area->objslots = glo->objslots;
  area->loader = glo->loader;
  area->options = glo->options;
}

void zero(char *p, size_t n) { std::memset(p, 0, n); }

// What the end of a text can add beyond the ratio: one character of the
// target, with the shift bytes of a shift-in/shift-out set.
size_t char_room(lxcshnd cs) {
  tlw::img::View v = tlw::img::View::of(cs);
  size_t w = v.u8(tlw::img::kCsMaxW, 1);
  return (w ? w : 1) + ((v.u32(tlw::img::kCsFlags) & LXCSF_SHIFT) ? 2 : 0);
}

}  // namespace

Sets sets_for(const lmshnd *h, uint16_t src_id) {
  Sets s;
  s.dst_id = h->client_csid;
  // One id is one set: no handle is needed to copy.
  if (src_id == h->client_csid) return s;
  s.src = lxhci2h(src_id, h->glo);
  s.dst = lxhci2h(h->client_csid, h->glo);
  s.copy = !s.src || !s.dst || s.src == s.dst;
  return s;
}

const char *convert(lmshnd *h, const void *text, size_t len, const Sets &s, char *out,
                    size_t out_size) {
  const unsigned W = terminator_width(s.dst_id);
  char *tb = h->text_buf;
  const sltsctx ctx = h->thread_ctx;
  if (len == 0 || (out && out_size == 0)) {
    Hold t(ctx, &h->text_mutex);
    zero(tb, W);
    if (out && out_size > 0) zero(out, out_size < W ? out_size : W);
    return tb;
  }
  // The most a conversion can write: ratio times length plus one character
  // of room. A text that may not fit the 255 bytes of text_buf goes
  // straight into the caller's buffer.
  lxglo area;
  size_t r = 1, extra = 0;
  if (!s.copy) {
    private_area(h->glo, &area);
    r = lxgratio(s.dst, s.src, &area);
    if (r == 0) r = 1;
    extra = char_room(s.dst);
  }
  size_t grown;
  const bool direct = out && (__builtin_mul_overflow(r, len, &grown) || grown + extra >= 256);
  if (!direct) {
    Hold t(ctx, &h->text_mutex);
    size_t n;
    if (s.copy) {
      n = len < 255 ? len : 255;
      std::memcpy(tb, text, n);
    } else {
      n = lxgcnv(tb, s.dst, 255, text, s.src, len, &area);
      if (n > 255) n = 255;
    }
    if (W == 1)
      tb[n] = 0;
    else if (n < 255)
      tb[n] = tb[n + 1] = 0;
    else
      tb[254] = tb[255] = 0;
    if (out) {
      size_t size = out_size < 256 ? out_size : 256;
      if (W == 2 && (size & 1)) --size;
      if (n + W <= size) {
        std::memcpy(out, tb, n);
        zero(out + n, W);
      } else if (size >= W) {
        std::memcpy(out, tb, size - W);
        zero(out + size - W, W);
      } else {
        out[0] = 0;  // no room for the terminator: an empty text, not stale bytes
      }
    }
    return tb;
  }
  size_t n;
  if (s.copy) {
    n = len < out_size - 1 ? len : out_size - 1;
    std::memcpy(out, text, n);
  } else {
    n = lxgcnv(out, s.dst, out_size - 1, text, s.src, len, &area);
    if (n > out_size - 1) n = out_size - 1;
  }
  if (W == 1) {
    out[n] = 0;
  } else {
    size_t size = out_size & ~size_t(1);
    if (n + 2 <= size)
      zero(out + n, 2);
    else if (size >= 2)
      zero(out + size - 2, 2);
    else
      out[0] = 0;
  }
  Hold t(ctx, &h->text_mutex);
  zero(tb, W);
  return out;
}

bool take(lmshnd *h, bool fb, int32_t number, msb::View v, unsigned version, char *out,
          size_t out_size, int kind, Taken *t) {
  msb::DataBlock b(v, version);
  const int i = b.find(msb::stored_number(number));
  size_t start, len;
  if (i < 0 || !b.text(i, &start, &len)) return false;
  t->attr = b.attr(i);
  if (kind == LMS_KIND_MSG) {
    t->text = convert(h, v.p + start, len, sets_for(h, fb ? h->fb_csid : h->file_csid), out,
                      out_size);
    return true;
  }
  if (out && out_size > 0) {
    size_t n = len < out_size - 1 ? len : out_size - 1;
    std::memcpy(out, v.p + start, n);
    out[n] = 0;
  }
  t->text = out;
  return out != nullptr;
}

}  // namespace tlw::lms

using namespace tlw::lms;

extern "C" {

TLW_API int lmsapnm(const void *block, int32_t number, uint16_t version) {
  if (!block) return -1;
  return tlw::msb::DataBlock(tlw::msb::View(block, tlw::msb::kBlock), version)
      .find(tlw::msb::stored_number(number));
}

TLW_API int lmsapnc(const void *block, int32_t number, uint16_t version) {
  return lmsapnm(block, number, version);
}

TLW_API const char *lmsapsb(lmshnd *hnd, int32_t number, lmscentry *entry, const void *block,
                            char *out, size_t out_size, int32_t kind, uint16_t *cmt_attr,
                            uint32_t *attr_out, uint32_t *status_out) {
  if (!hnd || (!block && !entry) || (kind != LMS_KIND_MSG && kind != LMS_KIND_CMT))
    return nullptr;
  auto held = hold_list(hnd);
  const bool fb = load(hnd->in_fallback) == 1;
  // Cache entries hold blocks of the primary file, in its layout.
  const bool cached = !block;
  tlw::msb::View v = cached ? tlw::msb::View(entry->data, tlw::msb::kBlock)
                            : tlw::msb::View(block, tlw::msb::kBlock);
  Taken t;
  if (!take(hnd, fb && !cached, number, v, cached ? hnd->version : version_of(hnd, fb), out,
            out_size, kind, &t))
    return nullptr;
  if (kind == LMS_KIND_MSG) {
    uint32_t st = fb ? LMS_FALLBACK : LMS_FOUND;
    store(hnd->status, st);
    store(hnd->attribute, uint32_t(t.attr));
    if (status_out) *status_out = st;
    if (attr_out) *attr_out = t.attr;
  } else if (cmt_attr) {
    *cmt_attr = t.attr;
  }
  if (entry)
    to_head(list_of(hnd, kind == LMS_KIND_MSG ? LMS_LIST_MSG_DATA : LMS_LIST_CMT_DATA), entry);
  return t.text;
}

TLW_API const char *lmsapts(lmshnd *hnd, const void *text, size_t length, lxcshnd source,
                            lxcshnd target, char *out, size_t out_size) {
  if (!hnd) return nullptr;
  if (!text) length = 0;
  Sets s;
  s.src = source;
  s.dst = target;
  s.dst_id = target ? lxhh2ci(target, hnd->glo) : 0;
  s.copy = !source || !target || source == target;
  return convert(hnd, text, length, s, out, out_size);
}

}  // extern "C"
