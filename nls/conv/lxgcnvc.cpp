// Class-pair converter: the entry, conversion classes, dispatch by the pair
// of classes, the copies within one set, the byte-map loops, the ASCII
// encoder loop, the byte swap and the two UTF-16 hand-offs.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "nls/conv/lxgcls.h"
#include "nls/conv/pack12.h"
#include "nls/conv/t2u_simd.h"
#include "os/cpu.h"
#include "tlwlxg.h"

namespace tlw::cnv {
namespace {

// Tables that stand in for a short image: every byte a one-byte character
// without a mapping.
struct Map512 {
  uint8_t b[512];
};
constexpr Map512 make_nomap() {
  Map512 m{};
  for (int i = 0; i < 512; i += 2) {
    m.b[i] = 0xFD;
    m.b[i + 1] = 0xFF;
  }
  return m;
}
constinit const Map512 kNoMap = make_nomap();
constinit const Map512 kZero{};


}  // namespace

uint8_t class_of(const cs::Set &s) {
  if (s.id == cs::kUTF16) return kNative;
  if (!(s.flags & LXCSF_STATE) && s.maxw == 1) return kSingle;
  if (s.id == cs::kAL32UTF8) return kAL32;
  if (s.id == cs::kAL16UTF16) return kAL16;
  if (s.flags & LXCSF_SHIFT) return kShift;
  if (s.id == cs::kAL16UTF16LE) return kAL16LE;
  if (s.id == cs::kGB18030) return kGB;
  return kMulti;
}

Dec decoder_of(const cs::Set &s) {
  switch (s.id) {
    case cs::kAL32UTF8: return lxcsm2uAL32UTF8;
    case cs::kUTF8: return lxcsm2uUTF8;
    case cs::kAL16UTF16: return lxcsm2uAL16UTF16;
    case cs::kAL16UTF16LE: return lxcsm2uAL16UTF16LE;
    case cs::kUTFE: return lxcsm2uUTFE;
    case cs::kGB18030: return lxcsm2uGB18030;
    default: return (s.flags & LXCSF_SUPPL) ? lxcsm2uUTF32 : lxcsm2ux;
  }
}

Enc encoder_of(const cs::Set &s) {
  switch (s.id) {
    case cs::kAL32UTF8: return lxcsu2mAL32UTF8;
    case cs::kUTF8: return lxcsu2mUTF8;
    case cs::kAL16UTF16: return lxcsu2mAL16UTF16;
    case cs::kAL16UTF16LE: return lxcsu2mAL16UTF16LE;
    case cs::kUTFE: return lxcsu2mUTFE;
    case cs::kGB18030: return lxcsu2mGB18030;
    default: return (s.flags & LXCSF_SUPPL) ? lxcsu2mUTF32 : lxcsu2mx;
  }
}

void Side::init(lxcshnd handle, Role role) {
  h = handle;
  const auto *p = static_cast<const uint8_t *>(handle);
  if (!p || img::rd32(p + img::kHdrSize) < img::kCsMinSize) {
    init_short(handle);
    return;
  }
  // A full image holds every fixed field: read as cs::Set reads them,
  // without a bound per field.
  const uint32_t size = img::rd32(p + img::kHdrSize);
  s.p = p;
  s.size = size;
  s.id = img::rd16(p + img::kCsId);
  s.flags = img::rd32(p + img::kCsFlags);
  s.maxw = p[img::kCsMaxW];
  s.shift_in = p[img::kCsShiftIn];
  s.shift_out = p[img::kCsShiftOut];
  s.repl = img::rd16(p + img::kCsRepl);
  s.full = true;
  cls = class_of(s);
  dec = decoder_of(s);
  enc = encoder_of(s);
  lead = p + img::kCsLead;
  sbm = p + img::kCsSbMap;
  repl = p[img::kCsRepl];
  const uint64_t off = img::rd32(p + img::kCsFromU16Off);
  idx = off <= size && img::kCsFromU16Base + off + 8 * 256 <= size ? p + img::kCsFromU16Base + off
                                                                  : nullptr;
  utf8 = s.id == cs::kAL32UTF8 || s.id == cs::kUTF8;
  utf8_maps = utf8 && role != kDestination && cpu_has_avx2() ? uint8_t(t2u::simd::utf8_table_avx2(p))
                                                             : 0xFF;
  mb = cstab::Ext();
  mbx = false;
  mbroot = nullptr;
  tab = cstab::EncTab();
  forms = cstab::Forms();
  gb2 = gb4 = nullptr;
  gb4n = 0;
  tab_suppl = enc == lxcsu2mUTF32;
  tab_gb = s.id == cs::kGB18030;
  // A single-byte set encodes and decodes through its two maps alone.
  tab_enc = cls != kSingle && (enc == lxcsu2mx || enc == lxcsu2mUTF32 || tab_gb);
  if (!tab_enc) return;
  // The table sets' blocks, read once here as their codecs read them.
  const cstab::Ext e = cstab::Ext::of(handle, tab_gb ? cstab::kMagicGB : cstab::kMagicMB);
  if (role != kSource) {
    tab = cstab::EncTab::of(e, uint8_t(s.repl));
    forms = cstab::Forms::of(e);
  }
  if (role == kDestination) return;
  if (tab_gb) {
    const uint32_t t2 = e.ok() ? e.f32(cstab::kGb2) : 0;
    if (e.in(t2, 126u * 512u)) gb2 = p + t2;
    const uint32_t t4 = e.ok() ? e.f32(cstab::kGb4) : 0, n4 = e.ok() ? e.f32(cstab::kGb4N) : 0;
    if (n4 <= cstab::kGbBmp4 && e.in(t4, 2u * n4)) {
      gb4 = p + t4;
      gb4n = n4;
    }
  }
  if (dec == lxcsm2ux || dec == lxcsm2uUTF32) {
    // Both codecs read the same block: the one found above.
    mb = e;
    mbx = dec == lxcsm2ux;
    const uint32_t root = mb.ok() ? mb.f32(cstab::kRoot) : 0;
    if (mb.ok() && mb.p[mb.at + cstab::kLeafW] == 2 && mb.in(root, 1024)) mbroot = p + root;
  }
}

// An escape-sequence object (or no image): a set of one-byte characters
// without mappings.
void Side::init_short(lxcshnd handle) {
  h = handle;
  s = cs::Set::of(handle);
  cls = class_of(s);
  dec = decoder_of(s);
  enc = encoder_of(s);
  idx = nullptr;
  utf8 = s.id == cs::kAL32UTF8 || s.id == cs::kUTF8;
  utf8_maps = 0xFF;
  mb = cstab::Ext();
  mbx = false;
  mbroot = nullptr;
  tab_gb = tab_enc = false;
  tab_suppl = enc == lxcsu2mUTF32;
  tab = cstab::EncTab();
  forms = cstab::Forms();
  gb2 = gb4 = nullptr;
  gb4n = 0;
  lead = kZero.b;
  sbm = kNoMap.b;
  repl = uint8_t(s.repl);
}

__attribute__((target("avx2"))) static uint64_t ascii_run_avx2(const uint8_t *p,
                                                               uint64_t n) {
  uint64_t i = 0;
  while (n - i >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    unsigned mask = unsigned(_mm256_movemask_epi8(v));
    if (mask) return i + unsigned(__builtin_ctz(mask));
    i += 32;
  }
  return i + ascii_run(p + i, n - i);
}

uint64_t ascii_run_long(const uint8_t *p, uint64_t n) {
  if (n >= 64 && cpu_has_avx2()) return ascii_run_avx2(p, n);
  uint64_t i = 0;
  while (n - i >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    unsigned mask = unsigned(_mm_movemask_epi8(v));
    if (mask) return i + unsigned(__builtin_ctz(mask));
    i += 16;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

uint64_t account(const Job &j, uint64_t S, uint64_t A, uint64_t B,
                 uint64_t *dlen, uint64_t *dlim, uint64_t *slen,
                 uint64_t *slim) {
  uint64_t consumed = j.consumed;
  if (S > j.S && consumed == j.S) {
    j.glo->status = LXS_CUT;
    consumed = S;
  }
  *dlen = j.written;
  *slen = consumed;
  if (dlim) *dlim = B - j.b_left;
  if (slim) *slim = A - j.a_left;
  return j.written;
}

Walk walk(const Side &s, const uint8_t *p, uint64_t S, uint64_t maxc) {
  if (s.cls == kSingle) {
    uint64_t n = min2(S, maxc);
    return {n, n, false};
  }
  if (s.cls == kNative || s.cls == kAL16 || s.cls == kAL16LE) {
    uint64_t u = min2(S / 2, maxc);
    return {2 * u, u, u == S / 2 && (S & 1)};
  }
  const uint8_t SI = s.s.shift_in, SO = s.s.shift_out;
  const unsigned W = s.s.maxw ? s.s.maxw : 1;
  bool shift = s.cls == kShift, multi = false;
  uint64_t i = 0, n = 0;
  bool cut = false;
  while (i < S && n < maxc) {
    unsigned w, cost = 1;
    if (shift) {
      uint8_t b = p[i];
      if (b == SO || b == SI) {
        multi = b == SO;
        ++i;
        continue;
      }
      w = multi ? W : 1;
    } else {
      w = pair_width(s, p + i, S - i);
      if (src_pair(s, w)) cost = 2;
    }
    if (w > S - i) {
      cut = true;
      break;
    }
    if (cost > maxc - n) break;
    i += w;
    n += cost;
  }
  return {i, n, cut};
}

namespace {

struct Counts {
  uint64_t *dlen, *dlim, *slen, *slim;
  void all(uint64_t dl, uint64_t dc, uint64_t sl, uint64_t sc) const {
    *dlen = dl;
    *slen = sl;
    if (dlim) *dlim = dc;
    if (slim) *slim = sc;
  }
};

// Copies within one set. Nothing is decoded; a character cut by the end of
// the source stops the copy before it with status 34.

// Without limits only the end of the walk matters. A position q that the
// three bytes before it cannot jump over (the byte j before q no wider than
// j) is reached by every walk from the start, so the walk can begin there.
uint64_t sync_point(const Side &s, const uint8_t *src, uint64_t k) {
  for (uint64_t q = k; q + 64 > k && q > 0; --q) {
    if (s.width(src[q - 1]) > 1) continue;
    if (q >= 2 && s.width(src[q - 2]) > 2) continue;
    if (q >= 3 && s.width(src[q - 3]) > 3) continue;
    return q;
  }
  return 0;
}

uint64_t copy_whole(const Side &s, uint8_t *dst, const uint8_t *src,
                    uint64_t S, uint64_t D, uint64_t A, uint64_t m,
                    lxglo *glo, const Counts &c) {
  uint64_t k = min2(S, D), pos = 0, n = 0;
  bool gb = s.cls == kGB, cut = false;
  if (!gb && !c.dlim && !c.slim) {
    pos = sync_point(s, src, k);
    while (pos < k) {
      uint64_t w = s.width(src[pos]);
      if (w > k - pos) {
        cut = w > S - pos;
        break;
      }
      pos += w;
    }
    std::memmove(dst, src, pos);
    if (cut)
      glo->status = LXS_CUT;
    else if (S - pos)
      glo->status = LXS_FULL;
    c.all(pos, 0, pos, 0);
    return pos;
  }
  // ASCII runs are skipped in blocks when the set gives them width 1.
  bool fast = !gb && k >= 32;
  if (fast)
    for (unsigned b = 0; b < 0x80 && fast; ++b) fast = s.width(uint8_t(b)) == 1;
  while (pos < k && n < m) {
    uint8_t b = src[pos];
    if (fast && b < 0x80) {
      uint64_t r = ascii_run(src + pos, min2(k - pos, m - n));
      pos += r;
      n += r;
      continue;
    }
    uint64_t w = gb ? lxcgbgwt(s.h, src + pos, k - pos, 0) : s.width(b);
    if (w == 0) w = 1;
    if (w > k - pos) {
      cut = w > S - pos;
      break;
    }
    pos += w;
    ++n;
  }
  std::memmove(dst, src, pos);
  if (cut)
    glo->status = LXS_CUT;
  else if (S - pos && A - n)
    glo->status = LXS_FULL;
  c.all(pos, n, pos, n);
  return pos;
}

// The source length counts only the source bytes taken (a shift-in that
// follows the stop stands for the appended one); the destination keeps one
// byte free for the closing shift-in while in the multibyte state.
uint64_t copy_shift(const Side &s, uint8_t *dst, const uint8_t *src,
                    uint64_t S, uint64_t D, uint64_t A, uint64_t m,
                    lxglo *glo, const Counts &c) {
  const uint8_t SI = s.s.shift_in, SO = s.s.shift_out;
  const uint64_t W = s.s.maxw ? s.s.maxw : 1;
  uint64_t i = 0, n = 0;
  bool multi = false, cut = false;
  while (i < S && n < m) {
    uint64_t room = D - i;
    uint8_t b = src[i];
    if (b == SI) {
      if (room < 2) break;
      multi = false;
      ++i;
      continue;
    }
    if (b == SO) {
      if (room < W + 1) break;
      multi = true;
      ++i;
      continue;
    }
    uint64_t w = multi ? W : 1;
    if (w > S - i) {
      cut = true;
      break;
    }
    if (room < w + (multi ? 1 : 0)) break;
    i += w;
    ++n;
  }
  std::memmove(dst, src, i);
  uint64_t dl = i, sl = i;
  if (multi) {
    dst[dl++] = SI;
    if (sl < S && src[sl] == SI) ++sl;
  }
  if (cut)
    glo->status = LXS_CUT;
  else if (S - sl && A - n)
    glo->status = LXS_FULL;
  c.all(dl, n, sl, n);
  return dl;
}

// Units of 2 bytes; the chars of the limits are units.
uint64_t copy_units(uint8_t *dst, const uint8_t *src, uint64_t S, uint64_t D,
                    uint64_t A, uint64_t m, lxglo *glo, const Counts &c) {
  uint64_t u = min2(min2(S, D) / 2, m), n = 2 * u;
  std::memmove(dst, src, n);
  uint64_t even = S & ~uint64_t(1);
  if (n == even && (S & 1))
    glo->status = LXS_CUT;
  else if (even - n && A - u)
    glo->status = LXS_FULL;
  glo->consumed = n;
  c.all(n, u, n, u);
  return n;
}

uint64_t byte_swap(uint8_t *dst, const uint8_t *src, uint64_t S, uint64_t D,
                   uint64_t A, uint64_t B, lxglo *glo, const Counts &c) {
  uint64_t su = min2(A, S / 2), du = min2(B, D / 2), n = min2(su, du);
  uint64_t i = 0;
  const __m128i lo = _mm_set1_epi16(0x00FF);
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_and_si128(_mm_srli_epi16(v, 8), lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i), v);
  }
  for (; i < n; ++i) {
    uint8_t a = src[2 * i], b = src[2 * i + 1];
    dst[2 * i] = b;
    dst[2 * i + 1] = a;
  }
  uint64_t taken = 2 * n;
  if (su > du) {
    glo->status = LXS_FULL;
  } else if (n == S / 2 && (S & 1)) {
    // Between two sets, as in the converting loops, the cut byte is taken.
    glo->status = LXS_CUT;
    ++taken;
  }
  glo->consumed = 2 * n;
  c.all(2 * n, n, taken, n);
  return 2 * n;
}

// Byte-map loops: n = m source bytes, each mapped through the source's
// single-byte map and single-byte encoded. The ASCII variant passes over
// whole groups of four ASCII bytes unchanged.
uint64_t byte_map(const Side &s, const Side &d, bool ascii, uint8_t *dst,
                  const uint8_t *src, uint64_t n, uint64_t A, uint64_t B,
                  lxglo *glo, const Counts &c) {
  if (n < 128) {
    // Too short to pay for the table below.
    uint64_t i = 0;
    while (i < n) {
      if (ascii) {
        uint64_t r = ascii_run(src + i, n - i) & ~uint64_t(3);
        if (r) {
          if (dst != src) std::memcpy(dst + i, src + i, r);
          i += r;
          continue;
        }
        for (uint64_t e = n - i >= 4 ? i + 4 : n; i < e; ++i) dst[i] = d.sbenc(s.sb(src[i]), glo);
        continue;
      }
      dst[i] = d.sbenc(s.sb(src[i]), glo);
      ++i;
    }
    if (B < A) glo->status = LXS_FULL;
    c.all(n, n, n, n);
    return n;
  }
  uint8_t map[256];
  bool warn[256], warned = false;
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t v = s.sb(uint8_t(b));
    const uint8_t *pg = d.page(v >> 8);
    map[b] = pg ? pg[v & 0xFF] : d.repl;
    warn[b] = map[b] == d.repl && v != d.sb(map[b]);
  }
  uint64_t i = 0;
  while (i < n) {
    if (ascii) {
      uint64_t r = ascii_run(src + i, n - i) & ~uint64_t(3);
      if (r) {
        if (dst != src) std::memcpy(dst + i, src + i, r);
        i += r;
        continue;
      }
      // A group holding a byte of 0x80 or more, or the tail, is mapped.
      uint64_t e = n - i >= 4 ? i + 4 : n;
      for (; i < e; ++i) {
        uint8_t b = src[i];
        dst[i] = map[b];
        warned |= warn[b];
      }
      continue;
    }
    uint8_t b = src[i];
    dst[i] = map[b];
    warned |= warn[b];
    ++i;
  }
  if (warned) glo->warning = LXW_REPL;
  if (B < A) glo->status = LXS_FULL;
  c.all(n, n, n, n);
  return n;
}

// The forms of every byte: form[b] (two bytes each, the first byte in the
// low one) is the form of one or two bytes, odd[b] set where it is longer,
// warns, or is not as long as the byte's place in a block takes (one byte
// below 0x80, two above); such a block goes byte by byte. The set's
// prepared forms where it has them, else built here from the table.
struct Forms {
  const uint8_t *form = nullptr, *odd = nullptr;
  uint8_t own_form[512], own_odd[256];
  void build(ByteTab &t) {
    for (unsigned b = 0; b < 256; ++b) {
      t.need(uint8_t(b));
      own_form[2 * b] = t.out[b][0];
      own_form[2 * b + 1] = t.out[b][1];
      own_odd[b] = t.warn[b] || t.len[b] != (b < 0x80 ? 1u : 2u);
    }
    form = own_form;
    odd = own_odd;
  }
};

// 16 bytes at src to dst (room for 32); the bytes written, or 0 where a
// byte's form is odd. Blocks hold no form of three bytes: each byte's form
// is a 16-bit lane, lead byte first, and kPack12 squeezes out the second
// byte of the ASCII lanes.
__attribute__((target("ssse3"))) unsigned forms16(const Forms &f, const uint8_t *src,
                                                  uint8_t *dst) {
  uint16_t l[16];
  unsigned odd = 0;
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) {
    odd |= f.odd[src[k]];
    l[k] = img::rd16(f.form + 2u * src[k]);
  }
  const bool ok = !odd;
  if (!ok) return 0;
  // Built from scalars: sixteen narrow stores read back as one vector
  // would stall.
  const __m128i lo = _mm_setr_epi16(int16_t(l[0]), int16_t(l[1]), int16_t(l[2]), int16_t(l[3]),
                                    int16_t(l[4]), int16_t(l[5]), int16_t(l[6]), int16_t(l[7]));
  const __m128i hi = _mm_setr_epi16(int16_t(l[8]), int16_t(l[9]), int16_t(l[10]), int16_t(l[11]),
                                    int16_t(l[12]), int16_t(l[13]), int16_t(l[14]), int16_t(l[15]));
  const unsigned one =
      ~unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)))) &
      0xFFFFu;
  const unsigned ml = one & 0xFF, mh = one >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                   _mm_shuffle_epi8(lo, _mm_load_si128(reinterpret_cast<const __m128i *>(kPack12.s[ml]))));
  const unsigned n = kPack12.n[ml];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n),
                   _mm_shuffle_epi8(hi, _mm_load_si128(reinterpret_cast<const __m128i *>(kPack12.s[mh]))));
  return n + kPack12.n[mh];
}

