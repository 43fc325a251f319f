// Attaching a cache area to an open handle: the area is split into a
// message part and a comment part, each laid out as copies of the master
// indexes, index entries and data entries, or, when a preload is asked and
// the part holds every data block, as data entries alone that the preload
// fills. A kind whose every data block is cached is answered from the
// cache alone; with both kinds so, the primary file is closed.
#include <cstring>

#include "mesg/lmsint.h"

namespace tlw::lms {

namespace {

constexpr int64_t kWhole = LMS_ENTRY_WHOLE, kSingle = LMS_ENTRY_SINGLE;

constexpr int64_t round8(int64_t n) { return (n + 7) & ~int64_t(7); }

// The fields of one kind (messages or comments) in the handle and the area.
struct Kind {
  bool cmt;
  int lo, hi;  // groups (0 to 3)
  uint8_t whole_bit, all_bit;
  lmscentry **data_free, **data_mark, **index_free, **index_mark;
  uint16_t **master, **hi_master, *master_len, *hi_master_len;
  int data_list, index_list;

  Kind(lmscache *c, bool comments) : cmt(comments) {
    lo = cmt ? 1 : 0;
    hi = cmt ? 3 : 2;
    whole_bit = cmt ? LMS_CMT_WHOLE_BLOCKS : LMS_MSG_WHOLE_BLOCKS;
    all_bit = cmt ? LMS_CMT_INDEX_ALL : LMS_MSG_INDEX_ALL;
    data_free = cmt ? &c->cmt_data_free : &c->msg_data_free;
    data_mark = cmt ? &c->cmt_data_mark : &c->msg_data_mark;
    index_free = cmt ? &c->cmt_index_free : &c->msg_index_free;
    index_mark = cmt ? &c->cmt_index_mark : &c->msg_index_mark;
    master = cmt ? &c->cmt_master : &c->msg_master;
    hi_master = cmt ? &c->cmt_hi_master : &c->msg_hi_master;
    master_len = cmt ? &c->cmt_master_len : &c->msg_master_len;
    hi_master_len = cmt ? &c->cmt_hi_master_len : &c->msg_hi_master_len;
    data_list = cmt ? LMS_LIST_CMT_DATA : LMS_LIST_MSG_DATA;
    index_list = cmt ? LMS_LIST_CMT_INDEX : LMS_LIST_MSG_INDEX;
  }
};

// Used words of a group's last index block, and the bytes its entry needs.
int64_t last_words(uint32_t I, uint32_t N) { return int64_t(N) - (int64_t(I) - 1) * 256; }
int64_t last_entry(uint32_t I, uint32_t N) { return round8(LMS_ENTRY_HDR + 2 * last_words(I, N)); }
int64_t index_need(uint32_t I, uint32_t N) {
  return I ? (int64_t(I) - 1) * kWhole + last_entry(I, N) : 0;
}

// Links count entries of size bytes from p in ascending order.
lmscentry *chain(uint8_t *p, int64_t count, int64_t size) {
  for (int64_t i = 0; i < count; ++i) {
    lmscentry *e = reinterpret_cast<lmscentry *>(p + i * size);
    std::memset(e, 0, LMS_ENTRY_HDR);
    e->next = i + 1 < count ? reinterpret_cast<lmscentry *>(p + (i + 1) * size) : nullptr;
  }
  return count ? reinterpret_cast<lmscentry *>(p) : nullptr;
}

bool read_into(lmshnd *h, int64_t block, uint8_t *buf) {
  if (read_block(h, false, block, buf)) return true;
  store(h->status, uint32_t(LMS_READERR));
  return false;
}

// A failed read while the message part is laid out leaves the handle
// without a cache; in the comment part the layout just stops.
void give_up(lmshnd *h, const Kind &k) {
  if (k.cmt) return;
  h->cache = nullptr;
  h->msg_data_list = h->msg_index_list = h->cmt_data_list = h->cmt_index_list = nullptr;
}

// Data entries over bytes from p; false when not one fits.
bool data_entries(lmscache *c, const Kind &k, uint8_t *p, int64_t bytes) {
  int64_t size = (c->flags & k.whole_bit) ? kWhole : kSingle;
  int64_t count = bytes > 0 ? bytes / size : 0;
  if (count == 0 && size == kWhole) {
    c->flags &= uint8_t(~k.whole_bit);
    size = kSingle;
    count = bytes > 0 ? bytes / size : 0;
  }
  *k.data_free = chain(p, count, size);
  return count > 0;
}

void lay_out(lmshnd *h, bool preload, uint8_t *S, int64_t len, bool comments) {
  lmscache *c = h->cache;
  const Kind k(c, comments);
  c->flags &= uint8_t(~k.all_bit);
  *k.master = *k.hi_master = nullptr;
  *k.data_mark = *k.data_free = *k.index_mark = *k.index_free = nullptr;

  // The primary file's own counts and layout: the cache holds its blocks.
  const unsigned v = h->version;
  const msb::Counts cnt = counts_of(h, false);
  const msb::Geometry geo(cnt);
  const uint32_t IL = cnt.index[k.lo], NL = cnt.data[k.lo];
  const uint32_t IH = v >= 3 ? cnt.index[k.hi] : 0, NH = v >= 3 ? cnt.data[k.hi] : 0;
  const int64_t need_lo = index_need(IL, NL), need_hi = index_need(IH, NH);
  const int64_t master_need = round8(2 * (int64_t(IL) + IH));
  const int64_t data_need = (int64_t(NL) + NH) * kWhole;

  uint8_t *data_at = S;
  int64_t data_bytes = len;
  if (preload) {
    c->flags |= k.whole_bit;
  }
  if (!(preload && len >= data_need)) {
    if (len < master_need) {
      c->flags &= uint8_t(~k.whole_bit);
      preload = false;
    } else {
      uint8_t lo[msb::kBlock], hi[msb::kBlock];
      if (!read_into(h, geo.master[k.lo], lo) ||
          (v >= 3 && !read_into(h, geo.master[k.hi], hi))) {
        give_up(h, k);
        return;
      }
      *k.master_len = uint16_t(IL);
      if (v >= 3) *k.hi_master_len = uint16_t(IH);
      int64_t n = int64_t(IL) + IH;
      const int64_t run = n ? (n - 1) * kWhole + (IH ? last_entry(IH, NH) : last_entry(IL, NL)) : 0;
      const bool all = len >= run;
      if (!all) {
        // The master indexes, then as many index entries as fit: lookups
        // fill them.
        uint16_t *words = reinterpret_cast<uint16_t *>(S);
        std::memcpy(words, lo, 2 * size_t(IL));
        *k.master = words;
        if (v >= 3) {
          std::memcpy(words + IL, hi, 2 * size_t(IH));
          *k.hi_master = words + IL;
        }
        S += master_need;
        len -= master_need;
        n = len / kWhole;
      }
      data_at = S;
      data_bytes = len;
      if (n > 0 && len >= kWhole) {
        *k.index_free = chain(S, n, kWhole);
        if (all) {
          // Every index block, loaded now; the bit that says so is set
          // only once they all are.
          if (!lmsapli(h, reinterpret_cast<const uint16_t *>(lo),
                       v >= 3 ? reinterpret_cast<const uint16_t *>(hi) : nullptr, k.index_list)) {
            give_up(h, k);
            return;
          }
          c->flags |= k.all_bit;
          data_bytes = len - (need_lo + need_hi) - kWhole;
          data_at = v >= 3 ? S + len - data_bytes : S + need_lo;
        } else {
          data_at = S + n * kWhole;
          data_bytes = len - n * kWhole;
        }
      }
    }
  }
  if (!data_entries(c, k, data_at, data_bytes)) return;
  if (!preload || !(c->flags & k.whole_bit)) return;

  const List l = list_of(h, k.data_list);
  uint32_t loaded = 0;
  for (int g : {k.lo, k.hi}) {
    const uint32_t N = g == k.lo ? NL : NH;
    for (uint32_t i = 0; i < N && *l.free; ++i) {
      lmscentry *e = *l.free;
      if (!read_into(h, int64_t(geo.data[g]) + i, e->data)) {
        give_up(h, k);
        return;
      }
      fill_data_range(e, uint16_t(++loaded), g == k.hi, v);
      insert(l, e);
    }
  }
  if (loaded == NL + NH) {
    (comments ? h->cmt_state : h->msg_state) = 3;
    (comments ? h->cmt_run : h->msg_run) = uint32_t(data_at - reinterpret_cast<uint8_t *>(c));
    if ((comments ? h->msg_state : h->cmt_state) == 3) {
      sloserr err;
      slmscl(&err, &h->primary_file);
    }
  }
}

}  // namespace

}  // namespace tlw::lms

