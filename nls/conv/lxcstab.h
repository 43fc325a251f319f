// Mapping data of multibyte character-set images, kept after the fixed
// fields of the image, and its bounds-checked readers. The image builder
// (tools/imgbuild) writes this layout; the table codecs read it.
//
// The u32 at image offset 0x928 gives the offset, from the start of the
// image, of an extension block; 0 means none (own-codec sets, and images
// made without one). Every offset below is from the start of the image
// and every table is read through the image size, so a corrupt offset
// yields "no mapping", never a read outside the image.
//
// Table-driven block (magic "MBT1"):
//   +0  u32 magic
//   +4  u32 decode root: a node of 256 u32, one per lead byte. An entry is
//       0 (no multibyte character starts with that byte) or the offset of
//       the next node with the character length minus 1 (1 to 3) in its
//       low two bits. Below the root, a character of length L walks L - 2
//       inner nodes (256 u32 child offsets, 0 = none) indexed by the middle
//       bytes, then a leaf indexed by the last byte.
//   +8  u8  leaf entry width: 2 (UTF-16 units) or 4 (code points, for sets
//       with characters above U+FFFF). 0xFFFD in a leaf = no character.
//   +12 u32 encode index: u32 page offsets by code point >> 8 (0 = no
//       page, every code point of it unmapped).
//   +16 u32 encode index entries: 256 (BMP) or 0x1100 (to U+10FFFF).
//   +20 u32 replacement entry (the bytes written for an unmapped value).
//   +36 short forms of the basic plane (see below; 0 when absent).
//   An encode page has 256 u32 entries by the code point's low byte: the
//   character's bytes, big-endian and right-aligned; the length is the
//   count of significant bytes (at least 1, so 0 is the single byte 00);
//   0xFFFFFFFF = unmapped.
//
// GB18030 block (magic "GB18"):
//   +0  u32 magic
//   +4  u32 two-byte table: 126 x 256 u16 by (b0 - 0x81, b1); 0xFFFD none,
//       and always at the trails below 40, 7F and FF
//   +8  u32 four-byte table: u16 by linear index, for the BMP codes
//   +12 u32 encode index, +16 its entries (256: the BMP), pages as above
//   +20 u32 replacement entry
//   +24 u32 entries of the four-byte table (at most 39420)
//   +28 u32 exceptions: {u32 code point, u32 encode entry} sorted by code
//       point, for two-byte codes of characters above U+FFFF; a value
//       0xD800 + k in the two-byte table stands for exception k
//   +32 u32 number of exceptions (at most 1024)
//   +36 short forms of the basic plane (see below; 0 when absent).
//   Four-byte codes from 90 30 81 30 stand for U+10000 onwards by
//   arithmetic and need no table.
//
// Short forms of the basic plane, prepared from the encode table of either
// block above so that encoding a character is one read without checks of
// its own:
//   +36 u32 forms: 65536 u16 by code point, the bytes of the character's
//       encode entry in order (first byte in the low byte) when that entry
//       has one byte other than 00 or two bytes of which the second is not
//       00; else 0 (unmapped, a surrogate, a longer form)
//
// UTF-8 forms of the decoding, prepared by the builder so that decoding a
// two-byte character into UTF-8 is one read and one store (0 where absent;
// both blocks above, the second GB18030 only):
//   +40 u32 two-byte forms: 128 x 256 u32 by ((b0 - 0x80) << 8 | b1), the
//       UTF-8 form of the character b0 b1 when the class table gives b0
//       width 2 and the character is one of U+0080 to U+FFFF other than a
//       surrogate and U+FFFD; else 0. 128 KiB.
//   +44 u32 four-byte forms (GB18030): 39420 u32 by linear index, the
//       UTF-8 form of the four-byte table's value by the same rule. 154 KiB.
//   A form holds the bytes first byte lowest in bits 0 to 23 and the byte
//   count (2 or 3) in bits 30 and 31.
//
// Wide forms of the basic plane (GB18030; 0 where absent), so that encoding
// a character whatever its length is one read and one 4-byte store:
//   +48 u32 forms: 65536 u32 by code point, the bytes of the character's
//       encode entry first byte lowest, when the short form above is not 0
//       or the entry has four bytes of which the third or fourth is not 00;
//       else 0. The length is 4 above 0xFFFF, 2 above 0xFF, else 1. 256 KiB.
#ifndef TLW_NLS_CONV_LXCSTAB_H
#define TLW_NLS_CONV_LXCSTAB_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "nls/env/lximg.h"