// Text of many bytes of 0x80 or more into AL32UTF8: blocks of 16 by
// forms, a block with an odd byte byte by byte from the table, while 64
// bytes of room and 16 characters of both budgets are left. The bytes
// taken; o moves on. Out of line, so that the loop for sparse text keeps
// its registers.
__attribute__((noinline)) uint64_t forms_run(const Forms &f, ByteTab &tab, const uint8_t *src,
                                             uint64_t S, uint8_t *dst, uint64_t D, uint64_t maxc,
                                             uint64_t &o, uint16_t &warned) {
  uint64_t i = 0;
  while (S - i >= 16 && D - o >= 64 && maxc - i >= 16) {
    if (const unsigned r = forms16(f, src + i, dst + o)) {
      i += 16;
      o += r;
      continue;
    }
    for (int k = 0; k < 16; ++k) {
      const uint8_t ch = src[i++];
      tab.need(ch);
      std::memcpy(dst + o, tab.out[ch], 4);
      o += tab.len[ch];
      warned |= tab.warn[ch];
    }
  }
  return i;
}

// A short text byte by byte through the prepared forms while two bytes of
// room are left, at most n bytes: the bytes taken; o moves on.
uint64_t forms_short(const Forms &f, const uint8_t *src, uint64_t n, uint8_t *dst, uint64_t D,
                     uint64_t &o) {
  uint64_t i = 0, w = o;
  while (i < n && D - w >= 2) {
    const uint8_t ch = src[i];
    if (f.odd[ch]) break;
    std::memcpy(dst + w, f.form + 2u * ch, 2);
    w += 1u + (ch >= 0x80);
    ++i;
  }
  o = w;
  return i;
}

}  // namespace

