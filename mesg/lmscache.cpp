// The block cache in caller memory: four lists of entries (index and data
// blocks of the message and the comment groups), each ordered by use with a
// free list and a search mark, and the range headers that say which
// numbers an entry holds. The lists live in caller memory and a mark can
// be stale, so every relink checks that the entries are where it expects
// them; a relink that does not hold is skipped rather than risk a cycle or
// lost entries.
#include <cstdint>
#include <cstring>

#include "mesg/lmsint.h"

namespace tlw::lms {

List list_of(lmshnd *h, int list_kind) {
  List l;
  lmscache *c = h ? h->cache : nullptr;
  if (!c) return l;
  switch (list_kind) {
    case LMS_LIST_MSG_INDEX:
      l = {&h->msg_index_list, &c->msg_index_mark, &c->msg_index_free};
      break;
    case LMS_LIST_MSG_DATA:
      l = {&h->msg_data_list, &c->msg_data_mark, &c->msg_data_free};
      break;
    case LMS_LIST_CMT_INDEX:
      l = {&h->cmt_index_list, &c->cmt_index_mark, &c->cmt_index_free};
      break;
    case LMS_LIST_CMT_DATA:
      l = {&h->cmt_data_list, &c->cmt_data_mark, &c->cmt_data_free};
      break;
    default:
      break;
  }
  return l;
}

namespace {

bool holds(const lmscentry *e, int32_t number) {
  if (number >= msb::kHighBase) {
    int32_t s = number - msb::kHighBase;
    return e->hi_count > 0 && e->hi_first <= s && s <= e->hi_last;
  }
  // Signed: a negative number is held by no entry.
  return e->count > 0 && int32_t(e->first) <= number && number <= int32_t(e->last);
}

}  // namespace

lmscentry *search(const List &l, int32_t number) {
  if (!l || !*l.head) return nullptr;
  lmscentry *prev = nullptr;
  for (lmscentry *e = *l.head; e; prev = e, e = e->next)
    if (holds(e, number)) {
      *l.mark = prev;
      return e;
    }
  *l.mark = prev;
  return nullptr;
}

void to_head(const List &l, lmscentry *e) {
  if (!l || !e) return;
  lmscentry *m = *l.mark;
  if (!m || m->next != e) return;  // the hit is the head, or the mark is stale
  m->next = e->next;
  e->next = *l.head;
  *l.head = e;
}

void insert(const List &l, lmscentry *e) {
  if (!l || !e) return;
  if (e == *l.mark && !e->next) {
    // The list's last entry is reused: end the list before it.
    if (*l.head == e) {
      *l.head = nullptr;
    } else {
      lmscentry *p = *l.head;
      while (p && p->next != e) p = p->next;
      if (!p) return;
      p->next = nullptr;
    }
    *l.mark = nullptr;
  } else if (e == *l.free) {
    *l.free = e->next;
  } else {
    return;
  }
  e->next = *l.head;
  *l.head = e;
}

lmscentry *candidate(const List &l) {
  if (!l) return nullptr;
  if (*l.free) return *l.free;
  lmscentry *m = *l.mark;
  return (*l.head && m && !m->next) ? m : nullptr;
}

void set_range(lmscentry *e, bool high, uint16_t first, uint16_t last, uint16_t count,
               uint16_t ordinal) {
  uint16_t lo[4] = {first, last, count, ordinal}, zero[4] = {0, 0, 0, 0};
  const uint16_t *a = high ? zero : lo, *b = high ? lo : zero;
  e->first = a[0], e->last = a[1], e->count = a[2], e->ordinal = a[3];
  e->hi_first = b[0], e->hi_last = b[1], e->hi_count = b[2], e->hi_ordinal = b[3];
}

// One routine for message and comment data blocks: they share the layout.
void fill_data_range(lmscentry *e, uint16_t ordinal, int high, unsigned version) {
  msb::DataBlock b(msb::View(e->data, msb::kBlock), version);
  int used = b.used();
  uint16_t first = uint16_t(b.stored(0));
  // A block whose first text leaves no room for entries describes no range.
  uint16_t last = used > 0 ? uint16_t(b.stored(used - 1)) : (high ? e->hi_last : e->last);
  set_range(e, high != 0, first, last, uint16_t(used > 0 ? used : 0), ordinal);
}

}  // namespace tlw::lms

using namespace tlw::lms;

extern "C" {

TLW_API void lmsaci1(void *area, uint64_t area_size, uint64_t reserved_size, int whole_blocks) {
  if (!area) return;
  // Unusable without room for the descriptor beyond the reserved bytes, or
  // when the pointers it holds could not be aligned.
  if (area_size < LMS_CACHE_HDR || area_size - LMS_CACHE_HDR < reserved_size ||
      reinterpret_cast<uintptr_t>(area) % alignof(lmscache) != 0) {
    if (area_size >= 1) *static_cast<uint8_t *>(area) = LMS_CACHE_UNUSABLE;
    return;
  }
  std::memset(area, 0, area_size);
  lmscache *c = static_cast<lmscache *>(area);
  c->area_size = area_size;
  c->reserved_size = reserved_size;
  if (whole_blocks == 1) c->flags = LMS_MSG_WHOLE_BLOCKS | LMS_CMT_WHOLE_BLOCKS;
}

TLW_API void lmsacin(void *area, uint64_t area_size, int whole_blocks) {
  lmsaci1(area, area_size, 0, whole_blocks);
}

TLW_API void lmsapfc(lmscentry *entry, uint16_t ordinal, int high, uint16_t version) {
  if (entry) fill_data_range(entry, ordinal, high, version);
}

TLW_API lmscentry *lmsapsc(lmshnd *hnd, int32_t number, int list_kind) {
  if (!hnd) return nullptr;
  auto held = hold_list(hnd);
  return search(list_of(hnd, list_kind), number);
}

TLW_API void lmsapic(lmshnd *hnd, lmscentry *entry, int list_kind) {
  if (!hnd) return;
  auto held = hold_list(hnd);
  insert(list_of(hnd, list_kind), entry);
}

}  // extern "C"
