// The comparison engine behind uca.h.
//
// Each side turns its text into collation elements on demand (Side). Most
// characters take a fast step: one trie value that is the element itself,
// an element run, implicit weights, a Hangul syllable's jamo, a precomposed
// character's run when its neighbour cannot change it, a contraction
// settled by the next code point alone. Everything else goes through the
// general path (General): the text is cut into segments (a starter and the
// non-starters after it, decomposed), and a segment is given out in
// canonical order by passes over its text, one pass per combining class,
// reading it again through copies of the source. So a segment of any length
// is reordered exactly in bounded memory; contractions, discontiguous ones
// included, are matched on that order.
//
// The comparison (compare) takes primary weights from both sides until they
// differ. Equal primaries go on to the later levels, from the elements kept
// on the way when they fit, else by reading both texts again per level.
#ifndef TLW_NLS_COLLATE_UCA_ENGINE_H
#define TLW_NLS_COLLATE_UCA_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "nls/collate/tables/uca_tables.h"
#include "nls/collate/unidata.h"

namespace tlw::uca::detail {

static_assert(tab::kMaxElements <= kMaxElements);

// ---- trie values --------------------------------------------------------------
// Bit 0 clear: the value is the code point's only element. Bit 0 set: a tag
// in bits 1-4 and a payload from bit 5.
enum : unsigned {
  kExpansion = 1,    // payload: element run
  kContraction = 2,  // payload: contraction node (a starter)
  kDecomp = 3,       // payload: kDecomps record (decomposition begins with a starter)
  kHangul = 4,       // a syllable, weighed through its jamo
  kImplicit = 5,     // payload: implicit weight kind
  kMark = 6,         // payload: kMarks record (a non-starter)
  kDecompMark = 7,   // payload: kDecomps record (decomposition begins with a non-starter)
};
// tab::Node flags; kSameHead: every entry from the node begins with an
// element of the node's own first primary weight and variable bit.
enum : uint8_t { kMarkKids = 1, kStarterKids = 2, kSameHead = 4 };

inline uint32_t value(uint32_t cp) {
  if (cp < tab::kFlat) return tab::kData[cp];
  constexpr uint32_t mask = (1u << tab::kShift) - 1;
  return tab::kData[(uint32_t(tab::kIndex[cp >> tab::kShift]) << tab::kShift) | (cp & mask)];
}
inline bool is_simple(uint32_t v) { return !(v & 1); }
inline unsigned tag_of(uint32_t v) { return (v >> 1) & 15; }
inline uint32_t payload(uint32_t v) { return v >> 5; }
// Does the code point's decomposition begin with a non-starter?
inline bool lead_mark(uint32_t v) { return (v & 1) && tag_of(v) >= kMark; }

// ---- collation elements -------------------------------------------------------
// primary << 16 | secondary << 7 | tertiary << 2 | variable << 1
inline uint32_t primary(uint32_t ce) { return ce >> 16; }
inline uint32_t secondary(uint32_t ce) { return (ce >> 7) & 0x1FF; }
inline uint32_t tertiary(uint32_t ce) { return (ce >> 2) & 0x1F; }
inline bool variable(uint32_t ce) { return ce & 2; }

// Element runs: index into tab::kElements << 5 | count.
inline unsigned run_len(uint32_t ref) { return ref & 31; }

inline uint32_t clamp_cp(int32_t c) { return uint32_t(c) > uni::kMaxCodePoint ? 0xFFFD : uint32_t(c); }

// Implicit weights of a code point without a table entry.
inline void implicit(uint32_t cp, unsigned kind, uint32_t *out) {
  uint32_t first = tab::kImplicitFirst[kind], lead, rest;
  if (first) {
    lead = tab::kImplicitBase[kind];
    rest = (cp - first) | 0x8000;
  } else {
    lead = tab::kImplicitBase[kind] + (cp >> 15);
    rest = (cp & 0x7FFF) | 0x8000;
  }
  out[0] = lead << 16 | 0x20 << 7 | 0x02 << 2;  // common secondary and tertiary
  out[1] = rest << 16;
}

// The child of a contraction node for the next code point; children are
// sorted by (class, code point).
inline const tab::Child *find_child(const tab::Node &n, uint32_t cp, uint8_t ccc) {
  const tab::Child *lo = tab::kChildren + n.child, *hi = lo + n.nchild;
  uint32_t key = uint32_t(ccc) << 24 | cp;
  while (lo < hi) {
    const tab::Child *mid = lo + (hi - lo) / 2;
    uint32_t k = uint32_t(mid->ccc) << 24 | mid->cp;
    if (k == key) return mid;
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Does a contraction starter's own entry hold when the code point `next`
// (trie value nv) follows it? Only a child of its node could extend it, and
// after a decomposable code point that is its decomposition's first.
inline bool own_entry_holds(const tab::Node &n, uint32_t next, uint32_t nv) {
  if (lead_mark(nv)) return !(n.flags & kMarkKids);
  if (!(n.flags & kStarterKids)) return true;
  if (!is_simple(nv) && (tag_of(nv) == kDecomp || tag_of(nv) == kHangul)) {
    uint32_t d[uni::kMaxDecomp];
    uni::decompose(next, d, uni::kMaxDecomp);
    next = d[0];
  }
  return !find_child(n, next, 0);
}

// Elements waiting to be given out: a run of the table, or a few computed
// ones. Never copied (p may point into buf).
struct Run {
  const uint32_t *p = nullptr;
  unsigned n = 0;
  uint32_t buf[4];
  void set(uint32_t ref) {
    p = tab::kElements + (ref >> 5);
    n = run_len(ref);
  }
  void computed(unsigned count) {
    p = buf;
    n = count;
  }
};

// The elements of one decomposed code point weighed alone (a contraction
// starter gives its own entry).
inline void element_run(uint32_t cp, uint32_t v, Run &r) {
  if (is_simple(v)) {
    r.buf[0] = v;
    r.computed(1);
    return;
  }
  switch (tag_of(v)) {
    case kExpansion: r.set(payload(v)); return;
    case kContraction: r.set(tab::kNodes[payload(v)].ces); return;
    case kMark: r.set(tab::kMarks[payload(v)].ces); return;
    case kImplicit:
      implicit(cp, payload(v), r.buf);
      r.computed(2);
      return;
    default:  // decomposed text holds no other kind
      r.buf[0] = value(0xFFFD);
      r.computed(1);
      return;
  }
}

// The contraction node a decomposed code point starts, or null.
inline const tab::Node *node_of(uint32_t v) {
  if (is_simple(v)) return nullptr;
  if (tag_of(v) == kContraction) return &tab::kNodes[payload(v)];
  if (tag_of(v) == kMark) {
    uint16_t n = tab::kMarks[payload(v)].node;
    return n == 0xFFFF ? nullptr : &tab::kNodes[n];
  }
  return nullptr;
}

// ---- the general path -----------------------------------------------------------

// A place in the decomposed text: the source after a code point, and what
// is left of that code point's decomposition.
template <class S>
struct Cursor {
  S src;
  uint32_t d[uni::kMaxDecomp];
  uint8_t dn, di;

  void at(const S &s) {
    src = s;
    dn = di = 0;
  }
  bool boundary() const { return di == dn; }
  bool next(uint32_t &cp) {
    if (di == dn) {
      int32_t c = src.next();
      if (c < 0) return false;
      dn = uint8_t(uni::decompose(clamp_cp(c), d, uni::kMaxDecomp));
      di = 0;
    }
    cp = d[di++];
    return true;
  }
};

// A segment: a starter (absent at the start of the text, or after a starter
// whose elements were given out already) and the non-starters after it.
template <class S>
struct Seg {
  Cursor<S> begin, end;  // at its first element; after its last
  size_t n;              // elements
  uint32_t first;        // the first element
  bool starter;          // the first element is a starter
  uint64_t classes[4];   // classes of its non-starters

  // False at the end of the text.
  bool open(const Cursor<S> &at) {
    begin = at;
    Cursor<S> c = at;
    uint32_t cp;
    if (!c.next(cp)) return false;
    classes[0] = classes[1] = classes[2] = classes[3] = 0;
    first = cp;
    n = 1;
    uint8_t k = uni::ccc(cp);
    starter = k == 0;
    if (k) add(k);
    for (;;) {
      Cursor<S> before = c;
      if (!c.next(cp)) {
        end = c;
        return true;
      }
      k = uni::ccc(cp);
      if (!k) {
        end = before;
        return true;
      }
      add(k);
      ++n;
    }
  }
  void add(uint8_t k) { classes[k >> 6] |= uint64_t(1) << (k & 63); }
  // The lowest class present above `after`, 0 for none.
  uint8_t next_class(unsigned after) const {
    for (unsigned k = after + 1; k < 256;) {
      uint64_t w = classes[k >> 6] >> (k & 63);
      if (w) return uint8_t(k + unsigned(__builtin_ctzll(w)));
      k = (k | 63) + 1;
    }
    return 0;
  }
};

// A place in a segment's canonical order: the starter first, then one pass
// per class in code point order.
template <class S>
struct Pos {
  Cursor<S> cur;  // after `idx` elements of this pass
  size_t idx;
  size_t skip;    // elements of this class to pass over (matched already)
  uint8_t cls;    // the pass's class, 0 before the first pass
  bool started;   // the starter (if any) is behind

  void reset(const Seg<S> &s) {
    cur = s.begin;
    idx = skip = 0;
    cls = 0;
    started = false;
  }
};

// The next element of s after p in canonical order. `removed` (null for
// none) counts, per contraction-continuation class, the elements matched
// from the front of that class.
template <class S>
bool succ(const Seg<S> &s, Pos<S> &p, const size_t *removed, uint32_t &cp, uint8_t &ccc) {
  if (!p.started) {
    p.started = true;
    if (s.starter) {
      cp = s.first;
      ccc = 0;
      return true;
    }
  }
  for (;;) {
    if (p.cls) {
      while (p.idx < s.n) {
        uint32_t c;
        if (!p.cur.next(c)) break;
        ++p.idx;
        if (uni::ccc(c) != p.cls) continue;
        if (p.skip) {
          --p.skip;
          continue;
        }
        cp = c;
        ccc = p.cls;
        return true;
      }
    }
    uint8_t k = s.next_class(p.cls);
    if (!k) return false;
    p.cls = k;
    p.cur = s.begin;
    p.idx = 0;
    uint8_t ci = tab::kContClass[k];
    p.skip = removed && ci != 0xFF ? removed[ci] : 0;
  }
}

// The first unmatched element of one class of the current segment; found
// by a scan that only moves forward, so a long segment costs a pass per
// class however many contractions it holds.
template <class S>
struct Cand {
  Cursor<S> cur;
  size_t idx, seen;
  uint32_t cp;
  bool valid;
};

template <class S>
struct General {
  // [0] is the segment being given out; a contraction that runs on past
  // its end opens the ones after it.
  Seg<S> seg[tab::kMaxContraction];
  Pos<S> pos;  // in seg[0]
  size_t removed[tab::kContClasses];
  Cand<S> cand[tab::kContClasses];

  bool start(const Cursor<S> &at) {
    if (!seg[0].open(at)) return false;
    restart();
    return true;
  }
  void restart() {
    pos.reset(seg[0]);
    for (int k = 0; k < tab::kContClasses; ++k) {
      removed[k] = 0;
      cand[k].valid = false;
    }
  }

  bool candidate(uint8_t cls, uint32_t &cp) {
    uint8_t k = tab::kContClass[cls];
    if (k == 0xFF) return false;
    Cand<S> &q = cand[k];
    if (!q.valid) {
      q.cur = seg[0].begin;
      q.idx = q.seen = 0;
      q.valid = true;
    }
    while (q.seen <= removed[k]) {
      if (q.idx == seg[0].n) return false;
      uint32_t c;
      if (!q.cur.next(c)) return false;
      ++q.idx;
      if (uni::ccc(c) == cls) {
        ++q.seen;
        q.cp = c;
      }
    }
    cp = q.cp;
    return true;
  }

  // Next element run; false when the general path is done, at a code point
  // boundary (seg[0].end) where the fast steps take over again.
  bool step(Run &r) {
    for (;;) {
      uint32_t cp;
      uint8_t k;
      if (!succ(seg[0], pos, removed, cp, k)) {
        if (seg[0].end.boundary() || !start(seg[0].end)) return false;
        continue;
      }
      uint32_t v = value(cp);
      const tab::Node *node = node_of(v);
      if (!node) {
        element_run(cp, v, r);
        return true;
      }
      match(node, k, r);
      return true;
    }
  }

  // A contraction from the element just given out: the longest contiguous
  // match in canonical order, then unblocked non-starters that extend it.
  void match(const tab::Node *node, uint8_t ccc, Run &r) {
    struct Step {
      Pos<S> pos;
      int seg;
    };
    constexpr int kMaxSteps = tab::kMaxContraction - 1;
    Step steps[kMaxSteps > 0 ? kMaxSteps : 1];
    int nsteps = 0, best = 0, opened = 1, sj = 0;
    const tab::Node *cur = node, *best_node = node;
    uint8_t best_ccc = ccc;
    Pos<S> p = pos;
    while (cur->nchild && nsteps < kMaxSteps) {
      uint32_t cp;
      uint8_t k;
      if (!succ(seg[sj], p, sj ? nullptr : removed, cp, k)) {
        // Only a starter can follow the end of a segment.
        if (sj + 1 >= tab::kMaxContraction || !(cur->flags & kStarterKids)) break;
        if (sj + 1 >= opened) {
          if (!seg[sj + 1].open(seg[sj].end)) break;
          opened = sj + 2;
        }
        ++sj;
        p.reset(seg[sj]);
        if (!succ(seg[sj], p, nullptr, cp, k)) break;
      }
      const tab::Child *ch = find_child(*cur, cp, k);
      if (!ch) break;
      cur = &tab::kNodes[ch->node];
      steps[nsteps].pos = p;
      steps[nsteps].seg = sj;
      ++nsteps;
      if (run_len(cur->ces)) {
        best = nsteps;
        best_node = cur;
        best_ccc = k;
      }
    }
    if (best) {
      const Step &b = steps[best - 1];
      if (b.seg) {
        seg[0] = seg[b.seg];
        restart();
      }
      pos = b.pos;
    }
    // Non-starters after the match: per class, only the first unmatched one
    // is unblocked, and the table's contractions rise in class, so each
    // class above the last matched one offers one candidate.
    node = best_node;
    uint8_t last = best_ccc;
    while (node->flags & kMarkKids) {
      const tab::Child *c = tab::kChildren + node->child, *e = c + node->nchild;
      const tab::Node *next = nullptr;
      while (c < e && !next) {
        uint8_t cls = c->ccc;
        const tab::Child *g = c;
        while (g < e && g->ccc == cls) ++g;
        uint32_t x;
        if (cls > last && candidate(cls, x)) {
          for (const tab::Child *h = c; h < g; ++h) {
            if (h->cp == x && run_len(tab::kNodes[h->node].ces)) {
              next = &tab::kNodes[h->node];
              ++removed[tab::kContClass[cls]];
              last = cls;
              break;
            }
          }
        }
        c = g;
      }
      if (!next) break;
      node = next;
    }
    r.set(node->ces);
  }
};

// ---- one side of a comparison -------------------------------------------------

template <class S>
class Side {
  static_assert(std::is_trivially_copyable_v<S>, "sources are copied to read text again");

 public:
  explicit Side(const S &s) : src_(s) {}
  Side(const Side &) = delete;
  Side &operator=(const Side &) = delete;

  // The next collation element; false at the end of the text.
  bool next(uint32_t &ce) {
    if (run_.n) {
      --run_.n;
      ce = *run_.p++;
      return true;
    }
    if (general_) return more(ce);
    uint32_t cp, v;
    S before;
    if (!read(cp, v, before)) return false;
    if (is_simple(v)) {
      ce = v;
      return true;
    }
    return slow(cp, v, before, ce);
  }

 private:
  // The next code point (the one read ahead, if any) and its trie value;
  // before is the source at it. False at the end of the text.
  bool read(uint32_t &cp, uint32_t &v, S &before) {
    if (la_) {
      if (la_end_) return false;
      la_ = false;
      cp = la_cp_;
      v = la_v_;
      before = la_before_;
      return true;
    }
    before = src_;
    int32_t c = src_.next();
    if (c < 0) return false;
    cp = clamp_cp(c);
    v = value(cp);
    return true;
  }
  // A character read ahead, for the steps that depend on what follows.
  void peek() {
    if (la_) return;
    la_ = true;
    la_before_ = src_;
    int32_t c = src_.next();
    la_end_ = c < 0;
    if (!la_end_) {
      la_cp_ = clamp_cp(c);
      la_v_ = value(la_cp_);
    }
  }
  bool starter_next() {
    peek();
    return la_end_ || !lead_mark(la_v_);
  }
  General<S> &g() { return *std::launder(reinterpret_cast<General<S> *>(gbuf_)); }
  void enter(const S &before) {
    la_ = false;
    Cursor<S> at;
    at.at(before);
    General<S> *g = new (gbuf_) General<S>;
    general_ = g->start(at);
    if (!general_) src_ = before;  // nothing left
  }

  bool more(uint32_t &ce) {
    for (;;) {
      if (general_) {
        if (g().step(run_)) break;
        general_ = false;
        src_ = g().seg[0].end.src;
        continue;
      }
      uint32_t cp, v;
      S before;
      if (!read(cp, v, before)) return false;
      if (is_simple(v)) {
        ce = v;
        return true;
      }
      if (fast(cp, v)) break;
      enter(before);
    }
    --run_.n;
    ce = *run_.p++;
    return true;
  }
  __attribute__((noinline)) bool slow(uint32_t cp, uint32_t v, const S &before, uint32_t &ce) {
    if (!fast(cp, v)) {
      enter(before);
      return more(ce);
    }
    --run_.n;
    ce = *run_.p++;
    return true;
  }

  // The steps that need no segment: fills run_, or false for the general
  // path.
  bool fast(uint32_t cp, uint32_t v) {
    switch (tag_of(v)) {
      case kExpansion: run_.set(payload(v)); return true;
      case kImplicit:
        implicit(cp, payload(v), run_.buf);
        run_.computed(2);
        return true;
      case kHangul: {
        // jamo are plain elements and nothing joins them
        uint32_t d[3];
        int n = uni::decompose(cp, d, 3);
        for (int k = 0; k < n; ++k) run_.buf[k] = value(d[k]);
        run_.computed(unsigned(n));
        return true;
      }
      case kDecomp: {
        // The run of the whole decomposition holds unless a non-starter
        // follows that would reorder with its last code point.
        uint32_t d = tab::kDecomps[payload(v)];
        if (!run_len(d) || ((d >> 31) && !starter_next())) return false;
        run_.set(d & 0x7FFFFFFF);
        return true;
      }
      case kMark: {
        const tab::Mark &m = tab::kMarks[payload(v)];
        if (m.node != 0xFFFF && (tab::kNodes[m.node].flags & kStarterKids)) return false;
        if (!starter_next()) return false;  // a run of non-starters to reorder
        run_.set(m.ces);
        return true;
      }
      case kContraction: return contraction(tab::kNodes[payload(v)]);
      default: return false;
    }
  }

  // A contraction starter settled by the code point after it.
  bool contraction(const tab::Node &n) {
    peek();
    if (la_end_ || own_entry_holds(n, la_cp_, la_v_)) {
      run_.set(n.ces);
      return true;
    }
    // A plain pair that nothing can extend is the whole match.
    if (lead_mark(la_v_) || (!is_simple(la_v_) && (tag_of(la_v_) == kDecomp || tag_of(la_v_) == kHangul)))
      return false;
    const tab::Node &m = tab::kNodes[find_child(n, la_cp_, 0)->node];
    if (m.nchild || !run_len(m.ces)) return false;
    la_ = false;
    run_.set(m.ces);
    return true;
  }

  S src_;
  Run run_;
  bool la_ = false, la_end_, general_ = false;
  uint32_t la_cp_, la_v_;
  S la_before_;
  alignas(General<S>) unsigned char gbuf_[sizeof(General<S>)];
};

// ---- levels ------------------------------------------------------------------------

inline constexpr size_t kKeep = 64;  // elements kept per side for the later levels

// The primary weight of the next element that has one at the first level;
// 0 at the end. Keeps the elements read while they fit.
template <class G>
inline uint32_t next_primary(G &g, uint32_t *keep, size_t &n, bool shifted) {
  for (;;) {
    uint32_t ce;
    if (!g.next(ce)) return 0;
    if (n < kKeep) keep[n] = ce;
    ++n;
    uint32_t p = primary(ce);
    if (p && !(shifted && variable(ce))) return p;
  }
}

// Kept elements read again.
struct Kept {
  const uint32_t *p, *e;
  bool next(uint32_t &ce) {
    if (p == e) return false;
    ce = *p++;
    return true;
  }
};

// Weight of an element at level 2, 3 or 4; 0 when it has none there. With
// shifted, variable elements and the ignorables after them count only at
// level 4 (their primaries), other elements there weigh 0xFFFF.
struct Weigher {
  unsigned level;
  bool shifted;
  bool after_var = false;

  uint32_t operator()(uint32_t ce) {
    uint32_t w = level == 2 ? secondary(ce) : tertiary(ce);
    if (!shifted) return w;
    if (variable(ce)) {
      after_var = true;
      return level == 4 ? primary(ce) : 0;
    }
    if (primary(ce)) {
      after_var = false;
      return level == 4 ? 0xFFFF : w;
    }
    if (after_var || !ce) return 0;
    return level == 4 ? 0xFFFF : w;
  }
};

template <class G>
inline uint32_t next_weight(G &g, Weigher &w) {
  for (;;) {
    uint32_t ce;
    if (!g.next(ce)) return 0;
    if (uint32_t x = w(ce)) return x;
  }
}

template <class G1, class G2>
int compare_level(G1 &a, G2 &b, unsigned level, bool shifted) {
  Weigher wa{level, shifted}, wb{level, shifted};
  for (;;) {
    uint32_t x = next_weight(a, wa), y = next_weight(b, wb);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace tlw::uca::detail

namespace tlw::uca {

template <class S1, class S2>
int compare(S1 &a, S2 &b, const Params &p) {
  using namespace detail;
  unsigned strength = p.strength < 1 ? 1 : p.strength > 4 ? 4 : p.strength;
  if (!p.shifted && strength > 3) strength = 3;
  uint32_t ka[kKeep], kb[kKeep];
  size_t na = 0, nb = 0;
  {
    Side<S1> x(a);
    Side<S2> y(b);
    for (;;) {
      uint32_t pa = next_primary(x, ka, na, p.shifted), pb = next_primary(y, kb, nb, p.shifted);
      if (pa != pb) return pa < pb ? -1 : 1;
      if (!pa) break;
    }
  }
  // Both ended together: the rest of the first pass has been kept too.
  bool kept = na <= kKeep && nb <= kKeep;
  for (unsigned level = 2; level <= strength; ++level) {
    int r;
    if (kept) {
      Kept x{ka, ka + na}, y{kb, kb + nb};
      r = compare_level(x, y, level, p.shifted);
    } else {
      Side<S1> x(a);
      Side<S2> y(b);
      r = compare_level(x, y, level, p.shifted);
    }
    if (r) return r;
  }
  return 0;
}

}  // namespace tlw::uca

#endif
