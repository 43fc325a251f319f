// What the message-file sources share inside the library: the file and
// counts of the mode a lookup reads in, the handle fields that concurrent
// lookups touch, the locks, and the block reader and searches that the
// exported routines are shells over.
#ifndef TLW_MESG_LMSINT_H
#define TLW_MESG_LMSINT_H

#include <atomic>
#include <cstdint>

#include "mesg/lmsfmt.h"
#include "tlwlms.h"

// Path of a message file in a given directory (internal).
void slmsbdf(sloserr *err, char *out, size_t out_size, const char *directory,
             const char *facility, const char *language);

namespace tlw::lms {

// Several lookups run on one thread-safe handle under a shared hold of
// its lookup lock, and each writes the handle's status fields; those
// fields are read and written atomically so that no lookup tears them.
template <class T>
inline T load(const T &field) {
  return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void store(T &field, T v) {
  std::atomic_ref<T>(field).store(v, std::memory_order_relaxed);
}

// The file a lookup reads: the fallback file in fallback mode.
inline slmsfh *file_of(lmshnd *h, bool fb) { return fb ? &h->fallback_file : &h->primary_file; }
inline bool is_open(const slmsfh &f) { return (f.tag & ~SLMS_TAG_VFS) == SLMS_TAG; }

// What a handle records of its primary or its fallback file.
struct Slot {
  uint32_t *index[4], *data[4];  // block counts of groups 1 to 4
  uint16_t *csid, *version;
};
inline Slot slot_of(lmshnd *h, bool fb) {
  if (fb)
    return {{&h->fb_msg_index_count, &h->fb_cmt_index_count, &h->fb_msg_hi_index_count,
             &h->fb_cmt_hi_index_count},
            {&h->fb_msg_data_count, &h->fb_cmt_data_count, &h->fb_msg_hi_data_count,
             &h->fb_cmt_hi_data_count},
            &h->fb_csid,
            &h->fb_version};
  return {{&h->msg_index_count, &h->cmt_index_count, &h->msg_hi_index_count,
           &h->cmt_hi_index_count},
          {&h->msg_data_count, &h->cmt_data_count, &h->msg_hi_data_count, &h->cmt_hi_data_count},
          &h->file_csid,
          &h->version};
}

// Block counts of the primary or the fallback file.
inline msb::Counts counts_of(const lmshnd *h, bool fb) {
  const Slot s = slot_of(const_cast<lmshnd *>(h), fb);
  msb::Counts c;
  // The opener bounds every count; a record changed since is bounded here
  // so that no block number leaves 16 bits.
  for (int g = 0; g < 4; ++g) {
    c.index[g] = *s.index[g] < 256 ? *s.index[g] : 256;
    c.data[g] = *s.data[g] < msb::kMaxData ? *s.data[g] : msb::kMaxData;
  }
  return c;
}

// Each file is read with its own entry layout.
inline uint16_t version_of(const lmshnd *h, bool fb) { return fb ? h->fb_version : h->version; }

// ---- Locks (no-ops on a handle without a thread context) ----

void rmx_lock(sltsctx ctx, lmsrmx *m);
void rmx_unlock(sltsctx ctx, lmsrmx *m);

class Hold {
 public:
  Hold(sltsctx ctx, lmsrmx *m) : ctx_(ctx), m_(m) { rmx_lock(ctx_, m_); }
  ~Hold() { rmx_unlock(ctx_, m_); }
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;

 private:
  sltsctx ctx_;
  lmsrmx *m_;
};

inline Hold hold_list(lmshnd *h) { return Hold(h->thread_ctx, &h->list_mutex); }

// ---- Blocks, lists and searches (the caller holds the list lock) ----

// Reads block (1 to 65535) of the mode's file into a 512-byte buffer;
// false on any failure, the buffer then holds no block.
bool read_block(lmshnd *h, bool fb, int64_t block, uint8_t *buf);

// A cache list of the handle with its mark and free list.
struct List {
  lmscentry **head = nullptr, **mark = nullptr, **free = nullptr;
  explicit operator bool() const { return head != nullptr; }
};
List list_of(lmshnd *h, int list_kind);

// Entry of the list whose range holds number, or null; sets the mark.
lmscentry *search(const List &l, int32_t number);
// Moves a hit to the head through the mark its search left, when the mark
// still describes it.
void to_head(const List &l, lmscentry *e);
// Puts a freshly filled entry (the free head, or the list's verified last
// entry) at the head; anything else is left where it is.
void insert(const List &l, lmscentry *e);
// The entry a refill may use: the free head, else the list's last entry as
// a missed search left it in the mark; null when there is neither.
lmscentry *candidate(const List &l);

// Range header of a whole-block data entry from its block.
void fill_data_range(lmscentry *e, uint16_t ordinal, int high, unsigned version);
// Writes one range of an entry and clears the other.
void set_range(lmscentry *e, bool high, uint16_t first, uint16_t last, uint16_t count,
               uint16_t ordinal);

// Data block of number for kind 2 or 5 in the mode's file, or -1; *err set
// when a read failed.
int32_t data_block(lmshnd *h, bool fb, int32_t number, int kind, bool *err);
// Index block ordinal (0-based) in the group of number, or -1.
int32_t master_search(lmshnd *h, bool fb, int32_t number, int kind, bool *err);
// Slot of the index entry for number, or -1; a hit in a cached entry moves
// it to the head of its index list.
int32_t index_search(lmshnd *h, bool fb, lmscentry *e, const uint8_t *block, int32_t count,
                     int32_t number, int kind);

// ---- Texts ----

// The two sides of a message conversion; copy when no conversion is needed
// (one set, or a side without a set).
struct Sets {
  lxcshnd src = nullptr, dst = nullptr;
  uint16_t dst_id = 0;
  bool copy = true;
};
// From the set of id src_id into the handle's client set.
Sets sets_for(const lmshnd *h, uint16_t src_id);
// Converts len bytes into out (cut and terminated within out_size) or,
// without out, into text_buf; returns out or text_buf.
const char *convert(lmshnd *h, const void *text, size_t len, const Sets &s, char *out,
                    size_t out_size);

struct Taken {
  const char *text = nullptr;
  uint16_t attr = 0;
};
// Takes the text of number out of a data block: a message converted from
// the set of the file it came from (fb: the fallback file), a comment
// copied into out. False when the block holds no usable entry for it.
bool take(lmshnd *h, bool fb, int32_t number, msb::View block, unsigned version, char *out,
          size_t out_size, int kind, Taken *t);

}  // namespace tlw::lms

#endif
