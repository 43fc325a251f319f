// The converting loops of the class-pair converter: every source character
// is decoded and encoded for a different destination set.
#include <bit>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "nls/conv/lxgcls.h"
#include "nls/conv/t2u_simd.h"
#include "os/cpu.h"

namespace tlw::cnv {
namespace {


// Inputs shorter than this are not worth the one-byte table's set-up.
constexpr uint64_t kTabMin = 16;

}  // namespace

namespace {

// Whether the class table gives every byte below 0x80 width 1.
bool ascii_widths(const Side &s) {
  uint64_t acc = 0;
  for (unsigned k = 0; k < 32; ++k) {
    uint64_t x;
    std::memcpy(&x, s.lead + 8 * k, 8);
    acc |= x;
  }
  return (acc & 0x0003000300030003u) == 0;
}

// Whether the destination writes U+0000 to U+007F as their own bytes
// without a warning.
bool ascii_dst(const Side &d) {
  if (d.utf8) return true;
  if (d.cls == kSingle) {
    // No warning either: each byte stands for its own value.
    const uint8_t *pg = d.page(0);
    return pg && std::memcmp(pg, kAsciiIdent.b, 128) == 0 &&
           std::memcmp(d.sbm, kAsciiIdent.u, 256) == 0;
  }
  if (d.tab.cnt) {
    uint32_t page = img::rd32(d.tab.p + d.tab.idx);
    if (page == 0 || page > d.tab.n || d.tab.n - page < 1024) return false;
    static_assert(std::endian::native == std::endian::little, "entries read as they lie");
    return std::memcmp(d.tab.p + page, kAsciiIdent.e, sizeof kAsciiIdent.e) == 0;
  }
  return false;
}

// Whether the single-byte map gives U+0000 to U+007F to the bytes 00 to 7F
// and the class table gives them width 1.
bool ascii_src(const Side &s) {
  if (s.utf8_maps != 0xFF) return s.utf8_maps & 1;
  if (cpu_has_avx2()) return t2u::simd::utf8_table_avx2(s.s.p) & 1;
  return std::memcmp(s.sbm, kAsciiIdent.u, sizeof kAsciiIdent.u) == 0 && ascii_widths(s);
}

}  // namespace

void ByteTab::init(const Side &s, const Side &d, lxglo *glo, bool bytes) {
  ok = true;
  src_ = &s;
  dst_ = &d;
  glo_ = glo;
  bytes_ = bytes;
  al32_ = d.s.id == cs::kAL32UTF8;
  // A short image has neither map: nothing passes through. Widths are
  // checked even where every byte is a character: a set whose class table
  // says otherwise only loses the fast path.
  ascii = s.s.full && ascii_src(s) && ascii_dst(d);
}

void ByteTab::fill_other(uint8_t b, uint16_t v) {
  // The caller's warning is kept: the entry's own goes to warn.
  uint8_t tmp[kScratch];
  const uint16_t w0 = glo_->warning;
  glo_->warning = 0;
  unsigned n = dst_->encode(tmp, v, 1, glo_);
  warn[b] = glo_->warning;
  glo_->warning = w0;
  // One value never takes more than four bytes; a longer form is left to
  // the general step.
  if (n > 4) n = 0;
  std::memcpy(out[b], tmp, n);
  len[b] = uint8_t(n);
}

namespace {

// Status 6 when source bytes and source budget are both left; a cut
// character (status 34) has consumed the rest already.
void finish(Job &j, uint64_t i, uint64_t o, uint64_t a, uint64_t b, bool cut) {
  j.written = o;
  j.consumed = i;
  j.a_left = a;
  j.b_left = b;
  if (!cut && j.S - i && a) j.glo->status = LXS_FULL;
}

// Shuffles that pack the bytes picked by an 8-bit mask to the front.
struct Pack8 {
  uint8_t m[256][8];
};
constexpr Pack8 make_pack8() {
  Pack8 t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (m >> b & 1) t.m[m][k++] = uint8_t(b);
    for (; k < 8; ++k) t.m[m][k] = 0x80;
  }
  return t;
}
constexpr Pack8 kPack8 = make_pack8();

// Bytes of a 64-byte slice for the low six bits of idx.
__attribute__((target("avx2"), always_inline)) inline __m256i look64(const uint8_t *t,
                                                                     __m256i idx) {
  __m256i row[4];
  for (int k = 0; k < 4; ++k)
    row[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 16 * k)));
  const __m256i b4 = _mm256_slli_epi16(idx, 3), b5 = _mm256_slli_epi16(idx, 2);
  const __m256i lo = _mm256_and_si256(idx, _mm256_set1_epi8(0x0F));
  __m256i r01 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[0], lo), _mm256_shuffle_epi8(row[1], lo), b4);
  __m256i r23 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[2], lo), _mm256_shuffle_epi8(row[3], lo), b4);
  return _mm256_blendv_epi8(r01, r23, b5);
}

}  // namespace

__attribute__((target("avx2"))) uint64_t twobyte_run(const TwoByte &t, const uint8_t *src,
                                                     uint64_t S, uint8_t *dst, uint64_t room,
                                                     uint64_t &out) {
  const __m256i e0 = _mm256_set1_epi8(char(0xE0)), c0 = _mm256_set1_epi8(char(0xC0));
  const __m256i m64 = _mm256_set1_epi8(-64), c1 = _mm256_set1_epi8(char(0xC1));
  const __m256i rp = _mm256_set1_epi8(char(t.repl));
  uint64_t i = 0, o = 0;
  while (S - i >= 33 && room - o >= 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
    uint32_t high = uint32_t(_mm256_movemask_epi8(x));
    if (!high) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + o), x);
      i += 32;
      o += 32;
      continue;
    }
    // Leads C2 to DF: C0 to DF but C0 and C1.
    const __m256i is_c = _mm256_cmpeq_epi8(_mm256_and_si256(x, e0), c0);
    const __m256i low_c = _mm256_cmpeq_epi8(_mm256_min_epu8(x, c1), x);
    uint32_t lead = uint32_t(_mm256_movemask_epi8(_mm256_andnot_si256(low_c, is_c)));
    uint32_t cont = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(m64, x)));
    uint32_t take = 0xFFFFFFFFu;
    if (__builtin_expect(lead >> 31, 0)) {
      take = 0x7FFFFFFFu;
      high &= take;
      lead &= take;
      cont &= take;
    }
    uint32_t bad = ((lead | cont) ^ high) | (((lead << 1) & take) ^ cont);
    // Each byte's predecessor (0 before the first).
    const __m256i prev = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 15);
    __m256i y = x;
    uint32_t left = lead;
    for (int round = 0; left && round < 4; ++round) {
      const uint8_t L = src[i + unsigned(__builtin_ctz(left))];
      const __m256i Lv = _mm256_set1_epi8(char(L));
      const uint32_t mine = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, Lv))) & lead;
      left &= ~mine;
      const uint8_t *sl = t.slice(L);
      if (!sl) {
        bad |= mine;
        continue;
      }
      y = _mm256_blendv_epi8(y, look64(sl, x), _mm256_cmpeq_epi8(prev, Lv));
    }
    // Leads beyond four kinds in one block are left to the caller.
    bad |= left;
    // The replacement byte at a character's second byte: before its lead.
    bad |= (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, rp))) & cont & (lead << 1)) >> 1;
    bad &= take;
    if (bad) {
      unsigned q = unsigned(__builtin_ctz(bad));
      if (q && (lead >> (q - 1) & 1)) --q;
      if (!q) break;
      take = (1u << q) - 1;
    }
    const uint32_t keep = ~lead & take;
    __m128i yy[2] = {_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)};
    for (int k = 0; k < 2; ++k) {
      unsigned lo = (keep >> (16 * k)) & 0xFF, hi = (keep >> (16 * k + 8)) & 0xFF;
      __m128i plo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack8.m[lo]));
      __m128i phi = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPack8.m[hi]));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o), _mm_shuffle_epi8(yy[k], plo));
      o += unsigned(__builtin_popcount(lo));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o),
                       _mm_shuffle_epi8(_mm_srli_si128(yy[k], 8), phi));
      o += unsigned(__builtin_popcount(hi));
    }
    if (bad) {
      i += unsigned(__builtin_popcount(take));
      break;
    }
    i += take == 0xFFFFFFFFu ? 32 : 31;
  }
  out = o;
  return i;
}

namespace {

// ---- AL32UTF8 sources: windows decoded to units, units encoded ----------

// Encoders of a unit of the basic plane for the windows below: bytes
// written (room for 4), or 0 where the general step must take the
// character (a surrogate, no mapping, a form the budgets count apart).
struct TabUnits {
  const uint8_t *p, *idx;
  uint32_t last;  // highest usable page offset plus one
  bool four;      // four-byte forms count once

  static bool usable(const Side &d) {
    return d.tab_enc && d.tab.cnt >= 0x100 && d.tab.n > 1024;
  }
  bool ascii;     // U+0000 to U+007F are their own bytes

  cstab::Forms forms;  // the set's, where it has them
  const uint8_t *wide;  // its wide forms, or null

  TabUnits(const Side &d, bool asc, const uint8_t *wide_forms = nullptr)
      : p(d.tab.p), idx(d.tab.p + d.tab.idx), last(d.tab.n - 1024u),
        four(!d.utf16form() && d.s.id != cs::kAL16UTF16LE), ascii(asc),
        forms(d.forms), wide(wide_forms) {}
  // A table-driven set's, from its block alone (usable: cnt and n as
  // above; such a set has no wide forms).
  TabUnits(const cstab::EncTab &tab, const cstab::Forms &f)
      : p(tab.p), idx(tab.p + tab.idx), last(tab.n - 1024u), four(true), ascii(false),
        forms(f), wide(nullptr) {}
  unsigned all(const uint16_t *, unsigned, uint8_t *) const { return 0; }
  // 64 bytes below 0x80 written as they stand, when they are their own
  // forms; bytes written (room for 128), or 0.
  __attribute__((target("avx2"))) unsigned ascii64(__m256i x, __m256i y, uint8_t *o) const {
    if (!ascii) return 0;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), y);
    return 64;
  }
  unsigned operator()(uint32_t c, uint8_t *o) const {
    if (c - 0xD800u < 0x800u) return 0;
    const uint32_t page = img::rd32(idx + 4u * (c >> 8));
    if (page - 1u >= last) return 0;
    const uint32_t e = img::rd32(p + page + 4u * (c & 0xFFu));
    if (e <= 0xFFFFu) {
      const uint16_t x = e > 0xFFu ? __builtin_bswap16(uint16_t(e)) : uint16_t(e);
      std::memcpy(o, &x, 2);
      return e > 0xFFu ? 2u : 1u;
    }
    if (e == cstab::kNone || (e > 0xFFFFFFu && !four)) return 0;
    return cstab::put_entry_fast(o, e);
  }
};