uint64_t sb_forms_run(const uint8_t *form, const uint8_t *odd, const uint8_t *src, uint64_t S,
                      uint8_t *dst, uint64_t &o) {
  Forms f;
  f.form = form;
  f.odd = odd;
  uint64_t i = 0;
  while (S - i >= 16) {
    const unsigned r = forms16(f, src + i, dst + o);
    if (!r) break;
    i += 16;
    o += r;
  }
  return i;
}

namespace {

// Whether a quarter or more of the n bytes at p are 0x80 or more.
// n is a multiple of 16, at most 1024 (so no lane counts past 64).
bool dense(const uint8_t *p, uint64_t n) {
  const __m128i z = _mm_setzero_si128();
  __m128i acc = z;
  for (uint64_t k = 0; k + 16 <= n; k += 16)
    acc = _mm_sub_epi8(acc, _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)), z));
  const __m128i sums = _mm_sad_epu8(acc, z);
  const uint64_t high = uint64_t(_mm_cvtsi128_si32(sums)) + uint64_t(_mm_extract_epi16(sums, 4));
  return high >= n / 4;
}

uint64_t ascii_encode(const Side &s, const Side &d, uint8_t *dst,
                      const uint8_t *src, uint64_t S, uint64_t D, uint64_t A,
                      uint64_t B, lxglo *glo, const Counts &c) {
  uint64_t i = 0, o = 0, a = A, b = B;
  uint8_t tmp[kScratch];
  bool done = false;
  Forms forms;
  const bool prepared = cstab::sb_forms(s.h, forms.form, forms.odd);
  if (prepared && d.cls == kAL32 && S < 64) {
    i = forms_short(forms, src, min2(S, min2(a, b)), dst, D, o);
    a -= i;
    b -= i;
    if (i == S) {
      c.all(o, i, i, i);
      return o;
    }
  }
  ByteTab tab;
  if (S >= 16 && i < S) tab.init(s, d, glo, true);
  // With ASCII carried through unchanged, the groups of four make no
  // difference: every byte goes out as its table entry, written blindly
  // while four bytes of room are left for every byte of the stretch.
  // With forms prepared in the image the blocks pay from 64 bytes on; a
  // table filled here, from 1 KiB.
  if (tab.ok && tab.ascii && d.cls == kAL32 && S >= (prepared ? 64u : 1024u) &&
      cpu_has_ssse3() && dense(src, min2(S, 256) & ~uint64_t(15))) {
    uint16_t warned = 0;
    if (!prepared) forms.build(tab);
    uint64_t k = forms_run(forms, tab, src, S, dst, D, min2(a, b), o, warned);
    // The last bytes by the forms too, where they are the image's.
    if (prepared) k += forms_short(forms, src + k, min2(S - k, min2(a, b) - k), dst, D, o);
    i += k;
    a -= k;
    b -= k;
    if (warned) glo->warning = warned;
    if (i == S) {
      c.all(o, B - b, i, A - a);
      return o;
    }
  }
  if (tab.ok && tab.ascii) {
    // Copies the lambda below does not see, so that they stay in registers.
    uint64_t ii = i, oo = o;
    uint16_t warned = 0;
    // A byte's form (four bytes of room): into AL32UTF8 the image's where
    // it has one, so that a short call fills no table.
    const bool own = prepared && d.cls == kAL32;
    auto put = [&](uint8_t ch) {
      if (own && !forms.odd[ch]) {
        std::memcpy(dst + oo, forms.form + 2u * ch, 2);
        oo += 1u + (ch >= 0x80);
        return;
      }
      tab.need(ch);
      std::memcpy(dst + oo, tab.out[ch], 4);
      oo += tab.len[ch];
      warned |= tab.warn[ch];
    };
    for (;;) {
      uint64_t n = min2(min2(S - ii, (D - oo) / 4), min2(a, b));
      if (n < 16) break;
      const uint64_t e = ii + n;
      // Blocks of 16: the block is stored as it stands and every byte of
      // 0x80 or more is put in its place, the rest of the block stored
      // again behind it. 32 bytes of stretch keep those stores in room.
      while (e - ii >= 32) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii));
        unsigned mask = unsigned(_mm_movemask_epi8(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo), v);
        unsigned base = 0;
        while (mask) {
          unsigned j = unsigned(__builtin_ctz(mask));
          mask &= mask - 1;
          oo += j - base;
          put(src[ii + j]);
          base = j + 1;
          _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii + base)));
        }
        oo += 16 - base;
        ii += 16;
      }
      while (ii < e) {
        if (e - ii >= 16) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii));
          if (!_mm_movemask_epi8(v)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo), v);
            ii += 16;
            oo += 16;
            continue;
          }
          for (int k = 0; k < 16; ++k) put(src[ii++]);
          continue;
        }
        put(src[ii++]);
      }
      a -= n;
      b -= n;
    }
    if (warned) glo->warning = warned;
    i = ii;
    o = oo;
  }
  auto one = [&]() {
    uint8_t ch = src[i];
    unsigned len;
    if (tab.ok && (tab.need(ch), tab.len[ch])) {
      len = tab.len[ch];
      std::memcpy(tmp, tab.out[ch], 4);
      if (len <= D - o && tab.warn[ch]) glo->warning = tab.warn[ch];
    } else {
      uint16_t w0 = glo->warning;
      len = d.encode(tmp, s.sb(ch), 1, glo);
      if (len > D - o) glo->warning = w0;
    }
    if (len > D - o) {
      glo->status = LXS_FULL;
      return false;
    }
    std::memcpy(dst + o, tmp, len);
    o += len;
    ++i;
    --a;
    --b;
    return true;
  };
  while (!done && S - i >= 4 && D - o >= 4 && a >= 4 && b >= 4) {
    uint64_t lim = min2(min2(S - i, D - o), min2(a, b));
    uint64_t r = ascii_run(src + i, lim) & ~uint64_t(3);
    if (r) {
      std::memcpy(dst + o, src + i, r);
      i += r;
      o += r;
      a -= r;
      b -= r;
      continue;
    }
    for (int k = 0; k < 4 && !done; ++k) done = !one();
  }
  if (!done) {
    while (o < D) {
      if (i == S || a == 0 || b == 0) break;
      if (!one()) {
        done = true;
        break;
      }
    }
  }
  // As in every converting loop: source left with source budget left is
  // status 6, whether the room or the destination budget ran out.
  if (!done && i < S && a) glo->status = LXS_FULL;
  c.all(o, B - b, i, A - a);
  return o;
}

enum Loop : uint8_t {
  L_BYTEMAP,
  L_SBT,
  L_DIRECT,
  L_PAIR,
  L_SHIFT,
  L_SWAP,
  L_U16SRC,
  L_U16DST,
  L_GB,
  L_DP,  // direct or pair-aware, by the destination's flags
};

// Rows are source classes, columns destination classes (1 to 8).
constexpr Loop kTable[8][8] = {
    {L_BYTEMAP, L_DIRECT, L_SHIFT, L_U16DST, L_DIRECT, L_PAIR, L_DIRECT, L_GB},
    {L_SBT, L_DIRECT, L_SHIFT, L_U16DST, L_DIRECT, L_PAIR, L_DIRECT, L_GB},
    {L_SHIFT, L_SHIFT, L_SHIFT, L_U16DST, L_SHIFT, L_SHIFT, L_SHIFT, L_GB},
    {L_U16SRC, L_U16SRC, L_U16SRC, L_U16SRC, L_U16SRC, L_U16SRC, L_U16SRC,
     L_U16SRC},
    {L_SBT, L_DP, L_SHIFT, L_U16DST, L_SHIFT, L_PAIR, L_SWAP, L_GB},
    {L_SBT, L_PAIR, L_SHIFT, L_U16DST, L_PAIR, L_SHIFT, L_PAIR, L_GB},
    {L_SBT, L_DP, L_SHIFT, L_U16DST, L_SWAP, L_PAIR, L_SHIFT, L_GB},
    {L_GB, L_GB, L_GB, L_U16DST, L_GB, L_GB, L_GB, L_GB},
};

bool pair_src(const cs::Set &s) {
  return (s.flags & LXCSF_UTF16) || s.id == cs::kAL16UTF16LE ||
         s.id == cs::kUTF8;
}
bool pair_dst(const cs::Set &s) {
  return s.id == cs::kAL32UTF8 ||
         ((s.flags & LXCSF_SUPPL) && !(s.flags & LXCSF_SHIFT)) ||
         (s.flags & LXCSF_UTF16);
}

