// The array entries of the collation engine: UTF-16 and UTF-8 sources, a
// common prefix skipped before the engine starts, and one code point's
// elements for the sort-object builder.
#include "nls/collate/uca.h"

#include <cstring>
#include <new>

#include "nls/collate/uca_src.h"

namespace tlw::uca {

namespace {

using detail::is_simple;
using detail::value;

// A code point that ends a common prefix safely: its elements hold
// whatever follows (no contraction, decomposition or reordering reaches
// across it), and with shifted it leaves no variable element behind for
// the ignorables after it.
__attribute__((always_inline)) inline bool ends_prefix(uint32_t cp, bool shifted) {
  uint32_t v = value(cp);
  if (is_simple(v)) return detail::primary(v) && !(shifted && detail::variable(v));
  return detail::tag_of(v) == detail::kImplicit || detail::tag_of(v) == detail::kHangul;
}

inline bool high(char16_t u) { return (u & 0xFC00) == 0xD800; }
inline bool low(char16_t u) { return (u & 0xFC00) == 0xDC00; }
inline bool cont(uint8_t b) { return (b & 0xC0) == 0x80; }

template <class W>
inline W load(const unsigned char *p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first of n bytes where x and y differ, or n: words of eight, and
// the rest by loads that overlap bytes known equal (no byte past n read).
__attribute__((always_inline)) inline size_t first_diff(const void *a, const void *b, size_t n) {
  const auto *x = static_cast<const unsigned char *>(a), *y = static_cast<const unsigned char *>(b);
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (uint64_t u = load<uint64_t>(x + i) ^ load<uint64_t>(y + i)) return i + size_t(__builtin_ctzll(u)) / 8;
  if (i == n) return n;
  if (n >= 8) {
    uint64_t u = load<uint64_t>(x + n - 8) ^ load<uint64_t>(y + n - 8);
    return u ? n - 8 + size_t(__builtin_ctzll(u)) / 8 : n;
  }
  if (n >= 4) {
    if (uint32_t u = load<uint32_t>(x) ^ load<uint32_t>(y)) return size_t(__builtin_ctz(u)) / 8;
    uint32_t u = load<uint32_t>(x + n - 4) ^ load<uint32_t>(y + n - 4);
    return u ? n - 4 + size_t(__builtin_ctz(u)) / 8 : n;
  }
  if (n >= 2) {
    if (uint32_t u = load<uint16_t>(x) ^ load<uint16_t>(y)) return size_t(__builtin_ctz(u)) / 8;
    uint32_t u = load<uint16_t>(x + n - 2) ^ load<uint16_t>(y + n - 2);
    return u ? n - 2 + size_t(__builtin_ctz(u)) / 8 : n;
  }
  return x[0] != y[0] ? 0 : 1;
}

// Backs a common prefix of i units of a up to a safe end.
__attribute__((noinline)) size_t back16(const char16_t *a, size_t i, bool shifted) {
  while (i) {
    size_t start = i - 1;
    uint32_t cp = a[start];
    if (low(a[start]) && start && high(a[start - 1])) {
      --start;
      cp = 0x10000 + ((uint32_t(a[start]) - 0xD800) << 10) + (a[start + 1] - 0xDC00);
    }
    if (ends_prefix(cp, shifted)) break;
    i = start;
  }
  return i;
}

// The length of a common prefix of a and b that the engine may skip.
__attribute__((always_inline)) inline size_t prefix16(const char16_t *a, size_t na,
                                                      const char16_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = first_diff(a, b, n * 2) / 2;
  if (!i) return 0;
  // the usual end first: a unit that is no surrogate
  if (uint32_t c = a[i - 1]; (c & 0xF800) != 0xD800 && ends_prefix(c, shifted)) return i;
  if (high(a[i - 1])) --i;  // a pair may straddle
  return back16(a, i, shifted);
}

// Backs a common prefix of a, ending before a byte that starts a decoding
// step, up to a safe end.
__attribute__((noinline)) size_t back8(const uint8_t *a, size_t i, bool shifted) {
  while (i) {
    size_t j = i - 1;
    while (j && cont(a[j]) && i - j < 4) --j;
    if (cont(a[j])) {  // stray continuation bytes: go back past them
      while (j && cont(a[j])) --j;
      i = j;
      continue;
    }
    // Decode [j, i): a valid sequence is one code point; an ill-formed one
    // may give several, and the last decides.
    Utf8Src s{a + j, a + i};
    const uint8_t *at = s.p;
    uint32_t cp = 0;
    while (s.p != s.e) {
      at = s.p;
      cp = uint32_t(s.next());
    }
    if (ends_prefix(cp, shifted)) break;
    i = size_t(at - a);
  }
  return i;
}

// A byte that is no continuation byte always starts a decoding step, so a
// prefix may end only before one (or at the end).
__attribute__((always_inline)) inline size_t prefix8(const uint8_t *a, size_t na,
                                                     const uint8_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = first_diff(a, b, n);
  if (i && (i < n ? cont(a[i]) || cont(b[i]) : (i < na && cont(a[i])) || (i < nb && cont(b[i])))) {
    do --i;  // the bytes before i are the same on both sides
    while (i && cont(a[i]));
  }
  if (!i) return 0;
  // The usual ends first: an ASCII byte, or a sequence of two or three
  // bytes (its lead byte starts a step, and a well-formed one takes the
  // continuation bytes after it).
  if (uint8_t c = a[i - 1]; c < 0x80) {
    if (ends_prefix(c, shifted)) return i;
  } else if (i >= 2 && cont(c)) {
    if (uint8_t(a[i - 2] - 0xC2) < 0x1E) {
      if (ends_prefix(uint32_t(a[i - 2] & 0x1F) << 6 | (c & 0x3F), shifted)) return i;
    } else if (i >= 3 && cont(a[i - 2]) && (a[i - 3] & 0xF0) == 0xE0) {
      uint32_t cp = uint32_t(a[i - 3] & 0x0F) << 12 | uint32_t(a[i - 2] & 0x3F) << 6 | (c & 0x3F);
      if (cp >= 0x800 && (cp & 0xF800) != 0xD800 && ends_prefix(cp, shifted)) return i;
    }
  }
  return back8(a, i, shifted);
}

inline int order(uint32_t x, uint32_t y) { return x < y ? -1 : x > y; }

// The units of a common run that the walk may pass over from a place
// where both sides have just given a plain character: like a common
// prefix, what it holds weighs the same on both sides.
__attribute__((noinline)) size_t same_run(const char16_t *a, const char16_t *ae, const char16_t *b,
                                          const char16_t *be, bool shifted) {
  return prefix16(a, size_t(ae - a), b, size_t(be - b), shifted);
}
__attribute__((noinline)) size_t same_run(const uint8_t *a, const uint8_t *ae, const uint8_t *b,
                                          const uint8_t *be, bool shifted) {
  return prefix8(a, size_t(ae - a), b, size_t(be - b), shifted);
}

// The primary weights of one text, for the first level: the fast steps
// taken inline, and the engine's Side for the rest of the text from the
// first character that needs it. `plain` tells whether the weight just
// given came from a plain character (one element, whose lower weights
// `last` holds); anything else leaves the lower levels to the engine.
template <class Src>
class Primaries {
 public:
  Primaries(const Src &s, bool shifted) : src_(s), shifted_(shifted) {}
  Primaries(const Primaries &) = delete;
  Primaries &operator=(const Primaries &) = delete;

  bool plain = true;  // every character so far was plain
  uint32_t last;

  // The next primary weight; 0 at the end.
  uint32_t next() {
    if (!busy_) {
      Src before = src_;
      int32_t c = src_.next();
      uint32_t v = c < 0 ? 0 : value(detail::clamp_cp(c));
      if (!(v & (shifted_ ? 3 : 1)) && detail::primary(v)) {
        last = v;
        return detail::primary(v);
      }
      if (c < 0) return 0;
      return other(c, v, before);
    }
    return more();
  }

 private:
  // A character that is not plain, then what follows it.
  __attribute__((noinline)) uint32_t other(int32_t c, uint32_t v, const Src &before) {
    plain = false;
    busy_ = true;
    if (is_simple(v)) return more();  // ignorable, or variable with shifted
    if (!fast(uint32_t(c), v)) side_ = new (side_buf_) detail::Side<Src>(before);
    return more();
  }
  __attribute__((noinline)) uint32_t more() {
    for (;;) {
      if (rn_) {
        uint32_t ce = *run_++;
        --rn_;
        if (uint32_t p = weight(ce)) return p;
        continue;
      }
      if (side_) {
        uint32_t ce;
        if (!side_->next(ce)) return 0;
        if (uint32_t p = weight(ce)) return p;
        continue;
      }
      Src before = src_;
      int32_t c;
      uint32_t v;
      if (la_) {
        la_ = false;
        c = la_c_;
        v = la_v_;
        src_ = la_after_;
      } else {
        c = src_.next();
        v = c < 0 ? 0 : value(detail::clamp_cp(c));
      }
      if (c < 0) return 0;
      if (is_simple(v)) {
        if (uint32_t p = weight(v)) return p;
        continue;
      }
      if (!fast(uint32_t(c), v)) side_ = new (side_buf_) detail::Side<Src>(before);
    }
  }

 private:
  uint32_t weight(uint32_t ce) const {
    uint32_t p = detail::primary(ce);
    return p && !(shifted_ && detail::variable(ce)) ? p : 0;
  }
  // The code point after the current one, read once.
  uint32_t look() {
    if (!la_) {
      la_after_ = src_;
      la_c_ = la_after_.next();
      la_v_ = la_c_ < 0 ? 0 : value(detail::clamp_cp(la_c_));
      la_ = true;
    }
    return la_v_;
  }
  // The steps that need no segment, as the engine's Side takes them.
  bool fast(uint32_t cp, uint32_t v) {
    uint32_t ref;
    switch (detail::tag_of(v)) {
      case detail::kImplicit:
        detail::implicit(cp, detail::payload(v), buf_);
        run_ = buf_;
        rn_ = 2;
        return true;
      case detail::kHangul:
        rn_ = unsigned(uni::decompose(cp, buf_, 3));
        for (unsigned k = 0; k < rn_; ++k) buf_[k] = value(buf_[k]);
        run_ = buf_;
        return true;
      case detail::kExpansion: ref = detail::payload(v); break;
      case detail::kDecomp: {
        uint32_t d = tab::kDecomps[detail::payload(v)];
        if (!detail::run_len(d)) return false;
        if ((d >> 31) && (look(), la_c_ >= 0) && detail::lead_mark(la_v_)) return false;
        ref = d & 0x7FFFFFFF;
        break;
      }
      case detail::kContraction: {
        const tab::Node &n = tab::kNodes[detail::payload(v)];
        look();
        if (la_c_ >= 0 && !detail::own_entry_holds(n, detail::clamp_cp(la_c_), la_v_)) return false;
        ref = n.ces;
        break;
      }
      case detail::kMark: {
        const tab::Mark &m = tab::kMarks[detail::payload(v)];
        if (m.node != 0xFFFF) return false;
        look();
        if (la_c_ >= 0 && detail::lead_mark(la_v_)) return false;  // a run of non-starters
        ref = m.ces;
        break;
      }
      default: return false;
    }
    run_ = tab::kElements + (ref >> 5);
    rn_ = detail::run_len(ref);
    return true;
  }

  Src src_;
  bool shifted_;
  bool busy_ = false;  // past a character that is not plain
  const uint32_t *run_;
  unsigned rn_ = 0;
  uint32_t buf_[3];
  bool la_ = false;
  int32_t la_c_;
  uint32_t la_v_;
  Src la_after_;
  detail::Side<Src> *side_ = nullptr;
  alignas(detail::Side<Src>) unsigned char side_buf_[sizeof(detail::Side<Src>)];
};

// Every level by the engine, kept out of line.
template <class Src>
__attribute__((noinline)) int compare_all(Src a, Src b, const Params &p) {
  return compare(a, b, p);
}

// The first level from a_at and b_at on, with the differences noted
// before (d2, d3; `lost` when the lower levels no longer pair off):
// primary weights of both until they differ. While both sides give plain
// characters, the first secondary and tertiary differences are noted on
// the way; after anything else, equal primaries leave all levels to the
// engine, from the starts sa and sb.
template <class Src>
__attribute__((noinline)) int compare_primaries(const Src &a_at, const Src &b_at, int d2, int d3, bool lost,
                                                const Src &sa, const Src &sb, const Params &p) {
  Primaries<Src> a(a_at, p.shifted), b(b_at, p.shifted);
  a.plain = !lost;
  for (;;) {
    uint32_t x = a.next(), y = b.next();
    if (x != y) return x < y ? -1 : 1;
    if (!x) break;
    if (a.plain && b.plain && a.last != b.last) {
      if (!d2) d2 = order(detail::secondary(a.last), detail::secondary(b.last));
      if (!d3) d3 = order(detail::tertiary(a.last), detail::tertiary(b.last));
    }
  }
  if (p.strength < 2) return 0;
  if (!a.plain || !b.plain) return compare_all(sa, sb, p);
  if (d2) return d2;
  return p.strength >= 3 ? d3 : 0;
}

// What the first-level walk needs of a character that is not a plain
// element: its first primary weight, and whether that settles the order
// when the other side's first primary differs. `plain` marks one element
// (ce) with lower weights; `pending` one whose elements change when a
// non-starter follows (a precomposed character), or a character that
// extends its contraction (node).
struct Head {
  bool ok = false;  // false: the character needs the general walk
  bool plain = false, pending = false, implicit = false, hangul = false;
  bool single = false;  // its only primary is the first
  uint32_t ce = 0, p = 0, p2 = 0;  // element, first and (implicit) second primary
  const tab::Node *node = nullptr;
};

inline bool usable(uint32_t ce, bool shifted) { return detail::primary(ce) && !(shifted && detail::variable(ce)); }

inline Head head(uint32_t cp, uint32_t v, bool shifted) {
  Head h;
  uint32_t ref;
  switch (detail::tag_of(v)) {
    case detail::kImplicit: {
      uint32_t w[2];
      detail::implicit(cp, detail::payload(v), w);
      h.ok = h.implicit = true;
      h.p = detail::primary(w[0]);
      h.p2 = detail::primary(w[1]);
      return h;
    }
    case detail::kHangul:  // the leading consonant's jamo comes first
      h.ok = h.hangul = true;
      h.p = detail::primary(value(0x1100 + (cp - 0xAC00) / (21 * 28)));
      return h;
    case detail::kExpansion: ref = detail::payload(v); break;
    case detail::kDecomp: {
      uint32_t d = tab::kDecomps[detail::payload(v)];
      h.pending = d >> 31;
      ref = d & 0x7FFFFFFF;
      break;
    }
    case detail::kContraction: {
      h.node = &tab::kNodes[detail::payload(v)];
      h.pending = true;
      ref = h.node->ces;
      break;
    }
    default: return h;
  }
  unsigned len = detail::run_len(ref);
  if (!len) return h;
  uint32_t first = tab::kElements[ref >> 5];
  if (!usable(first, shifted)) return h;
  h.ok = true;
  h.p = detail::primary(first);
  if (len == 1) {
    h.plain = h.single = true;
    h.ce = first;
    return h;
  }
  h.single = true;
  for (unsigned k = 1; k < len; ++k) h.single &= !usable(tab::kElements[(ref >> 5) + k], shifted);
  return h;
}

inline Head head_of(int32_t c, uint32_t v, bool shifted) {
  Head h;
  if (c < 0) return h;
  if (!is_simple(v)) return head(uint32_t(c), v, shifted);
  if (usable(v, shifted)) {
    h.ok = h.plain = h.single = true;
    h.ce = v;
    h.p = v >> 16;
  }
  return h;
}

// Does what comes next change the character's elements?
template <class Src>
inline bool breaks(const Head &h, Src s) {
  if (!h.pending) return false;
  // Non-starters, and characters that begin with one, lie above U+02FF.
  if (s.plain_ahead() && !(h.node && (h.node->flags & detail::kStarterKids))) return false;
  int32_t c = s.next();
  if (c < 0) return false;
  uint32_t cp = detail::clamp_cp(c), v = value(cp);
  return h.node ? !detail::own_entry_holds(*h.node, cp, v) : detail::lead_mark(v);
}

// A Hangul syllable's jamo, and how many.
inline int jamo(uint32_t s, uint32_t *j) {
  s -= 0xAC00;
  j[0] = 0x1100 + s / (21 * 28);
  j[1] = 0x1161 + s % (21 * 28) / 28;
  j[2] = 0x11A7 + s % 28;
  return s % 28 ? 3 : 2;
}

// Two Hangul syllables that differ: their jamo (plain elements) side by
// side. 2 when one has a trailing consonant and the other not.
inline int hangul(uint32_t x, uint32_t y, int &d2, int &d3) {
  uint32_t jx[3], jy[3];
  int nx = jamo(x, jx), ny = jamo(y, jy);
  for (int k = 0; k < nx && k < ny; ++k) {
    uint32_t vx = value(jx[k]), vy = value(jy[k]);
    if (vx == vy) continue;
    if (int r = order(vx >> 16, vy >> 16)) return r;
    if (!d2) d2 = order(detail::secondary(vx), detail::secondary(vy));
    if (!d3) d3 = order(detail::tertiary(vx), detail::tertiary(vy));
  }
  return nx == ny ? 0 : 2;
}

// Does the next code point, read from its first unit, surely leave a
// contraction's own entry alone? (Below 0xC0 nothing decomposes.)
inline bool below(Utf16Src s, uint32_t bound) { return s.p == s.e || *s.p < bound; }
inline bool below(Utf8Src s, uint32_t bound) { return s.p == s.e || (*s.p < 0x80 && *s.p < bound); }

// Is the next code point of rest no non-starter, nor a character whose
// decomposition begins with one (or does the text end)?
template <class Src>
__attribute__((always_inline)) inline bool starter_ahead(Src rest) {
  if (rest.plain_ahead()) return true;
  return !detail::lead_mark(value(detail::clamp_cp(rest.next())));
}

// Does a contraction starter's own entry hold before `rest`?
template <class Src>
__attribute__((always_inline)) inline bool own_holds(const tab::Node &n, Src rest) {
  if (!(n.flags & detail::kStarterKids)) return !(n.flags & detail::kMarkKids) || starter_ahead(rest);
  uint32_t bound = tab::kChildren[n.child].cp < 0xC0 ? tab::kChildren[n.child].cp : 0xC0;
  if (below(rest, bound)) return true;
  uint32_t cp = detail::clamp_cp(rest.next());
  return detail::own_entry_holds(n, cp, value(cp));
}

// The same character on both sides weighs the same there, as cheaply as
// that is known (false: ask same_holds).
template <class Src>
__attribute__((always_inline)) inline bool same_quick(uint32_t v, Src a, Src b) {
  if (is_simple(v)) return true;
  switch (detail::tag_of(v)) {
    case detail::kExpansion:
    case detail::kImplicit:
    case detail::kHangul: return true;
    case detail::kDecomp: {
      uint32_t d = tab::kDecomps[detail::payload(v)];
      return detail::run_len(d) && (!(d >> 31) || (starter_ahead(a) && starter_ahead(b)));
    }
    case detail::kContraction: {
      const tab::Node &n = tab::kNodes[detail::payload(v)];
      return own_holds(n, a) && own_holds(n, b);
    }
    default: return false;
  }
}

// Are the elements of one character the same on both sides, given what
// follows it on each?
template <class Src>
inline bool same_holds(uint32_t v, Src a, Src b) {
  if (same_quick(v, a, b)) return true;
  Head h;
  switch (detail::tag_of(v)) {
    case detail::kDecomp: {
      uint32_t d = tab::kDecomps[detail::payload(v)];
      if (!detail::run_len(d)) return false;  // weighed with its neighbours
      h.pending = d >> 31;
      break;
    }
    case detail::kContraction:
      h.pending = true;
      h.node = &tab::kNodes[detail::payload(v)];
      break;
    default: return false;
  }
  return !breaks(h, a) && !breaks(h, b);
}

// What the walk can tell of a character cheaply: its first primary
// weight, when no neighbour can change it (p, 0 when not known); its only
// element, when it has one and what follows leaves it (ce, else 0);
// whether that first primary is its only one (single).
struct Quick {
  uint32_t p = 0, ce = 0;
  uint32_t p2 = 0;  // an implicit weight's second primary, else 0
  bool single = false;
};

template <class Src>
__attribute__((always_inline)) inline Quick quick(uint32_t cp, uint32_t v, Src rest, bool shifted) {
  Quick q;
  if (is_simple(v)) {
    if (usable(v, shifted)) {
      q.p = detail::primary(v);
      q.ce = v;
      q.single = true;
    }
    return q;
  }
  uint32_t ref;
  switch (detail::tag_of(v)) {
    case detail::kImplicit: {
      unsigned kind = detail::payload(v);
      uint32_t w[2];
      detail::implicit(cp, kind, w);
      q.p = detail::primary(w[0]);
      q.p2 = detail::primary(w[1]);
      return q;
    }
    case detail::kHangul: {
      uint32_t l = value(0x1100 + (cp - 0xAC00) / (21 * 28));
      if (usable(l, shifted)) q.p = detail::primary(l);
      return q;
    }
    case detail::kExpansion: ref = detail::payload(v); break;
    case detail::kDecomp: {
      uint32_t d = tab::kDecomps[detail::payload(v)];
      if ((d >> 31) && !starter_ahead(rest)) return q;
      ref = d & 0x7FFFFFFF;
      break;
    }
    case detail::kContraction: {
      const tab::Node &n = tab::kNodes[detail::payload(v)];
      if (!own_holds(n, rest)) {
        // what follows may extend it: only its first primary is known, and
        // only when every extension begins with it
        uint32_t first = tab::kElements[n.ces >> 5];
        if ((n.flags & detail::kSameHead) && usable(first, shifted)) q.p = detail::primary(first);
        return q;
      }
      ref = n.ces;
      break;
    }
    default: return q;
  }
  unsigned len = detail::run_len(ref);
  if (!len) return q;
  const uint32_t *e = tab::kElements + (ref >> 5);
  if (!usable(e[0], shifted)) return q;
  q.p = detail::primary(e[0]);
  if (len == 1) {
    q.ce = e[0];
    q.single = true;
    return q;
  }
  q.single = true;
  for (unsigned k = 1; k < len; ++k) q.single &= !usable(e[k], shifted);
  return q;
}

// Two Hangul syllables alike but for a trailing consonant on one side
// (x and y, a and b after them): the consonant's primary against the
// first primary after the other syllable; 2 when that is not known at
// once.
template <class Src>
int trailing(uint32_t x, uint32_t y, Src a, Src b, bool shifted) {
  bool tx = (x - 0xAC00) % 28 != 0;
  uint32_t t = value(0x11A7 + ((tx ? x : y) - 0xAC00) % 28);  // a jamo: one plain element
  Src &rest = tx ? b : a;
  int32_t c = rest.next();
  if (c < 0) return tx ? 1 : -1;  // the side without it ended
  uint32_t cp = detail::clamp_cp(c);
  uint32_t q = quick(cp, value(cp), rest, shifted).p;
  if (!q || q == detail::primary(t)) return 2;
  return (detail::primary(t) < q) == tx ? -1 : 1;
}

// Does the text end, or go on with no non-starter or other character
// without a primary weight? (Then nothing weighs after a variable one.)
template <class Src>
inline bool primary_ahead(Src s) {
  if (s.plain_ahead()) return true;
  uint32_t v = value(detail::clamp_cp(s.next()));
  if (is_simple(v)) return detail::primary(v);
  return detail::tag_of(v) == detail::kImplicit || detail::tag_of(v) == detail::kHangul;
}

// The levels' state of the walk.
struct Noted {
  int d2 = 0, d3 = 0;  // first differences at levels 2 and 3
  bool lost = false;   // the lower levels no longer pair off
};
constexpr int kGoOn = 2;  // other_pair: the walk goes on

// One step of the walk for a pair that is not two plain elements: ca and
// cb read from a_at and b_at, a and b after them. The order, or kGoOn.
template <class Src>
__attribute__((noinline)) int other_pair(const Src &a, const Src &b, const Src &a_at, const Src &b_at, int32_t ca,
                                         uint32_t va, int32_t cb, uint32_t vb, Noted &n, const Src &sa,
                                         const Src &sb, const Params &p) {
  if (ca == cb) {  // the same elements on both sides, unless what follows changes them
    if (same_holds(va, a, b)) return kGoOn;
    return compare_primaries(a_at, b_at, n.d2, n.d3, n.lost, sa, sb, p);
  }
  Head ha = head_of(ca, va, p.shifted), hb = head_of(cb, vb, p.shifted);
  if (ca < 0 || cb < 0) {  // the text that ended is the less if the other has a primary to come
    if (ha.ok && !breaks(ha, a)) return 1;
    if (hb.ok && !breaks(hb, b)) return -1;
    return compare_primaries(a_at, b_at, n.d2, n.d3, n.lost, sa, sb, p);
  }
  if (!ha.ok || !hb.ok || breaks(ha, a) || breaks(hb, b))
    return compare_primaries(a_at, b_at, n.d2, n.d3, n.lost, sa, sb, p);
  if (ha.p != hb.p) return ha.p < hb.p ? -1 : 1;
  if (ha.plain && hb.plain) {
    if (!n.d2) n.d2 = order(detail::secondary(ha.ce), detail::secondary(hb.ce));
    if (!n.d3) n.d3 = order(detail::tertiary(ha.ce), detail::tertiary(hb.ce));
    return kGoOn;
  }
  if (ha.single && hb.single) {
    n.lost = true;
    return kGoOn;
  }
  if (ha.implicit && hb.implicit) {  // common lower weights on both sides
    if (ha.p2 != hb.p2) return ha.p2 < hb.p2 ? -1 : 1;
    return kGoOn;
  }
  if (ha.hangul && hb.hangul) {
    int e2 = n.d2, e3 = n.d3;
    int r = hangul(uint32_t(ca), uint32_t(cb), e2, e3);
    if (r == 2) r = trailing(uint32_t(ca), uint32_t(cb), a, b, p.shifted);
    if (r == 2) return compare_primaries(a_at, b_at, n.d2, n.d3, n.lost, sa, sb, p);
    if (r) return r;
    n.d2 = e2;
    n.d3 = e3;
    return kGoOn;
  }
  return compare_primaries(a_at, b_at, n.d2, n.d3, n.lost, sa, sb, p);
}

// Compares texts that start at a safe place. While both sides give plain
// characters, the same character, or characters whose first primaries
// differ, the walk stays here (the lower levels' elements pair off one to
// one, so their first differences are noted on the way). Two characters
// of one primary each, the same one, keep the first level in step but
// not the lower ones: those are then left to the full comparison if the
// primaries end equal. Anything else goes to compare_primaries from the
// characters at hand. The loop keeps its state in locals (nothing of it
// has its address taken), so it stays in registers.
template <class Src, bool kShifted>
int compare_from(const Src sa, const Src sb, const Params &p) {
  constexpr uint32_t stop = kShifted ? 3 : 1;  // tag bit, and the variable bit with shifted
  Src a = sa, b = sb;
  int d2 = 0, d3 = 0;
  bool lost = false;
  for (;;) {
    auto *qa = a.p, *qb = b.p;  // at the characters read next
    int32_t ca = a.next(), cb = b.next();
    uint32_t va = ca < 0 ? 0 : value(uint32_t(ca)), vb = cb < 0 ? 0 : value(uint32_t(cb));
    // (an ended text has value 0, no primary; the sources give no code
    // point above U+10FFFF)
    if (__builtin_expect(!((va | vb) & stop) && va >= 0x10000 && vb >= 0x10000, 1)) {
      if (va != vb) {
        if (int r = order(va >> 16, vb >> 16)) return r;
        if (!d2 && !d3) {
          // The first difference below the first level (often a capital
          // letter): what follows is mostly the same text on both sides.
          d2 = order(detail::secondary(va), detail::secondary(vb));
          d3 = order(detail::tertiary(va), detail::tertiary(vb));
          if (a.p != a.e && b.p != b.e && *a.p == *b.p) {  // else no run
            size_t k = same_run(a.p, a.e, b.p, b.e, kShifted);
            a.p += k;
            b.p += k;
          }
          continue;
        }
        if (!d2) d2 = order(detail::secondary(va), detail::secondary(vb));
        if (!d3) d3 = order(detail::tertiary(va), detail::tertiary(vb));
      }
      continue;
    }
    if (ca < 0 && cb < 0) break;
    if (ca < 0 && !(vb & stop) && (vb >> 16)) return -1;  // the other goes on with a primary
    if (cb < 0 && !(va & stop) && (va >> 16)) return 1;
    if (kShifted) {
      // A variable character weighs nothing at the first three levels, nor
      // does anything without a primary weight after it: when something
      // with one follows (or nothing), it is passed over on its side alone
      // (level 4 is then left to the full comparison).
      bool xa = ca >= 0 && is_simple(va) && detail::variable(va) && primary_ahead(a);
      bool xb = cb >= 0 && is_simple(vb) && detail::variable(vb) && primary_ahead(b);
      if (xa || xb) {
        if (!xa) a.p = qa;
        if (!xb) b.p = qb;
        if (p.strength >= 4) lost = true;
        continue;
      }
    }
    if (ca == cb) {
      if (same_quick(va, a, b)) continue;
    } else {
      Quick x = quick(uint32_t(ca), va, a, kShifted), y = quick(uint32_t(cb), vb, b, kShifted);
      if (x.p != y.p) {
        if (x.p && y.p) return x.p < y.p ? -1 : 1;
        // the text that ended is the less when the other has a primary to come
        if (ca < 0 && y.p) return -1;
        if (cb < 0 && x.p) return 1;
      } else if (x.p) {
        if (x.ce && y.ce) {  // one element each: the lower levels pair off
          if (!d2) d2 = order(detail::secondary(x.ce), detail::secondary(y.ce));
          if (!d3) d3 = order(detail::tertiary(x.ce), detail::tertiary(y.ce));
          continue;
        }
        if (x.single && y.single) {  // the first level stays in step, the lower ones not
          lost = true;
          continue;
        }
        if (x.p2 && y.p2) {  // implicit weights: common lower weights on both sides
          if (x.p2 != y.p2) return x.p2 < y.p2 ? -1 : 1;
          continue;
        }
      }
    }
    Noted n{d2, d3, lost};
    const Src ra = a, rb = b;  // copies: the loop's own stay in registers
    int r = other_pair(ra, rb, Src{qa, a.e}, Src{qb, b.e}, ca, va, cb, vb, n, sa, sb, p);
    if (r != kGoOn) return r;
    d2 = n.d2;
    d3 = n.d3;
    lost = n.lost;
  }
  if (p.strength < 2) return 0;
  if (lost) return compare_all(sa, sb, p);
  if (d2) return d2;
  return p.strength >= 3 ? d3 : 0;
}

// One entry per variable weighting, the prefix and the walk inline in it:
// the walk then starts from the prefix's registers.
template <class Src, bool kShifted, class Unit>
__attribute__((noinline)) int compare_units(const Unit *a, size_t na, const Unit *b, size_t nb,
                                             const Params &p) {
  size_t i;
  if constexpr (sizeof(Unit) == 1) i = prefix8(a, na, b, nb, kShifted);
  else i = prefix16(a, na, b, nb, kShifted);
  return compare_from<Src, kShifted>(Src{a + i, a + na}, Src{b + i, b + nb}, p);
}

struct One {
  uint32_t cp;
  bool done;
  int32_t next() {
    if (done) return -1;
    done = true;
    return int32_t(cp);
  }
};

}  // namespace

int compare_utf16(const char16_t *a, size_t na, const char16_t *b, size_t nb, const Params &p) {
  return p.shifted ? compare_units<Utf16Src, true>(a, na, b, nb, p)
                   : compare_units<Utf16Src, false>(a, na, b, nb, p);
}

int compare_utf8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const Params &p) {
  return p.shifted ? compare_units<Utf8Src, true>(a, na, b, nb, p)
                   : compare_units<Utf8Src, false>(a, na, b, nb, p);
}

int elements_of(uint32_t cp, CE *out, int room) {
  detail::Side<One> s(One{cp > uni::kMaxCodePoint ? 0xFFFDu : cp, false});
  int n = 0;
  uint32_t ce;
  while (s.next(ce)) {
    if (n < room) {
      out[n].primary = uint16_t(detail::primary(ce));
      out[n].secondary = uint16_t(detail::secondary(ce));
      out[n].tertiary = uint8_t(detail::tertiary(ce));
      out[n].variable = detail::variable(ce);
    }
    ++n;
  }
  return n;
}

const char *version() { return tab::kVersion; }

}  // namespace tlw::uca