template <bool BE>
struct Utf16Units {
  unsigned operator()(uint32_t c, uint8_t *o) const {
    // U+FFFD is written with a warning: the general step's.
    if (c - 0xD800u < 0x800u || c == 0xFFFD) return 0;
    const uint16_t x = BE ? __builtin_bswap16(uint16_t(c)) : uint16_t(c);
    std::memcpy(o, &x, 2);
    return 2;
  }
  // The n units of a window (n <= 64, the buffer readable to 64) written
  // whole when none is a surrogate; bytes written (room for 128), or 0.
  __attribute__((target("avx2"))) unsigned all(const uint16_t *u, unsigned n, uint8_t *o) const {
    const __m256i d800 = _mm256_set1_epi16(int16_t(0xD800)), top = _mm256_set1_epi16(0x7FF);
    const __m256i sw = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                        2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    for (unsigned k = 0; 16 * k < n; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + 16 * k));
      uint32_t m = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
          _mm256_subs_epu16(_mm256_sub_epi16(v, d800), top), _mm256_setzero_si256())));
      const unsigned left = n - 16 * k;
      if (left < 16) m &= (1u << (2 * left)) - 1;
      if (m) return 0;
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32 * k), BE ? _mm256_shuffle_epi8(v, sw) : v);
    }
    return 2 * n;
  }
  __attribute__((target("avx2"))) unsigned ascii64(__m256i x, __m256i y, uint8_t *o) const {
    const __m256i z = _mm256_setzero_si256();
    // Bytes widened in order: the unpacks work within 128-bit lanes.
    x = _mm256_permute4x64_epi64(x, 0xD8);
    y = _mm256_permute4x64_epi64(y, 0xD8);
    __m256i *d = reinterpret_cast<__m256i *>(o);
    if (BE) {
      _mm256_storeu_si256(d, _mm256_unpacklo_epi8(z, x));
      _mm256_storeu_si256(d + 1, _mm256_unpackhi_epi8(z, x));
      _mm256_storeu_si256(d + 2, _mm256_unpacklo_epi8(z, y));
      _mm256_storeu_si256(d + 3, _mm256_unpackhi_epi8(z, y));
    } else {
      _mm256_storeu_si256(d, _mm256_unpacklo_epi8(x, z));
      _mm256_storeu_si256(d + 1, _mm256_unpackhi_epi8(x, z));
      _mm256_storeu_si256(d + 2, _mm256_unpacklo_epi8(y, z));
      _mm256_storeu_si256(d + 3, _mm256_unpackhi_epi8(y, z));
    }
    return 128;
  }
};

// Well-formed characters of one to three bytes (never U+FFFD, which the
// windows leave to the general step) from src, each encoded by e while it
// encodes; at most maxc characters, 4 bytes of room kept per character.
// Returns the source bytes taken; o and k (characters) move on.
template <class E>
__attribute__((target("avx2"))) uint64_t utf8_units(const E &enc, const uint8_t *src, uint64_t S,
                                                    uint8_t *dst, uint64_t D, uint64_t maxc,
                                                    uint64_t &out, uint64_t &chars) {
  // Copies in registers: through the references the compiler would store
  // them after every unit.
  const E e = enc;
  uint64_t o = out, k = chars;
  uint16_t u[64 + 16] = {};
  uint64_t i = 0;
  while (S - i >= 96 && D - o >= 4 * 64 && maxc - k >= 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
    if (!_mm256_movemask_epi8(_mm256_or_si256(x, y))) {
      if (const unsigned n = e.ascii64(x, y, dst + o)) {
        i += 64;
        o += n;
        k += 64;
        continue;
      }
    }
    unsigned units = 0;
    bool fault = false;
    // Read as UTF8 reads it: four-byte characters, which give pairs, and
    // encoded surrogates end the window or come out as surrogates, which
    // no encoder here takes.
    const unsigned took = t2u::simd::utf8_window(false, src + i, u, units, fault);
    if (const unsigned n = e.all(u, units, dst + o)) {
      o += n;
      k += units;
      i += took;
      if (took < 64) break;
      continue;
    }
    unsigned j = 0;
    for (; j < units; ++j) {
      const unsigned n = e(u[j], dst + o);
      if (!n) break;
      o += n;
    }
    k += j;
    if (j < units) {
      // Stopped inside the window: the bytes of the units taken.
      for (unsigned q = 0; q < j; ++q) i += 1u + (u[q] >= 0x80) + (u[q] >= 0x800);
      break;
    }
    i += took;
    if (took < 64) break;
  }
  out = o;
  chars = k;
  return i;
}

// The bytes below 0x80 that are their own short forms (00 never is: its
// form reads as none), and, when there are at most four others, those.
struct Plain {
  uint64_t bits[2] = {0, 0};
  uint8_t ex[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // 0xFF: none
  bool runs = false;

  bool has(uint32_t b) const { return bits[b >> 6] >> (b & 63) & 1; }
};

// Bit b of the mask of 32 u16 values at vals + 64 * q (LE), for b below
// 32: value 32 * q + b there, and with Lead that byte of width 1 by the
// class words at lead.
template <bool Lead>
__attribute__((target("avx2"), always_inline)) inline uint64_t plain_quarter(const uint8_t *vals,
                                                                           const uint8_t *lead,
                                                                           unsigned q) {
  const __m256i id = _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                      _mm256_set1_epi16(int16_t(32 * q)));
  const __m256i hi = _mm256_add_epi16(id, _mm256_set1_epi16(16));
  const __m256i *v = reinterpret_cast<const __m256i *>(vals + 64 * q);
  __m256i e0 = _mm256_cmpeq_epi16(_mm256_loadu_si256(v), id);
  __m256i e1 = _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 1), hi);
  if (Lead) {
    const __m256i three = _mm256_set1_epi16(3), z = _mm256_setzero_si256();
    const __m256i *w = reinterpret_cast<const __m256i *>(lead + 64 * q);
    e0 = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(_mm256_loadu_si256(w), three), z), e0);
    e1 = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(_mm256_loadu_si256(w + 1), three), z), e1);
  }
  // The packs work within lanes: the quarters put back in order.
  return uint32_t(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(e0, e1), 0xD8)));
}

template <bool Lead>
__attribute__((target("avx2"), always_inline)) inline void plain_masks(const uint8_t *vals,
                                                                      const uint8_t *lead,
                                                                      uint64_t bits[2]) {
  bits[0] = plain_quarter<Lead>(vals, lead, 0) | plain_quarter<Lead>(vals, lead, 1) << 32;
  bits[1] = plain_quarter<Lead>(vals, lead, 2) | plain_quarter<Lead>(vals, lead, 3) << 32;
}

// Of the 128 u16 values at vals (LE), those equal to their index; with
// lead (the class words of a source) only bytes of width 1, else 00 never
// (a short form 0 reads as none). Every call asks, so it is kept short.
__attribute__((target("avx2"))) Plain plain_bytes(const uint8_t *vals, const uint8_t *lead) {
  Plain pl;
  if (lead)
    plain_masks<true>(vals, lead, pl.bits);
  else
    plain_masks<false>(vals, lead, pl.bits);
  if (!lead) pl.bits[0] &= ~uint64_t(1);
  const unsigned others = 128 - unsigned(__builtin_popcountll(pl.bits[0]) + __builtin_popcountll(pl.bits[1]));
  if (others <= 4) {
    unsigned k = 0;
    for (unsigned h = 0; h < 2; ++h)
      for (uint64_t m = ~pl.bits[h]; m; m &= m - 1) pl.ex[k++] = uint8_t(64 * h + unsigned(__builtin_ctzll(m)));
    pl.runs = true;
  }
  return pl;
}

Plain plain_of(const cstab::Forms &f) { return plain_bytes(f.t, nullptr); }

// The bytes below 0x80 that a source reads as one-byte characters of
// their own value, and, when there are at most four others, those.
Plain plain_src(const Side &s) { return plain_bytes(s.sbm, s.lead); }

// Copies the run of plain bytes (pl.runs set) at s, at most n, to d (room
// for n) and returns its length.
__attribute__((target("avx2"), always_inline)) inline uint64_t copy_plain(const Plain &pl, uint8_t *d,
                                                                          const uint8_t *s,
                                                                          uint64_t n) {
  const __m128i e0 = _mm_set1_epi8(char(pl.ex[0])), e1 = _mm_set1_epi8(char(pl.ex[1])),
                e2 = _mm_set1_epi8(char(pl.ex[2])), e3 = _mm_set1_epi8(char(pl.ex[3]));
  uint64_t k = 0;
  while (n - k >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, e1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(v, e3)));
    if (const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(v, odd)))) return k + unsigned(__builtin_ctz(m));
    k += 16;
  }
  while (k < n && s[k] < 0x80 && pl.has(s[k])) {
    d[k] = s[k];
    ++k;
  }
  return k;
}

// The same for loops built without AVX2.
__attribute__((target("avx2"), noinline)) uint64_t copy_plain_run(const Plain &pl, uint8_t *d,
                                                                  const uint8_t *s, uint64_t n) {
  return copy_plain(pl, d, s, n);
}

// A character of the basic plane without a short form through the encode
// table: the bytes written at o (room for 4), or 0 for the general step.
__attribute__((always_inline)) inline unsigned tab_entry(const TabUnits &t, uint32_t cp, uint8_t *o) {
  if (cp - 0xD800u < 0x800u) return 0;
  const uint32_t page = img::rd32(t.idx + 4u * (cp >> 8));
  if (page - 1u >= t.last) return 0;
  const uint32_t e = img::rd32(t.p + page + 4u * (cp & 0xFFu));
  if (e == cstab::kNone || (e > 0xFFFFFFu && !t.four)) return 0;
  return cstab::put_entry_fast(o, e);
}
// The same apart, for the loops that meet such characters seldom.
__attribute__((noinline)) unsigned tab_slow(const TabUnits &t, uint32_t cp, uint8_t *o) {
  return tab_entry(t, cp, o);
}

