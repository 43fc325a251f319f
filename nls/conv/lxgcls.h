// Internals of the class-pair converter, shared with the piecewise
// converter: conversion classes, the per-call view of a set ("side"), the
// pair rules, and the converting loops that decode every source character
// and encode it for a different destination set.
//
// A loop works on a Job: the entry has already read the lengths and limits,
// clipped them and decided the loop. The loop leaves what it did in the
// Job's outputs and sets the status and warning words of glo; it writes no
// caller count, so another entry can run it and account differently.
#ifndef TLW_NLS_CONV_LXGCLS_H
#define TLW_NLS_CONV_LXGCLS_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "nls/conv/t2u_ref.h"
#include "nls/conv/u2t_enc.h"

namespace tlw::cnv {

inline uint64_t min2(uint64_t a, uint64_t b) { return a < b ? a : b; }
// A 64-bit count where the interface takes 32 bits: saturated.
inline uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// The caller's global area, or `local` cleared when the caller gave none.
inline lxglo *area_or(lxglo *glo, lxglo &local) {
  if (glo) return glo;
  std::memset(&local, 0, sizeof local);
  return &local;
}

// Identity forms of U+0000 to U+007F: bytes, 16-bit values (also the
// single-byte map entries of ASCII as they lie, little-endian) and table
// encode entries.
struct AsciiIdent {
  uint8_t b[128];
  uint16_t u[128];
  uint32_t e[128];
};
constexpr AsciiIdent make_ascii_ident() {
  AsciiIdent t{};
  for (unsigned v = 0; v < 128; ++v) {
    t.b[v] = uint8_t(v);
    t.u[v] = uint16_t(v);
    t.e[v] = v;
  }
  return t;
}
inline constexpr AsciiIdent kAsciiIdent = make_ascii_ident();

// Conversion classes.
enum Cls : uint8_t {
  kSingle = 1,   // single-byte
  kMulti = 2,    // table-driven multibyte, UTF8, UTFE, stateful, ...
  kShift = 3,    // shift-in/shift-out
  kNative = 4,   // native-order UTF-16 (id 1000)
  kAL16 = 5,     // AL16UTF16
  kAL32 = 6,     // AL32UTF8
  kAL16LE = 7,   // AL16UTF16LE
  kGB = 8,       // GB18030
};

// The id of a full image, 0 for one too short to be full.
inline uint16_t full_id(lxcshnd h) {
  const auto *p = static_cast<const uint8_t *>(h);
  return img::rd32(p + img::kHdrSize) < img::kCsMinSize ? 0 : img::rd16(p + img::kCsId);
}

// The class of a full image by class_of's tests, straight from its fixed
// fields; 0 for an image too short to be full (no short way takes it).
inline uint8_t image_class(lxcshnd h) {
  const auto *p = static_cast<const uint8_t *>(h);
  if (img::rd32(p + img::kHdrSize) < img::kCsMinSize) return 0;
  const uint16_t id = img::rd16(p + img::kCsId);
  const uint32_t flags = img::rd32(p + img::kCsFlags);
  if (id == cs::kUTF16) return kNative;
  if (!(flags & LXCSF_STATE) && p[img::kCsMaxW] == 1) return kSingle;
  if (id == cs::kAL32UTF8) return kAL32;
  if (id == cs::kAL16UTF16) return kAL16;
  if (flags & LXCSF_SHIFT) return kShift;
  if (id == cs::kAL16UTF16LE) return kAL16LE;
  if (id == cs::kGB18030) return kGB;
  return kMulti;
}

// Encoders may write at most this much for one character.
inline constexpr unsigned kScratch = 16;

using Dec = lxcsuval (*)(lxcshnd, const uint8_t *, uint32_t);
using Enc = uint16_t (*)(lxcshnd, uint8_t *, lxcsuval, uint32_t, lxglo *);

// Class of a present set, by the tests in their fixed order.
uint8_t class_of(const cs::Set &s);
Dec decoder_of(const cs::Set &s);
Enc encoder_of(const cs::Set &s);

// One character set as a converting loop sees it. A short image (an
// escape-sequence object) reads as a set whose every byte is a one-byte
// character without a mapping, and whose single-byte encoding is its
// replacement byte.
struct Side {
  cs::Set s;
  lxcshnd h = nullptr;
  uint8_t cls = 0;
  Dec dec = nullptr;
  Enc enc = nullptr;
  const uint8_t *lead = nullptr;  // 256 LE u16 lead-byte class words
  const uint8_t *sbm = nullptr;   // 256 LE u16 single-byte map entries
  const uint8_t *idx = nullptr;   // from-UTF-16 page index, null if unusable
  uint8_t repl = 0x3F;            // first byte of the replacement character
  // Mapping block of a table-driven set, read once per call and decoded
  // here as its decoder does (mbx: one unit at most; else packed values).
  cstab::Ext mb;
  bool mbx = false;
  // Its trie root when the leaves hold units: two-byte characters are then
  // read here in two steps, as the reader above reads them.
  const uint8_t *mbroot = nullptr;
  bool utf8 = false;  // UTF8 or AL32UTF8
  // Of a full UTF8 or AL32UTF8 image, read once with AVX2: bit 0, bytes 00
  // to 7F are ASCII by both maps; bit 1, lead bytes have UTF-8's lengths.
  // 0xFF where not read.
  uint8_t utf8_maps = 0xFF;
  // Encode side of a table-driven destination (its encoder is lxcsu2mx,
  // or lxcsu2mUTF32 with tab_suppl), read here as that encoder reads it;
  // for GB18030 (tab_gb) the table of its basic plane, pairs going to its
  // encoder.
  cstab::EncTab tab;
  bool tab_enc = false, tab_suppl = false, tab_gb = false;
  // The short forms of its basic plane, where the image has them.
  cstab::Forms forms;
  // Decode tables of a GB18030 source, checked once: two-byte codes by
  // (b0 - 0x81, b1), the basic plane's four-byte codes by linear index.
  const uint8_t *gb2 = nullptr, *gb4 = nullptr;
  uint32_t gb4n = 0;