namespace tlw::cstab {

inline constexpr size_t kExtOff = 0x928;
inline constexpr uint32_t kMagicMB = 0x3154424Du;  // "MBT1"
inline constexpr uint32_t kMagicGB = 0x38314247u;  // "GB18"
inline constexpr uint32_t kMagicSB = 0x38554253u;  // "SBU8"
inline constexpr size_t kSbForms = 4, kSbOdd = 8;
inline constexpr size_t kHdrLen = 52;
inline constexpr size_t kRoot = 4, kLeafW = 8, kEncIdx = 12, kEncN = 16,
                        kRepl = 20;
inline constexpr size_t kGb2 = 4, kGb4 = 8, kGb4N = 24, kGbExc = 28,
                        kGbExcN = 32;
inline constexpr size_t kForms = 36;
inline constexpr size_t kUtf8Two = 40, kUtf8Four = 44, kWide = 48;
inline constexpr uint32_t kWideLen = 4u * 65536u;
inline constexpr uint32_t kFormsLen = 2u * 65536u;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr uint32_t kGbBmp4 = 39420;     // 81 30 81 30 .. 84 31 A4 39
inline constexpr uint32_t kGbSupBase = 189000; // linear index of 90 30 81 30
inline constexpr uint32_t kUtf8TwoLen = 4u * 128u * 256u, kUtf8FourLen = 4u * kGbBmp4;

// Image with its size and the extension block, if any, of a given magic.
struct Ext {
  const uint8_t *p = nullptr;
  uint32_t n = 0;
  uint32_t at = 0;  // 0: no usable block

  static Ext of(const void *image, uint32_t magic) {
    Ext e;
    if (!image) return e;
    e.p = static_cast<const uint8_t *>(image);
    e.n = img::rd32(e.p + img::kHdrSize);
    if (e.n < img::kCsMinSize) return e;
    uint32_t at = img::rd32(e.p + kExtOff);
    if (at < img::kCsMinSize || at > e.n || e.n - at < kHdrLen) return e;
    if (img::rd32(e.p + at) != magic) return e;
    e.at = at;
    return e;
  }
  bool ok() const { return at != 0; }
  uint32_t f32(size_t off) const { return img::rd32(p + at + off); }
  // Whether [off, off + len) lies inside the image (off 0 is never valid).
  bool in(uint32_t off, uint32_t len) const {
    return off != 0 && off <= n && len <= n - off;
  }
  uint32_t rd32(uint32_t off) const { return img::rd32(p + off); }
  uint16_t rd16(uint32_t off) const { return img::rd16(p + off); }

  // Encode entry of a code point, or kNone.
  uint32_t enc(uint32_t cp) const {
    uint32_t idx = f32(kEncIdx), cnt = f32(kEncN);
    uint32_t hi = cp >> 8;
    if (hi >= cnt || cnt > 0x1100u || !in(idx, cnt * 4u)) return kNone;
    uint32_t page = rd32(idx + 4u * hi);
    if (!in(page, 1024)) return kNone;
    return rd32(page + 4u * (cp & 0xFFu));
  }
};

// The encode side of a block, its index checked once so that a code point
// then costs two reads; gives what Ext::enc gives. repl is the entry an
// unmapped value writes.
struct EncTab {
  const uint8_t *p = nullptr;
  uint32_t n = 0, idx = 0, cnt = 0;  // cnt 0: nothing mapped
  uint32_t repl = 0;

  static EncTab of(const Ext &e, uint8_t repl_byte) {
    EncTab t;
    t.p = e.p;
    t.n = e.n;
    t.repl = repl_byte;
    if (!e.ok()) return t;
    uint32_t idx = e.f32(kEncIdx), cnt = e.f32(kEncN);
    if (cnt <= 0x1100u && e.in(idx, cnt * 4u)) {
      t.idx = idx;
      t.cnt = cnt;
    }
    if (uint32_t r = e.f32(kRepl); r != kNone) t.repl = r;
    return t;
  }
  uint32_t enc(uint32_t cp) const {
    uint32_t hi = cp >> 8;
    if (hi >= cnt) return kNone;
    uint32_t page = img::rd32(p + idx + 4u * hi);
    if (page == 0 || page > n || n - page < 1024) return kNone;
    return img::rd32(p + page + 4u * (cp & 0xFFu));
  }
  // Bit u of ok (u below 0x80) set when U+00u encodes as the byte u.
  void ascii_ok(uint64_t ok[2]) const {
    ok[0] = ok[1] = 0;
    if (cnt == 0) return;
    uint32_t page = img::rd32(p + idx);
    if (page == 0 || page > n || n - page < 1024) return;
    for (uint32_t u = 0; u < 0x80; u++)
      if (img::rd32(p + page + 4u * u) == u) ok[u >> 6] |= uint64_t(1) << (u & 63);
  }
};

// The short forms of the basic plane of a block (see above); a code
// point above U+FFFF must not be looked up.
struct Forms {
  const uint8_t *t = nullptr;  // null: none