// Code points of the 16 places at s (18 bytes readable), each read as
// the lead its byte is, to u.
__attribute__((target("avx2"), always_inline)) inline void mixed_points(const uint8_t *s,
                                                                      uint16_t *u) {
  const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
  const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 1)));
  const __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2)));
  const __m256i lo6 = _mm256_set1_epi16(0x3F), c1 = _mm256_and_si256(b1, lo6);
  const __m256i cp3 = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(c1, 6)),
                                      _mm256_and_si256(b2, lo6));
  const __m256i cp2 =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), c1);
  const __m256i is3 = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF)),
                isa = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
  _mm256_store_si256(reinterpret_cast<__m256i *>(u),
                     _mm256_blendv_epi8(_mm256_blendv_epi8(cp2, cp3, is3), b0, isa));
}

// Bits 7 to 4 of the 32 bytes at q: ASCII, continuation, lead of two,
// of three, and the rest (leads of four, bytes UTF-8 never has).
__attribute__((target("avx2"), always_inline)) inline void mixed_bits(const uint8_t *q, uint64_t &m7,
                                                                    uint64_t &m6, uint64_t &m5,
                                                                    uint64_t &m4) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
  const __m256i x2 = _mm256_add_epi8(x, x), x4 = _mm256_add_epi8(x2, x2);
  m7 = uint32_t(_mm256_movemask_epi8(x)), m6 = uint32_t(_mm256_movemask_epi8(x2));
  m5 = uint32_t(_mm256_movemask_epi8(x4)), m4 = uint32_t(_mm256_movemask_epi8(_mm256_add_epi8(x4, x4)));
}

// Overlong leads among the 32 bytes at q (33 readable): C0 and C1, E0
// before 80 to 9F.
__attribute__((target("avx2"), always_inline)) inline uint64_t mixed_overlong(const uint8_t *q) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)),
                x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 1));
  return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(char(0xFE))),
                                                         _mm256_set1_epi8(char(0xC0))))) |
         (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(0xE0))))) &
          uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xA0)), x1))));
}

// The place of the lowest set bit of m (not 0), 64 bits wide as an index
// wants it (the builtin's int costs a sign extension per character):
// tzcnt, which runs as bsf where the processor lacks it, the same for m
// not 0.
__attribute__((always_inline)) inline uint64_t low_place(uint64_t m) {
  uint64_t c;
  __asm__("rep bsfq %1, %0" : "=r"(c) : "r"(m) : "cc");
  return c;
}

// A short form (not 0) to d + o, o moved on by its length: 2 less the
// borrow of form - 0x100, as a branch on the length would follow the
// text's mix.
__attribute__((always_inline)) inline void put_form(uint8_t *d, uint64_t &o, uint32_t form) {
  const uint16_t w = uint16_t(form);
  std::memcpy(d + o, &w, 2);
  __asm__("cmpl $0x100, %k1\n\tsbbq $-2, %0" : "+r"(o) : "r"(form) : "cc");
}

// o moved on by the length of a wide form (not 0), as cstab::WideForms
// gives it, by borrows: a branch would follow the text's mix.
__attribute__((always_inline)) inline void put_wide_len(uint64_t &o, uint32_t w) {
  uint64_t t;
  __asm__("cmpl $0x100, %k2\n\tsbbq $-2, %0\n\tcmpl $0x10000, %k2\n\tsbbq %1, %1\n\tleaq 2(%0,%1,2), %0"
          : "+r"(o), "=&r"(t)
          : "r"(w)
          : "cc");
}

// AL32UTF8 characters of one to three bytes from s, whole and well-formed
// and each mapped (through its short form, else through the encode table
// as tab_slow takes it), their bytes written to d, N places a step
// while N + 2 bytes are readable and maxc allows N more characters. Classes
// and code points of the places come from vectors whatever the mix of
// lengths, so that ASCII between the characters costs no branch; then one
// independent table read and one 2-byte store per character. With Ascii
// a step of ASCII alone is stored as it stands. Stops after the last such
// character of a step that holds another; returns the source bytes taken,
// o and chars move on.
template <bool Ascii, unsigned N, bool Wide = false>
__attribute__((target("avx2"), always_inline)) inline uint64_t mixed_run(
    const TabUnits &t, const cstab::Forms &f, const uint8_t *s, uint64_t S, uint8_t *d, uint64_t maxc,
    uint64_t &out, uint64_t &chars) {
  uint64_t i = 0, o = out, k = chars;
  static_assert(N == 32 || N == 64);
  const uint8_t *const wt = t.wide;
  alignas(32) uint16_t u[N];
  while (S - i >= N + 2 && maxc - k >= N) {
    const uint8_t *const p = s + i;
    if (Ascii) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
      if (_mm256_movemask_epi8(v) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + o), v);
        i += 32, o += 32, k += 32;
        continue;
      }
    }
    uint64_t m7, m6, m5, m4;
    mixed_bits(p, m7, m6, m5, m4);
    if (N == 64) {
      uint64_t b7, b6, b5, b4;
      mixed_bits(p + 32, b7, b6, b5, b4);
      m7 |= b7 << 32, m6 |= b6 << 32, m5 |= b5 << 32, m4 |= b4 << 32;
    }
    const uint64_t cont = m7 & ~m6, l2 = m7 & m6 & ~m5, l3 = m7 & m6 & m5 & ~m4;
    // The continuations the leads need inside the step; a character that
    // the step's end cuts is the next step's first.
    const uint64_t all = N == 64 ? ~uint64_t(0) : 0xFFFFFFFFu;
    const uint64_t need = ((l2 | l3) << 1 | l3 << 2) & all,
                   cut = (l2 & (uint64_t(1) << (N - 1))) | (l3 & (uint64_t(3) << (N - 2)));
    const uint64_t bad = (cont ^ need) | (m7 & m6 & m5 & m4);
    uint64_t ovm = mixed_overlong(p);
    if (N == 64) ovm |= mixed_overlong(p + 32) << 32;
    for (unsigned h = 0; h < N; h += 16) mixed_points(p + h, u + h);
    uint64_t starts = ~cont & ~cut & all;
    unsigned end = cut ? unsigned(__builtin_ctzll(cut)) : N;
    bool whole = true;
    if (__builtin_expect((bad | ovm) != 0, 0)) {
      // Only the characters wholly before the first fault.
      const unsigned q = unsigned(__builtin_ctzll(bad | ovm));
      starts &= (uint64_t(1) << q) - 1;
      if (!starts) break;
      auto len = [&](unsigned c) { return unsigned(1u + (l2 >> c & 1u) + 2u * (l3 >> c & 1u)); };
      unsigned c = 63u - unsigned(__builtin_clzll(starts));
      if (c + len(c) > q) {
        starts &= ~(uint64_t(1) << c);
        if (!starts) break;
        c = 63u - unsigned(__builtin_clzll(starts));
      }
      end = c + len(c);
      whole = false;
    }
    uint64_t oo = o, m = starts;
    if (Wide) {
      // Every length by one read and one store: no branch on the mix.
      const uint8_t *const wide = wt;
      for (; m; m &= m - 1) {
        const uint64_t c = low_place(m);
        const uint32_t w = img::rd32(wide + 4 * size_t(u[c]));
        if (__builtin_expect(w == 0, 0)) {
          starts &= (uint64_t(1) << c) - 1;
          end = unsigned(c);
          whole = false;
          break;
        }
        std::memcpy(d + oo, &w, 4);
        put_wide_len(oo, w);
      }
      m = 0;
    }
    for (; m; m &= m - 1) {
      const uint32_t form = f.at(u[low_place(m)]);
      if (__builtin_expect(form == 0, 0)) break;
      put_form(d, oo, form);
    }
    // The rest of the step after a character without a short form, apart
    // so that the call leaves the loop above alone: the encode table's
    // bytes (4 bytes of room per character), or a stop.
    for (; m; m &= m - 1) {
      const uint64_t c = low_place(m);
      if (const uint32_t form = f.at(u[c])) {
        put_form(d, oo, form);
      } else if (const unsigned n = tab_entry(t, u[c], d + oo)) {
        oo += n;
      } else {
        starts &= (uint64_t(1) << c) - 1;
        end = unsigned(c);
        whole = false;
        break;
      }
    }
    i += end, o = oo, k += unsigned(__builtin_popcountll(starts));
    if (!whole) break;
  }
  out = o;
  chars = k;
  return i;
}

// AL32UTF8 characters of one to three bytes, whole and well-formed, read
// straight from src and encoded while the set maps them, at most maxc
// characters, 4 bytes of room kept per character (the class table is
// UTF-8's and ASCII its own, so the general step reads them alike). With
// Ascii every byte below 0x80 is its own form, else the plain bytes of pl
// are. Stops before a character the general step
// must take; returns the source bytes taken, o and chars move on.
template <bool Ascii>
__attribute__((noinline, target("avx2"))) uint64_t utf8_direct(const TabUnits &t, const Plain &pl,
                                                               const uint8_t *src, uint64_t S,
                                                               uint8_t *dst, uint64_t D, uint64_t maxc,
                                                               uint64_t &out, uint64_t &chars) {
  const cstab::Forms forms = t.forms;
  const Plain plain = pl;
  uint64_t i = 0, o = out, k = chars, again = 0;
  for (;;) {
    const uint64_t kend = k + min2(maxc - k, (D - o) / 4);
    if (kend == k || i >= S) break;
    const uint64_t k0 = k;
    while (k < kend && i < S) {
      if (i >= again && S - i >= 34 && kend - k >= 32) {
        // 64 places a step while they last, then 32.
        const bool n64 = S - i >= 66 && kend - k >= 64;
        const uint64_t r = t.wide ? (n64 ? mixed_run<Ascii, 64, true>(t, forms, src + i, S - i, dst, kend, o, k)
                                         : mixed_run<Ascii, 32, true>(t, forms, src + i, S - i, dst, kend, o, k))
                           : n64  ? mixed_run<Ascii, 64>(t, forms, src + i, S - i, dst, kend, o, k)
                                  : mixed_run<Ascii, 32>(t, forms, src + i, S - i, dst, kend, o, k);
        if (r) {
          i += r;
          continue;
        }
        // The step took nothing (the character here is for the code
        // below): no step again until a little further on.
        again = i + 8;
      }
      // The last bytes read with zeros after them: a character they cut
      // fails its test and is left to the general step.
      uint32_t x;
      if (__builtin_expect(S - i >= 4, 1)) {
        std::memcpy(&x, src + i, 4);
      } else {
        x = src[i];
        if (S - i > 1) x |= uint32_t(src[i + 1]) << 8;
        if (S - i > 2) x |= uint32_t(src[i + 2]) << 16;
      }
      uint32_t cp;
      unsigned w;
      if ((x & 0xC0C0F0u) == 0x8080E0u) {
        cp = (x & 0x0Fu) << 12 | (x >> 2 & 0xFC0u) | (x >> 16 & 0x3Fu);
        if (cp < 0x800) goto stop;
        w = 3;
      } else if (!(x & 0x80u)) {
        if (Ascii) {
          dst[o] = uint8_t(x);
          if (x & 0x8000u) {
            ++i, ++o, ++k;
            continue;
          }
          const uint64_t r = copy_ascii(dst + o, src + i, min2(S - i, kend - k));
          i += r, o += r, k += r;
          continue;
        }
        cp = x & 0x7Fu;
        if (plain.has(cp)) {
          dst[o] = uint8_t(cp);
          if (!plain.runs || (x & 0x8000u)) {
            ++i, ++o, ++k;
            continue;
          }
          const uint64_t r = copy_plain(plain, dst + o, src + i, min2(S - i, kend - k));
          i += r, o += r, k += r;
          continue;
        }
        w = 1;
      } else if ((x & 0xC0E0u) == 0x80C0u) {
        cp = (x & 0x1Fu) << 6 | (x >> 8 & 0x3Fu);
        if (cp < 0x80) goto stop;
        w = 2;
      } else {
        goto stop;
      }
      {
        // The short form, or the encode table (surrogates have no form).
        if (const uint16_t f = forms.at(cp)) {
          std::memcpy(dst + o, &f, 2);
          o += 1u + (f > 0xFFu);
        } else if (const unsigned n = tab_slow(t, cp, dst + o)) {
          o += n;
        } else {
          goto stop;
        }
      }
      i += w;
      ++k;
    }
    if (k == k0) break;
    continue;
  stop:
    break;
  }
  out = o;
  chars = k;
  return i;
}

