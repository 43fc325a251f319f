// The ".msb" layout, read through one bounds-checked layer: the header, the
// name code, the block positions of the four groups and the entries of
// index and data blocks. Files and cache memory come from outside, so every
// read of their bytes goes through a view with a length, and every count
// or offset taken from them is bounded before it is used.
#ifndef TLW_MESG_LMSFMT_H
#define TLW_MESG_LMSFMT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tlw::msb {

inline constexpr size_t kBlock = 512;
inline constexpr size_t kHeaderLen = 280;  // the bytes of block 1 that are read
inline constexpr size_t kNameLen = 50;

// Header fields.
inline constexpr size_t kHdrVersion = 52, kHdrFixedOne = 56, kHdrTop = 80;
// Master, index and data counts of group g (0 to 3 for groups 1 to 4).
inline constexpr size_t kHdrGroup[4] = {60, 244, 256, 268};

inline constexpr uint32_t kMaxVersion = 3;
inline constexpr uint32_t kMaxData = 65536;   // data blocks of one group
inline constexpr uint32_t kMaxTop = 131071;
inline constexpr uint32_t kMaxBlocks = 65535;  // block numbers are 16-bit
inline constexpr uint16_t kEmptyHigh = 65535;  // first word of an empty high group

// Numbers from 65536 on live in groups 3 and 4, stored less 65536.
inline constexpr int32_t kHighBase = 65536;

// The 38 symbols of the name code, for codes 1 to 38; 39 ends the name.
inline constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789$_";
static_assert(sizeof kSymbols - 1 == 38);
inline constexpr uint8_t kNameEnd = 39;

inline uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Index blocks needed for n data blocks.
constexpr uint32_t index_blocks(uint32_t n) { return (n >> 8) + ((n & 0xFF) ? 1 : 0); }

// Index and data block counts of the four groups (0 to 3 for groups 1 to 4).
struct Counts {
  uint32_t index[4] = {};
  uint32_t data[4] = {};
};

// First block numbers of each group's master index, index and data blocks.
// Computed in 32 bits; a header whose blocks pass 65535 is refused, so
// every number here fits 16 bits for an accepted file.
struct Geometry {
  uint32_t master[4], index[4], data[4];

  explicit Geometry(const Counts &c) {
    uint32_t at = 2;  // block 1 is the header
    for (int g = 0; g < 4; ++g) {
      master[g] = at;
      index[g] = at + 1;
      data[g] = at + 1 + c.index[g];
      at = data[g] + c.data[g];
    }
  }
};

// Blocks of a file with these counts, header included (the high groups'
// master blocks exist only in version 3).
constexpr uint64_t total_blocks(const Counts &c, uint32_t version) {
  uint64_t t = version >= 3 ? 5 : 3;
  for (int g = 0; g < (version >= 3 ? 4 : 2); ++g) t += uint64_t(c.index[g]) + c.data[g];
  return t;
}

// A parsed and accepted header.
struct Header {
  uint32_t version = 0;
  Counts counts;
  char name[kNameLen + 1] = {};  // decoded character-set name
  size_t name_len = 0;
};

// Checks the first kHeaderLen bytes in the order the opener tests them and
// decodes the name. False for a refused header.
inline bool parse_header(const uint8_t *h, Header *out) {
  const uint32_t version = rd32(h + kHdrVersion);
  if (version > kMaxVersion) return false;
  if (rd32(h + kHdrFixedOne) != 1) return false;
  auto group_ok = [&](int g) {
    const uint8_t *f = h + kHdrGroup[g];
    uint32_t master = rd32(f), index = rd32(f + 4), data = rd32(f + 8);
    if (master != 1 || data > kMaxData || index != index_blocks(data)) return false;
    out->counts.index[g] = index;
    out->counts.data[g] = data;
    return true;
  };
  // The tests keep their order: group 1, the top number, group 2, then the
  // high groups in version 3.
  if (!group_ok(0)) return false;
  const uint32_t top = rd32(h + kHdrTop);
  if (top < 1 || top > kMaxTop) return false;
  if (!group_ok(1)) return false;
  if (version >= 3 && (!group_ok(2) || !group_ok(3))) return false;
  if (version < 3) out->counts.index[2] = out->counts.data[2] =
                       out->counts.index[3] = out->counts.data[3] = 0;
  // Beyond 65535 blocks the 16-bit block numbers would wrap into other
  // groups.
  if (total_blocks(out->counts, version) > kMaxBlocks) return false;

  // The name: codes 1 to 38 are symbols, 39 ends the name but not the
  // scan, which needs a zero byte within the field.
  size_t zero = kNameLen;
  for (size_t i = 0; i < kNameLen; ++i) {
    uint8_t c = h[i];
    if (c == 0) {
      zero = i;
      break;
    }
    out->name[i] = c <= 38 ? kSymbols[c - 1] : c == kNameEnd ? '\0' : char(c);
  }
  if (zero == kNameLen) return false;
  out->name[zero] = '\0';
  out->name_len = std::strlen(out->name);
  out->version = version;
  return true;
}