  static Forms of(const Ext &e) {
    Forms f;
    if (!e.ok()) return f;
    const uint32_t off = e.f32(kForms);
    if (e.in(off, kFormsLen)) f.t = e.p + off;
    return f;
  }
  // The form of cp (below 0x10000), 0 for none.
  uint16_t at(uint32_t cp) const { return img::rd16(t + 2 * size_t(cp)); }
  // The form an encode entry gives.
  static constexpr uint16_t of_entry(uint32_t e) {
    if (e == 0 || e > 0xFFFFu) return 0;
    if (e <= 0xFFu) return uint16_t(e);
    return (e & 0xFFu) ? uint16_t((e >> 8) | (e & 0xFFu) << 8) : 0;
  }
};

// The wide forms of the basic plane of a block (see above); null where the
// image has none.
struct WideForms {
  const uint8_t *t = nullptr;

  static WideForms of(const Ext &e) {
    WideForms f;
    if (!e.ok()) return f;
    if (const uint32_t off = e.f32(kWide); e.in(off, kWideLen)) f.t = e.p + off;
    return f;
  }
  // The wide form an encode entry gives.
  static constexpr uint32_t of_entry(uint32_t e) {
    if (e <= 0xFFFFu) return Forms::of_entry(e);
    if (e <= 0xFFFFFFu || e == kNone) return 0;
    const uint32_t le = __builtin_bswap32(e);
    return le > 0xFFFFu ? le : 0;
  }
  // Bytes of a wide form (not 0).
  static constexpr unsigned len(uint32_t f) { return 1u + (f > 0xFFu) + 2u * (f > 0xFFFFu); }
};

// The UTF-8 form of a decoded value (see above), 0 where the general step
// decodes the character.
inline constexpr uint32_t utf8_form(uint32_t v) {
  if (v < 0x80 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFD) return 0;
  if (v < 0x800) return 2u << 30 | (0x80u | (v & 0x3Fu)) << 8 | (0xC0u | v >> 6);
  return 3u << 30 | (0x80u | (v & 0x3Fu)) << 16 | (0x80u | (v >> 6 & 0x3Fu)) << 8 | (0xE0u | v >> 12);
}

// The UTF-8 forms of a block's decoding (see above); null where the
// image has none.
struct Utf8Forms {
  const uint8_t *two = nullptr, *four = nullptr;

