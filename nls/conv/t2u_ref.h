// Decoding to UTF-16: the per-character rules and the conversion loops of
// every encoding family, written once. The loops take a `Bulk` policy that
// may advance over runs the policy can do faster (vector code in the
// library); `NoBulk` gives the plain scalar conversion, which the tests
// compile on their own to check the library against.
#ifndef TLW_NLS_CONV_T2U_REF_H
#define TLW_NLS_CONV_T2U_REF_H

#include <cstddef>
#include <cstdint>

#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "nls/conv/t2u_utfe.h"

namespace tlw::t2u {

using cs::Set;

inline constexpr uint32_t kRepl = 0xFFFD;

inline constexpr bool cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the longest valid beginning of a UTF-8 sequence of length L
// (2 to 4) that starts at p, looking at no more than n bytes (n >= 1).
// `al32` refuses encoded surrogates. A lead that no four-byte form can
// start has a valid beginning of 1 (itself, to be replaced).
inline unsigned utf8_prefix(const uint8_t *p, size_t n, unsigned L, bool al32) {
  uint8_t b0 = p[0], lo = 0x80, hi = 0xBF;
  if (L == 3) {
    if (b0 == 0xE0) lo = 0xA0;
    else if (al32 && b0 == 0xED) hi = 0x9F;
  } else if (L == 4) {
    if (b0 < 0xF0 || b0 > 0xF4) return 1;
    if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;
  }
  size_t m = n < L ? n : L;
  if (m < 2 || p[1] < lo || p[1] > hi) return 1;
  unsigned k = 2;
  while (k < m && cont(p[k])) ++k;
  return k;
}

// Value of a whole valid sequence of length L (as utf8_prefix accepted it).
inline uint32_t utf8_value(const uint8_t *p, unsigned L, bool al32) {
  switch (L) {
    case 2: return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      if (!al32) return kRepl;  // four-byte forms are no UTF8 characters
      return cs::pack((uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
                      (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F));
  }
}

// One character of exactly `w` bytes, for the per-character decoders.
inline uint32_t utf8_exact(const uint8_t *p, uint32_t w, bool al32) {
  if (w == 1) return p[0] < 0x80 ? p[0] : kRepl;
  if (w < 2 || w > 4) return kRepl;
  return utf8_prefix(p, w, w, al32) == w ? utf8_value(p, w, al32) : kRepl;
}

// A codec result: a unit, or a well-formed pair; anything else is U+FFFD.
// `one_unit` codecs return a single unit by contract.
inline uint32_t sane(uint32_t v, bool one_unit) {
  if (v <= 0xFFFF) return v;
  if (one_unit) return kRepl;
  return cs::is_high(v >> 16) && cs::is_low(v & 0xFFFF) ? v : kRepl;
}

// UTF-EBCDIC: one character of exactly `w` bytes.
inline uint32_t utfe_exact(const uint8_t *p, uint32_t w) {
  if (w < 1 || w > 4) return kRepl;
  uint8_t b0 = utfe::kToI8[p[0]];
  if (utfe::i8_len(b0) != w) return kRepl;
  if (w == 1) return b0;
  static constexpr uint8_t kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t kMin[5] = {0, 0, 0xA0, 0x400, 0x4000};
  uint32_t v = b0 & kLeadBits[w];
  for (uint32_t i = 1; i < w; ++i) {
    uint8_t t = utfe::kToI8[p[i]];
    if ((t & 0xE0) != 0xA0) return kRepl;
    v = (v << 5) | (t & 0x1F);
  }
  if (v < kMin[w] || cs::is_surr(v)) return kRepl;
  return cs::pack(v);
}

// Which decoder a set's longer characters go through.
enum class Codec : uint8_t { utfe, utf32, x, gb, utf8, al32, u16be, u16le };

inline lxcsuval codec_call(Codec c, lxcshnd h, const uint8_t *p, uint32_t w) {
  switch (c) {
    case Codec::utfe: return lxcsm2uUTFE(h, p, w);
    case Codec::utf32: return lxcsm2uUTF32(h, p, w);
    case Codec::gb: return lxcsm2uGB18030(h, p, w);
    case Codec::utf8: return lxcsm2uUTF8(h, p, w);
    case Codec::al32: return lxcsm2uAL32UTF8(h, p, w);
    case Codec::u16be: return lxcsm2uAL16UTF16(h, p, w);
    case Codec::u16le: return lxcsm2uAL16UTF16LE(h, p, w);
    default: return lxcsm2ux(h, p, w);
  }
}

inline Codec codec_of(const Set &s) {
  switch (s.id) {
    case cs::kGB18030: return Codec::gb;
    case cs::kUTF8: return Codec::utf8;
    case cs::kUTFE: return Codec::utfe;
    case cs::kAL32UTF8: return Codec::al32;
    case cs::kAL16UTF16: return Codec::u16be;
    case cs::kAL16UTF16LE: return Codec::u16le;
    default: return (s.flags & LXCSF_SUPPL) ? Codec::utf32 : Codec::x;
  }
}

// One call's job and its outcome. room 0 means counting.
struct Job {
  Set s;
  lxcshnd h;
  const uint8_t *src;
  uint64_t n;
  uint16_t *dst;
  uint64_t room;
  bool count() const { return room == 0; }
};
struct Res {
  uint64_t units = 0;
  uint64_t used = 0;
  uint32_t status = 0;  // 0: leave the status word alone
  bool warn = false;
};

// Writes a decoded value, or reports that a pair does not fit.
inline bool put(const Job &j, uint64_t &o, uint32_t v, bool &warn) {
  if (v > 0xFFFF) {
    if (!j.count()) {
      if (j.room - o < 2) return false;
      j.dst[o] = uint16_t(v >> 16);
      j.dst[o + 1] = uint16_t(v);
    }
    o += 2;
    return true;
  }
  if (!j.count()) j.dst[o] = uint16_t(v);
  warn |= v == kRepl;
  ++o;
  return true;
}

// Bytes below 0x80 are single ASCII characters of the set: the condition
// under which a run of them may be widened in bulk.
inline bool ascii_identity_scalar(const Set &s) {
  if (!s.full) return false;
  for (unsigned b = 0; b < 0x80; ++b)
    if ((img::rd16(s.p + img::kCsLead + 2 * b) & 3) != 0 ||
        img::rd16(s.p + img::kCsSbMap + 2 * b) != b)
      return false;
  return true;
}

// The policy with no bulk steps.
struct NoBulk {
  static constexpr bool kActive = false;
  static bool ascii_ok(const Set &) { return false; }
  // What the UTF-8 steps may rely on in a set's tables: bit 0, the bytes
  // below 0x80 are one-byte ASCII characters; bit 1, the class table gives
  // C2 to F4 the lengths of UTF-8.
  static unsigned utf8_table(const Set &) { return 0; }
  // Blocks of well-formed UTF-8 (at least kUtf8Tail bytes of input left):
  // return the bytes decoded and the units in u; converting, never more
  // units than `room`.
  static constexpr size_t kUtf8Min = 16, kUtf8Tail = 96;
  static size_t utf8_run(bool, const uint8_t *, size_t, uint16_t *, size_t, uint64_t &u) {
    u = 0;
    return 0;
  }
  // The same for the last 2 to kUtf8Tail - 1 bytes (`before` bytes of the
  // text before them), writing nothing past the units; converting, the room
  // holds a unit per byte.
  static size_t utf8_tail(bool, const uint8_t *, size_t, size_t, uint16_t *, uint64_t &u) {
    u = 0;
    return 0;
  }
  // Widens whole blocks of bytes below 0x80 (at most n); returns bytes done.
  static size_t ascii(const uint8_t *, size_t, uint16_t *) { return 0; }
  static size_t ascii_skip(const uint8_t *, size_t) { return 0; }
  // Sets whose bytes below 0x80 are all one-byte characters, some of them
  // not ASCII: blocks of such bytes widened and the others patched from the
  // map (at most n bytes; warn when a 0xFFFD came out).
  struct Low {};
  static bool low_of(const Set &, Low &) { return false; }
  static size_t low(const Low &, const uint8_t *, size_t, uint16_t *, bool &) { return 0; }
  // Maps n bytes through the single-byte map; true when a 0xFFFD came out.
  static bool sbmap(const Set &s, const uint8_t *p, size_t n, uint16_t *o) {
    bool w = false;
    for (size_t i = 0; i < n; ++i) {
      uint16_t u = s.sbmap(p[i]);
      o[i] = u;
      w |= u == kRepl;
    }
    return w;
  }
  static void swap16(const uint8_t *p, size_t units, uint16_t *o) {
    for (size_t i = 0; i < units; ++i) o[i] = uint16_t((p[2 * i] << 8) | p[2 * i + 1]);
  }
  static void copy16le(const uint8_t *p, size_t units, uint16_t *o) {
    for (size_t i = 0; i < units; ++i) o[i] = uint16_t((p[2 * i + 1] << 8) | p[2 * i]);
  }
};

// ---- paths ----------------------------------------------------------------

template <class B>
Res single_byte(const Job &j) {
  Res r;
  if (j.count()) {
    r.units = r.used = j.n;
    return r;
  }
  uint64_t m = j.n < j.room ? j.n : j.room;
  r.warn = B::sbmap(j.s, j.src, size_t(m), j.dst);
  if (j.n > j.room) r.status = LXS_FULL;
  r.units = r.used = m;
  return r;
}

template <class B>
Res utf16(const Job &j, bool le) {
  Res r;
  uint64_t have = j.n / 2;
  if (j.count()) {
    r.units = have;
    r.used = j.n;
    return r;
  }
  uint64_t m = have < j.room ? have : j.room;
  if (le) B::copy16le(j.src, size_t(m), j.dst);
  else B::swap16(j.src, size_t(m), j.dst);
  if (have > j.room) r.status = LXS_FULL;
  else if (j.n & 1) r.status = LXS_CUT;
  r.units = m;
  r.used = 2 * m;
  return r;
}

// A run of bytes below 0x80 of a set where they are ASCII, as far as the
// room goes.
template <class B>
inline void ascii_run(const Job &j, uint64_t &i, uint64_t &o) {
  const uint8_t *p = j.src;
  const uint64_t n = j.n;
  if (j.count()) {
    size_t k = B::ascii_skip(p + i, size_t(n - i));
    i += k;
    o += k;
    while (i < n && p[i] < 0x80) ++i, ++o;
  } else {
    uint64_t lim = n - i < j.room - o ? n - i : j.room - o;
    size_t k = B::ascii(p + i, size_t(lim), j.dst + o);
    i += k;
    o += k;
    while (i < n && o < j.room && p[i] < 0x80) j.dst[o++] = p[i++];
  }
}

// UTF8 (al32 false) and AL32UTF8 (al32 true). An invalid sequence is
// replaced by one U+FFFD for its longest valid beginning, so the bytes after
// it are read again as characters of their own. A valid beginning cut off by
// the end of the input is left unconsumed.
template <class B>
Res utf8(const Job &j, bool al32) {
  Res r;
  // Locals throughout: stores of units could otherwise alias the job.
  const Set s = j.s;
  const uint8_t *const p = j.src;
  const uint64_t n = j.n, room = j.room;
  uint16_t *const dst = j.dst;
  const bool counting = room == 0;
  // Below kUtf8Min bytes the table checks would cost more than they save.
  const unsigned tab = B::kActive && n >= B::kUtf8Min ? B::utf8_table(s) : 0;
  const bool fastascii = tab & 1, blocks = tab == 3;
  // The class table and map, for the one-byte loop.
  const uint8_t *const lt = s.full ? s.p + img::kCsLead : nullptr;
  const uint8_t *const mp = s.full ? s.p + img::kCsSbMap : nullptr;
  uint64_t i = 0, o = 0, retry = 0;
  bool warn = false;
  while (i < n) {
    if (blocks && i >= retry) {
      // Whole blocks of well-formed text, then the last bytes the same way;
      // the scalar steps below take over where a block holds anything else.
      uint64_t u = 0;
      size_t k = 0;
      if (n - i >= B::kUtf8Tail) {
        k = B::utf8_run(al32, p + i, size_t(n - i), counting ? nullptr : dst + o,
                        counting ? 0 : size_t(room - o), u);
        i += k;
        o += u;
      }
      if (n - i < B::kUtf8Tail && n - i >= 2 && (counting || room - o >= n - i)) {
        size_t t = B::utf8_tail(al32, p + i, size_t(n - i), size_t(i), counting ? nullptr : dst + o, u);
        i += t;
        o += u;
        k += t;
      }
      // After a stop at one odd character try again past it; after no
      // progress at all, only some way further on.
      retry = i + (k ? 1 : 16);
      if (i >= n) break;
    }
    if (blocks && !counting) {
      // The tables are UTF-8's own: well-formed characters by their byte
      // values, one after another, up to anything else or a full room.
      // Short texts and what the blocks leave at the end go here.
      uint32_t rep = 0;
      while (i < n && o < room) {
        const uint32_t c0 = p[i];
        if (c0 < 0x80) {
          const size_t lim = size_t(n - i < room - o ? n - i : room - o);
          size_t k = B::ascii(p + i, lim, dst + o);
          for (uint8_t b; k < lim && (b = p[i + k]) < 0x80; ++k) dst[o + k] = b;
          i += k;
          o += k;
        } else if (c0 - 0xC2 < 0x1E && n - i >= 2 && cont(p[i + 1])) {
          dst[o++] = uint16_t((c0 & 0x1F) << 6 | (p[i + 1] & 0x3F));
          i += 2;
        } else if (c0 - 0xE0 < 0x10 && n - i >= 3 &&
                   ((p[i + 1] & 0xC0) | (p[i + 2] & 0xC0) << 8) == 0x8080 &&
                   (c0 != 0xE0 || p[i + 1] >= 0xA0) && (c0 != 0xED || !al32 || p[i + 1] < 0xA0)) {
          uint32_t v = (c0 & 0x0F) << 12 | uint32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
          dst[o++] = uint16_t(v);
          rep |= v == kRepl;
          i += 3;
        } else {
          break;
        }
      }
      warn |= rep != 0;
      if (i >= n || o == room) break;
    }
    const uint8_t b0 = p[i];
    if (fastascii && b0 < 0x80) {
      ascii_run<B>(j, i, o);
      if (!counting && i < n && o == room) break;
      continue;
    }
    if (!counting && o == room) break;
    if (lt && !counting && b0 < 0x80 && !(img::rd16(lt + 2u * b0) & 3u)) {
      // One-byte characters as far as the room goes, without the general
      // steps: most of a short text.
      const uint64_t lim = n - i < room - o ? n : i + (room - o);
      uint32_t rep = 0;
      uint8_t b = b0;
      do {
        uint16_t u = img::rd16(mp + 2u * b);
        dst[o++] = u;
        rep |= u == kRepl;
      } while (++i < lim && (b = p[i]) < 0x80 && !(img::rd16(lt + 2u * b) & 3u));
      warn |= rep != 0;
      continue;
    }
    const unsigned L = s.len(b0);
    uint32_t v;
    unsigned used;
    if (L == 1) {
      v = s.sbmap(b0);
      used = 1;
    } else if (L == 2 && n - i >= 2 && cont(p[i + 1])) {
      // The common two- and three-byte forms, as utf8_prefix and
      // utf8_value would take them.
      v = utf8_value(p + i, 2, al32);
      used = 2;
    } else if (L == 3 && n - i >= 3 && b0 != 0xE0 && !(al32 && b0 == 0xED) && cont(p[i + 1]) &&
               cont(p[i + 2])) {
      v = utf8_value(p + i, 3, al32);
      used = 3;
    } else {
      unsigned k = utf8_prefix(p + i, size_t(n - i), L, al32);
      if (k == L) {
        v = utf8_value(p + i, L, al32);
        used = L;
      } else if (k == n - i) {
        r.status = counting ? 0 : LXS_CUT;  // cut off by the end
        break;
      } else {
        v = kRepl;
        used = k;
      }
    }
    if (v > 0xFFFF) {
      if (!counting) {
        if (room - o < 2) {
          r.status = LXS_FULL;
          break;
        }
        dst[o] = uint16_t(v >> 16);
        dst[o + 1] = uint16_t(v);
      }
      o += 2;
    } else {
      if (!counting) dst[o] = uint16_t(v);
      warn |= v == kRepl;
      ++o;
    }
    i += used;
  }
  if (!counting && i < n && o == room) {
    // Out of room: full, unless all that is left is a cut character.
    unsigned L = s.len(p[i]);
    bool cut = L > 1 && L > n - i && utf8_prefix(p + i, size_t(n - i), L, al32) == n - i;
    r.status = cut ? LXS_CUT : LXS_FULL;
  }
  r.units = o;
  r.used = i;
  r.warn = warn && !counting;
  return r;
}

// Sets decoded through the class table and a codec routine. A character cut
// off by the end of the input is reported as such even when the room ran out
// just before it, as in UTF8, so that the room counted is the room used.
// Two-byte characters of a table-driven set by a flat table of leaves by
// lead byte, built once per call: what the codec's trie walk gives for
// them, without reading the block again for each character.
struct Rows {
  const uint8_t *leaf[256];
  uint32_t get(uint8_t b0, uint8_t b1) const {
    return leaf[b0] ? img::rd16(leaf[b0] + 2u * b1) : kRepl;
  }
};
inline bool rows_of(const Set &s, lxcshnd h, Rows &t) {
  cstab::Ext e = cstab::Ext::of(h, cstab::kMagicMB);
  if (!e.ok() || e.p[e.at + cstab::kLeafW] != 2) return false;
  uint32_t root = e.f32(cstab::kRoot);
  bool rooted = e.in(root, 1024);
  for (unsigned b = 0; b < 256; ++b) {
    t.leaf[b] = nullptr;
    if (!rooted || s.len(uint8_t(b)) != 2) continue;
    uint32_t ent = e.rd32(root + 4u * b);
    if (ent == 0 || (ent & 3u) != 1u) continue;
    uint32_t node = ent & ~3u;
    if (e.in(node, 512)) t.leaf[b] = e.p + node;
  }
  return true;
}

template <class B>
Res table(const Job &j, Codec c) {
  Res r;
  const bool counting = j.count();
  const bool one = c == Codec::x;
  const bool fastascii = B::kActive && j.n >= 32 && B::ascii_ok(j.s);
  typename B::Low lowt{};
  const bool lowmap = B::kActive && !fastascii && j.n >= 256 && B::low_of(j.s, lowt);
  Rows rowt;
  const Rows *rows = B::kActive && one && j.n >= 512 && rows_of(j.s, j.h, rowt) ? &rowt : nullptr;
  uint64_t i = 0, o = 0;
  bool warn = false;
  while (i < j.n) {
    uint8_t b = j.src[i];
    if (fastascii && b < 0x80 && (counting || o < j.room)) {
      ascii_run<B>(j, i, o);
      continue;
    }
    if (lowmap && b < 0x80 && (counting || o < j.room)) {
      const uint8_t *p = j.src;
      if (counting) {
        size_t k = B::ascii_skip(p + i, size_t(j.n - i));
        i += k;
        o += k;
        while (i < j.n && p[i] < 0x80) ++i, ++o;
      } else {
        uint64_t lim = j.n - i < j.room - o ? j.n - i : j.room - o;
        size_t k = B::low(lowt, p + i, size_t(lim), j.dst + o, warn);
        i += k;
        o += k;
        while (i < j.n && o < j.room && p[i] < 0x80) {
          uint16_t u = j.s.sbmap(p[i++]);
          j.dst[o++] = u;
          warn |= u == kRepl;
        }
      }
      continue;
    }
    if (rows && !counting && rows->leaf[b]) {
      // A run of mapped two-byte characters, one unit each.
      const uint64_t i0 = i;
      const uint8_t *p = j.src;
      while (o < j.room && j.n - i >= 2) {
        const uint8_t *lf = rows->leaf[p[i]];
        if (!lf) break;
        uint16_t u = img::rd16(lf + 2u * p[i + 1]);
        if (u == kRepl) break;
        j.dst[o++] = u;
        i += 2;
      }
      if (i != i0) continue;
    }
    unsigned L = j.s.len(b);
    if (L > j.n - i) {
      r.status = counting ? 0 : LXS_CUT;
      break;
    }
    if (!counting && o == j.room) {
      r.status = LXS_FULL;
      break;
    }
    uint32_t v;
    if (L == 1) v = j.s.sbmap(b);
    else if (counting && one) v = 0;  // the count does not depend on the value
    else if (rows && L == 2) v = rows->get(b, j.src[i + 1]);
    else v = sane(codec_call(c, j.h, j.src + i, L), one);
    if (!put(j, o, v, warn)) {
      r.status = LXS_FULL;
      break;
    }
    i += L;
  }
  r.units = o;
  r.used = i;
  r.warn = warn && !counting;
  return r;
}

// Shift-in/shift-out sets. `state` is the shift state at the start (1 after a
// shift-out) and on return the state after the bytes used. Shift bytes need
// no room, so they are taken even when the output is full.
template <class B>
Res shift(const Job &j, Codec c, uint8_t &state) {
  Res r;
  const bool counting = j.count();
  const bool one = c == Codec::x;
  const unsigned wide = j.s.maxw ? j.s.maxw : 1;
  unsigned W = state ? wide : 1;
  uint64_t i = 0, o = 0;
  bool warn = false;
  while (i < j.n) {
    uint8_t b = j.src[i];
    if (b == j.s.shift_out) {
      W = wide;
      state = 1;
      ++i;
      continue;
    }
    if (b == j.s.shift_in) {
      W = 1;
      state = 0;
      ++i;
      continue;
    }
    if (W > j.n - i) {
      r.status = counting ? 0 : LXS_CUT;
      break;
    }
    if (!counting && o == j.room) {
      r.status = LXS_FULL;
      break;
    }
    uint32_t v;
    if (W == 1) v = j.s.sbmap(b);
    else if (counting && one) v = 0;
    else v = sane(codec_call(c, j.h, j.src + i, W), one);
    if (!put(j, o, v, warn)) {
      r.status = LXS_FULL;
      break;
    }
    i += W;
  }
  r.units = o;
  r.used = i;
  r.warn = warn && !counting;
  return r;
}

// GB18030 four-byte codes of U+10000 to U+10FFFF.
inline bool gb_supplementary(const uint8_t *p) {
  if (p[2] < 0x81 || p[2] > 0xFE || p[3] < 0x30 || p[3] > 0x39) return false;
  uint32_t lin = 12600u * p[0] + 1260u * p[1] + 10u * p[2] + p[3];
  return lin >= 1876218u && lin <= 2924793u;
}

template <class B>
Res gb18030(const Job &j) {
  Res r;
  const bool counting = j.count();
  // Bytes below 0x80 of the class table's length 1 are one-byte characters
  // of the single-byte map.
  const bool fastascii = B::kActive && j.n >= 32 && B::ascii_ok(j.s);
  uint64_t i = 0, o = 0;
  bool warn = false;
  while (i < j.n) {
    if (fastascii && j.src[i] < 0x80 && (counting || o < j.room)) {
      ascii_run<B>(j, i, o);
      continue;
    }
    uint64_t left = j.n - i;
    unsigned W = lxcgbgwt(j.h, j.src + i, left, 0);
    if (W < 1) W = 1;
    if (W > left) {
      r.status = counting ? 0 : LXS_CUT;
      break;
    }
    if (!counting && o == j.room) {
      r.status = LXS_FULL;
      break;
    }
    if (W > 4) W = 4;  // no GB18030 character is longer
    if (counting) {
      // A few two-byte codes stand for characters above U+FFFF in the
      // data, so those are decoded to count them exactly.
      if (W == 4)
        o += gb_supplementary(j.src + i) ? 2 : 1;
      else
        o += (W == 2 && sane(lxcgbt2u(j.h, j.src + i, W), false) > 0xFFFF) ? 2 : 1;
    } else {
      uint32_t v = sane(lxcgbt2u(j.h, j.src + i, W), false);
      if (!put(j, o, v, warn)) {
        r.status = LXS_FULL;
        break;
      }
    }
    i += W;
  }
  r.units = o;
  r.used = i;
  r.warn = warn && !counting;
  return r;
}

// ---- entry ----------------------------------------------------------------

inline void finish(lxglo *glo, const Res &r) {
  glo->consumed = r.used;
  if (r.status) glo->status = r.status;
  if (r.warn) glo->warning = LXW_REPL;
}

template <class B>
uint32_t convert(uint16_t *dst, uint32_t dst_units, const uint8_t *src, lxcshnd cs,
                 uint32_t src_len, uint32_t flags, lxglo *glo) {
  if (!glo) return 0;
  const bool cont_call = (flags & LXGT2U_CONT) != 0;
  if (!cont_call) glo->warning = 0;
  if (!cs) {
    glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  if (!cont_call) glo->status = 0;
  Job j{Set::of(cs), cs, src, src_len, dst, dst_units};
  const bool utf16native = j.s.id == cs::kUTF16 || j.s.id == cs::kUTF16Alt;
  if (src_len == 0 || utf16native) {
    if (utf16native) glo->status = LXS_BADARG;
    glo->consumed = 0;
    return 0;
  }
  if (j.s.flags & LXCSF_STATE) return lxg2t2u(dst, dst_units, src, cs, src_len, flags, glo);
  if (cont_call && dst_units == 0) {
    // A continuation call brings room; with none there is nothing to do.
    glo->status = LXS_FULL;
    glo->consumed = 0;
    return 0;
  }
  Res r;
  const Codec c = codec_of(j.s);
  if (!(j.s.flags & LXCSF_SHIFT) && j.s.maxw == 1) {
    r = single_byte<B>(j);
  } else if (j.s.id == cs::kAL16UTF16 || j.s.id == cs::kAL16UTF16LE) {
    r = utf16<B>(j, j.s.id == cs::kAL16UTF16LE);
  } else if (j.s.id == cs::kAL32UTF8) {
    r = utf8<B>(j, true);
  } else if (j.s.id == cs::kGB18030) {
    r = gb18030<B>(j);
  } else if (j.s.id == cs::kUTF8) {
    bool fast = false;
    if (!j.count() && (glo->options & 1)) {
      // The unchecked variant: room for one unit per byte of the complete
      // characters. It leaves the warning word alone.
      if (dst_units >= src_len) {
        fast = true;
      } else if (uint64_t(dst_units) + 3 >= src_len) {
        Job k = j;
        k.room = 0;
        fast = dst_units >= utf8<B>(k, false).used;
      }
    }
    r = utf8<B>(j, false);
    if (fast) r.warn = false;
  } else if (j.s.flags & LXCSF_SHIFT) {
    uint8_t state = cont_call ? (glo->src_shift ? 1 : 0) : 0;
    r = shift<B>(j, c, state);
    if (!j.count()) glo->src_shift = state;
  } else {
    r = table<B>(j, c);
  }
  finish(glo, r);
  return r.units > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(r.units);
}

}  // namespace tlw::t2u

#endif