using namespace tlw::lms;
namespace msb = tlw::msb;

extern "C" {

TLW_API int lmsapli(lmshnd *hnd, const uint16_t *master, const uint16_t *hi_master,
                    int list_kind) {
  if (!hnd || !hnd->cache || !master ||
      (list_kind != LMS_LIST_MSG_INDEX && list_kind != LMS_LIST_CMT_INDEX))
    return 0;
  auto held = hold_list(hnd);
  const bool cmt = list_kind == LMS_LIST_CMT_INDEX;
  const int glow = cmt ? 1 : 0, ghi = cmt ? 3 : 2;
  const msb::Counts c = counts_of(hnd, false);
  const msb::Geometry geo(c);
  const msb::Words lo{msb::View(master, msb::kBlock)};
  const msb::Words hi{msb::View(hi_master, msb::kBlock)};
  const uint32_t IH =
      hnd->version >= 3 && hi_master && hi[0] != msb::kEmptyHigh ? c.index[ghi] : 0;
  const List l = list_of(hnd, list_kind);
  for (int g : {glow, ghi}) {
    const uint32_t I = g == glow ? c.index[glow] : IH, N = c.data[g];
    const msb::Words &w = g == glow ? lo : hi;
    int32_t prev_last = -1;
    for (uint32_t j = 0; j < I; ++j) {
      lmscentry *e = candidate(l);
      if (!e) return 0;
      const uint16_t count = uint16_t(j + 1 == I ? N - j * 256 : 256);
      set_range(e, g == ghi, uint16_t(prev_last + 1), w[j], count, uint16_t(j + 1));
      prev_last = w[j];
      sloserr err;
      slmsrd(&err, &hnd->primary_file, int32_t((geo.index[g] + j - 1) * msb::kBlock), e->data,
             nullptr, 2 * size_t(count));
      if (err.code) {
        store(hnd->status, uint32_t(LMS_READERR));
        return 0;
      }
      insert(l, e);
    }
  }
  return 1;
}

TLW_API void lmsacb(lmshnd *hnd, lmscache *area, int msg_preload, int cmt_preload,
                    uint64_t cmt_size) {
  if (!hnd || hnd->msg_state != 2 || !area || area->flags == LMS_CACHE_UNUSABLE) return;
  // A handle takes one cache: laying an area out again under live lists
  // would put entries on two chains.
  if (hnd->cache) return;
  const uint64_t size = area->area_size;
  if (size < LMS_CACHE_HDR || size - LMS_CACHE_HDR < cmt_size) {
    area->flags = LMS_CACHE_UNUSABLE;
    return;
  }
  hnd->cache = area;
  const uint64_t m = size - LMS_CACHE_HDR - cmt_size;
  const uint64_t M = (m + 7) & ~uint64_t(7), p = M - m;
  uint8_t *base = reinterpret_cast<uint8_t *>(area) + LMS_CACHE_HDR;
  lay_out(hnd, msg_preload != 0, base, int64_t(m >= p ? m - p : 0), false);
  if (hnd->cache)
    lay_out(hnd, cmt_preload != 0, base + M, int64_t(cmt_size >= p ? cmt_size - p : 0), true);
}

TLW_API void lmsacbn(lmshnd *hnd, lmscache *area, int msg_preload) {
  lmsacb(hnd, area, msg_preload, 0, 0);
}

}  // extern "C"