  static Utf8Forms of(const Ext &e) {
    Utf8Forms f;
    if (!e.ok()) return f;
    if (const uint32_t t = e.f32(kUtf8Two); e.in(t, kUtf8TwoLen)) f.two = e.p + t;
    if (const uint32_t t = e.f32(kUtf8Four); e.in(t, kUtf8FourLen)) f.four = e.p + t;
    return f;
  }
};

// The prepared AL32UTF8 forms of a single-byte set (see above): false,
// and nothing set, where the image has none.
inline bool sb_forms(const void *image, const uint8_t *&forms, const uint8_t *&odd) {
  const Ext e = Ext::of(image, kMagicSB);
  if (!e.ok()) return false;
  const uint32_t f = e.f32(kSbForms), o = e.f32(kSbOdd);
  if (!e.in(f, 512) || !e.in(o, 256)) return false;
  forms = e.p + f;
  odd = e.p + o;
  return true;
}

// Value of a multibyte character of 2 to 4 bytes through the decode trie
// of a table-driven block: a code point (or unit), 0xFFFD when none. The
// block may be read once per conversion and reused for every character.
inline uint32_t mb_decode(const Ext &e, const uint8_t *p, uint32_t width) {
  if (!e.ok() || width < 2 || width > 4) return 0xFFFD;
  uint32_t node = e.f32(kRoot);
  if (!e.in(node, 1024)) return 0xFFFD;
  uint32_t ent = e.rd32(node + 4u * p[0]);
  if (ent == 0 || (ent & 3u) + 1u != width) return 0xFFFD;
  node = ent & ~3u;
  for (uint32_t i = 1; i + 1 < width; i++) {
    if (!e.in(node, 1024)) return 0xFFFD;
    node = e.rd32(node + 4u * p[i]);
  }
  uint8_t lw = e.p[e.at + kLeafW];
  if (lw == 2) return e.in(node, 512) ? e.rd16(node + 2u * p[width - 1]) : 0xFFFD;
  if (lw != 4 || !e.in(node, 1024)) return 0xFFFD;
  uint32_t cp = e.rd32(node + 4u * p[width - 1]);
  return (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : cp;
}

// The decode trie of a table-driven block with its root checked once, so
// that a two-byte character of two-unit leaves then costs two reads and
// one bounds test; gives what mb_decode gives.
struct Trie {
  Ext e;
  const uint8_t *root = nullptr;  // null: no usable root
  uint32_t lim = 0;               // see two()
  bool leaf16 = false;

  static Trie of(const void *image) {
    Trie t;
    t.e = Ext::of(image, kMagicMB);
    if (!t.e.ok()) return t;
    const uint32_t r = t.e.f32(kRoot);
    if (!t.e.in(r, 1024)) return t;
    t.root = t.e.p + r;
    t.lim = t.e.n >= 516 ? (t.e.n - 516) / 4 + 1 : 0;
    t.leaf16 = t.e.p[t.e.at + kLeafW] == 2;
    return t;
  }
  // The character b0 b1 (root set, leaf16).
  uint32_t two(uint8_t b0, uint8_t b1) const {
    // A two-byte lead's entry is its leaf's offset x plus 1, and the leaf
    // lies inside when x is 4 to n - 512: then and only then the entry less
    // 5, rotated right by 2, is (x - 4) / 4 and below lim (any other low
    // bits rotate to the top).
    const uint32_t k = std::rotr(img::rd32(root + 4u * b0) - 5u, 2);
    return k < lim ? img::rd16(e.p + 4u * k + 4u + 2u * b1) : 0xFFFDu;
  }
};

// Byte length of an encode entry.
inline unsigned entry_len(uint32_t e) {
  return e > 0xFFFFFFu ? 4u : e > 0xFFFFu ? 3u : e > 0xFFu ? 2u : 1u;
}
// Writes an encode entry's bytes; returns their number.
inline unsigned put_entry(uint8_t *out, uint32_t e) {
  unsigned n = entry_len(e);
  for (unsigned i = 0; i < n; i++) out[i] = uint8_t(e >> (8 * (n - 1 - i)));
  return n;
}

// The same by whole stores, for the loops.
inline unsigned put_entry_fast(uint8_t *out, uint32_t e) {
  if (e <= 0xFFu) {
    out[0] = uint8_t(e);
    return 1;
  }
  if (e <= 0xFFFFu) {
    uint16_t be = __builtin_bswap16(uint16_t(e));
    __builtin_memcpy(out, &be, 2);
    return 2;
  }
  if (e <= 0xFFFFFFu) {
    out[0] = uint8_t(e >> 16);
    uint16_t be = __builtin_bswap16(uint16_t(e));
    __builtin_memcpy(out + 1, &be, 2);
    return 3;
  }
  uint32_t be = __builtin_bswap32(e);
  __builtin_memcpy(out, &be, 4);
  return 4;
}

// Per-character encoder over the block with the given magic: the mapped
// bytes, or the set's replacement bytes with warning 1000.
inline uint16_t encode_char(lxcshnd cs, uint32_t magic, uint8_t *out, uint32_t cp,
                            bool valid, lxglo *glo) {
  Ext e = Ext::of(cs, magic);
  uint32_t ent = (valid && e.ok()) ? e.enc(cp) : kNone;
  if (ent != kNone) return uint16_t(put_entry(out, ent));
  if (glo) glo->warning = LXW_REPL;
  uint32_t r = e.ok() ? e.f32(kRepl) : kNone;
  if (r == kNone) r = uint8_t(tlw::img::View::of(cs).u16(tlw::img::kCsRepl, 0x3F));
  return uint16_t(put_entry(out, r));
}

}  // namespace tlw::cstab

#endif