// ---- Short texts of plain characters ------------------------------------
//
// A short text pays mostly for setting up the two sides. Between the
// common pairs a text whose every character is whole, well-formed and
// mapped without a replacement converts to the concatenation of the
// characters' forms with status and warning 0, whichever loop takes it.
// Such a text goes here with only the fields its characters need, read
// from the images as the sides read them, into a buffer of our own; at
// the first character that is anything else the call goes the general
// way from the start.

// What a short text's side reads.
struct Plain {
  enum Kind : uint8_t { kNone, kUtf8, kSb, kTab, kBe, kLe };
  Kind kind = kNone;
  const uint8_t *lead = nullptr, *sbm = nullptr;
  // kSb: the prepared AL32UTF8 forms of the bytes (a source) or the
  // from-UTF-16 page index (a destination); kTab: the decode trie's root
  // (a source) or the short forms of the basic plane (a destination).
  const uint8_t *form = nullptr, *odd = nullptr, *idx = nullptr;
  cstab::Ext mb;
  uint8_t repl = 0;
  const cs::Set *set = nullptr;
};

// Whether the set's own codec is its table codec (lxcsm2ux, lxcsu2mx).
bool table_codec(const cs::Set &s) {
  switch (s.id) {
    case cs::kAL32UTF8: case cs::kUTF8: case cs::kAL16UTF16: case cs::kAL16UTF16LE:
    case cs::kUTFE: case cs::kGB18030: return false;
    default: return !(s.flags & LXCSF_SUPPL);
  }
}

// The fixed fields of a set as cs::Set reads them, for a full image only
// (whose fields all lie inside it): full is false otherwise.
cs::Set full_set(lxcshnd h) {
  cs::Set s;
  s.p = static_cast<const uint8_t *>(h);
  s.size = img::rd32(s.p + img::kHdrSize);
  if (s.size < img::kCsMinSize) return s;
  s.id = img::rd16(s.p + img::kCsId);
  s.flags = img::rd32(s.p + img::kCsFlags);
  s.maxw = s.p[img::kCsMaxW];
  s.shift_in = s.p[img::kCsShiftIn];
  s.shift_out = s.p[img::kCsShiftOut];
  s.repl = img::rd16(s.p + img::kCsRepl);
  s.full = true;
  return s;
}

// The kind of a set on a short way, by its class.
Plain::Kind plain_kind(const cs::Set &s, uint8_t cls) {
  if (!s.full) return Plain::kNone;
  switch (cls) {
    case kAL32: return Plain::kUtf8;
    // Its pair widths come from the UTF-16 form flag.
    case kAL16: return (s.flags & LXCSF_UTF16) ? Plain::kBe : Plain::kNone;
    case kAL16LE: return Plain::kLe;
    case kSingle: return Plain::kSb;
    case kMulti: return table_codec(s) ? Plain::kTab : Plain::kNone;
    default: return Plain::kNone;
  }
}

// The tables a side of that kind reads; false where the image lacks them.
__attribute__((always_inline)) inline bool plain_side(const cs::Set &s, bool source, Plain &x) {
  x.set = &s;
  x.lead = s.p + img::kCsLead;
  x.sbm = s.p + img::kCsSbMap;
  switch (x.kind) {
    case Plain::kSb:
      if (source) return cstab::sb_forms(s.p, x.form, x.odd);
      {
        const uint64_t off = img::rd32(s.p + img::kCsFromU16Off);
        if (off > s.size || img::kCsFromU16Base + off + 8 * 256 > s.size) return false;
        x.idx = s.p + img::kCsFromU16Base + off;
        x.repl = s.p[img::kCsRepl];
      }
      return true;
    case Plain::kTab: {
      x.mb = cstab::Ext::of(s.p, cstab::kMagicMB);
      if (!x.mb.ok()) return false;
      if (source) {
        const uint32_t root = x.mb.f32(cstab::kRoot);
        if (x.mb.p[x.mb.at + cstab::kLeafW] != 2 || !x.mb.in(root, 1024)) return false;
        x.form = s.p + root;
        return true;
      }
      x.form = cstab::Forms::of(x.mb).t;
      return x.form != nullptr;
    }
    default:
      return true;
  }
}

// One source character at p (left bytes there): its width and value, or
// 0 where it is not plain. AL32UTF8 as its side reads it: only where the
// image's maps give the bytes UTF-8's widths and ASCII its own values.
// Known: the image's maps were found to be UTF-8's as a whole, so the
// bytes' own entries need no look.
template <Plain::Kind K, bool Known = false>
__attribute__((always_inline)) inline unsigned plain_dec(const Plain &x, const uint8_t *p, uint64_t left, uint32_t &v) {
  const uint8_t b = p[0];
  switch (K) {
    case Plain::kUtf8: {
      const unsigned w1 = Known ? 0 : img::rd16(x.lead + 2u * b) & 3u;
      if (b < 0x80) {
        v = b;
        return Known || (w1 == 0 && img::rd16(x.sbm + 2u * b) == b) ? 1 : 0;
      }
      if (b < 0xE0) {
        if (b < 0xC2 || (!Known && w1 != 1) || left < 2) return 0;
        const uint32_t c1 = p[1] ^ 0x80u;
        if (c1 > 0x3F) return 0;
        v = (b & 0x1Fu) << 6 | c1;
        return 2;
      }
      if (b < 0xF0) {
        if ((!Known && w1 != 2) || left < 3) return 0;
        const uint32_t c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u;
        v = (b & 0x0Fu) << 12 | c1 << 6 | c2;
        return (c1 | c2) > 0x3F || v < 0x800 || cs::is_surr(v) || v == 0xFFFD ? 0 : 3;
      }
      if (b > 0xF4 || (!Known && w1 != 3) || left < 4) return 0;
      const uint32_t c1 = p[1] ^ 0x80u, c2 = p[2] ^ 0x80u, c3 = p[3] ^ 0x80u;
      v = (b & 0x07u) << 18 | c1 << 12 | c2 << 6 | c3;
      return (c1 | c2 | c3) > 0x3F || v < 0x10000 || v > 0x10FFFF ? 0 : 4;
    }
    case Plain::kTab: {
      const unsigned w = (img::rd16(x.lead + 2u * b) & 3u) + 1u;
      if (w == 1) {
        v = img::rd16(x.sbm + 2u * b);
      } else {
        if (w != 2 || left < 2) return 0;
        const uint32_t ent = img::rd32(x.form + 4u * b), node = ent & ~3u;
        if ((ent & 3u) != 1 || !x.mb.in(node, 512)) return 0;
        v = x.mb.rd16(node + 2u * p[1]);
      }
      return cs::is_surr(v) || v == 0xFFFD ? 0 : w;
    }
    case Plain::kBe:
    case Plain::kLe: {
      if (left < 2) return 0;
      const bool le = K == Plain::kLe;
      const uint32_t u = le ? uint32_t(p[1]) << 8 | p[0] : uint32_t(p[0]) << 8 | p[1];
      if (u == 0xFFFD || cs::is_low(u)) return 0;
      if (!cs::is_high(u)) {
        v = u;
        return 2;
      }
      if (left < 4) return 0;
      const uint32_t l = le ? uint32_t(p[3]) << 8 | p[2] : uint32_t(p[2]) << 8 | p[3];
      if (!cs::is_low(l)) return 0;
      v = 0x10000u + ((u - 0xD800u) << 10) + (l - 0xDC00u);
      return 4;
    }
    default:
      return 0;
  }
}

// The UTF-8 form of v (U+10000 to U+10FFFF) at o; its length.
inline unsigned utf8_sup(uint32_t v, uint8_t *o) {
  u2t::put_utf8_4(o, v);
  return 4;
}

// Bytes of the form of v (a code point) at o (room for 4), or 0 where it
// has no plain form. pg and hi remember the last page of a single-byte
// destination.
template <Plain::Kind K>
__attribute__((always_inline)) inline unsigned plain_enc(const Plain &x, uint32_t v, uint8_t *o, const uint8_t *&pg,
                          uint32_t &hi) {
  switch (K) {
    case Plain::kUtf8:
      return v < 0x10000 ? u2t::put_utf8_unit(o, v) : utf8_sup(v, o);
    case Plain::kBe:
    case Plain::kLe: {
      const bool le = K == Plain::kLe;
      auto unit = [le](uint8_t *q, uint32_t u) {
        q[le ? 1 : 0] = uint8_t(u >> 8);
        q[le ? 0 : 1] = uint8_t(u);
      };
      if (v < 0x10000) {
        unit(o, v);
        return 2;
      }
      unit(o, 0xD800u + ((v - 0x10000u) >> 10));
      unit(o + 2, 0xDC00u + (v & 0x3FFu));
      return 4;
    }
    case Plain::kSb: {
      if (v > 0xFFFF) return 0;
      if (v >> 8 != hi) {
        hi = v >> 8;
        const uint64_t off = img::rd32(x.idx + 8u * hi), base = uint64_t(x.idx - x.set->p);
        pg = off > x.set->size || base + off + 256 > x.set->size ? nullptr : x.idx + off;
      }
      if (!pg) return 0;
      const uint8_t b = pg[v & 0xFF];
      // The replacement byte for another value warns.
      if (b == x.repl && img::rd16(x.sbm + 2u * b) != v) return 0;
      o[0] = b;
      return 1;
    }
    case Plain::kTab: {
      if (v > 0xFFFF) return 0;
      const uint16_t f = img::rd16(x.form + 2u * v);
      if (!f) return 0;
      o[0] = uint8_t(f);
      o[1] = uint8_t(f >> 8);
      return f > 0xFF ? 2 : 1;
    }
    default:
      return 0;
  }
}

// Whether runs of bytes 01 to 7F may go through as they stand: the
// source's maps read them as ASCII and the destination writes U+0001 to
// U+007F as those bytes (or units).
template <Plain::Kind DK>
bool ascii_runs(unsigned maps, const Plain &dx) {
  if (!(maps & 1)) return false;
  switch (DK) {
    case Plain::kSb: {
      const uint64_t off = img::rd32(dx.idx), base = uint64_t(dx.idx - dx.set->p);
      if (off > dx.set->size || base + off + 256 > dx.set->size) return false;
      // An ASCII byte that is its own form warns only where it is the
      // replacement byte and the map gives it another value.
      const uint8_t rb = dx.repl;
      return std::memcmp(dx.idx + off, kAsciiIdent.b, 128) == 0 &&
             (rb >= 0x80 || img::rd16(dx.sbm + 2u * rb) == rb);
    }
    case Plain::kTab:
      // A set with forms of its own for some of ASCII mostly has them at
      // 5C and 7E: those first.
      return img::rd16(dx.form + 2 * 0x5C) == 0x5C && img::rd16(dx.form + 2 * 0x7E) == 0x7E &&
             std::memcmp(dx.form + 2, kAsciiIdent.u + 1, sizeof kAsciiIdent.u - 2) == 0;
    default:
      return true;
  }
}