// ---- UTF-16 form sources: units handed to the encoding loops -----------

// The steps of native_units below: sixteen units a step where the
// machine has AVX2 (the byte order turned by one shuffle), else eight.
__attribute__((target("avx2"))) size_t native_units_avx2(const uint8_t *p, size_t n, bool be,
                                                          uint16_t *u) {
  const __m256i d800 = _mm256_set1_epi16(int16_t(0xD800)), top = _mm256_set1_epi16(int16_t(0x7FF)),
                fffd = _mm256_set1_epi16(int16_t(0xFFFD)), z = _mm256_setzero_si256(),
                turn = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2 * k));
    if (be) v = _mm256_shuffle_epi8(v, turn);
    const __m256i bad = _mm256_or_si256(
        _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(v, d800), top), z),
        _mm256_cmpeq_epi16(v, fffd));
    if (u) _mm256_storeu_si256(reinterpret_cast<__m256i *>(u + k), v);
    if (unsigned m = unsigned(_mm256_movemask_epi8(bad))) return k + unsigned(__builtin_ctz(m)) / 2;
  }
  return k;
}

size_t native_units_sse2(const uint8_t *p, size_t n, bool be, uint16_t *u) {
  const __m128i d800 = _mm_set1_epi16(int16_t(0xD800)), top = _mm_set1_epi16(int16_t(0x7FF)),
                fffd = _mm_set1_epi16(int16_t(0xFFFD)), z = _mm_setzero_si128();
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * k));
    if (be) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    __m128i bad = _mm_or_si128(
        _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, d800), top), z), _mm_cmpeq_epi16(v, fffd));
    if (u) _mm_storeu_si128(reinterpret_cast<__m128i *>(u + k), v);
    if (unsigned m = unsigned(_mm_movemask_epi8(bad))) return k + unsigned(__builtin_ctz(m)) / 2;
  }
  for (; k < n; ++k) {
    const uint16_t c = be ? uint16_t(p[2 * k] << 8 | p[2 * k + 1]) : uint16_t(p[2 * k + 1] << 8 | p[2 * k]);
    if (cs::is_surr(c) || c == 0xFFFD) break;
    if (u) u[k] = c;
  }
  return k;
}

// Up to n units of a 16-bit form at p (big-endian when be) in native
// order to u (unless null), stopping before the first surrogate or
// U+FFFD; the units taken.
size_t native_units(const uint8_t *p, size_t n, bool be, uint16_t *u) {
  size_t k = 0;
  if (n >= 16 && cpu_has_avx2()) {
    k = native_units_avx2(p, n, be, u);
    if (k + 16 <= n) return k;
    p += 2 * k;
    n -= k;
    if (u) u += k;
  }
  return k + native_units_sse2(p, n, be, u);
}

// Whether a destination's encoding of a unit of the basic plane without a
// replacement is what lxgu2t writes for it: one character, counted once.
bool units_dst(const Side &d) {
  return d.s.full && (d.cls == kAL32 || d.cls == kSingle || (d.tab_enc && !d.tab_gb));
}

// One AL32UTF8 character at p (left bytes there, room for 4 at o) of one
// to three bytes, whole and well-formed, encoded by e; its width, or 0
// for the general step.
template <class E>
inline unsigned utf8_one(const E &e, const Side &s, const uint8_t *p, uint64_t left,
                         uint8_t *o, unsigned &n) {
  const unsigned w = s.width(p[0]);
  uint32_t v;
  if (w == 1)
    v = s.sb(p[0]);
  else if ((w == 2 || w == 3) && left >= w && t2u::utf8_prefix(p, w, w, true) == w)
    v = t2u::utf8_value(p, w, true);
  else
    return 0;
  n = e(v, o);
  return n ? w : 0;
}

// ---- GB18030 sources ----------------------------------------------------

// One GB18030 character at p (left bytes there) of two or four bytes that
// the tables map, written as AL32UTF8 at o (room for 4): its width, or 0
// for the general step. Widths and values as lxcgbgwt and the GB18030
// decoder give them.
inline unsigned gb_one(const Side &s, const uint8_t *p, uint64_t left, uint8_t *o,
                       unsigned &n) {
  unsigned w = s.width(p[0]);
  if (w == 1 || left < 2) return 0;
  const uint8_t b1 = p[1];
  if (b1 >= 0x30 && b1 <= 0x39) {
    if (left < 4 || p[0] < 0x81 || p[0] > 0xFE || p[2] < 0x81 || p[2] > 0xFE || p[3] < 0x30 ||
        p[3] > 0x39)
      return 0;
    const uint32_t lin = ((p[0] - 0x81u) * 10u + (b1 - 0x30u)) * 1260u + (p[2] - 0x81u) * 10u +
                         (p[3] - 0x30u);
    if (lin >= cstab::kGbSupBase) {
      const uint32_t sup = lin - cstab::kGbSupBase;
      if (sup >= 0x100000u) return 0;
      u2t::put_utf8_4(o, 0x10000u + sup);
      n = 4;
      return 4;
    }
    if (lin >= s.gb4n) return 0;
    const uint32_t v = img::rd16(s.gb4 + 2u * lin);
    if (v < 0x80 || v == 0xFFFD || cs::is_surr(v)) return 0;
    n = u2t::put_utf8_unit(o, v);
    return 4;
  }
  if (w != 2 || p[0] < 0x81 || p[0] > 0xFE || b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) return 0;
  const uint32_t v = img::rd16(s.gb2 + 512u * (p[0] - 0x81u) + 2u * b1);
  if (v < 0x80 || v == 0xFFFD || cs::is_surr(v)) return 0;
  n = u2t::put_utf8_unit(o, v);
  return 2;
}

// The AL32UTF8 form of a value from U+0800 to U+FFFF, first byte lowest.
inline uint32_t utf8_three(uint32_t v) {
  return 0x8080E0u | v >> 12 | (v & 0xFC0u) << 2 | (v & 0x3Fu) << 16;
}

// A table-driven source into AL32UTF8 while its characters are two-byte
// ones of U+0800 and above outside the surrogates and U+FFFD (through
// leaf, as the trie reader reads them) or bytes that stand for themselves
// (every byte below 0x80 when Ascii, else those of pl, pl.runs set): at
// most maxc characters with 4 bytes of room each; i and o move on; the
// characters taken. A step takes a run of up to 15 such bytes (or 16) by
// one vector and then the two-byte characters after it, so that the short
// runs between words cost no branch of their own. One bound test a
// character: a character takes at least one byte, so while i is short of
// i0 + maxc - 17 a step's 17 characters and 68 bytes of room are left; the
// source is read at most 17 bytes ahead.
template <bool Ascii>
uint64_t mb_run(const uint8_t *const leaf[256], const Plain &pl, const uint8_t *src, uint64_t S,
                uint64_t &i, uint8_t *dst, uint64_t &o, uint64_t maxc) {
  const uint64_t i0 = i, o0 = o;
  if (S - i0 < 48 || maxc < 32) return 0;
  const uint64_t lim = min2(S - 32, i0 + maxc - 17);
  uint64_t ii = i0, oo = o0;
  const __m128i e0 = _mm_set1_epi8(char(pl.ex[0])), e1 = _mm_set1_epi8(char(pl.ex[1])),
                e2 = _mm_set1_epi8(char(pl.ex[2])), e3 = _mm_set1_epi8(char(pl.ex[3]));
  while (ii < lim) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo), x);
    __m128i stop = x;
    if (!Ascii)
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1)),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3))));
    const unsigned r = unsigned(__builtin_ctz(unsigned(_mm_movemask_epi8(stop)) | 0x10000u));
    if (__builtin_expect(r == 16, 0)) {
      ii += 16;
      oo += 16;
      continue;
    }
    ii += r;
    oo += r;
    // The two-byte characters that follow: at least one, or the run ends.
    const uint64_t at = ii;
    while (ii < lim) {
      const uint8_t *lf = leaf[src[ii]];
      if (!lf) break;
      const uint32_t v = img::rd16(lf + 2u * src[ii + 1]);
      if (__builtin_expect(v - 0x800u >= 0xD000u, 0) && (v < 0xE000u || v == 0xFFFD)) goto done;
      const uint32_t y = utf8_three(v);
      std::memcpy(dst + oo, &y, 4);
      ii += 2;
      oo += 3;
    }
    if (ii == at) break;
  }
done:
  i = ii;
  o = oo;
  // r bytes in and out are r characters; a two-byte character is 2 in, 3 out.
  return 2 * (ii - i0) - (oo - o0);
}