  // What a side is set up for: a source reads only the decoding fields
  // (utf8_maps, mb, mbroot, gb2, gb4), a destination only the encoding
  // ones (tab, forms); the others are left as an image without them.
  enum Role : uint8_t { kBoth, kSource, kDestination };
  // Fills the side for a present set.
  void init(lxcshnd h, Role role = kBoth);
  // The same for an image too short to hold the tables.
  void init_short(lxcshnd h);

  bool utf16form() const { return s.flags & LXCSF_UTF16; }
  bool pair6() const { return s.flags & LXCSF_PAIR6; }
  bool ascii_pt() const { return s.flags & LXCSF_ASCIIPT; }

  unsigned width(uint8_t b) const {
    return (img::rd16(lead + 2u * b) & 3u) + 1u;
  }
  uint16_t sb(uint8_t b) const { return img::rd16(sbm + 2u * b); }

  // 256-byte page of the from-UTF-16 table for a high byte, or null.
  const uint8_t *page(unsigned hi) const {
    if (!idx) return nullptr;
    uint64_t off = img::rd32(idx + 8u * hi);
    uint64_t base = uint64_t(idx - s.p);
    if (off > s.size || base + off + 256 > s.size) return nullptr;
    return idx + off;
  }
  // Single-byte encoding of a value (its low 16 bits); warning 1000 when
  // the replacement byte stands for a value other than its own.
  uint8_t sbenc(lxcsuval v, lxglo *glo) const {
    const uint8_t *pg = page((v >> 8) & 0xFF);
    uint8_t b = pg ? pg[v & 0xFF] : repl;
    if (b == repl && v != sb(b)) glo->warning = LXW_REPL;
    return b;
  }
  // Value of the w-byte character at p. AL32UTF8 is decoded here by the
  // rules its decoder uses, without a call per character.
  lxcsuval decode(const uint8_t *p, unsigned w) const {
    if (w == 1) return sb(p[0]);
    if (s.id == cs::kAL32UTF8) return t2u::utf8_exact(p, w, true);
    if (w == 2 && mbroot) {
      uint32_t ent = img::rd32(mbroot + 4u * p[0]);
      if (ent == 0 || (ent & 3u) != 1) return 0xFFFD;
      uint32_t node = ent & ~3u;
      if (!mb.in(node, 512)) return 0xFFFD;
      uint32_t v = mb.rd16(node + 2u * p[1]);
      return mbx ? v : cs::pack(v);
    }
    if (mb.ok()) {
      uint32_t v = cstab::mb_decode(mb, p, w);
      return mbx ? (v > 0xFFFF ? 0xFFFD : v) : cs::pack(v);
    }
    return dec(h, p, w);
  }
  // Encodes v for this destination into out (at least kScratch bytes, or
  // the destination where that much is left); bytes placed.
  unsigned encode(uint8_t *out, lxcsuval v, unsigned srcw, lxglo *glo) const {
    if (cls == kSingle) {
      out[0] = sbenc(v, glo);
      return 1;
    }
    if (s.id == cs::kAL32UTF8) {
      bool replaced = false;
      unsigned n = u2t::enc_al32utf8(out, v, replaced);
      if (replaced) glo->warning = LXW_REPL;
      return n;
    }
    if (tab_enc && (v <= 0xFFFF || !tab_gb)) return tab_encode(out, v, glo);
    unsigned n = enc(h, out, v, srcw, glo);
    return n > kScratch ? kScratch : n;
  }
  // The table encoder inline: the mapped bytes, or the replacement with
  // warning 1000.
  unsigned tab_encode(uint8_t *out, lxcsuval v, lxglo *glo) const {
    uint32_t ent = cstab::kNone;
    if (v <= 0xFFFF) {
      if (!cs::is_surr(v)) ent = tab.enc(v);
    } else if (tab_suppl && cs::is_high(v >> 16) && cs::is_low(v & 0xFFFF)) {
      ent = tab.enc(cs::unpack(v));
    }
    if (ent == cstab::kNone) {
      glo->warning = LXW_REPL;
      ent = tab.repl;
    }
    return cstab::put_entry_fast(out, ent);
  }
};

// Encoded forms of the one-byte source characters for a destination. An
// encoder's result depends only on the value, so each entry is found on
// its first use (need) and a short input pays only for the bytes it holds;
// the set-up reads the two maps only to tell whether ASCII passes through.
// len 0: a byte that starts a longer character (or whose form does not
// fit), left to the general step.
struct ByteTab {
  uint8_t len[256];
  uint8_t out[256][4];
  uint16_t warn[256];
  bool ok = false;     // set up: entries come from need()
  bool ascii = false;  // bytes below 0x80 pass through unchanged
  // bytes: every source byte is a character of its own (single-byte
  // sources), whatever the class table says.
  void init(const Side &s, const Side &d, lxglo *glo, bool bytes = false);
  void need(uint8_t b) {
    if (!(have[b >> 6] >> (b & 63) & 1)) fill(b);
  }