// Length of the run of bytes 01 to 7F at p, at most n (16 or more), its
// first 16 bytes stored at o (as units where DK is a UTF-16 form; room for
// 32).
template <Plain::Kind DK>
inline uint64_t ascii_run_to(const uint8_t *p, uint64_t n, uint8_t *o) {
  const __m128i z = _mm_setzero_si128();
  uint64_t k = 0;
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
    const unsigned stop = unsigned(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, z))));
    if constexpr (DK == Plain::kBe || DK == Plain::kLe) {
      __m128i lo = DK == Plain::kBe ? _mm_unpacklo_epi8(z, v) : _mm_unpacklo_epi8(v, z);
      __m128i hi = DK == Plain::kBe ? _mm_unpackhi_epi8(z, v) : _mm_unpackhi_epi8(v, z);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * k), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * k + 16), hi);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + k), v);
    }
    if (stop) return k + unsigned(__builtin_ctz(stop));
    k += 16;
    if (n - k < 16) return k;
  }
}

// Whether the S bytes at p (fewer than a character) are the start of a
// character cut by the end of the text, as the sides read them.
template <Plain::Kind SK>
bool plain_cut(const Plain &x, const uint8_t *p, uint64_t S) {
  const uint8_t b = p[0];
  switch (SK) {
    case Plain::kUtf8: {
      if (b < 0xC2 || b > 0xF4) return false;
      const unsigned w = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      return (img::rd16(x.lead + 2u * b) & 3u) == w - 1 && S < w &&
             t2u::utf8_prefix(p, S, w, true) == S;
    }
    case Plain::kTab:
      return (img::rd16(x.lead + 2u * b) & 3u) + 1u > S;
    case Plain::kBe:
      return S < 2 || (b >= 0xD8 && b <= 0xDB && (S == 2 || (S == 3 && p[2] >= 0xDC && p[2] <= 0xDF)));
    case Plain::kLe:
      return S < 2 || (p[1] >= 0xD8 && p[1] <= 0xDB && S < 4);
    default:
      return false;
  }
}

// Bytes 01 to 7F from i on (one at least) into a one-byte form: a run by
// 16-byte steps where 16 bytes are left, else the one byte; i and o move
// on.
template <Plain::Kind DK>
__attribute__((always_inline)) inline void ascii_step(const uint8_t *src, uint64_t S, uint64_t &i,
                                                      uint8_t *out, uint64_t &o) {
  // A lone byte (a space between words of another script) costs no vector.
  if (S - i >= 16 && src[i + 1] - 1u < 0x7Fu) {
    const uint64_t k = ascii_run_to<DK>(src + i, S - i, out + o);
    i += k;
    o += k;
  } else {
    out[o++] = src[i++];
  }
}

// AL32UTF8 into a single-byte or table-driven set, as plain_run below
// takes it, with the byte's kind tested first: ASCII runs by 16-byte
// steps, a two-byte character decoded in place, and each character's form
// by one read (the table's short forms, or a single-byte page, the pages
// below U+0800 kept once found).
template <Plain::Kind DK, bool Known, bool Blocks = false>
__attribute__((always_inline)) inline void utf8_legacy(const Plain &sx, const Plain &dx,
                                                       const uint8_t *src, uint64_t S,
                                                       uint8_t *out, bool runs, PlainRun &r,
                                                       const TwoByte *two = nullptr) {
  const uint8_t *const lead = sx.lead, *const ssbm = sx.sbm;
  const uint8_t *const form = dx.form, *const dsbm = dx.sbm, *const idx = dx.idx;
  const uint8_t *const base = dx.set->p;
  const uint64_t size = dx.set->size;
  const uint8_t repl = dx.repl;
  const uint8_t *pages[8] = {};
  const uint8_t *pg = nullptr;
  uint32_t hi = 0x10000;
  uint64_t i = 0, o = 0;
  auto page = [&](uint32_t h) -> const uint8_t * {
    const uint64_t off = img::rd32(idx + 8u * h), at = uint64_t(idx - base);
    return off > size || at + off + 256 > size ? nullptr : idx + off;
  };
  // The first page at once: a short text is mostly ASCII.
  if constexpr (DK == Plain::kSb) {
    pages[0] = page(0);
    if (!Known && S < 16 && pages[0]) {
      // A few bytes, mostly ASCII: the ASCII prefix with the tests of
      // every byte gathered, not branched on.
      const uint8_t *const p0 = pages[0];
      uint32_t bad = 0;
      uint64_t k = 0;
      for (; k < S; ++k) {
        const uint32_t c = src[k];
        if (c & 0x80u) break;
        const uint8_t e = p0[c];
        bad |= (img::rd16(lead + 2u * c) & 3u) | (img::rd16(ssbm + 2u * c) ^ c) | uint32_t(e == repl);
        out[k] = e;
      }
      // The prefix holds where every test held; else all again below.
      if (!bad) i = o = k;
    }
  }
  while (i < S) {
    const uint32_t b = src[i];
    uint32_t v;
    unsigned w;
    if (b < 0x80) {
      if (runs && b) {
        ascii_step<DK>(src, S, i, out, o);
        continue;
      }
      if (!Known && ((img::rd16(lead + 2u * b) & 3u) || img::rd16(ssbm + 2u * b) != b)) break;
      if constexpr (DK == Plain::kSb) {
        const uint8_t *const p0 = pages[0];
        if (!p0) break;
        const uint8_t e = p0[b];
        if (e == repl && img::rd16(dsbm + 2u * e) != b) break;
        out[o++] = e;
        ++i;
        continue;
      }
      if constexpr (DK == Plain::kTab && Known) {
        // ASCII that does not pass through (a set with its own forms of
        // some of it) in a loop of its own.
        bool stop = false;
        uint32_t c = b;
        do {
          const uint16_t f = img::rd16(form + 2u * c);
          if (!f) {
            stop = true;
            break;
          }
          std::memcpy(out + o, &f, 2);
          o += f > 0xFF ? 2 : 1;
          ++i;
        } while (i < S && (c = src[i]) < 0x80 && !(runs && c));
        if (stop) break;
        continue;
      }
      v = b;
      w = 1;
    } else if (b - 0xC2u < 0x1Eu) {
      if (Blocks && S - i >= 33) {
        // Blocks of 32 bytes while their characters are for them; out
        // has room for 4 * S + 32 and takes at most a byte per byte.
        uint64_t w2 = 0;
        const uint64_t r2 = twobyte_run(*two, src + i, S - i, out + o, 3 * S + 32, w2);
        if (r2) {
          i += r2;
          o += w2;
          continue;
        }
      }
      if ((!Known && (img::rd16(lead + 2u * b) & 3u) != 1) || S - i < 2) break;
      const uint32_t c1 = src[i + 1] ^ 0x80u;
      if (c1 > 0x3F) break;
      v = (b & 0x1Fu) << 6 | c1;
      w = 2;
    } else if (DK == Plain::kTab && b - 0xE0u < 0x10u) {
      // A run of three-byte characters (most of a CJK text) in a loop of
      // its own, each read as plain_dec reads it.
      bool stop = false;
      uint32_t c = b;
      do {
        if ((!Known && (img::rd16(lead + 2u * c) & 3u) != 2) || S - i < 3) {
          stop = true;
          break;
        }
        const uint32_t c1 = src[i + 1] ^ 0x80u, c2 = src[i + 2] ^ 0x80u;
        const uint32_t u = (c & 0x0Fu) << 12 | c1 << 6 | c2;
        const uint16_t f = img::rd16(form + 2u * u);
        if ((c1 | c2) > 0x3F || u < 0x800 || cs::is_surr(u) || u == 0xFFFD || !f) {
          stop = true;
          break;
        }
        std::memcpy(out + o, &f, 2);
        o += f > 0xFF ? 2 : 1;
        i += 3;
      } while (i < S && (c = src[i]) - 0xE0u < 0x10u);
      if (stop) break;
      continue;
    } else {
      w = plain_dec<Plain::kUtf8, Known>(sx, src + i, S - i, v);
      if (!w || v > 0xFFFF) break;
    }
    if constexpr (DK == Plain::kTab) {
      const uint16_t f = img::rd16(form + 2u * v);
      if (!f) break;
      out[o] = uint8_t(f);
      out[o + 1] = uint8_t(f >> 8);
      o += f > 0xFF ? 2 : 1;
    } else {
      const uint32_t h = v >> 8;
      const uint8_t *p;
      if (h < 8) {
        p = pages[h];
        if (!p) {
          p = page(h);
          if (!p) break;
          pages[h] = p;
        }
      } else {
        if (h != hi) {
          hi = h;
          pg = page(h);
        }
        if (!pg) break;
        p = pg;
      }
      const uint8_t e = p[v & 0xFF];
      // The replacement byte for another value warns.
      if (e == repl && img::rd16(dsbm + 2u * e) != v) break;
      out[o++] = e;
    }
    i += w;
  }
  r.taken = i;
  r.written = o;
}