// The UTF-8 form of the GB18030 four-byte code of the basic plane whose
// first two bytes are k (lead << 8 | second) and last two b2 and b3, or 0
// where it has none or the bytes make no such code.
__attribute__((always_inline)) inline uint32_t gb_four_form(const uint8_t *four, uint32_t k,
                                                            uint32_t b2, uint32_t b3) {
  const uint32_t b1 = k & 0xFFu;
  if (b1 - 0x30u > 9u || b2 - 0x81u > 0xFEu - 0x81u || b3 - 0x30u > 9u) return 0;
  const uint32_t lin =
      (((k >> 8) - 0x81u) * 10u + (b1 - 0x30u)) * 1260u + (b2 - 0x81u) * 10u + (b3 - 0x30u);
  return lin < cstab::kGbBmp4 ? img::rd32(four + 4u * lin) : 0;
}

// A source with two-byte codes (GB18030 with four-byte codes too, Gb) into
// AL32UTF8 through the UTF-8 forms of its decoding, while the characters
// are bytes that stand for themselves (every byte below 0x80 when Ascii,
// else those of pl, pl.runs set) or codes with a form: at most maxc
// characters with 4 bytes of room each; i and o move on; the characters
// taken. A step takes a run of up to 15 such bytes (or 16) by one vector,
// then the codes after it by one read of a form and one 4-byte store each;
// bounds as in mb_run, but the source is read at most 16 bytes ahead.
template <bool Gb, bool Ascii = true>
__attribute__((noinline)) uint64_t flat_run(const cstab::Utf8Forms &uf, const uint8_t *src,
                                            uint64_t S, uint64_t &i, uint8_t *dst, uint64_t &o,
                                            uint64_t maxc, const Plain &pl = Plain()) {
  const uint64_t i0 = i;
  if (S - i0 < 32 || maxc < 32) return 0;
  const uint64_t lim = min2(S - 16, i0 + maxc - 17);
  // Gb only with four-byte forms.
  const uint8_t *const four = uf.four;
  // The forms by lead << 8 | trail (at least 0x8000 where read): one
  // address form for the read.
  const uintptr_t two = reinterpret_cast<uintptr_t>(uf.two) - 4u * 0x8000u;
  const __m128i e0 = _mm_set1_epi8(char(pl.ex[0])), e1 = _mm_set1_epi8(char(pl.ex[1])),
                e2 = _mm_set1_epi8(char(pl.ex[2])), e3 = _mm_set1_epi8(char(pl.ex[3]));
  uint64_t ii = i0, oo = o, ascii = 0, fours = 0;
  while (ii < lim) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo), x);
    __m128i stop = x;
    if (!Ascii)
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1)),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3))));
    const unsigned r = unsigned(__builtin_ctz(unsigned(_mm_movemask_epi8(stop)) | 0x10000u));
    ii += r, oo += r, ascii += r;
    if (__builtin_expect(r == 16, 0)) continue;
    const uint64_t at = ii;
    while (ii < lim) {
      // Four bytes read, ii being short of S - 16.
      uint32_t c4;
      std::memcpy(&c4, src + ii, 4);
      const uint64_t k = __builtin_bswap16(uint16_t(c4));  // lead << 8 | trail
      if (k < 0x8000u) break;
      const uint32_t e = img::rd32(reinterpret_cast<const uint8_t *>(two + 4 * k));
      if (__builtin_expect(e == 0, 0)) {
        if (!Gb) goto done;
        // A four-byte code of the basic plane, else the careful step's.
        const uint32_t f = gb_four_form(four, uint32_t(k), c4 >> 16 & 0xFFu, c4 >> 24);
        if (!f) goto done;
        std::memcpy(dst + oo, &f, 4);
        ii += 4, oo += f >> 30, ++fours;
        continue;
      }
      std::memcpy(dst + oo, &e, 4);
      ii += 2, oo += e >> 30;
    }
    if (ii == at) break;
  }
done:
  i = ii;
  o = oo;
  // ASCII bytes are a character each, two-byte codes two bytes, four-byte four.
  return ascii + fours + (ii - i0 - ascii - 4 * fours) / 2;
}

// GB18030 (ASCII passing through) into AL32UTF8 through the UTF-8 forms
// while the characters are ASCII or have a form, at most maxc of them with
// 4 bytes of room each: flat_run as far as it goes, then one by one to the
// end; i and o move on; the characters taken. A short call or piece thus
// takes its last bytes as fast as the rest.
uint64_t gb_forms_run(const cstab::Utf8Forms &uf, const uint8_t *src, uint64_t S, uint64_t &i,
                      uint8_t *dst, uint64_t &o, uint64_t maxc) {
  uint64_t k = 0;
  // A run stops where its bound counts every byte a character: again while
  // it moves.
  for (uint64_t at = ~uint64_t(0); i != at;) {
    at = i;
    k += uf.four ? flat_run<true>(uf, src, S, i, dst, o, maxc - k)
                 : flat_run<false>(uf, src, S, i, dst, o, maxc - k);
  }
  uint64_t ii = i, oo = o;
  const uintptr_t two = reinterpret_cast<uintptr_t>(uf.two) - 4u * 0x8000u;
  while (k < maxc && ii < S) {
    const uint32_t b0 = src[ii];
    if (b0 < 0x80) {
      dst[oo++] = uint8_t(b0);
      ++ii, ++k;
      continue;
    }
    if (S - ii < 2) break;
    const uint32_t key = b0 << 8 | src[ii + 1];
    uint32_t e = img::rd32(reinterpret_cast<const uint8_t *>(two + 4u * key));
    unsigned w = 2;
    if (!e) {
      if (!uf.four || S - ii < 4 || !(e = gb_four_form(uf.four, key, src[ii + 2], src[ii + 3])))
        break;
      w = 4;
    }
    std::memcpy(dst + oo, &e, 4);
    oo += e >> 30, ii += w, ++k;
  }
  i = ii;
  o = oo;
  return k;
}

// A GB18030 code of the basic plane at q (lead b0 checked, trail b1): its
// value from the two-byte or four-byte table, and its width; 0 where the
// runs stop. A four-byte code needs four bytes at q.
__attribute__((always_inline)) inline unsigned gb_bmp(const uint8_t *q, uint32_t b0, uint32_t b1,
                                                      const uint8_t *gb2, const uint8_t *gb4,
                                                      uint32_t gb4n, uint32_t &v) {
  if (b1 - 0x30u <= 9u) {
    const uint32_t b2 = q[2], b3 = q[3];
    if (b2 - 0x81u > 0xFEu - 0x81u || b3 - 0x30u > 9u) return 0;
    const uint32_t lin = ((b0 - 0x81u) * 10u + (b1 - 0x30u)) * 1260u + (b2 - 0x81u) * 10u + (b3 - 0x30u);
    if (lin >= gb4n) return 0;
    v = img::rd16(gb4 + 2u * lin);
    return 4;
  }
  if (b1 - 0x40u > 0xFEu - 0x40u || b1 == 0x7F) return 0;
  v = img::rd16(gb2 + 512u * (b0 - 0x81u) + 2u * b1);
  return 2;
}

// The UTF-8 form of a basic-plane value at dst + o (four bytes written), o
// moved on; false, with nothing counted, for what the careful step takes:
// below U+0080, a surrogate, U+FFFD.
__attribute__((always_inline)) inline bool put_bmp(uint8_t *dst, uint64_t &o, uint32_t v) {
  uint32_t x = utf8_three(v);
  unsigned len = 3;
  if (__builtin_expect(v - 0x800u >= 0xD000u, 0)) {
    if (v < 0x80 || cs::is_surr(v) || v == 0xFFFD) return false;
    if (v < 0x800) {
      x = (0xC0u | (v >> 6)) | (0x80u | (v & 0x3F)) << 8;
      len = 2;
    }
  }
  std::memcpy(dst + o, &x, 4);
  o += len;
  return true;
}

// GB18030 into AL32UTF8 while the characters are ASCII (when it passes
// through) or those of gb_one, at most maxc of them with 4 bytes of room
// each: the characters taken; i and o move on. With uf (the UTF-8 forms of
// the image) the runs go by gb_forms_run; else, with leaf (the rows of the
// two-byte table by lead byte), runs of ASCII and of two-byte codes of
// three bytes out go by mb_run first.
uint64_t gb_run(const Side &s, bool ascii, bool two, const uint8_t *const *leaf,
                const cstab::Utf8Forms *uf, const uint8_t *src, uint64_t S, uint64_t &i,
                uint8_t *dst, uint64_t D, uint64_t &o, uint64_t maxc) {
  uint64_t k = 0, ii = i, oo = o;
  maxc = min2(maxc, (D - oo) / 4);
  const uint8_t *const gb2 = s.gb2, *const gb4 = s.gb4;
  const uint32_t gb4n = s.gb4n;
  if (uf) {
    while (k < maxc && ii < S) {
      k += gb_forms_run(*uf, src, S, ii, dst, oo, maxc - k);
      if (k == maxc || ii == S) break;
      // The character the forms do not hold, then the forms again.
      unsigned n = 0;
      const unsigned w = gb_one(s, src + ii, S - ii, dst + oo, n);
      if (!w) break;
      ii += w, oo += n, ++k;
    }
    i = ii;
    o = oo;
    return k;
  }
  while (k < maxc && ii < S) {
    if (leaf && S - ii >= 48 && maxc - k >= 32) {
      k += mb_run<true>(leaf, Plain(), src, S, ii, dst, oo, maxc - k);
      if (k == maxc || ii == S) break;
    }
    if (ascii && src[ii] < 0x80) {
      const uint64_t r = copy_ascii(dst + oo, src + ii, min2(S - ii, maxc - k));
      ii += r;
      oo += r;
      k += r;
      continue;
    }
    if (two && S - ii >= 32 && maxc - k >= 16) {
      // As below with one bound test a step (see mb_run): ASCII by runs,
      // the basic plane's two- and four-byte codes one by one.
      const uint64_t end = ii + (maxc - k), lim = min2(S - 16, end - 4);
      while (ii < lim) {
        const uint32_t b0 = src[ii];
        if (b0 < 0x80) {
          if (!ascii) break;
          const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ii));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + oo), x);
          const uint64_t r =
              min2(unsigned(__builtin_ctz(unsigned(_mm_movemask_epi8(x)) | 0x10000u)), end - ii);
          ii += r;
          oo += r;
          k += r;
          continue;
        }
        if (b0 - 0x81u > 0xFEu - 0x81u) break;
        uint32_t v;
        const unsigned w = gb_bmp(src + ii, b0, src[ii + 1], gb2, gb4, gb4n, v);
        if (!w || !put_bmp(dst, oo, v)) break;
        ii += w, ++k;
      }
      if (k == maxc || ii == S) break;
      if (ascii && src[ii] < 0x80) continue;
    }
    if (two) {
      // Two-byte characters of the basic plane, and single ASCII bytes
      // between them, without the general checks of gb_one.
      while (k < maxc && S - ii >= 2) {
        const uint32_t b0 = src[ii], b1 = src[ii + 1];
        if (b0 < 0x80) {
          if (!ascii || b1 < 0x80) break;
          dst[oo++] = uint8_t(b0);
          ++ii, ++k;
          continue;
        }
        if (b0 - 0x81u > 0xFEu - 0x81u || (b1 - 0x30u <= 9u && S - ii < 4)) break;
        uint32_t v;
        const unsigned w = gb_bmp(src + ii, b0, b1, gb2, gb4, gb4n, v);
        if (!w || !put_bmp(dst, oo, v)) break;
        ii += w, ++k;
      }
      if (k == maxc || ii == S) break;
      if (ascii && src[ii] < 0x80) continue;
    }
    unsigned n = 0;
    const unsigned w = gb_one(s, src + ii, S - ii, dst + oo, n);
    if (!w) break;
    ii += w;
    oo += n;
    ++k;
  }
  i = ii;
  o = oo;
  return k;
}