 private:
  void fill(uint8_t b) {
    have[b >> 6] |= uint64_t(1) << (b & 63);
    warn[b] = 0;
    if (!bytes_ && src_->width(b) != 1) {
      len[b] = 0;
      return;
    }
    const uint16_t v = src_->sb(b);
    if (!al32_ || v >= 0x800) {
      fill_other(b, v);
      return;
    }
    // Into AL32UTF8 below U+0800 the form is plain and never a replacement.
    out[b][0] = v < 0x80 ? uint8_t(v) : uint8_t(0xC0 | (v >> 6));
    out[b][1] = uint8_t(0x80 | (v & 0x3F));
    out[b][2] = out[b][3] = 0;
    len[b] = v < 0x80 ? 1 : 2;
  }
  void fill_other(uint8_t b, uint16_t v);
  uint64_t have[4] = {};
  const Side *src_ = nullptr, *dst_ = nullptr;
  lxglo *glo_ = nullptr;
  bool bytes_ = false, al32_ = false;
};

// Width of the source character at p (left bytes there, left >= 1) by the
// pair width rules; may exceed left when the character is cut.
inline unsigned pair_width(const Side &s, const uint8_t *p, uint64_t left) {
  if (s.cls == kGB) {
    unsigned w = lxcgbgwt(s.h, p, left, 0);
    return w ? w : 1u;
  }
  // AL16UTF16LE is read low byte first even when its flags also claim the
  // big-endian form.
  if (s.s.id == cs::kAL16UTF16LE)
    return (left > 3 && p[1] >= 0xD8 && p[1] <= 0xDB && p[3] >= 0xDC &&
            p[3] <= 0xDF)
               ? 4u
               : 2u;
  if (s.utf16form())
    return (p[0] >= 0xD8 && p[0] <= 0xDB && left > 2 && p[2] >= 0xDC &&
            p[2] <= 0xDF)
               ? 4u
               : 2u;
  if (s.s.id == cs::kUTF8) {
    if (left > 4 && p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xAF &&
        p[3] == 0xED && p[4] >= 0xB0 && p[4] <= 0xBF)
      return 6;
    return s.width(p[0]);
  }
  return s.width(p[0]);
}
// A UTF8 or AL32UTF8 sequence that goes bad before the length its lead
// byte gives is as long as its maximal invalid part (bad is set; it decodes
// to U+FFFD), so that it never takes the valid characters after it, as
// decoding to UTF-16 reads it. A valid beginning cut by the end keeps the
// lead's length: a cut character.
inline unsigned utf8_fix(const Side &s, const uint8_t *p, uint64_t left,
                         unsigned w, bool &bad) {
  if (!s.utf8 || w < 2) return w;
  if (w == 6) {
    // A pair as two three-byte sequences holds only when both are whole.
    if (t2u::cont(p[2]) && (left < 6 || t2u::cont(p[5]))) return 6;
    w = s.width(p[0]);
  }
  if (w > 4) return w;
  unsigned k = t2u::utf8_prefix(p, left, w, s.s.id == cs::kAL32UTF8);
  if (k == w || k == left) return w;
  bad = true;
  return k;
}

// A source character of width w that counts two against its budget.
inline bool src_pair(const Side &s, unsigned w) {
  return (w == 4 && (s.utf16form() || s.s.id == cs::kAL16UTF16LE)) ||
         (w == 6 && s.pair6());
}
// An encoded result of n bytes that counts two against its budget.
inline bool dst_pair(const Side &d, unsigned n) {
  return (n == 4 && (d.utf16form() || d.s.id == cs::kAL16UTF16LE)) ||
         (n == 6 && d.pair6());
}

// Work of one converting loop.
struct Job {
  // In: the destination and its capacity, the source and the bytes the
  // loop may read (already even for AL16UTF16 sources), the two character
  // budgets, and m, the least of the lengths and limits.
  uint8_t *dst = nullptr;
  uint64_t D = 0;
  const uint8_t *src = nullptr;
  uint64_t S = 0;
  uint64_t A = 0, B = 0, m = 0;
  const Side *sp = nullptr, *dp = nullptr;
  lxglo *glo = nullptr;
  // A character cut by the end of the source is left unconsumed (status
  // 34 still set) instead of being taken, so that a caller holding the
  // rest of the text can go on from its first byte. Honoured by the four
  // converting loops only; elsewhere the cut bytes are consumed as usual.
  bool keep_cut = false;
  // Out: bytes written, source bytes consumed (cut bytes at status 34
  // included), and what is left of the two budgets.
  uint64_t written = 0, consumed = 0, a_left = 0, b_left = 0;
};

// The four converting loops. Each ends with the shared accounting: status
// 6 when source bytes and source budget are both left.
void loop_sbtarget(Job &j);  // single-byte destination
void loop_direct(Job &j);    // every character counts once
void loop_pair(Job &j);      // pairs count two on either side
void loop_shift(Job &j);     // shift-class source or destination

// AL32UTF8 into a single-byte set, 32 bytes at a time while they hold only
// ASCII (passed through) and two-byte characters that the set holds. The
// values of a two-byte lead L are 64 in a row, so their bytes are a slice
// of 64 bytes of a page of the set's from-UTF-16 table.
struct TwoByte {
  const uint8_t *pages[8];  // pages 0 to 7, or null
  const uint8_t *lead;      // the source's class table
  uint8_t repl;
  // Slice of the lead L (C2 to DF), or null when the class table gives the
  // lead another width or its page is missing.
  const uint8_t *slice(uint8_t L) const {
    const uint8_t *pg = pages[(L & 0x1F) >> 2];
    return pg && (img::rd16(lead + 2u * L) & 3u) == 1 ? pg + 64u * (L & 3u) : nullptr;
  }
};
// Needs AVX2, 33 bytes of source (the byte after a block tells nothing but
// is read) and 32 of room per block; returns the source bytes taken and
// the bytes written in out. A block stops before the first character that
// is not for it (the caller takes that one) and, at the replacement byte,
// before the character it stands for, whose warning the caller decides.
uint64_t twobyte_run(const TwoByte &t, const uint8_t *src, uint64_t S, uint8_t *dst,
                     uint64_t room, uint64_t &out);

// Short texts between AL32UTF8 and a single-byte set, a table-driven set
// or a UTF-16 form, either way: while every character is whole,
// well-formed and mapped without a replacement its form is the same
// whichever loop takes it, so such a text needs none of the sides' set-up.
// plain_text converts the S bytes at src into out (room for 4 * S + 32)
// while the characters are such; false, with nothing done, where the pair
// has no short way or S is over its bound (six bytes more for a piece,
// whose held bytes come first).
inline constexpr uint64_t kPlainMax = 128;
struct PlainRun {
  uint64_t taken = 0, written = 0;
  // What is left after taken is the start of a character cut by the end.
  bool cut = false;
  uint8_t scls = 0, dcls = 0;  // the classes of the two sets
};
bool plain_text(lxcshnd dcs, lxcshnd scs, const uint8_t *src, uint64_t S, uint8_t *out,
                PlainRun &r, bool piece);
// AL32UTF8 whose maps are UTF-8's into the table-driven set dcs (one
// whose own codec is its table codec) by the general loops' windows: the
// bytes taken from src, a prefix of whole characters converted as those
// loops convert them, their forms in out (room for 4 * S + 32) and
// written; 0 where the set lacks the tables or the machine the vectors.
uint64_t utf8_table_run(lxcshnd dcs, const uint8_t *src, uint64_t S, uint8_t *out,
                        uint64_t &written);

// A single-byte text into AL32UTF8 by blocks of 16 bytes through the
// prepared forms of the source's bytes (form and odd as the image keeps
// them): the bytes taken, up to the first block that holds an odd byte; o
// moves on by the bytes written at dst, which has room for two bytes a
// source byte and 32 more. Needs SSSE3.
uint64_t sb_forms_run(const uint8_t *form, const uint8_t *odd, const uint8_t *src, uint64_t S,
                      uint8_t *dst, uint64_t &o);

// The class-pair converter; known_s and known_d, when given, are the
// sides already set up for scs and dcs. ways: kKeepCut, keep_cut as in
// Job; kNoShort, the short way of plain_text already found not to hold.
inline constexpr uint8_t kKeepCut = 1, kNoShort = 2;
uint64_t convert(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                 const void *src, lxcshnd scs, uint64_t *slen, uint64_t *slim,
                 lxglo *glo, uint8_t ways, const Side *known_s = nullptr,
                 const Side *known_d = nullptr);

// AL32UTF8 into AL16UTF16 or AL16UTF16LE, or either into AL32UTF8, for a
// call without limits or sides set up (*dlen and *slen the room and the
// source length): true, with the lengths and the bytes written (ret) as
// convert gives them, where it took the call; false, with nothing
// reported, otherwise.
bool utf16_forms(uint8_t *dst, lxcshnd dcs, uint64_t *dlen, const uint8_t *src, lxcshnd scs,
                 uint64_t *slen, lxglo *glo, uint64_t &ret);

// lxgcnvc without limits where dcs (to_utf16_form) or scs
// (from_utf16_form) is a full image with the id of AL16UTF16 (BE) or
// AL16UTF16LE: between it and AL32UTF8 by the blocks, anything else by
// convert. Both take lxgcnvc's first arguments where they lie, so that
// the entry hands on by a jump (dlim null, unused).
template <bool BE>
uint64_t to_utf16_form(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *, const void *src,
                       lxcshnd scs, uint64_t *slen, lxglo *glo);
template <bool BE>
uint64_t from_utf16_form(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *, const void *src,
                         lxcshnd scs, uint64_t *slen, lxglo *glo);

// Writes back what a loop did (lengths, and the limits where given) and
// returns the bytes written. S, A and B are the source length and the two
// budgets as the entry took them: an odd trailing byte of a 16-bit source
// that the loop did not read ends the text as a cut character (status 34,
// consumed) once everything before it was converted.
uint64_t account(const Job &j, uint64_t S, uint64_t A, uint64_t B,
                 uint64_t *dlen, uint64_t *dlim, uint64_t *slen,
                 uint64_t *slim);

// Bytes and characters of the longest run of whole characters at p within
// S bytes and maxc characters, counted as the pair-aware loop counts them
// (a shift-class set by its shift state, shift bytes counting nothing).
// cut: the run ends at a character cut by the end of the S bytes (for
// 16-bit units, an odd last byte).
struct Walk {
  uint64_t bytes, chars;
  bool cut;
};
Walk walk(const Side &s, const uint8_t *p, uint64_t S, uint64_t maxc);

// Copies the run of bytes below 0x80 at s, at most n, to d (which has room
// for n) and returns its length; bytes of d past the run up to n may be
// overwritten.
inline uint64_t copy_ascii(uint8_t *d, const uint8_t *s, uint64_t n) {
  uint64_t k = 0;
  while (n - k >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
    unsigned mask = unsigned(_mm_movemask_epi8(v));
    if (mask) return k + unsigned(__builtin_ctz(mask));
    k += 16;
  }
  if (k < n && k >= 16) {
    // The last window overlaps bytes already copied: they are kept as
    // written (the source there may be the destination, moved), and only
    // the new bytes are copied and checked.
    const uint64_t b = n - 16;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + b));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + b));
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i fresh = _mm_cmpgt_epi8(lane, _mm_set1_epi8(char(k - b - 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + b),
                     _mm_or_si128(_mm_and_si128(fresh, v), _mm_andnot_si128(fresh, old)));
    unsigned mask = unsigned(_mm_movemask_epi8(v)) >> (k - b);
    return mask ? k + unsigned(__builtin_ctz(mask)) : n;
  }
  while (k < n && s[k] < 0x80) {
    d[k] = s[k];
    ++k;
  }
  return k;
}

// Length of the run of bytes below 0x80 at p, at most n.
uint64_t ascii_run_long(const uint8_t *p, uint64_t n);
inline uint64_t ascii_run(const uint8_t *p, uint64_t n) {
  if (n >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned mask = unsigned(_mm_movemask_epi8(v));
    if (mask) return unsigned(__builtin_ctz(mask));
    return n >= 32 ? 16 + ascii_run_long(p + 16, n - 16) : 16 + ascii_run(p + 16, n - 16);
  }
  uint64_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace tlw::cnv

#endif