// The text of S bytes at src into out (room for 4 * S + 32) while every
// character is plain.
template <Plain::Kind SK, Plain::Kind DK>
void plain_run(const Plain &sx0, const Plain &dx0, const uint8_t *src, uint64_t S, uint8_t *out,
               PlainRun &r) {
  // Copies, which the stores to out cannot touch, so they stay in registers.
  const Plain sx = sx0, dx = dx0;
  uint64_t i = 0, o = 0;
  const uint8_t *pg = nullptr;
  uint32_t hi = 0x10000;
  if constexpr (SK == Plain::kSb) {
    // The byte's form straight from the prepared forms.
    for (; i < S; ++i) {
      const uint8_t b = src[i];
      if (sx.odd[b]) break;
      std::memcpy(out + o, sx.form + 2u * b, 2);
      o += 1u + (b >= 0x80);
    }
  } else {
    constexpr bool bytes = SK == Plain::kUtf8 || SK == Plain::kTab;
    constexpr unsigned unit = DK == Plain::kBe || DK == Plain::kLe ? 2 : 1;
    // Bit 0: bytes 00 to 7F are ASCII by both maps; bit 1: lead bytes have
    // UTF-8's lengths. Read whole where the text is long enough to pay.
    const unsigned maps = bytes && S >= 16 && cpu_has_avx2() ? t2u::simd::utf8_table_avx2(sx.set->p) : 0;
    const bool runs = ascii_runs<DK>(maps, dx);
    if constexpr (SK == Plain::kUtf8 && (DK == Plain::kSb || DK == Plain::kTab)) {
      if (maps == 3)
        utf8_legacy<DK, true>(sx, dx, src, S, out, runs, r);
      else
        utf8_legacy<DK, false>(sx, dx, src, S, out, runs, r);
      r.cut = r.taken < S && plain_cut<SK>(sx, src + r.taken, S - r.taken);
      return;
    }
    auto step = [&](auto known) {
      while (i < S) {
        const uint8_t b = src[i];
        if (runs && b < 0x80 && b) {
          if (S - i >= 16) {
            const uint64_t k = ascii_run_to<DK>(src + i, S - i, out + o);
            i += k;
            o += unit * k;
            continue;
          }
          if constexpr (unit == 1) {
            // The last bytes of a run go through one by one.
            out[o++] = b;
            ++i;
            continue;
          }
        }
        uint32_t v;
        const unsigned w = plain_dec<SK, decltype(known)::value>(sx, src + i, S - i, v);
        if (!w) break;
        const unsigned n = plain_enc<DK>(dx, v, out + o, pg, hi);
        if (!n) break;
        i += w;
        o += n;
      }
    };
    if (SK == Plain::kUtf8 && maps == 3)
      step(std::true_type());
    else
      step(std::false_type());
  }
  r.taken = i;
  r.written = o;
  r.cut = i < S && plain_cut<SK>(sx, src + i, S - i);
}

// The most a short way may take before the general way, with its
// vectors, is cheaper; 0 where a pair has none.
constexpr uint8_t kPlainMost[6][6] = {
    // to: -, AL32UTF8, single-byte, table, AL16UTF16, AL16UTF16LE
    {0, 0, 0, 0, 0, 0},    {0, 0, 96, 48, 128, 128}, {0, 128, 0, 0, 0, 0},
    {0, 128, 0, 0, 0, 0}, {0, 96, 0, 0, 0, 0},      {0, 96, 0, 0, 0, 0},
};

}  // namespace

bool plain_text(lxcshnd dcs, lxcshnd scs, const uint8_t *src, uint64_t S, uint8_t *out,
                PlainRun &r, bool piece) {
  using P = Plain;
  const cs::Set ss = full_set(scs), ds = full_set(dcs);
  Plain s, d;
  r.scls = class_of(ss);
  r.dcls = class_of(ds);
  s.kind = plain_kind(ss, r.scls);
  d.kind = plain_kind(ds, r.dcls);
  const uint64_t most = kPlainMost[s.kind][d.kind];
  if (!most || S > most + (piece ? 6 : 0) || !plain_side(ss, true, s) ||
      !plain_side(ds, false, d))
    return false;
  if (s.kind == P::kUtf8) {
    switch (d.kind) {
      case P::kSb: plain_run<P::kUtf8, P::kSb>(s, d, src, S, out, r); return true;
      case P::kTab: plain_run<P::kUtf8, P::kTab>(s, d, src, S, out, r); return true;
      case P::kBe: plain_run<P::kUtf8, P::kBe>(s, d, src, S, out, r); return true;
      default: plain_run<P::kUtf8, P::kLe>(s, d, src, S, out, r); return true;
    }
  }
  switch (s.kind) {
    case P::kSb: plain_run<P::kSb, P::kUtf8>(s, d, src, S, out, r); return true;
    case P::kTab: plain_run<P::kTab, P::kUtf8>(s, d, src, S, out, r); return true;
    case P::kBe: plain_run<P::kBe, P::kUtf8>(s, d, src, S, out, r); return true;
    default: plain_run<P::kLe, P::kUtf8>(s, d, src, S, out, r); return true;
  }
}

namespace {

static_assert((cs::kAL16UTF16 | 2u) == cs::kAL16UTF16LE, "one test finds both UTF-16 forms");

// What a short way made of a text converted into out (room for 4 * S +
// 32), its length in written: kDone where every character was plain;
// kStopped at one that is not, or where the text is too long for a short
// way (plain_text has none to try then either); kNotHere where the pair is
// not one of these.
enum Short : uint8_t { kNotHere, kDone, kStopped };
// 256 bytes and the few bytes of a character that a piece of 256 held for
// the next: such a piece goes as one text.
inline constexpr uint64_t kShortMax = 256 + 6;
inline constexpr uint64_t kTabMax = kShortMax, kTabWindows = 48;

// GB18030 into AL32UTF8 by a short way of its own: ASCII runs copied,
// other one-byte characters by the map, two-byte codes and the four-byte
// codes of the basic plane by the image's tables, those above it by
// arithmetic, each written as UTF-8; a two-byte code of a character above
// U+FFFF and anything not whole or unmapped go the general way
// (kStopped). Returns as utf8_short does; the classes are the caller's.
Short gb_short(lxcshnd scs, const uint8_t *src, uint64_t S, uint8_t *out, uint64_t &written) {
  if (S > kShortMax) return kStopped;
  const cs::Set ss = full_set(scs);
  const cstab::Ext e = cstab::Ext::of(scs, cstab::kMagicGB);
  const uint32_t t2 = e.ok() ? e.f32(cstab::kGb2) : 0;
  if (!e.in(t2, 126u * 512u)) return kStopped;
  // The four-byte codes of the basic plane, where the image has their table.
  const uint32_t t4 = e.f32(cstab::kGb4), n4 = e.f32(cstab::kGb4N);
  const bool four = n4 <= cstab::kGbBmp4 && e.in(t4, 2u * n4);
  const uint8_t *const gb2 = ss.p + t2, *const gb4 = four ? ss.p + t4 : nullptr,
                       *const lead = ss.p + img::kCsLead, *const sbm = ss.p + img::kCsSbMap;
  const bool runs = S >= 16 && cpu_has_avx2() && (t2u::simd::utf8_table_avx2(ss.p) & 1);
  uint64_t i = 0, o = 0;
  while (i < S) {
    const uint32_t b = src[i];
    uint32_t v;
    if (b < 0x80 && runs && b) {
      ascii_step<Plain::kUtf8>(src, S, i, out, o);
      continue;
    }
    const unsigned w1 = img::rd16(lead + 2u * b) & 3u;
    unsigned w = 1;
    if (w1 == 0) {
      v = img::rd16(sbm + 2u * b);
    } else {
      // Two bytes by the class table and a lead in the tables' range; a
      // digit second makes a four-byte code.
      if (w1 != 1 || S - i < 2 || b - 0x81u > 0x7Du) break;
      const uint32_t b1 = src[i + 1];
      if (b1 - 0x30u < 10u) {
        if (S - i < 4) break;
        const uint32_t b2 = src[i + 2] - 0x81u, b3 = src[i + 3] - 0x30u;
        if (b2 > 0x7Du || b3 > 9u) break;
        const uint32_t lin = ((b - 0x81u) * 10u + (b1 - 0x30u)) * 1260u + b2 * 10u + b3;
        if (lin >= cstab::kGbSupBase) {
          // Above the basic plane by arithmetic.
          if (lin - cstab::kGbSupBase >= 0x100000u) break;
          o += utf8_sup(0x10000u + lin - cstab::kGbSupBase, out + o);
          i += 4;
          continue;
        }
        if (!four || lin >= n4) break;
        v = img::rd16(gb4 + 2u * lin);
        w = 4;
      } else {
        if (b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) break;
        v = img::rd16(gb2 + 512u * (b - 0x81u) + 2u * b1);
        w = 2;
      }
    }
    if (cs::is_surr(v) || v == 0xFFFD) break;
    o += u2t::put_utf8_unit(out + o, v);
    i += w;
  }
  written = o;
  return i == S ? kDone : kStopped;
}

// A single-byte set into AL32UTF8 by the image's prepared forms of its
// bytes: plain_text's way for the pair without its set-up.
Short sb_short(lxcshnd scs, const uint8_t *src, uint64_t S, uint8_t *out, uint64_t &written) {
  const uint8_t *form, *odd;
  if (S > kPlainMost[Plain::kSb][Plain::kUtf8] || !cstab::sb_forms(scs, form, odd)) return kStopped;
  uint64_t i = 0, o = 0;
  for (; i < S; ++i) {
    const uint8_t b = src[i];
    if (odd[b]) break;
    std::memcpy(out + o, form + 2u * b, 2);
    o += 1u + (b >= 0x80);
  }
  written = o;
  return i == S ? kDone : kStopped;
}

// A table-driven set into AL32UTF8, plain_text's way for the pair without
// its set-up: one-byte characters by the map, two-byte ones by the decode
// trie, checked once; runs of ASCII copied where the text is long enough
// to pay for the look at the maps.
Short tab_short(lxcshnd scs, const uint8_t *src, uint64_t S, uint8_t *out, uint64_t &written) {
  const cs::Set ss = full_set(scs);
  if (S > kPlainMost[Plain::kTab][Plain::kUtf8] || !table_codec(ss)) return kStopped;
  const cstab::Trie t = cstab::Trie::of(scs);
  if (!t.root || !t.leaf16) return kStopped;
  const uint8_t *const lead = ss.p + img::kCsLead, *const sbm = ss.p + img::kCsSbMap;
  const bool runs = S >= 64 && cpu_has_avx2() && (t2u::simd::utf8_table_avx2(ss.p) & 1);
  uint64_t i = 0, o = 0;
  while (i < S) {
    const uint8_t b = src[i];
    if (runs && b < 0x80 && b) {
      ascii_step<Plain::kUtf8>(src, S, i, out, o);
      continue;
    }
    const unsigned w1 = img::rd16(lead + 2u * b) & 3u;
    uint32_t v;
    if (w1 == 0) {
      v = img::rd16(sbm + 2u * b);
    } else {
      if (w1 != 1 || S - i < 2) break;
      v = t.two(b, src[i + 1]);
    }
    if (cs::is_surr(v) || v == 0xFFFD) break;
    o += u2t::put_utf8_unit(out + o, v);
    i += w1 + 1;
  }
  written = o;
  return i == S ? kDone : kStopped;
}

// Whether a text of 16 bytes or more has a byte above 7F.
inline bool any_high(const uint8_t *src, uint64_t S) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)),
                z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + S - 16));
  return _mm_movemask_epi8(_mm_or_si128(a, z)) != 0;
}