// The leaf of every lead byte of a two-byte character of a table-driven
// source (s.mbroot set), or null: eight lead bytes a step.
__attribute__((target("avx2"))) void leaves_avx2(const Side &s, const uint8_t *leaf[256]) {
  const __m256i one = _mm256_set1_epi32(1), three = _mm256_set1_epi32(3);
  // A node is inside when 1 <= node <= size - 512.
  const __m256i top = _mm256_set1_epi32(int32_t(s.mb.n >= 512 ? s.mb.n - 512u : 0u));
  const __m256i bias = _mm256_set1_epi32(int32_t(0x80000000u));
  const __m256i base = _mm256_set1_epi64x(int64_t(reinterpret_cast<uintptr_t>(s.s.p)));
  for (unsigned c = 0; c < 256; c += 8) {
    const __m256i ent = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s.mbroot + 4u * c));
    const __m256i wid = _mm256_cvtepu16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.lead + 2u * c)));
    const __m256i node = _mm256_andnot_si256(three, ent);
    // Two bytes long by the trie and by the class table, and a leaf inside.
    __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(ent, three), one),
                                  _mm256_cmpeq_epi32(_mm256_and_si256(wid, three), one));
    ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(node, _mm256_setzero_si256()), ok);
    ok = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_xor_si256(node, bias), _mm256_xor_si256(top, bias)),
                             ok);
    const __m256i off = _mm256_and_si256(node, ok);
    for (int h = 0; h < 2; ++h) {
      const __m256i o64 = _mm256_cvtepu32_epi64(h ? _mm256_extracti128_si256(off, 1)
                                                  : _mm256_castsi256_si128(off));
      const __m256i z = _mm256_cmpeq_epi64(o64, _mm256_setzero_si256());
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(leaf + c + 4 * h),
                          _mm256_andnot_si256(z, _mm256_add_epi64(base, o64)));
    }
  }
}

// The leaf of one lead byte, as leaves_avx2 finds it.
const uint8_t *leaf_of(const Side &s, uint8_t c) {
  const uint32_t ent = img::rd32(s.mbroot + 4u * c), node = ent & ~3u;
  return ent && (ent & 3u) == 1 && s.width(c) == 2 && s.mb.in(node, 512) ? s.s.p + node : nullptr;
}

void leaves(const Side &s, const uint8_t *leaf[256]) {
  if (cpu_has_avx2()) return leaves_avx2(s, leaf);
  for (unsigned c = 0; c < 256; ++c) leaf[c] = leaf_of(s, uint8_t(c));
}

// Whether the class table gives every lead byte 81 to FE the width of a
// two-byte code (low bits 01): sixteen lead words a step. A call of any
// length asks, so it is kept short.
__attribute__((target("avx2"))) bool gb_leads_two_avx2(const uint8_t *lead) {
  const __m256i lo = _mm256_set1_epi16(3), one = _mm256_set1_epi16(1);
  // The words of 80 (first of the first step) and FF (last of the last)
  // pass whatever they hold.
  const __m256i skip80 = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i skipff = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  __m256i ok = _mm256_set1_epi16(-1);
  for (unsigned c = 0x80; c < 0x100; c += 16) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lead + 2u * c));
    __m256i eq = _mm256_cmpeq_epi16(_mm256_and_si256(w, lo), one);
    if (c == 0x80) eq = _mm256_or_si256(eq, skip80);
    if (c == 0xF0) eq = _mm256_or_si256(eq, skipff);
    ok = _mm256_and_si256(ok, eq);
  }
  return uint32_t(_mm256_movemask_epi8(ok)) == 0xFFFFFFFFu;
}

bool gb_leads_two(const Side &s) {
  if (cpu_has_avx2()) return gb_leads_two_avx2(s.lead);
  for (unsigned c = 0x81; c < 0xFF; ++c)
    if ((img::rd16(s.lead + 2u * c) & 3u) != 1) return false;
  return true;
}

// The characters of n bytes of well-formed UTF-8 at p: the bytes that do
// not continue one.
__attribute__((target("avx2"))) uint64_t utf8_chars(const uint8_t *p, uint64_t n) {
  const __m256i lim = _mm256_set1_epi8(-64);
  uint64_t k = 0, cont = 0;
  for (; n - k >= 32; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k));
    cont += unsigned(__builtin_popcount(unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lim, x)))));
  }
  for (; k < n; ++k) cont += (p[k] & 0xC0u) == 0x80u;
  return n - cont;
}

// AL32UTF8 at src (n bytes, at least 96) into the UTF-16 form at dst (even;
// room units, at least 72; big-endian when be) by the blocks of lxgt2u, up
// to a character the general step must take; the bytes taken, their units
// in u.
__attribute__((target("avx2"))) uint64_t utf8_blocks(const uint8_t *src, uint64_t n, uint8_t *dst,
                                                     uint64_t room, bool be, uint64_t &u) {
  uint16_t *const o = reinterpret_cast<uint16_t *>(dst);
  // Big-endian units are turned in the blocks' own stores.
  return be ? t2u::simd::utf8_run_avx2<true, true>(src, n, o, room, u)
            : t2u::simd::utf8_run_avx2<true>(src, n, o, room, u);
}

// Whether utf8_units may read a source of this side: the windows take
// bytes below 0x80 as their own values and lengths from lead bytes, so the
// set's maps must agree.
bool utf8_units_ok(const Side &s, uint64_t S) {
  return S >= 96 && s.s.id == cs::kAL32UTF8 && s.utf8_maps == 3;
}

}  // namespace

uint64_t utf8_table_run(lxcshnd dcs, const uint8_t *src, uint64_t S, uint8_t *out, uint64_t &written) {
  written = 0;
  if (!cpu_has_avx2()) return 0;
  const cstab::Ext e = cstab::Ext::of(dcs, cstab::kMagicMB);
  const cstab::EncTab tab = cstab::EncTab::of(e, 0);
  const cstab::Forms forms = cstab::Forms::of(e);
  if (!forms.t || tab.cnt < 0x100 || tab.n <= 1024) return 0;
  const TabUnits t(tab, forms);
  uint64_t k = 0;
  // ASCII as it stands where U+0000 to U+007F are their own bytes: the
  // forms (checked against the encode entries at load) say so for all but
  // U+0000, which has none. Else the bytes that are.
  if (tab.enc(0) == 0 && std::memcmp(forms.t + 2, kAsciiIdent.u + 1, 254) == 0)
    return utf8_direct<true>(t, Plain(), src, S, out, 4 * S + 32, S, written, k);
  return utf8_direct<false>(t, plain_of(forms), src, S, out, 4 * S + 32, S, written, k);
}

// Single-byte destination: one byte per character, and m <= D, so the
// room never runs out before the budget. The width bound is one compare
// per character; the ASCII runs and one-byte characters go by blocks and
// tables.
void loop_sbtarget(Job &j) {
  const Side &s = *j.sp, &d = *j.dp;
  const uint8_t *src = j.src;
  uint8_t *dst = j.dst;
  lxglo *glo = j.glo;
  const uint64_t S = j.S, m = j.m;
  uint64_t i = 0, n = 0;
  bool cut = false;
  ByteTab tab;
  if (S >= kTabMin) tab.init(s, d, glo);
  const bool fast = tab.ok && tab.ascii;
  const bool al32 = s.s.id == cs::kAL32UTF8;
  uint16_t warned = 0;
  TwoByte two;
  const bool latin = al32 && S >= 64 && fast && cpu_has_avx2();
  if (latin) {
    for (unsigned k = 0; k < 8; ++k) two.pages[k] = d.page(k);
    two.lead = s.lead;
    two.repl = d.repl;
  }
  while (i < S && n < m) {
    uint8_t b = src[i];
    if (fast && b < 0x80) {
      uint64_t r = copy_ascii(dst + n, src + i, min2(S - i, m - n));
      i += r;
      n += r;
      if (latin && i < S && n < m) goto blocks;
      continue;
    }
    if (latin && b >= 0xC2 && b < 0xE0) {
    blocks:
      uint64_t w = 0;
      uint64_t r = twobyte_run(two, src + i, S - i, dst + n, m - n, w);
      if (!r && S - i < 33 && m - n >= S - i) {
        // The last bytes by one block of a copy filled up with spaces, each
        // its own byte (fast): what the block takes of them, and its bytes.
        uint8_t pad[72], out[32];
        const uint64_t k = S - i;
        std::memcpy(pad, src + i, k);
        std::memset(pad + k, ' ', sizeof pad - k);
        r = twobyte_run(two, pad, 33, out, sizeof out, w);
        if (r > k) {
          w -= r - k;
          r = k;
        }
        std::memcpy(dst + n, out, w);
      }
      i += r;
      n += w;
      if (r) continue;
      b = src[i];
    }
    unsigned w = s.width(b);
    if (w == 2 && al32 && S - i >= 2 && (src[i + 1] & 0xC0) == 0x80) {
      // A whole two-byte AL32UTF8 character lies below U+0800: pages 0
      // to 7.
      uint32_t v = (uint32_t(b & 0x1F) << 6) | (src[i + 1] & 0x3F);
      const uint8_t *pg = d.page(v >> 8);
      uint8_t o = pg ? pg[v & 0xFF] : d.repl;
      if (o == d.repl && v != d.sb(o)) warned = LXW_REPL;
      dst[n++] = o;
      i += 2;
      continue;
    }
    if (w == 1 && !fast) {
      // As below, without the table: a one-byte character's own value.
      dst[n++] = d.sbenc(s.sb(b), glo);
      ++i;
      continue;
    }
    bool bad = false;
    w = utf8_fix(s, src + i, S - i, w, bad);
    if (w > S - i) {
      glo->status = LXS_CUT;
      if (!j.keep_cut) i = S;
      cut = true;
      break;
    }
    if (bad) {
      dst[n++] = d.sbenc(0xFFFD, glo);
      i += w;
      continue;
    }
    if (w == 1 && tab.ok && (tab.need(b), tab.len[b])) {
      dst[n++] = tab.out[b][0];
      warned |= tab.warn[b];
      ++i;
      continue;
    }
    dst[n++] = d.sbenc(s.decode(src + i, w), glo);
    i += w;
  }
  if (warned) glo->warning = warned;
  finish(j, i, n, j.A - n, j.B - n, cut);
}