// Bytes of a block or of a cache entry's data area, with their length.
struct View {
  const uint8_t *p = nullptr;
  size_t n = 0;

  View() = default;
  View(const void *bytes, size_t len) : p(static_cast<const uint8_t *>(bytes)), n(p ? len : 0) {}
  bool has(size_t off, size_t width) const { return off <= n && width <= n - off; }
  // Bytes outside the view read as 0.
  uint16_t u16(size_t off) const { return has(off, 2) ? rd16(p + off) : 0; }
};

// An index block (or master index block): 16-bit words, ascending.
struct Words {
  View v;
  uint16_t operator[](size_t i) const { return v.u16(2 * i); }
};

// Entry layout of a format version: 6 bytes (number, attribute, offset)
// below version 3, 8 bytes (two number parts, attribute, offset) in 3.
struct Layout {
  int size, limit;  // entry size; most entries a reader considers
  size_t attr, offset;

  static Layout of(unsigned version) {
    return version >= 3 ? Layout{8, 62, 4, 6} : Layout{6, 84, 2, 4};
  }
};

// A data block: entry_count, the entry table, the texts.
struct DataBlock {
  View v;
  Layout l;

  DataBlock(View view, unsigned version) : v(view), l(Layout::of(version)) {}

  size_t entry_at(int i) const { return 2 + size_t(i) * size_t(l.size); }
  // Entries a reader considers: never more than fit before the first
  // text, so entry i and i + 1 of every search lie inside the block.
  // Zero or less when the block holds nothing to find.
  int used() const {
    int count = v.u16(0);
    int fit = (int(v.u16(entry_at(0) + l.offset)) - 2) / l.size - 1;
    int u = count < l.limit ? count : l.limit;
    return fit < u ? fit : u;
  }
  // Stored number of entry i (the sum of the parts in version 3).
  int32_t stored(int i) const {
    size_t e = entry_at(i);
    return l.size == 8 ? int32_t(v.u16(e)) + int32_t(v.u16(e + 2)) : int32_t(v.u16(e));
  }
  uint16_t attr(int i) const { return v.u16(entry_at(i) + l.attr); }
  uint16_t offset(int i) const { return v.u16(entry_at(i) + l.offset); }

  // Binary search for a stored number among the used entries; -1 if absent.
  int find(int32_t key) const {
    int lo = 0, hi = used() - 1;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      int32_t k = stored(mid);
      if (key < k)
        hi = mid - 1;
      else if (key == k)
        return mid;
      else
        lo = mid + 1;
    }
    return -1;
  }

  // Bounds of text i: false when its offsets run backwards or leave the
  // block.
  bool text(int i, size_t *start, size_t *len) const {
    size_t s = offset(i), e = offset(i + 1);
    if (s > e || e > kBlock || e > v.n) return false;
    *start = s;
    *len = e - s;
    return true;
  }
};

// Stored number of a message number: less 65536 in the high groups.
constexpr int32_t stored_number(int32_t number) {
  return number >= kHighBase ? number - kHighBase : number;
}
// Group (0 to 3) of a number for kind 2 (messages) or 5 (comments).
constexpr int group_of(int32_t number, bool comment) {
  return (number >= kHighBase ? 2 : 0) + (comment ? 1 : 0);
}

}  // namespace tlw::msb

#endif