// Shuffle indices that move a 16-byte piece k bytes down (loaded from k
// on); the high bit zeroes the byte, which a space then fills.
constexpr struct Slide {
  alignas(16) uint8_t b[32];
} kSlide = [] {
  Slide t{};
  for (unsigned k = 0; k < 32; ++k) t.b[k] = k < 16 ? uint8_t(k) : 0x80;
  return t;
}();

// The n bytes (1 to 16) that end at end, at the start of 16 bytes filled
// up with spaces.
__attribute__((target("avx2"), always_inline)) inline __m128i tail_piece(const uint8_t *end,
                                                                         unsigned n) {
  const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSlide.b + 16 - n));
  return _mm_or_si128(_mm_shuffle_epi8(z, m), _mm_and_si128(_mm_cmplt_epi8(m, _mm_setzero_si128()),
                                                             _mm_set1_epi8(' ')));
}

// The S bytes at src (16 to 47) at pad, spaces after them to 96 bytes.
// Each 32 bytes go by one store that the blocks' loads of the same bytes
// read back at once.
__attribute__((target("avx2"))) inline void pad_text(uint8_t *pad, const uint8_t *src, uint64_t S) {
  const __m256i sp = _mm256_set1_epi8(' ');
  __m256i v0, v1 = sp;
  if (S <= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i b = S > 16 ? tail_piece(src + S, unsigned(S - 16)) : _mm_set1_epi8(' ');
    v0 = _mm256_set_m128i(b, a);
  } else {
    v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    v1 = _mm256_set_m128i(_mm_set1_epi8(' '), tail_piece(src + S, unsigned(S - 32)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(pad), v0);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(pad + 32), v1);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(pad + 64), sp);
}

// AL32UTF8 (the caller's class of scs) into a single-byte or table-driven
// set or GB18030 by the short way of plain_text, its checks made straight
// on the two images.
// ds and dcls: dcs's fixed fields and class, as the caller read them.
Short utf8_short(const cs::Set &ds, uint8_t dcls, lxcshnd dcs, lxcshnd scs, const uint8_t *src,
                 uint64_t S, uint8_t *out, uint64_t &written) {
  const auto *sp = static_cast<const uint8_t *>(scs);
  Plain d;
  d.kind = plain_kind(ds, dcls);
  // Into a table set (or GB18030) the general loops' vectors pay from
  // about 48 bytes.
  if (dcls == kGB && ds.full) {
    // GB18030 writes a character of its basic plane as its table's entry,
    // whose short forms the image keeps as a table set's.
    d.kind = Plain::kTab;
    d.set = &ds;
    d.form = cstab::Forms::of(cstab::Ext::of(dcs, cstab::kMagicGB)).t;
    if (S > 48 || !d.form) return kStopped;
  } else {
    if (d.kind != Plain::kSb && d.kind != Plain::kTab)
      return kPlainMost[Plain::kUtf8][d.kind] ? kNotHere : kStopped;
    if (S > (d.kind == Plain::kSb ? kShortMax : kTabMax) || !plain_side(ds, false, d)) return kStopped;
  }
  const uint32_t dn = ds.size;
  Plain sx;
  sx.lead = sp + img::kCsLead;
  sx.sbm = sp + img::kCsSbMap;
  const unsigned maps = S >= 16 && cpu_has_avx2() ? t2u::simd::utf8_table_avx2(sp) : 0;
  PlainRun r;
  if (d.kind == Plain::kSb) {
    const bool runs = ascii_runs<Plain::kSb>(maps, d);
    if (maps == 3 && runs && (S >= 48 || any_high(src, S))) {
      // The two-byte characters by blocks too.
      TwoByte two;
      // plain_side keeps the index's 8 * 256 bytes inside, so one bound
      // holds a page.
      const uint64_t last = dn - uint64_t(d.idx - ds.p) - 256;
      for (unsigned k = 0; k < 8; ++k) {
        const uint64_t off = img::rd32(d.idx + 8u * k);
        two.pages[k] = off > last ? nullptr : d.idx + off;
      }
      two.lead = sx.lead;
      two.repl = d.repl;
      if (S >= 48) {
        utf8_legacy<Plain::kSb, true, true>(sx, d, src, S, out, runs, r, &two);
      } else {
        // A shorter text by one or two blocks of a copy filled up with
        // spaces (each its own byte, as runs says): what they take of the
        // text, and its bytes; the rest as below.
        uint8_t pad[96];
        pad_text(pad, src, S);
        uint64_t w0 = 0;
        uint64_t i0 = twobyte_run(two, pad, S <= 32 ? 33 : 65, out, 3 * S + 32, w0);
        if (i0 > S) {
          w0 -= i0 - S;
          i0 = S;
        }
        utf8_legacy<Plain::kSb, true>(sx, d, src + i0, S - i0, out + w0, runs, r);
        r.taken += i0;
        r.written += w0;
      }
    } else if (maps == 3)
      utf8_legacy<Plain::kSb, true>(sx, d, src, S, out, runs, r);
    else
      utf8_legacy<Plain::kSb, false>(sx, d, src, S, out, runs, r);
  } else {
    const bool runs = ascii_runs<Plain::kTab>(maps, d);
    if (maps == 3) {
      // Longer texts by the general loops' windows first; the rest (a
      // character they leave) as below.
      uint64_t i0 = 0, o0 = 0;
      if (S > kTabWindows && dcls == kMulti) i0 = utf8_table_run(dcs, src, S, out, o0);
      utf8_legacy<Plain::kTab, true>(sx, d, src + i0, S - i0, out + o0, runs, r);
      r.taken += i0;
      r.written += o0;
    } else {
      utf8_legacy<Plain::kTab, false>(sx, d, src, S, out, runs, r);
    }
  }
  written = r.written;
  return r.taken == S ? kDone : kStopped;
}

// The short way of a pair into out, by the two classes.
__attribute__((always_inline)) inline Short short_way(uint8_t sc, uint8_t dc, lxcshnd dcs,
                                                      lxcshnd scs, const uint8_t *src,
                                                      uint64_t S, uint8_t *out, uint64_t &w) {
  if (sc == kAL32) {
    const cs::Set ds = full_set(dcs);
    return utf8_short(ds, dc, dcs, scs, src, S, out, w);
  }
  if (sc == kSingle) return sb_short(scs, src, S, out, w);
  if (sc == kGB) return gb_short(scs, src, S, out, w);
  // A table set (the other classes of dc == kAL32 are not sent here).
  return tab_short(scs, src, S, out, w);
}

// A call without limits by a short way (way(out, w) as short_way): written
// in place when the room holds 4 * S + 32 and lies apart from the source,
// else staged. On kDone the lengths and the global area are left as the
// call leaves them. S from 1 to kShortMax, room of 4 * S.
template <class Way>
__attribute__((always_inline)) inline Short staged(void *dst, uint64_t *dlen, const void *src,
                                                   uint64_t S, lxglo *glo, Way way) {
  const uint64_t D = *dlen;
  auto *d = static_cast<uint8_t *>(dst);
  const auto *s = static_cast<const uint8_t *>(src);
  const uint64_t need = 4 * S + 32;
  const bool apart = D >= need && (s + S <= d || d + need <= s);
  uint8_t buf[4 * kShortMax + 32];
  uint64_t w = 0;
  const Short k = way(apart ? d : buf, w);
  if (k != kDone) return k;
  if (w > D) return kStopped;
  if (!apart) std::memmove(d, buf, w);
  if (glo) {
    glo->status = 0;
    glo->warning = 0;
  }
  *dlen = w;
  return kDone;
}

// Pairs from AL32UTF8 into a single-byte or table-driven set or GB18030
// and back by staged.
__attribute__((noinline)) Short short_call(void *dst, lxcshnd dcs, uint64_t *dlen,
                                           const void *src, lxcshnd scs, uint64_t *slen,
                                           lxglo *glo) {
  const uint8_t sc = image_class(scs), dc = image_class(dcs);
  const bool to = sc == kAL32 && (dc == kSingle || dc == kMulti || dc == kGB);
  if (!to && !(dc == kAL32 && (sc == kSingle || sc == kMulti || sc == kGB))) return kNotHere;
  const uint64_t S = *slen;
  const auto *s = static_cast<const uint8_t *>(src);
  return staged(dst, dlen, src, S, glo, [&](uint8_t *out, uint64_t &w) {
    return short_way(sc, dc, dcs, scs, s, S, out, w);
  });
}

constexpr uint64_t kU32 = 0xFFFFFFFFu;

// A side for h set up in the given storage; nothing ends it.
static_assert(std::is_trivially_destructible_v<Side>);
const Side &built(unsigned char *at, lxcshnd h, Side::Role role) {
  Side *s = new (at) Side;
  s->init(h, role);
  return *s;
}

}  // namespace
}  // namespace tlw::cnv

using namespace tlw;
using namespace tlw::cnv;

