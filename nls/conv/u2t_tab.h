// Inline twins of the table encoders for the encoding loops: the image's
// extension block is read and checked once per call instead of once per
// character. Each gives the bytes and the replacement of its exported
// twin (lxcsu2mx, lxcsu2mUTF32, lxcgbu2t) for every value.
#ifndef TLW_NLS_CONV_U2T_TAB_H
#define TLW_NLS_CONV_U2T_TAB_H

#include "nls/conv/lxcstab.h"
#include "nls/conv/u2t_loops.h"

namespace tlw::u2t {

// The plain stretch of a text for a table: from s[0], as many units as
// are neither surrogates nor unmapped (so no replacement), ASCII only
// where it is its own byte and alone (runs go to the vector kernels),
// while 4 bytes of room remain. Their bytes go to d + w; w moves on and
// the units taken are returned. Each unit is one character.
inline size_t tab_run(const cstab::EncTab &t, const AsciiSeen &seen, const uint16_t *s,
                      size_t n, uint8_t *d, size_t room, size_t &w) {
  if (t.cnt < 0x100) return 0;  // the index must cover the BMP
  const uint8_t *const p = t.p;
  const uint8_t *const idx = p + t.idx;
  // A page is usable when 1 <= page <= size - 1024 (the image holds more
  // than 1024 bytes).
  const uint32_t last = t.n - 1024u;
  size_t i = 0, o = w;
  for (;;) {
    // Characters that fit whatever their length (4 bytes at most).
    size_t lim = (room - o) / 4;
    if (lim > n - i) lim = n - i;
    if (lim == 0) break;
    lim += i;
    for (; i < lim; ++i) {
      const uint32_t u = s[i];
      if (u - 0x80u >= 0xD800u - 0x80u) {
        if (u < 0x80) {
          if ((i + 1 < n && s[i + 1] < 0x80) || !seen.is_ok(u)) goto out;
          d[o++] = uint8_t(u);
          continue;
        }
        if (cs::is_surr(u)) goto out;
      }
      const uint32_t page = img::rd32(idx + 4u * (u >> 8));
      if (page - 1u >= last) goto out;
      const uint32_t e = img::rd32(p + page + 4u * (u & 0xFFu));
      if (e - 0x100u <= 0xFEFFu) {
        uint16_t be = __builtin_bswap16(uint16_t(e));
        __builtin_memcpy(d + o, &be, 2);
        o += 2;
      } else {
        if (e == cstab::kNone) goto out;
        o += cstab::put_entry_fast(d + o, e);
      }
    }
  }
out:
  w = o;
  return i;
}

// Table-driven sets: one unit at a time (lxcsu2mx), or joined pairs as
// code points above U+FFFF (Suppl: lxcsu2mUTF32).
template <bool Suppl>
struct TabEnc {
  cstab::EncTab t;

  static TabEnc of(const cs::Set &s) {
    return {cstab::EncTab::of(cstab::Ext::of(s.p, cstab::kMagicMB), uint8_t(s.repl))};
  }
  unsigned operator()(uint8_t *o, lxcsuval v, bool &repl) const {
    uint32_t ent = cstab::kNone;
    if (v <= 0xFFFF) {
      if (!cs::is_surr(v)) ent = t.enc(v);
    } else if (Suppl && is_pair(v)) {
      ent = t.enc(cs::unpack(v));
    }
    if (ent == cstab::kNone) {
      repl = true;
      ent = t.repl;
    }
    return cstab::put_entry_fast(o, ent);
  }
  void ascii_ok(uint64_t ok[2]) const { t.ascii_ok(ok); }
  size_t run(const AsciiSeen &seen, const uint16_t *s, size_t n, uint8_t *d, size_t room,
             size_t &w) const {
    return tab_run(t, seen, s, n, d, room, w);
  }
};

// GB18030: the BMP through the table, pairs through the exceptions or by
// arithmetic.
struct GbEnc {
  cstab::EncTab t;
  const uint8_t *exc = nullptr;  // {code point, entry} pairs, sorted
  uint32_t nexc = 0;

  static GbEnc of(const cs::Set &s) {
    cstab::Ext e = cstab::Ext::of(s.p, cstab::kMagicGB);
    GbEnc g{cstab::EncTab::of(e, uint8_t(s.repl))};
    if (e.ok()) {
      uint32_t x = e.f32(cstab::kGbExc), cnt = e.f32(cstab::kGbExcN);
      if (cnt && cnt <= 1024 && e.in(x, 8u * cnt)) {
        g.exc = e.p + x;
        g.nexc = cnt;
      }
    }
    return g;
  }
  unsigned operator()(uint8_t *o, lxcsuval v, bool &repl) const {
    uint32_t ent = cstab::kNone;
    if (v <= 0xFFFF) {
      if (!cs::is_surr(v)) ent = t.enc(v);
    } else if (is_pair(v)) {
      uint32_t cp = cs::unpack(v);
      uint32_t lo = 0, hi = nexc;
      while (lo < hi) {
        uint32_t mid = (lo + hi) / 2, c = img::rd32(exc + 8u * mid);
        if (c == cp) return cstab::put_entry_fast(o, img::rd32(exc + 8u * mid + 4));
        if (c < cp) lo = mid + 1;
        else hi = mid;
      }
      uint32_t lin = cp - 0x10000u + cstab::kGbSupBase;
      o[3] = uint8_t(0x30 + lin % 10), lin /= 10;
      o[2] = uint8_t(0x81 + lin % 126), lin /= 126;
      o[1] = uint8_t(0x30 + lin % 10), lin /= 10;
      o[0] = uint8_t(0x81 + lin);
      return 4;
    }
    if (ent == cstab::kNone) {
      repl = true;
      ent = t.repl;
    }
    return cstab::put_entry_fast(o, ent);
  }
  void ascii_ok(uint64_t ok[2]) const { t.ascii_ok(ok); }
  size_t run(const AsciiSeen &seen, const uint16_t *s, size_t n, uint8_t *d, size_t room,
             size_t &w) const {
    return tab_run(t, seen, s, n, d, room, w);
  }
};

}  // namespace tlw::u2t

#endif
