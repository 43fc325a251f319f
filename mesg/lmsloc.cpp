// Finding the data block of a number: the group's master index names the
// index block, the index block names the data block. Blocks come from the
// file a lookup reads; for the primary file the index lists of the cache
// are searched and refilled.
#include <cstring>

#include "mesg/lmsint.h"

namespace tlw::lms {

namespace {

// Cache copy of group g's master index and its length, or null.
const uint16_t *master_copy(const lmshnd *h, int g, uint32_t *len) {
  const lmscache *c = h->cache;
  if (!c) return nullptr;
  switch (g) {
    case 0: *len = c->msg_master_len; return c->msg_master;
    case 1: *len = c->cmt_master_len; return c->cmt_master;
    case 2: *len = c->msg_hi_master_len; return c->msg_hi_master;
    default: *len = c->cmt_hi_master_len; return c->cmt_hi_master;
  }
}

inline uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a < b ? a : b;
  return m < c ? m : c;
}

}  // namespace

bool read_block(lmshnd *h, bool fb, int64_t block, uint8_t *buf) {
  std::memset(buf, 0, msb::kBlock);
  // Block numbers are 16-bit; anything else would be an offset no file of
  // the format has (or overflow the 32-bit offset).
  if (block < 1 || block > msb::kMaxBlocks) return false;
  sloserr err;
  slmsrd(&err, file_of(h, fb), int32_t((block - 1) * int64_t(msb::kBlock)), buf, nullptr,
         msb::kBlock);
  return err.code == 0;
}

int32_t master_search(lmshnd *h, bool fb, int32_t number, int kind, bool *err) {
  const int g = msb::group_of(number, kind == LMS_KIND_CMT);
  const msb::Counts c = counts_of(h, fb);
  uint32_t n = c.index[g];
  if (n == 0) return -1;
  uint8_t local[msb::kBlock];
  msb::Words w;
  uint32_t copy_len = 0;
  const uint16_t *copy = fb ? nullptr : master_copy(h, g, &copy_len);
  if (copy) {
    n = min3(n, copy_len, 256);
    w.v = msb::View(copy, 2 * size_t(n));
  } else {
    if (!read_block(h, fb, msb::Geometry(c).master[g], local)) {
      *err = true;
      return -1;
    }
    w.v = msb::View(local, msb::kBlock);
  }
  const int32_t m = msb::stored_number(number);
  // The lowest index block whose last number is at least m.
  int32_t lo = 0, hi = int32_t(n) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t e = w[size_t(mid)];
    if (m > e)
      lo = mid + 1;
    else if (mid == 0 || m == e || m > int32_t(w[size_t(mid - 1)]))
      return mid;
    else
      hi = mid - 1;
  }
  return -1;
}