// Every character counts once on both sides; widths from the class table.
// Characters are encoded straight into the destination while a whole
// scratch's worth of room is left, so no encoder can write past it.
void loop_direct(Job &j) {
  const Side &s = *j.sp, &d = *j.dp;
  const uint8_t *src = j.src;
  uint8_t *dst = j.dst;
  lxglo *glo = j.glo;
  const uint64_t S = j.S, D = j.D, m = j.m;
  uint64_t i = 0, o = 0, n = 0;
  bool cut = false;
  ByteTab tab;
  if (S >= kTabMin) tab.init(s, d, glo);
  const bool fast = tab.ok && tab.ascii;
  uint8_t tmp[kScratch];
  while (i < S && o < D && n < m) {
    uint8_t b = src[i];
    if (fast && b < 0x80) {
      uint64_t r = copy_ascii(dst + o, src + i, min2(min2(S - i, D - o), m - n));
      i += r;
      o += r;
      n += r;
      continue;
    }
    bool bad = false;
    unsigned w = utf8_fix(s, src + i, S - i, s.width(b), bad);
    if (w > S - i) {
      glo->status = LXS_CUT;
      if (!j.keep_cut) i = S;
      cut = true;
      break;
    }
    uint16_t w0 = glo->warning;
    uint8_t *out = D - o >= kScratch ? dst + o : tmp;
    unsigned len;
    if (bad) {
      len = d.encode(out, 0xFFFD, w, glo);
    } else if (w == 1 && tab.ok && (tab.need(b), tab.len[b])) {
      len = tab.len[b];
      std::memcpy(out, tab.out[b], 4);
      if (tab.warn[b]) glo->warning = tab.warn[b];
    } else {
      len = d.encode(out, s.decode(src + i, w), w, glo);
    }
    if (len > D - o) {
      glo->warning = w0;
      glo->status = LXS_FULL;
      break;
    }
    if (out == tmp) std::memcpy(dst + o, tmp, len);
    o += len;
    i += w;
    ++n;
  }
  finish(j, i, o, j.A - n, j.B - n, cut);
}

void loop_pair(Job &j) {
  const Side &s = *j.sp, &d = *j.dp;
  const uint8_t *src = j.src;
  uint8_t *dst = j.dst;
  lxglo *glo = j.glo;
  const uint64_t S = j.S, D = j.D;
  uint64_t i = 0, o = 0, a = j.A, b = j.B;
  bool cut = false;
  // Pair widths of UTF-16 forms never come from the class table.
  ByteTab tab;
  const bool units = s.utf16form() || s.s.id == cs::kAL16UTF16LE;
  if (S >= kTabMin && !units) tab.init(s, d, glo);
  const bool fast = tab.ok && tab.ascii;
  // Widths straight from the class table.
  const bool plain = !units && s.cls != kGB && s.s.id != cs::kUTF8;
  uint8_t tmp[kScratch];
  // From AL32UTF8 into a table-driven set or a UTF-16 form: windows of
  // whole characters first, from each place the general step left.
  const uint8_t wide = s.s.id != cs::kAL32UTF8 || !s.s.full ? 0
                       : TabUnits::usable(d)                 ? 1
                       : d.cls == kAL16                      ? 2
                       : d.cls == kAL16LE                    ? 3
                                                             : 0;
  const bool windows = wide && utf8_units_ok(s, S);
  // Into a table-driven set with short forms the characters are read
  // straight from the source instead.
  const bool direct = wide == 1 && d.forms.t && s.utf8_maps == 3;
  // Where ASCII does not pass through, the bytes that do.
  const Plain pl = direct && !fast && S >= 32 ? plain_of(d.forms) : Plain();
  // Into GB18030, the wide forms of its image, where it has them.
  const uint8_t *const wide_forms =
      direct && d.tab_gb ? cstab::WideForms::of(cstab::Ext::of(d.h, cstab::kMagicGB)).t : nullptr;
  const bool gbsrc = s.cls == kGB && s.gb2 && s.gb4 && d.cls == kAL32 && d.s.full;
  // Whether the class table gives 81 to FE the width of two-byte codes.
  const bool gb_two = gbsrc && S >= kTabMin && gb_leads_two(s);
  // The UTF-8 forms of the source's decoding, where the image has them:
  // nothing to prepare, so for any length.
  const cstab::Utf8Forms gbuf = gb_two && fast
                                    ? cstab::Utf8Forms::of(cstab::Ext::of(s.h, cstab::kMagicGB))
                                    : cstab::Utf8Forms();
  // Else its two-byte table by lead byte, for the runs of mb_run: a trail
  // that is no two-byte code (four-byte codes' digits among them) reads
  // U+FFFD there, which ends a run, as the image check makes sure.
  const uint8_t *gbleaf[256];
  const bool gb_runs = gb_two && fast && !gbuf.two && S >= 256;
  if (gb_runs)
    for (unsigned c = 0; c < 256; ++c)
      gbleaf[c] = c - 0x81u <= 0xFEu - 0x81u ? s.gb2 + 512u * (c - 0x81u) : nullptr;
  uint64_t retry = 0;
  // From a UTF-16 form: stretches of units outside the surrogates go to
  // the encoding loops through a native buffer.
  const bool from16 = units && (s.cls == kAL16 || s.cls == kAL16LE) && units_dst(d);
  // Into AL32UTF8 from a set without pairs: stretches of characters that
  // the budgets and four bytes of room per character allow go without the
  // tests of the loop below.
  if (plain && tab.ok && !s.utf8 && d.s.id == cs::kAL32UTF8 && !s.pair6()) {
    uint16_t warned = 0;
    // Leaves of the two-byte characters of a table-driven set, by lead
    // byte, as the trie reader finds them.
    const uint8_t *leaf[256];
    const bool trie = s.mbroot != nullptr;
    // Where ASCII does not pass through, runs of the bytes that do.
    const Plain spl = !fast && cpu_has_avx2() ? plain_src(s) : Plain();
    const bool runs = trie && (fast || spl.runs);
    // The UTF-8 forms of the decoding instead, where the image has them;
    // then the leaves are never read in a run, and the general step finds
    // its one leaf itself: nothing to prepare, so for any length.
    const cstab::Utf8Forms uf = runs ? cstab::Utf8Forms::of(s.mb) : cstab::Utf8Forms();
    if (trie && !uf.two) leaves(s, leaf);
    // The forms by lead << 8 | trail, as flat_run reads them.
    const uintptr_t forms = reinterpret_cast<uintptr_t>(uf.two) - 4u * 0x8000u;
    for (;;) {
      uint64_t n = min2(min2(a, b), (D - o) / 4), k = 0;
      if (n < 8) break;
      while (k < n && i < S) {
        uint8_t c = src[i];
        if (runs && S - i >= 48 && n - k >= 32) {
          const uint64_t r = uf.two && fast ? flat_run<false>(uf, src, S, i, dst, o, n - k)
                             : uf.two         ? flat_run<false, false>(uf, src, S, i, dst, o, n - k, spl)
                             : fast           ? mb_run<true>(leaf, spl, src, S, i, dst, o, n - k)
                                      : mb_run<false>(leaf, spl, src, S, i, dst, o, n - k);
          k += r;
          if (k == n || i == S) continue;
          c = src[i];
        }
        if (fast && c < 0x80) {
          uint64_t r = copy_ascii(dst + o, src + i, min2(S - i, n - k));
          i += r;
          o += r;
          k += r;
          continue;
        }
        if (spl.runs && c < 0x80 && spl.has(c)) {
          const uint64_t r = copy_plain_run(spl, dst + o, src + i, min2(S - i, n - k));
          i += r;
          o += r;
          k += r;
          continue;
        }
        if (uf.two && c >= 0x80) {
          // The two-byte characters with a form, one by one (four bytes
          // of room each), where flat_run cannot go.
          const uint64_t S1 = S - 1;
          while (k < n && i < S1) {
            const uint32_t key = uint32_t(src[i]) << 8 | src[i + 1];
            if (key < 0x8000u) break;
            const uint32_t e = img::rd32(reinterpret_cast<const uint8_t *>(forms + 4u * key));
            if (!e) break;
            std::memcpy(dst + o, &e, 4);
            o += e >> 30;
            i += 2;
            ++k;
          }
          if (k == n || i == S) continue;
          c = src[i];
          if (c < 0x80) continue;
        } else if (trie && !uf.two && leaf[c]) {
          // A run of two-byte characters of three bytes each: the next
          // lead is two bytes on, whatever the bytes hold.
          const uint64_t S1 = S - 1;
          while (k < n && i < S1) {
            const uint8_t *lf = leaf[src[i]];
            if (!lf) {
              // One byte that stands for itself between two characters.
              const uint8_t a0 = src[i];
              if (a0 >= 0x80 || !(fast || spl.has(a0)) || !leaf[src[i + 1]]) break;
              dst[o++] = a0;
              ++i, ++k;
              continue;
            }
            const uint32_t v = img::rd16(lf + 2u * src[i + 1]);
            // Below U+0800, a surrogate or U+FFFD: the general step's.
            if (__builtin_expect(v - 0x800u >= 0xD000u, 0) && (v < 0xE000u || v == 0xFFFD)) break;
            const uint32_t x = utf8_three(v);
            std::memcpy(dst + o, &x, 4);
            o += 3;
            i += 2;
            ++k;
          }
          if (k == n || i == S) continue;
          c = src[i];
          if (c < 0x80 && (fast || spl.has(c))) continue;
        }
        unsigned w = s.width(c);
        if (w == 1 && (tab.need(c), tab.len[c] == 0)) break;
        if (w == 1) {
          std::memcpy(dst + o, tab.out[c], 4);
          o += tab.len[c];
          warned |= tab.warn[c];
        } else {
          if (w > S - i) break;
          uint32_t v;
          const uint8_t *const lf = !trie ? nullptr : uf.two ? leaf_of(s, c) : leaf[c];
          if (lf) {
            v = img::rd16(lf + 2u * src[i + 1]);
            if (v >= 0x800 && !cs::is_surr(v) && v != 0xFFFD) {
              dst[o] = uint8_t(0xE0 | (v >> 12));
              dst[o + 1] = uint8_t(0x80 | ((v >> 6) & 0x3F));
              dst[o + 2] = uint8_t(0x80 | (v & 0x3F));
              o += 3;
              i += 2;
              ++k;
              continue;
            }
            if (!s.mbx) v = cs::pack(v);
          } else {
            v = s.decode(src + i, w);
          }
          bool repl = false;
          o += u2t::enc_al32utf8(dst + o, v, repl);
          if (repl) warned = LXW_REPL;
        }
        i += w;
        ++k;
      }
      a -= k;
      b -= k;
      if (k < n) break;
    }
    if (warned) glo->warning = warned;
  }
  while (i < S) {
    if (o == D) {
      if (a) glo->status = LXS_FULL;
      break;
    }
    if (a == 0) break;
    if (b == 0) {
      glo->status = LXS_FULL;
      break;
    }
    if (from16 && i >= retry && S - i >= 64 && D - o >= 128 && min2(a, b) >= 32) {
      uint16_t u[4096];
      // Native units on an even address are read where they lie.
      const bool here = s.cls == kAL16LE && !(reinterpret_cast<uintptr_t>(src + i) & 1);
      const size_t cap = min2(min2((S - i) / 2, here ? 16384 : 4096), min2(min2(a, b), (D - o) / 4));
      const size_t n = here ? native_units(src + i, cap, false, nullptr)
                            : native_units(src + i, cap, s.cls == kAL16, u);
      const uint16_t *const from = here ? reinterpret_cast<const uint16_t *>(src + i) : u;
      lxglo lg;
      std::memset(&lg, 0, sizeof lg);
      // Four bytes of room per unit: the loop never runs out of room.
      const uint32_t w = n >= 16 ? lxgu2t(dst + o, d.h, uint32_t(min2(D - o, 4 * cap)), from,
                                          uint32_t(n), 0, &lg)
                                 : 0;
      if (n >= 16 && !lg.warning && !lg.status && lg.consumed == n) {
        o += w;
        i += 2 * n;
        a -= n;
        b -= n;
        retry = n == cap ? i : i + 1;
      } else {
        // A replacement or a unit the loop must take: the general step
        // goes past it first.
        retry = i + 2 * (n < 16 ? 16 : n);
      }
      continue;
    }
    if (direct && i >= retry && D - o >= 4) {
      uint64_t k = 0;
      const uint64_t at = i;
      const TabUnits t(d, fast, wide_forms);
      i += fast ? utf8_direct<true>(t, pl, src + i, S - i, dst, D, min2(a, b), o, k)
                : utf8_direct<false>(t, pl, src + i, S - i, dst, D, min2(a, b), o, k);
      a -= k;
      b -= k;
      retry = i + (i > at ? 1 : 16);
      if (i > at) continue;
    }
    if (windows && wide >= 2 && i >= retry && !(reinterpret_cast<uintptr_t>(dst + o) & 1)) {
      // Into a UTF-16 form: lxgt2u's blocks straight into the destination.
      const uint64_t at = i, room = min2((D - o) / 2, min2(a, b));
      if (S - i >= 96 && room >= 72) {
        uint64_t u = 0;
        i += utf8_blocks(src + i, S - i, dst + o, room, wide == 2, u);
        // Characters count once against the source, their units against the
        // destination.
        a -= utf8_chars(src + at, i - at);
        b -= u;
        o += 2 * u;
      }
      retry = i + (i > at ? 1 : 16);
      if (i > at) continue;
    }
    if (windows && !direct && i >= retry && S - i >= 96 && D - o >= 256 && min2(a, b) >= 64) {
      uint64_t k = 0, at = i;
      if (wide == 1)
        i += utf8_units(TabUnits(d, fast), src + i, S - i, dst, D, min2(a, b), o, k);
      else if (wide == 2)
        i += utf8_units(Utf16Units<true>(), src + i, S - i, dst, D, min2(a, b), o, k);
      else
        i += utf8_units(Utf16Units<false>(), src + i, S - i, dst, D, min2(a, b), o, k);
      a -= k;
      b -= k;
      // Past an odd character try again at once; after no progress, only
      // some way further on.
      retry = i + (i > at ? 1 : 16);
      continue;
    }
    if (wide && D - o >= 4) {
      unsigned n = 0, w;
      if (wide == 1)
        w = utf8_one(TabUnits(d, fast), s, src + i, S - i, dst + o, n);
      else if (wide == 2)
        w = utf8_one(Utf16Units<true>(), s, src + i, S - i, dst + o, n);
      else
        w = utf8_one(Utf16Units<false>(), s, src + i, S - i, dst + o, n);
      if (w) {
        i += w;
        o += n;
        --a;
        --b;
        continue;
      }
    }
    if (gbsrc && i >= retry) {
      const uint64_t k = gb_run(s, fast, gb_two, gb_runs ? gbleaf : nullptr,
                                gbuf.two ? &gbuf : nullptr, src, S, i, dst, D, o, min2(a, b));
      a -= k;
      b -= k;
      // The general step takes the character the run stopped at.
      retry = i + 1;
      if (k) continue;
    }
    uint8_t c = src[i];
    if (fast && c < 0x80) {
      uint64_t r = copy_ascii(dst + o, src + i, min2(min2(S - i, D - o), min2(a, b)));
      i += r;
      o += r;
      a -= r;
      b -= r;
      continue;
    }
    bool bad = false;
    unsigned w = utf8_fix(s, src + i, S - i,
                          plain ? s.width(c) : pair_width(s, src + i, S - i), bad);
    unsigned len;
    bool spair = false;
    uint16_t w0 = glo->warning;
    // Encoded in place where a scratch's worth of room is left; a character
    // given back leaves only bytes past the written length.
    uint8_t *out = D - o >= kScratch ? dst + o : tmp;
    if (w == 1 && !bad) {
      if (tab.ok && (tab.need(c), tab.len[c])) {
        len = tab.len[c];
        std::memcpy(out, tab.out[c], 4);
        if (tab.warn[c]) glo->warning = tab.warn[c];
      } else {
        len = d.encode(out, s.sb(c), 1, glo);
      }
    } else {
      if (w > S - i) {
        glo->status = LXS_CUT;
        if (!j.keep_cut) i = S;
        cut = true;
        break;
      }
      if (src_pair(s, w)) {
        if (a == 1) {
          glo->status = LXS_FULL;
          break;
        }
        spair = true;
      }
      len = d.encode(out, bad ? 0xFFFD : s.decode(src + i, w), 2, glo);
    }
    if (len > D - o) {
      glo->warning = w0;
      glo->status = LXS_FULL;
      break;
    }
    bool dpair = dst_pair(d, len);
    if (dpair && b == 1) {
      glo->warning = w0;
      glo->status = LXS_FULL;
      break;
    }
    a -= 1 + spair;
    b -= 1 + dpair;
    if (out == tmp) std::memcpy(dst + o, tmp, len);
    o += len;
    i += w;
  }
  finish(j, i, o, a, b, cut);
}