uint64_t tlw::cnv::convert(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                           const void *src, lxcshnd scs, uint64_t *slen, uint64_t *slim,
                           lxglo *glo, uint8_t ways, const Side *known_s, const Side *known_d) {
  const bool keep_cut = ways & kKeepCut;
  lxglo local;
  glo = area_or(glo, local);
  auto *d = static_cast<uint8_t *>(dst);
  auto *s = static_cast<const uint8_t *>(src);
  const Counts c{dlen, dlim, slen, slim};
  const uint64_t S = *slen, D = *dlen;
  const uint64_t Ls = slim ? *slim : S, Ld = dlim ? *dlim : D;
  glo->status = 0;
  glo->warning = 0;
  const uint64_t A = min2(Ls, S), B = min2(Ld, D);
  if (slim) *slim = A;
  if (dlim) *dlim = B;

  // A short text of plain characters takes no set-up (no limits: the
  // budgets are the lengths; the room holds any text that short).
  if (!(ways & kNoShort) && S && S <= kPlainMax && !slim && !dlim && !known_s && !known_d && scs && dcs &&
      scs != dcs && D >= 4 * S) {
    uint8_t buf[4 * kPlainMax + 32];
    PlainRun r;
    if (plain_text(dcs, scs, s, S, buf, r, false) && r.taken == S && r.written <= D) {
      std::memmove(d, buf, r.written);
      c.all(r.written, 0, S, 0);
      return r.written;
    }
  }

  auto id_of = [](lxcshnd h, const Side *known) {
    return known ? known->s.id : img::View::of(h).u16(img::kCsId);
  };
  bool native = (scs && id_of(scs, known_s) == cs::kUTF16) ||
                (dcs && id_of(dcs, known_d) == cs::kUTF16);
  if ((!S || !D || !A || !B) && !native) {
    if (S && A) glo->status = LXS_FULL;
    c.all(0, 0, 0, 0);
    return 0;
  }
  const uint64_t m = min2(A, B);
  if (!scs || !dcs) {
    glo->status = LXS_NULLCS;
    std::memmove(d, s, m);
    c.all(m, m, m, m);
    return m;
  }

  // Sides already set up are used where they lie; the others are built in
  // storage of their own, which a call given both never touches.
  alignas(Side) unsigned char own_s[sizeof(Side)], own_d[sizeof(Side)];
  const Side &sp = known_s ? *known_s : built(own_s, scs, scs == dcs ? Side::kBoth : Side::kSource);
  if (scs == dcs) {
    switch (sp.cls) {
      case kSingle:
        std::memmove(d, s, m);
        if (S - m && A - m) glo->status = LXS_FULL;
        c.all(m, m, m, m);
        return m;
      case kShift:
        return copy_shift(sp, d, s, S, D, A, m, glo, c);
      case kNative:
      case kAL16:
      case kAL16LE:
        return copy_units(d, s, S, D, A, m, glo, c);
      default:
        return copy_whole(sp, d, s, S, D, A, m, glo, c);
    }
  }
  const Side &dp = known_d ? *known_d : built(own_d, dcs, Side::kDestination);
  const uint8_t sc = sp.cls, dc = dp.cls;
  Loop loop = kTable[sc - 1][dc - 1];
  if (sc == kSingle && sp.ascii_pt() && dp.ascii_pt()) {
    // A shift-class destination needs its shift bytes and a native UTF-16
    // one its hand-off, so those keep the table's loop.
    if (dc == kSingle)
      return byte_map(sp, dp, true, d, s, m, A, B, glo, c);
    if (dc != kShift && dc != kNative)
      return ascii_encode(sp, dp, d, s, S, D, A, B, glo, c);
  }
  // Native UTF-16 has no encoder: it always takes its hand-off.
  if (sc == kMulti && dc != kNative &&
      ((pair_src(sp.s) && pair_dst(dp.s)) ||
                       (pair_dst(sp.s) && pair_src(dp.s))))
    loop = L_PAIR;
  if (loop == L_DP)
    loop = (dp.s.flags & (LXCSF_SUPPL | LXCSF_PAIR6)) ? L_PAIR : L_DIRECT;

  switch (loop) {
    case L_BYTEMAP:
      return byte_map(sp, dp, false, d, s, m, A, B, glo, c);
    case L_SWAP:
      return byte_swap(d, s, S, D, A, B, glo, c);
    case L_U16SRC:
    case L_U16DST: {
      bool from = loop == L_U16SRC;
      if (reinterpret_cast<uintptr_t>(from ? src : dst) & 1) {
        glo->status = LXS_ODDADDR;
        *dlen = 0;
        *slen = 0;
        return 0;
      }
      uint32_t d32 = clamp32(D), b32 = clamp32(B), s32 = clamp32(S),
               a32 = clamp32(A);
      if (S > kU32 && !from) s32 = uint32_t(kU32);
      if (S > kU32 && from) s32 = uint32_t(kU32 - 1);
      uint64_t r;
      if (from) {
        r = lxgu2tc(d, dcs, &d32, &b32, static_cast<const uint16_t *>(src),
                    &s32, &a32, dc, glo);
        glo->consumed *= 2;
      } else {
        r = 2 * uint64_t(lxgt2uc(static_cast<uint16_t *>(dst), &d32, &b32, s,
                                 scs, &s32, &a32, sc, glo));
      }
      uint64_t sl = s32;
      if (glo->status == LXS_BADARG) glo->status = LXS_NULLCS;
      // A character cut by the end of the whole source counts as consumed;
      // one cut by the 32-bit clamp is simply not reached yet.
      if (glo->status == LXS_CUT) {
        if (S > kU32)
          glo->status = LXS_FULL;
        else
          sl = S;
      }
      if (!glo->status && sl < S && A - a32) glo->status = LXS_FULL;
      c.all(d32, b32, sl, a32);
      return r;
    }
    default:
      break;
  }

  Job j;
  j.dst = d;
  j.D = D;
  j.src = s;
  j.S = (sc == kAL16 || sc == kAL16LE) ? (S & ~uint64_t(1)) : S;
  j.A = A;
  j.B = B;
  j.m = min2(m, j.S);
  j.sp = &sp;
  j.dp = &dp;
  j.glo = glo;
  j.keep_cut = keep_cut;
  switch (loop) {
    case L_SBT: loop_sbtarget(j); break;
    case L_DIRECT: loop_direct(j); break;
    case L_PAIR: loop_pair(j); break;
    // GB18030 with the pair-aware loop's rules, as lxgbcnv runs it.
    case L_GB:
      if (sc == kShift || dc == kShift)
        loop_shift(j);
      else
        loop_pair(j);
      break;
    default: loop_shift(j); break;
  }
  return account(j, S, A, B, dlen, dlim, slen, slim);
}

namespace {

// A call without limits between any other sets (the arguments as
// lxgcnvc's first ones, so that the entry hands on by a jump).
__attribute__((noinline)) uint64_t no_limits(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *,
                                             const void *src, lxcshnd scs, uint64_t *slen,
                                             lxglo *glo) {
  // A short text between AL32UTF8 and a legacy set (the room holds any).
  const uint64_t S = *slen;
  if ((full_id(scs) == cs::kAL32UTF8 || full_id(dcs) == cs::kAL32UTF8) && scs != dcs &&
      S - 1 < kShortMax && *dlen >= 4 * S) {
    const Short k = short_call(dst, dcs, dlen, src, scs, slen, glo);
    if (k == kDone) return *dlen;
    // Stopped: plain_text has no other way for the text.
    if (k == kStopped)
      return convert(dst, dcs, dlen, nullptr, src, scs, slen, nullptr, glo, kNoShort);
  }
  return convert(dst, dcs, dlen, nullptr, src, scs, slen, nullptr, glo, 0);
}

// A call without limits from AL32UTF8 (scs, a full image): a short text
// into a single-byte or table-driven set or GB18030 with the destination's
// fields read once, else the general way.
__attribute__((noinline)) uint64_t from_al32(void *dst, lxcshnd dcs, uint64_t *dlen,
                                             const void *src, lxcshnd scs, uint64_t *slen,
                                             lxglo *glo) {
  const uint64_t S = *slen;
  uint8_t ways = 0;
  if (S - 1 < kShortMax && *dlen >= 4 * S && scs != dcs) {
    const cs::Set ds = full_set(dcs);
    const uint8_t dc = ds.full ? class_of(ds) : 0;
    if (dc == kSingle || dc == kMulti || dc == kGB) {
      const auto *s = static_cast<const uint8_t *>(src);
      const Short k = staged(dst, dlen, src, S, glo, [&](uint8_t *out, uint64_t &w) {
        return utf8_short(ds, dc, dcs, scs, s, S, out, w);
      });
      if (k == kDone) return *dlen;
      // Stopped: plain_text has no other way for the text.
      if (k == kStopped) ways = kNoShort;
    }
  }
  return convert(dst, dcs, dlen, nullptr, src, scs, slen, nullptr, glo, ways);
}

// Any other call, apart so that the entry sets up no frame.
__attribute__((noinline)) uint64_t other(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                                         const void *src, lxcshnd scs, uint64_t *slen,
                                         uint64_t *slim, lxglo *glo) {
  return convert(dst, dcs, dlen, dlim, src, scs, slen, slim, glo, 0);
}

}  // namespace

extern "C" TLW_API uint64_t lxgcnvc(void *dst, lxcshnd dcs, uint64_t *dlen, uint64_t *dlim,
                                    const void *src, lxcshnd scs, uint64_t *slen, uint64_t *slim,
                                    int32_t, void *, lxglo *glo) {
  if (!slim && !dlim && scs && dcs) {
    // The UTF-16 forms first, by as few reads as may be, handed on whole
    // with the arguments where they lie.
    switch (full_id(dcs)) {
      case cs::kAL16UTF16:
        return to_utf16_form<true>(dst, dcs, dlen, dlim, src, scs, slen, glo);
      case cs::kAL16UTF16LE:
        return to_utf16_form<false>(dst, dcs, dlen, dlim, src, scs, slen, glo);
      default:
        break;
    }
    switch (full_id(scs)) {
      case cs::kAL16UTF16:
        return from_utf16_form<true>(dst, dcs, dlen, dlim, src, scs, slen, glo);
      case cs::kAL16UTF16LE:
        return from_utf16_form<false>(dst, dcs, dlen, dlim, src, scs, slen, glo);
      case cs::kAL32UTF8:
        return from_al32(dst, dcs, dlen, src, scs, slen, glo);
      default:
        break;
    }
    return no_limits(dst, dcs, dlen, dlim, src, scs, slen, glo);
  }
  return other(dst, dcs, dlen, dlim, src, scs, slen, slim, glo);
}