int32_t index_search(lmshnd *h, bool fb, lmscentry *e, const uint8_t *block, int32_t count,
                     int32_t number, int kind) {
  const bool high = number >= msb::kHighBase;
  if (count < 0) count = 0;
  if (count > 256) count = 256;
  msb::Words w;
  if (block) {
    w.v = msb::View(block, msb::kBlock);
  } else if (e) {
    // An index entry holds only the used words of its block (the last
    // entry of a run may end there).
    int32_t held = high ? e->hi_count : e->count;
    if (count > held) count = held;
    w.v = msb::View(e->data, 2 * size_t(count));
  } else {
    return -1;
  }
  const int32_t m = msb::stored_number(number);
  if (high && w[0] == msb::kEmptyHigh) return -1;
  int32_t lo = 0, hi = count - 1, slot = -1;
  while (lo <= hi && slot < 0) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t k = w[size_t(mid)];
    if (mid == 0) {
      if (m > k)
        lo = 1;
      else
        slot = 0;
    } else if (k == 0) {
      hi = mid - 1;  // a vacant entry at the end of the last index block
    } else if (m > k) {
      lo = mid + 1;
    } else if (m == k || m > int32_t(w[size_t(mid - 1)])) {
      slot = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (slot >= 0 && e && !block && !fb)
    to_head(list_of(h, kind == LMS_KIND_CMT ? LMS_LIST_CMT_INDEX : LMS_LIST_MSG_INDEX), e);
  return slot;
}

int32_t data_block(lmshnd *h, bool fb, int32_t number, int kind, bool *err) {
  const bool cmt = kind == LMS_KIND_CMT, high = number >= msb::kHighBase;
  const int g = msb::group_of(number, cmt);
  const msb::Counts c = counts_of(h, fb);
  const msb::Geometry geo(c);
  const uint32_t I = c.index[g], N = c.data[g];
  // Only the primary file's blocks are cached.
  const List l = fb ? List{} : list_of(h, cmt ? LMS_LIST_CMT_INDEX : LMS_LIST_MSG_INDEX);
  const uint8_t all_bit = cmt ? LMS_CMT_INDEX_ALL : LMS_MSG_INDEX_ALL;

  if (l && *l.head) {
    if (lmscentry *hit = search(l, number)) {
      int32_t cnt = high ? hit->hi_count : hit->count;
      int32_t ord = high ? hit->hi_ordinal : hit->ordinal;
      if (ord < 1 || uint32_t(ord) > I || cnt > 256) return -1;
      int32_t slot = index_search(h, fb, hit, nullptr, cnt, number, kind);
      if (slot < 0) return -1;
      uint32_t k = uint32_t(ord - 1) * 256 + uint32_t(slot);
      return k < N ? int32_t(geo.data[g] + k) : -1;
    }
    if (h->cache->flags & all_bit) return -1;
  }

  // The entry the index block will refill: only with a copy of the master
  // index, which gives the entry its range.
  uint32_t copy_len = 0;
  const uint16_t *copy = l ? master_copy(h, g, &copy_len) : nullptr;
  lmscentry *cand = copy ? candidate(l) : nullptr;

  int32_t j = master_search(h, fb, number, kind, err);
  if (j < 0) return -1;
  // Read aside: a failed read must not leave an entry whose header names a
  // block it does not hold.
  uint8_t block[msb::kBlock];
  if (!read_block(h, fb, int64_t(geo.index[g]) + j, block)) {
    *err = true;
    return -1;
  }
  const int32_t count = uint32_t(j) + 1 == I ? int32_t(N - (I - 1) * 256) : 256;
  const int32_t slot = index_search(h, fb, nullptr, block, count, number, kind);
  if (cand && uint32_t(j) < copy_len) {
    std::memcpy(cand->data, block, msb::kBlock);
    uint16_t first = j == 0 ? 0 : uint16_t(copy[j - 1] + 1);
    set_range(cand, high, first, copy[j], uint16_t(count), uint16_t(j + 1));
    // A refilled last entry keeps its place when the number is not there
    // (it now describes the block it holds); a free one stays free.
    if (slot >= 0) insert(l, cand);
  }
  if (slot < 0) return -1;
  uint32_t k = uint32_t(j) * 256 + uint32_t(slot);
  return k < N ? int32_t(geo.data[g] + k) : -1;
}

}  // namespace tlw::lms

using namespace tlw::lms;

namespace {

bool mode_of(const lmshnd *h) { return load(h->in_fallback) == 1; }

void read_failed(lmshnd *h) { store(h->status, uint32_t(LMS_READERR)); }

bool kind_ok(int32_t kind) { return kind == LMS_KIND_MSG || kind == LMS_KIND_CMT; }

}  // namespace

extern "C" {

TLW_API int lmsaprb(lmshnd *hnd, int32_t block, void *buffer) {
  if (!hnd || !buffer) return 0;
  auto held = hold_list(hnd);
  if (read_block(hnd, mode_of(hnd), block, static_cast<uint8_t *>(buffer))) return 1;
  read_failed(hnd);
  return 0;
}

TLW_API int lmsapmn(lmshnd *hnd, int32_t number, int32_t kind) {
  if (!hnd || !kind_ok(kind)) return -1;
  auto held = hold_list(hnd);
  bool err = false;
  int32_t r = master_search(hnd, mode_of(hnd), number, kind, &err);
  if (err) read_failed(hnd);
  return r;
}

TLW_API int lmsapni(lmshnd *hnd, lmscentry *entry, const void *block, int32_t count,
                    int32_t number, int32_t kind) {
  if (!hnd || !kind_ok(kind)) return -1;
  auto held = hold_list(hnd);
  return index_search(hnd, mode_of(hnd), entry, static_cast<const uint8_t *>(block), count,
                      number, kind);
}

TLW_API int lmsapbn(lmshnd *hnd, int32_t number) {
  if (!hnd) return -1;
  auto held = hold_list(hnd);
  bool err = false;
  int32_t r = data_block(hnd, mode_of(hnd), number, LMS_KIND_MSG, &err);
  if (err) read_failed(hnd);
  return r;
}

TLW_API int lmsapcb(lmshnd *hnd, int32_t number) {
  if (!hnd) return -1;
  auto held = hold_list(hnd);
  bool err = false;
  int32_t r = data_block(hnd, mode_of(hnd), number, LMS_KIND_CMT, &err);
  if (err) read_failed(hnd);
  return r;
}

}  // extern "C"