// A shift-class destination starts in its single-byte mode and keeps one
// byte free for the closing shift-in while in its multibyte mode. A
// character that stops the loop gives back the shift bytes before it, so
// that a later call, which starts in the single-byte mode, reads them
// again; a stop inside a multibyte run of a shift-class source cannot be
// resumed that way.
void loop_shift(Job &j) {
  const Side &s = *j.sp, &d = *j.dp;
  const uint8_t *src = j.src;
  uint8_t *dst = j.dst;
  lxglo *glo = j.glo;
  const uint64_t S = j.S, D = j.D;
  const bool sshift = s.cls == kShift, dshift = d.cls == kShift;
  const uint8_t SSI = s.s.shift_in, SSO = s.s.shift_out;
  const uint8_t DSI = d.s.shift_in, DSO = d.s.shift_out;
  const unsigned SW = s.s.maxw ? s.s.maxw : 1;
  bool smulti = false, dmulti = false, cut = false;
  uint64_t i = 0, o = 0, a = j.A, b = j.B;
  uint64_t mark = 0;  // after the last character taken
  uint8_t tmp[kScratch];
  while (i < S && a) {
    unsigned w;
    bool spair = false, bad = false;
    if (sshift) {
      uint8_t c = src[i];
      if (c == SSO || c == SSI) {
        smulti = c == SSO;
        ++i;
        continue;
      }
      w = smulti ? SW : 1;
    } else {
      w = utf8_fix(s, src + i, S - i, pair_width(s, src + i, S - i), bad);
    }
    if (w > S - i) {
      glo->status = LXS_CUT;
      i = j.keep_cut ? mark : S;
      cut = true;
      break;
    }
    if (!sshift && src_pair(s, w)) {
      if (a == 1) break;
      spair = true;
    }
    uint16_t w0 = glo->warning;
    unsigned len = d.encode(tmp, bad ? 0xFFFD : s.decode(src + i, w), w, glo);
    unsigned extra = 0;
    int sb = -1;
    bool nmulti = dmulti;
    if (dshift && len) {
      if (len == 1) {
        if (dmulti) {
          extra = 1;
          sb = DSI;
          nmulti = false;
        }
      } else if (!dmulti) {
        extra = 2;
        sb = DSO;
        nmulti = true;
      } else {
        extra = 1;
      }
    }
    bool dpair = dst_pair(d, len);
    if (len + extra > D - o || (dpair && b == 1)) {
      glo->warning = w0;
      glo->status = LXS_FULL;
      i = mark;
      break;
    }
    a -= 1 + spair;
    b -= 1 + dpair;
    if (sb >= 0) dst[o++] = uint8_t(sb);
    std::memcpy(dst + o, tmp, len);
    o += len;
    dmulti = nmulti;
    i += w;
    mark = i;
    if (o == D || b == 0) break;
  }
  // Trailing shift bytes are taken only when nothing else follows them: a
  // later call that resumes after a shift-out would misread the text.
  if (sshift && !cut && i < S) {
    uint64_t k = i;
    while (k < S && (src[k] == SSO || src[k] == SSI)) ++k;
    if (k == S) i = S;
  }
  if (dshift && dmulti) dst[o++] = DSI;
  finish(j, i, o, a, b, cut);
}

}  // namespace tlw::cnv
