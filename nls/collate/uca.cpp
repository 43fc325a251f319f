// The array entries of the collation engine: UTF-16 and UTF-8 sources, a
// common prefix skipped before the engine starts, and one code point's
// elements for the sort-object builder.
#include "nls/collate/uca.h"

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
inline bool ends_prefix(uint32_t cp, bool shifted) {
  uint32_t v = value(cp);
  if (is_simple(v)) return detail::primary(v) && !(shifted && detail::variable(v));
  return detail::tag_of(v) == detail::kImplicit || detail::tag_of(v) == detail::kHangul;
}

inline bool high(char16_t u) { return (u & 0xFC00) == 0xD800; }
inline bool low(char16_t u) { return (u & 0xFC00) == 0xDC00; }
inline bool cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of a common prefix of a and b that the engine may skip.
size_t prefix16(const char16_t *a, size_t na, const char16_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i && high(a[i - 1])) --i;  // a pair may straddle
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

// A byte that is no continuation byte always starts a decoding step, so a
// prefix may end only before one (or at the end).
size_t prefix8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, bool shifted) {
  size_t n = na < nb ? na : nb, i = 0;
  while (i < n && a[i] == b[i]) ++i;
  while (i && ((i < na && cont(a[i])) || (i < nb && cont(b[i])))) --i;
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

inline int order(uint32_t x, uint32_t y) { return x < y ? -1 : x > y; }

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

// The first level from a_at and b_at on, with the differences noted
// before (d2, d3): primary weights of both until they differ. While both
// sides give plain characters, the first secondary and tertiary
// differences are noted on the way; after anything else, equal primaries
// leave all levels to the engine, from the starts sa and sb.
template <class Src>
__attribute__((noinline)) int compare_primaries(const Src &a_at, const Src &b_at, int d2, int d3,
                                                const Src &sa, const Src &sb, const Params &p) {
  Primaries<Src> a(a_at, p.shifted), b(b_at, p.shifted);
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
  if (!a.plain || !b.plain) {
    Src x = sa, y = sb;
    return compare(x, y, p);
  }
  if (d2) return d2;
  return p.strength >= 3 ? d3 : 0;
}

// Compares texts that start at a safe place: plain characters of both
// while they last, then compare_primaries.
template <class Src>
inline int compare_from(const Src &sa, const Src &sb, const Params &p) {
  const uint32_t stop = p.shifted ? 3 : 1;  // tag bit, and the variable bit with shifted
  Src a = sa, b = sb;
  int d2 = 0, d3 = 0;
  for (;;) {
    Src a_at = a, b_at = b;
    int32_t ca = a.next(), cb = b.next();
    uint32_t va = ca < 0 ? 0 : value(detail::clamp_cp(ca)), vb = cb < 0 ? 0 : value(detail::clamp_cp(cb));
    // (an ended text has value 0, no primary)
    if (((va | vb) & stop) || !(va >> 16) || !(vb >> 16)) {
      if (ca < 0 && cb < 0) break;
      return compare_primaries(a_at, b_at, d2, d3, sa, sb, p);
    }
    if (va != vb) {
      if (int r = order(va >> 16, vb >> 16)) return r;
      if (!d2) d2 = order(detail::secondary(va), detail::secondary(vb));
      if (!d3) d3 = order(detail::tertiary(va), detail::tertiary(vb));
    }
  }
  if (p.strength >= 2 && d2) return d2;
  if (p.strength >= 3 && d3) return d3;
  return 0;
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
  size_t i = prefix16(a, na, b, nb, p.shifted);
  if (i == na && i == nb) return 0;
  return compare_from(Utf16Src{a + i, a + na}, Utf16Src{b + i, b + nb}, p);
}

int compare_utf8(const uint8_t *a, size_t na, const uint8_t *b, size_t nb, const Params &p) {
  size_t i = prefix8(a, na, b, nb, p.shifted);
  if (i == na && i == nb) return 0;
  return compare_from(Utf8Src{a + i, a + na}, Utf8Src{b + i, b + nb}, p);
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
