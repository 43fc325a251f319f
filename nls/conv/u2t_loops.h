// The encoding loops of conversion from UTF-16, header-only so that the
// library and its tests build the same code: the tests instantiate the
// plain scalar form (NoKern) as the reference for the vector kernels and
// drive the character loops with scripted encoders.
//
// A loop reads a Call, fills a Result and touches no global area itself
// (only an out-of-line encoder may set the warning word); lxgu2t turns the
// Result into the counters, status and carried state.
#ifndef TLW_NLS_CONV_U2T_LOOPS_H
#define TLW_NLS_CONV_U2T_LOOPS_H

#include <cstdint>
#include <concepts>
#include <cstring>

#include "nls/conv/lxcs.h"
#include "nls/conv/u2t_enc.h"

namespace tlw::u2t {

inline constexpr uint16_t kCont = 0x100, kPiece = 0x1000, kDrop = 0x2;

struct Call {
  uint8_t *dst = nullptr;
  uint32_t room = 0;  // destination size; 0 only in counting
  const uint16_t *src = nullptr;
  uint32_t n = 0;  // units
  uint16_t flags = 0;
  uint8_t si = 0, so = 0;  // shift-in and shift-out bytes
  bool ascii = false;      // units below 0x80 encode as their own byte

  bool piece() const { return flags & kPiece; }
  bool drop() const { return (flags & kPiece) && (flags & kDrop); }
};

struct Result {
  uint64_t bytes = 0;  // written, or counted
  uint32_t consumed = 0;
  uint64_t chars = 0;
  bool full = false;   // status 6
  bool warn = false;   // a replacement was produced
  bool split = false;  // the carried fields below are meant
  uint8_t mode = 0;    // shift mode after the bytes written (split only)
  uint8_t carried_n = 0;
  uint8_t carried[kMaxEnc] = {};
};

// Encoder adaptors: (out, value, replacement seen) -> bytes placed.
template <unsigned (*F)(uint8_t *, lxcsuval, bool &)>
struct Inline {
  unsigned operator()(uint8_t *o, lxcsuval v, bool &r) const { return F(o, v, r); }
};
using EncFn = uint16_t (*)(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *);
struct Extern {
  EncFn fn;
  lxcshnd cs;
  lxglo *glo;
  // The encoder notes a replacement in the warning word; it is taken back
  // here, so that the loop warns only for a character it writes.
  unsigned operator()(uint8_t *o, lxcsuval v, bool &repl) const {
    uint16_t before = glo->warning;
    glo->warning = 0;
    unsigned n = fn(cs, o, v, 0, glo);
    if (glo->warning) repl = true;
    glo->warning = before;
    return n;
  }
};

// ASCII values whose encoding, asked once in a call, was their own byte
// without a replacement (or was not): later ones need no encoder call.
struct AsciiSeen {
  uint64_t ok[2] = {0, 0}, known[2] = {0, 0};
  bool is_ok(uint32_t u) const { return ok[u >> 6] >> (u & 63) & 1; }
  // Taken from an encoder that knows its ASCII: nothing left to learn.
  void know(const uint64_t own[2]) {
    ok[0] = own[0];
    ok[1] = own[1];
    known[0] = known[1] = ~uint64_t(0);
  }
  bool all() const { return (ok[0] & ok[1]) == ~uint64_t(0); }
  __attribute__((always_inline)) void learn(lxcsuval v, unsigned len, const uint8_t *buf,
                                            bool repl) {
    if (v >= 0x80 || (known[v >> 6] >> (v & 63) & 1)) return;
    known[v >> 6] |= uint64_t(1) << (v & 63);
    if (len == 1 && buf[0] == v && !repl) ok[v >> 6] |= uint64_t(1) << (v & 63);
  }
};

// Next character at i of s[0..n): its value and units. Returns false for a
// high surrogate held back as the last unit of a piecewise call.
template <bool Join>
inline bool take(const uint16_t *s, uint32_t n, bool piece, uint32_t i, lxcsuval &v,
                 unsigned &nu) {
  uint32_t u = s[i];
  v = u;
  nu = 1;
  if constexpr (Join) {
    if (cs::is_high(u)) {
      if (i + 1 < n) {
        uint32_t l = s[i + 1];
        if (cs::is_low(l)) {
          v = (u << 16) | l;
          nu = 2;
        }
      } else if (piece) {
        return false;
      }
    }
  }
  return true;
}
template <bool Join>
inline bool take(const Call &c, uint32_t i, lxcsuval &v, unsigned &nu) {
  return take<Join>(c.src, c.n, c.piece(), i, v, nu);
}

// A character of len bytes (in buf) that needs more than the room: split
// it or leave it. sw is the mode switch it needs (shift sets). Returns
// the bytes written. The caller has set r.full.
inline uint32_t no_room(const Call &c, uint8_t *d, uint32_t room, const uint8_t *buf,
                        unsigned len, bool sw, uint8_t &mode, Result &r) {
  if (c.drop() || !c.piece()) return 0;
  uint32_t w = 0;
  if (sw) {
    d[w++] = mode ? c.si : c.so;
    mode ^= 1;
    --room;
  }
  unsigned k = len < room ? len : unsigned(room);
  std::memcpy(d + w, buf, k);
  w += k;
  r.carried_n = uint8_t(len - k);
  std::memcpy(r.carried, buf + k, len - k);
  r.mode = mode;
  r.split = true;
  return w;
}

// Kernels the built-in paths accelerate with; the reference has none.
//   ascii(s, n, d): narrows the leading units below 0x80 of s[0..n) into d
//     and returns how many.
//   utf8_bmp<Join>(s, n, room, d, written): encodes leading units as the
//     bulk part below does, but never a lone surrogate or U+FFFD (those
//     note a replacement), while the room holds 3 bytes per unit; returns
//     the units, adds the bytes to written and the characters to chars.
//   swap16(s, n, d): units to big-endian bytes; true if one was U+FFFD.
//   ascii_len(s, n): how many leading units of s[0..n) are below 0x80.
//   latin1(s, n, d): the same for the leading units below 0x100.
//   narrow16(s, d, c1, latin, m): the low bytes of 16 units to d; m gets a
//     bit for every unit that is not below 0x80 (nor in 0x80-0x9F with c1,
//     nor 0xA0-0xFF with latin). False if not done.
//   ascii_seen(s, n, d, seen): as ascii, for the units seen to be their own
//     byte; d null only counts them.
struct NoKern {
  static constexpr bool kProbe = false;  // every character through its encoder
  static size_t ascii_seen(const uint16_t *, size_t, uint8_t *, const AsciiSeen &) {
    return 0;
  }
  static bool narrow16(const uint16_t *, uint8_t *, bool, bool, unsigned &) { return false; }
  static size_t ascii(const uint16_t *, size_t, uint8_t *) { return 0; }
  static size_t latin1(const uint16_t *, size_t, uint8_t *) { return 0; }
  static size_t ascii_len(const uint16_t *, size_t) { return 0; }
  template <bool Join>
  static size_t utf8_bmp(const uint16_t *, size_t, size_t, uint8_t *, uint32_t &,
                         uint64_t &) {
    return 0;
  }
  static bool swap16(const uint16_t *s, size_t n, uint8_t *d) {
    bool f = false;
    for (size_t k = 0; k < n; ++k) {
      d[2 * k] = uint8_t(s[k] >> 8);
      d[2 * k + 1] = uint8_t(s[k]);
      f |= s[k] == 0xFFFD;
    }
    return f;
  }
};

// Encoder-driven loops: plain (no joining), pair-joining (also GB18030),
// and the shift-state loops that add the shift-out and shift-in bytes and
// keep one byte of room for the closing shift-in while in multibyte mode.
// In a set whose ASCII is its own, runs of it in single-byte mode skip the
// encoder (NoKern never does).
template <class E>
concept KnowsAscii = requires(const E &e, uint64_t *ok) { e.ascii_ok(ok); };
// An encoder that also encodes a plain stretch of units in bulk (see
// tab_run in u2t_tab.h).
template <class E>
concept RunsPlain = requires(const E &e, const AsciiSeen &seen, const uint16_t *s, uint8_t *d,
                             size_t &w) {
  { e.run(seen, s, size_t(0), d, size_t(0), w) } -> std::same_as<size_t>;
};

// The ASCII a call may skip the encoder for: all of it where the flag says
// so or the encoder's own table does, else what the table or the first
// encodings show.
template <class E, class K>
inline bool ascii_known(const Call &c, const E &enc, AsciiSeen &seen) {
  if constexpr (K::kProbe && KnowsAscii<E>) {
    uint64_t own[2];
    enc.ascii_ok(own);
    seen.know(own);
    return c.ascii || seen.all();
  }
  return c.ascii;
}

template <bool Join, bool Shift, class E, class K = NoKern>
void enc_loop(const Call &c, E &enc, Result &r) {
  // Locals: the encoder's stores could otherwise alias the call's fields.
  const uint16_t *const src = c.src;
  uint8_t *const dst = c.dst;
  const uint32_t n = c.n;
  const bool piece = c.piece();
  uint32_t i = 0, w = 0, room = c.room;
  uint64_t chars = 0;
  uint8_t mode = 0;
  bool warn = false;
  AsciiSeen seen;
  const bool ascii = ascii_known<E, K>(c, enc, seen);
  while (i < n) {
    if (src[i] < 0x80 && mode == 0 && room) {
      const uint32_t lim = n - i < room ? n - i : room;
      size_t k = 0;
      if (ascii) {
        k = K::ascii(src + i, lim, dst + w);
      } else if (K::kProbe) {
        k = K::ascii_seen(src + i, lim, dst + w, seen);
      }
      if (k) {
        i += uint32_t(k);
        w += uint32_t(k);
        room -= uint32_t(k);
        chars += k;
        continue;
      }
    }
    if constexpr (!Shift && K::kProbe && RunsPlain<E>) {
      if (src[i] >= 0x80) {
        size_t o = w;
        size_t k = enc.run(seen, src + i, n - i, dst, c.room, o);
        if (k) {
          i += uint32_t(k);
          chars += k;
          room -= uint32_t(o - w);
          w = uint32_t(o);
          continue;
        }
      }
    }
    lxcsuval v;
    unsigned nu;
    if (!take<Join>(src, n, piece, i, v, nu)) {
      r.full = room == 0;  // the held unit still counts as left over
      break;
    }
    uint8_t scratch[16];
    // With room to spare the encoder writes in place (no shift byte can
    // come before the character there).
    const bool direct = !Shift && room >= sizeof scratch;
    uint8_t *buf = direct ? dst + w : scratch;
    bool rp = false;
    unsigned len = enc(buf, v, rp);
    if (len > kMaxEnc) len = kMaxEnc;  // outside every encoder's contract
    if (K::kProbe && !KnowsAscii<E>) seen.learn(v, len, buf, rp);
    bool sw = false;
    unsigned need = len;
    if constexpr (Shift) {
      sw = (len >= 2 && mode == 0) || (len == 1 && mode == 1);
      need = len + sw + (len >= 2);
    }
    // A full destination ends the call before any character that needs
    // room (never a split); one that produces no bytes still passes, so
    // that the counted size always suffices.
    if (room == 0 && need > 0) {
      r.full = true;
      break;
    }
    if (need > room) {
      r.full = true;
      if (piece) i += nu;
      w += no_room(c, dst + w, room, buf, len, sw, mode, r);
      if (r.split) warn |= rp;  // part of it is written
      break;
    }
    if (sw) {
      dst[w++] = mode ? c.si : c.so;
      mode ^= 1;
      --room;
    }
    if (!direct) std::memcpy(dst + w, buf, len);
    w += len;
    room -= len;
    warn |= rp;
    i += nu;
    ++chars;
  }
  // Every end but a split leaves single-byte mode; the reserve keeps room.
  if (Shift && mode && !r.split) dst[w++] = c.si;
  r.warn |= warn;
  r.bytes = w;
  r.consumed = i;
  r.chars = chars;
}

// Counting twins: the same walk without room.
template <bool Join, bool Shift, class E, class K = NoKern>
void enc_count(const Call &c, E &enc, Result &r) {
  const uint16_t *const src = c.src;
  const uint32_t n = c.n;
  const bool piece = c.piece();
  uint32_t i = 0;
  uint64_t total = 0, chars = 0;
  uint8_t mode = 0;
  bool warn = false;
  AsciiSeen seen;
  const bool ascii = ascii_known<E, K>(c, enc, seen);
  while (i < n) {
    if (src[i] < 0x80 && mode == 0) {
      size_t k = 0;
      if (ascii) {
        k = K::ascii_len(src + i, n - i);
      } else if (K::kProbe) {
        k = K::ascii_seen(src + i, n - i, nullptr, seen);
      }
      if (k) {
        i += uint32_t(k);
        total += k;
        chars += k;
        continue;
      }
    }
    lxcsuval v;
    unsigned nu;
    if (!take<Join>(src, n, piece, i, v, nu)) break;
    uint8_t buf[16];
    bool rp = false;
    unsigned len = enc(buf, v, rp);
    warn |= rp;
    if (len > kMaxEnc) len = kMaxEnc;
    if (K::kProbe && !KnowsAscii<E>) seen.learn(v, len, buf, rp);
    if constexpr (Shift) {
      if ((len >= 2 && mode == 0) || (len == 1 && mode == 1)) {
        ++total;
        mode ^= 1;
      }
    }
    total += len;
    i += nu;
    ++chars;
  }
  if (Shift && mode) ++total;
  r.warn |= warn;
  r.bytes = total;
  r.consumed = i;
  r.chars = chars;
}

// Bulk part of the UTF-8 paths: units [i, e) (a pair may take unit e as
// well) where the room is known to hold them all, so no room tests. The
// caller keeps a last high surrogate of the input out of the range.
template <class K, bool Join, bool Warn>
inline void utf8_bulk(const uint16_t *s, uint32_t &i, uint32_t e, uint8_t *d, uint32_t &w,
                      uint64_t &chars, bool &warn) {
  uint32_t ii = i, ww = w, retry = 0;
  uint64_t ch = chars;
  bool wn = false;
  while (ii < e) {
    uint32_t u = s[ii];
    if (u < 0x80) {
      // A lone ASCII unit between others is not worth a vector step.
      size_t k = ii + 1 < e && s[ii + 1] < 0x80 ? K::ascii(s + ii, e - ii, d + ww) : 0;
      if (k == 0) {
        d[ww++] = uint8_t(u);
        ++ii;
        ++ch;
        continue;
      }
      ii += uint32_t(k);
      ww += uint32_t(k);
      ch += k;
      continue;
    }
    if (ii >= retry && e - ii >= 8) {
      uint32_t wb = 0;
      size_t k = K::template utf8_bmp<Join>(s + ii, e - ii, size_t(3) * (e - ii), d + ww, wb, ch);
      if (k) {
        ii += uint32_t(k);
        ww += wb;
        continue;
      }
      retry = ii + 8;  // no block here: go on unit by unit for a while
    }
    if (u < 0x800) {
      d[ww] = uint8_t(0xC0 | (u >> 6));
      d[ww + 1] = uint8_t(0x80 | (u & 0x3F));
      ww += 2;
      ++ii;
    } else if (!cs::is_surr(u) || !Join) {
      if (Warn && u == 0xFFFD) wn = true;
      d[ww] = uint8_t(0xE0 | (u >> 12));
      d[ww + 1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
      d[ww + 2] = uint8_t(0x80 | (u & 0x3F));
      ww += 3;
      ++ii;
    } else if (cs::is_high(u) && cs::is_low(s[ii + 1])) {
      put_utf8_4(d + ww, cs::unpack((u << 16) | s[ii + 1]));
      ww += 4;
      ii += 2;
    } else {
      if (Warn) wn = true;
      d[ww] = 0xEF;
      d[ww + 1] = 0xBF;
      d[ww + 2] = 0xBD;
      ww += 3;
      ++ii;
    }
    ++ch;
  }
  i = ii;
  w = ww;
  chars = ch;
  warn |= wn;
}

// AL32UTF8 (Join) and UTF8 (no joining: every unit by itself). Checked
// tests the room per character and notes replacements; the unchecked form
// runs only when the room holds the worst case for every unit. Both take
// the bulk path for as many units as the room holds at their worst.
template <class K, bool Join, bool Checked>
void utf8_loop(const Call &c, Result &r) {
  const uint16_t *s = c.src;
  uint8_t *d = c.dst;
  const uint32_t n = c.n;
  // A last high surrogate may be held: it is left to the careful part.
  const uint32_t bulk_end = (Join && cs::is_high(s[n - 1])) ? n - 1 : n;
  uint32_t i = 0, w = 0, room = c.room;
  uint64_t chars = 0;
  bool warn = false;
  while (i < n) {
    if (room == 0) {
      r.full = true;
      break;
    }
    if (s[i] < 0x80) {
      // ASCII takes a byte a unit: its run is bounded by the room itself.
      size_t k = K::ascii(s + i, n - i < room ? n - i : room, d + w);
      if (k) {
        i += uint32_t(k);
        w += uint32_t(k);
        room -= uint32_t(k);
        chars += k;
        continue;
      }
    }
    // Worst case 3 bytes a unit, a pair at the end 1 more: room / 4 is safe.
    uint32_t lim = i < bulk_end ? bulk_end - i : 0;
    if (lim > room / 4) lim = room / 4;
    if (lim >= 4) {
      utf8_bulk<K, Join, Checked>(s, i, i + lim, d, w, chars, warn);
      room = c.room - w;
      continue;
    }
    lxcsuval v = s[i];
    unsigned nu = 1;
    if constexpr (Join) {
      if (!take<true>(c, i, v, nu)) break;
    }
    bool rp = false;
    uint8_t buf[8];
    unsigned len = Join ? enc_al32utf8(buf, v, rp) : enc_utf8(buf, v, rp);
    if (len > room) {
      r.full = true;
      if (c.piece()) i += nu;
      uint8_t mode = 0;
      w += no_room(c, d + w, room, buf, len, false, mode, r);
      if (r.split) warn |= rp;  // part of it is written
      break;
    }
    std::memcpy(d + w, buf, len);
    w += len;
    room -= len;
    warn |= rp;
    i += nu;
    ++chars;
  }
  if (Checked) r.warn |= warn;
  r.bytes = w;
  r.consumed = i;
  r.chars = chars;
}

// Counting for AL32UTF8 (Join) and UTF8: what utf8_loop<..., true> writes.
template <class K, bool Join>
void utf8_count(const Call &c, Result &r) {
  const uint16_t *s = c.src;
  const uint32_t n = c.n;
  uint32_t i = 0;
  uint64_t total = 0, chars = 0;
  bool warn = false;
  while (i < n) {
    uint32_t u = s[i];
    if (u < 0x80) {
      size_t k = K::ascii_len(s + i, n - i);
      if (k == 0) k = 1;
      i += uint32_t(k);
      total += k;
      chars += k;
      continue;
    }
    lxcsuval v = u;
    unsigned nu = 1;
    if constexpr (Join) {
      if (!take<true>(c, i, v, nu)) break;
    }
    uint8_t buf[8];
    total += Join ? enc_al32utf8(buf, v, warn) : enc_utf8(buf, v, warn);
    i += nu;
    ++chars;
  }
  r.warn |= warn;
  r.bytes = total;
  r.consumed = i;
  r.chars = chars;
}

// Single-byte sets: the from-UTF-16 page index, validated against the
// image size once and page by page; a missing or out-of-range page reads
// as a page of replacement bytes.
struct SbTable {
  const uint8_t *p = nullptr;
  uint64_t size = 0;
  uint64_t index = 0;  // image offset of the page index; 0 = none
  uint8_t repl = '?';
  bool full = false;   // the image holds the single-byte map
  bool ascii = false;  // units below 0x80 are their own bytes, no warning
  bool c1 = false;     // so are 0x80 to 0x9F
  bool latin = false;  // so are 0xA0 to 0xFF

  static SbTable of(const cs::Set &s) {
    SbTable t;
    t.p = s.p;
    t.size = s.size;
    t.repl = uint8_t(s.repl & 0xFF);  // first byte of the little-endian field
    t.full = s.full;
    if (s.full) {
      uint64_t idx = uint64_t(img::kCsFromU16Base) + img::rd32(s.p + img::kCsFromU16Off);
      if (idx + 256 * 8 <= t.size) t.index = idx;
    }
    if (const uint8_t *p0 = t.page(0)) {
      // A replacement byte among them warns unless it maps back.
      const bool r_ok = t.sbmap(t.repl) == t.repl;
      auto same = [&](unsigned lo, unsigned hi) {
        return std::memcmp(p0 + lo, kIota + lo, hi - lo) == 0 &&
               (t.repl < lo || t.repl >= hi || r_ok);
      };
      t.ascii = same(0, 0x80);
      t.c1 = same(0x80, 0xA0);
      t.latin = same(0xA0, 0x100);
    }
    return t;
  }
  static constexpr uint8_t kIota[256] = {
#define TLW_I4(b) b, b + 1, b + 2, b + 3
#define TLW_I16(b) TLW_I4(b), TLW_I4(b + 4), TLW_I4(b + 8), TLW_I4(b + 12)
#define TLW_I64(b) TLW_I16(b), TLW_I16(b + 16), TLW_I16(b + 32), TLW_I16(b + 48)
      TLW_I64(0), TLW_I64(64), TLW_I64(128), TLW_I64(192)
#undef TLW_I64
#undef TLW_I16
#undef TLW_I4
  };
  const uint8_t *page(unsigned hi) const {
    if (!index) return nullptr;
    uint64_t off = index + img::rd32(p + index + 8u * hi);
    return off + 256 <= size ? p + off : nullptr;
  }
  uint16_t sbmap(uint8_t b) const {
    return full ? img::rd16(p + img::kCsSbMap + 2u * b) : 0xFFFD;
  }
};

template <class K>
void sb_loop(const Call &c, const SbTable &t, Result &r) {
  const uint32_t n = c.n < c.room ? c.n : c.room;
  const uint16_t *s = c.src;
  uint8_t *d = c.dst;
  bool warn = false;
  unsigned cur = 0x100;
  const uint8_t *pg = nullptr;
  auto one = [&](uint32_t k) {
    uint32_t u = s[k];
    unsigned hi = u >> 8;
    if (hi != cur) {
      cur = hi;
      pg = t.page(hi);
    }
    uint8_t b = pg ? pg[u & 0xFF] : t.repl;
    d[k] = b;
    if (b == t.repl && t.sbmap(b) != u) warn = true;
  };
  uint32_t i = 0;
  if (K::kProbe && t.ascii && t.c1 && t.latin) {
    // The whole first page is its own bytes: runs of it at once, the
    // units above it looked up one by one.
    while (i < n) {
      i += uint32_t(K::latin1(s + i, n - i, d + i));
      if (i < n) one(i++);
    }
  }
  if (t.ascii) {
    // Blocks of 16: narrowed at once, then the units that are not their
    // own byte looked up one by one.
    unsigned clean = 0, wait = 4;
    while (n - i >= 16) {
      unsigned m;
      if (!K::narrow16(s + i, d + i, t.c1, t.latin, m)) break;
      if (m == 0) {
        i += 16;
        // A long run of ASCII goes faster still.
        if (++clean >= wait && n - i >= 64 && s[i] < 0x80) {
          size_t k = K::ascii(s + i, n - i, d + i);
          i += uint32_t(k);
          clean = 0;
          wait = k >= 64 ? 4 : wait < 64 ? 2 * wait : wait;  // back off on short runs
        }
        continue;
      }
      clean = 0;
      while (m) {
        one(i + unsigned(__builtin_ctz(m)));
        m &= m - 1;
      }
      i += 16;
    }
  }
  for (; i < n; ++i) one(i);
  r.warn |= warn;
  r.full = c.n > c.room;
  r.bytes = n;
  r.consumed = n;
  r.chars = n;
}

// AL16UTF16 and AL16UTF16LE copies: whole units only.
template <class K, bool BE>
void copy16(const Call &c, Result &r) {
  const uint32_t n = c.n < c.room / 2 ? c.n : c.room / 2;
  if constexpr (BE) {
    r.warn |= K::swap16(c.src, n, c.dst);
  } else {
    std::memcpy(c.dst, c.src, size_t(2) * n);  // the host is little-endian
  }
  r.full = c.n > n;
  r.bytes = uint64_t(2) * n;
  r.consumed = n;
  r.chars = n;
}

}  // namespace tlw::u2t

#endif
