// The plain collation algorithm: see uca_ref.h.
#include "uca_ref.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "nls/collate/tables/uca_tables.h"
#include "nls/collate/uca_src.h"
#include "nls/collate/unidata.h"

namespace ucaref {

namespace tab = tlw::uca::tab;
using tlw::uca::detail::value;

namespace {

uint8_t ccc(uint32_t cp) { return tlw::uni::ccc(cp); }

// A reference packs the start index above bit 4 and the count in the low five bits, so a run holds
// at most 31 elements: 323 is 10 << 5 | 3 and copies kElements[10] to [12]. A count of 0 empties
// the vector.
void run(uint32_t ref, std::vector<uint32_t> &out) {
  out.assign(tab::kElements + (ref >> 5), tab::kElements + (ref >> 5) + (ref & 31));
}

// The table's mapping of one decomposed code point (implicit weights for
// one without an entry).
std::vector<uint32_t> own(uint32_t cp) {
  // A value with bit 0 clear is itself the one element. Otherwise bits 1 to 4 hold the tag and the
  // bits from 5 up the payload, which each tag reads in its own way.
  uint32_t v = value(cp);
  std::vector<uint32_t> out;
  if (!(v & 1)) return {v};
  unsigned tag = (v >> 1) & 15;
  uint32_t pay = v >> 5;
  if (tag == tlw::uca::detail::kExpansion) {
    run(pay, out);
  } else if (tag == tlw::uca::detail::kContraction) {
    run(tab::kNodes[pay].ces, out);
  } else if (tag == tlw::uca::detail::kMark) {
    run(tab::kMarks[pay].ces, out);
  } else if (tag == tlw::uca::detail::kImplicit) {
    uint32_t aaaa, bbbb;
    // A range with a first code point has one fixed base and counts from that point. Others spread
    // over several bases: 0x20000 >> 15 is 4, giving base + 4 and 0x8000, while 0x4E00 gives the
    // base itself and 0xCE00.
    if (tab::kImplicitFirst[pay]) {
      aaaa = tab::kImplicitBase[pay];
      bbbb = (cp - tab::kImplicitFirst[pay]) | 0x8000;
    } else {
      aaaa = tab::kImplicitBase[pay] + (cp >> 15);
      bbbb = (cp & 0x7FFF) | 0x8000;
    }
    out = {aaaa << 16 | 0x20 << 7 | 0x02 << 2, bbbb << 16};
  } else {
    std::fprintf(stderr, "ucaref: %04X is not decomposed\n", cp);
    std::abort();
  }
  return out;
}

// The table entry for a sequence of decomposed code points.
bool entry(const Text &seq, std::vector<uint32_t> &ces) {
  if (seq.size() == 1) {
    ces = own(seq[0]);
    return true;
  }
  uint32_t v = value(seq[0]);
  int node = -1;
  // The node to start from is the payload itself for a contraction but one step away for a mark,
  // where 0xFFFF says that no contraction starts with it.
  if ((v & 1) && ((v >> 1) & 15) == tlw::uca::detail::kContraction) node = int(v >> 5);
  if ((v & 1) && ((v >> 1) & 15) == tlw::uca::detail::kMark && tab::kMarks[v >> 5].node != 0xFFFF)
    node = tab::kMarks[v >> 5].node;
  if (node < 0) return false;
  for (size_t k = 1; k < seq.size(); ++k) {
    const tab::Node &n = tab::kNodes[node];
    int next = -1;
    for (unsigned c = 0; c < n.nchild; ++c)
      if (tab::kChildren[n.child + c].cp == seq[k]) next = tab::kChildren[n.child + c].node;
    if (next < 0) return false;
    node = next;
  }
  // A count of 0 marks a node that is only a step towards longer contractions, so ending there is
  // no match.
  if (!(tab::kNodes[node].ces & 31)) return false;
  run(tab::kNodes[node].ces, ces);
  return true;
}

}  // namespace

Text nfd(const Text &t) {
  Text out;
  for (uint32_t cp : t) {
    uint32_t d[tlw::uni::kMaxDecomp];
    int n = tlw::uni::decompose(cp, d, tlw::uni::kMaxDecomp);
    out.insert(out.end(), d, d + n);
  }
  for (size_t i = 0; i < out.size();) {
    if (!ccc(out[i])) {
      ++i;
      continue;
    }
    // Sorting each run of nonzero classes gives canonical order. The sort has to be stable, as
    // marks of equal class must keep their order. U+0061 U+0301 U+0323, with classes 0, 230 and
    // 220, becomes U+0061 U+0323 U+0301.
    size_t j = i;
    while (j < out.size() && ccc(out[j])) ++j;
    std::stable_sort(out.begin() + long(i), out.begin() + long(j),
                     [](uint32_t a, uint32_t b) { return ccc(a) < ccc(b); });
    i = j;
  }
  return out;
}

std::vector<uint32_t> elements(const Text &t) {
  Text s = nfd(t);
  size_t n = s.size();
  // Marks code points already used up. They can lie ahead of i, because a contraction may take a
  // later mark and leave others before it.
  std::vector<bool> gone(n);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i) {
    if (gone[i]) continue;
    // The longest contiguous match over what is left.
    std::vector<size_t> at;
    for (size_t k = i; k < n && at.size() < size_t(tab::kMaxContraction); ++k)
      if (!gone[k]) at.push_back(k);
    Text seq;
    std::vector<uint32_t> ces;
    size_t len = at.size();
    // When this ends at length 1, seq still holds the pair that failed, or nothing for the last
    // code point, so it is rebuilt from s[i] below.
    for (; len > 1; --len) {
      seq.clear();
      for (size_t k = 0; k < len; ++k) seq.push_back(s[at[k]]);
      if (entry(seq, ces)) break;
    }
    if (len == 1) {
      seq = {s[i]};
      entry(seq, ces);
    }
    for (size_t k = 0; k < len; ++k) gone[at[k]] = true;
    // Unblocked non-starters that extend it.
    size_t last = at[len - 1];
    for (size_t k = last + 1; k < n && ccc(s[k]); ++k) {
      if (gone[k]) continue;
      bool blocked = false;
      // A mark is blocked by one left in between with an equal or higher class. Marks already
      // taken do not block, so of two with class 230 the second can join only if the first has.
      for (size_t j = last + 1; j < k; ++j)
        if (!gone[j] && ccc(s[j]) >= ccc(s[k])) blocked = true;
      if (blocked) continue;
      Text longer = seq;
      longer.push_back(s[k]);
      std::vector<uint32_t> more;
      if (entry(longer, more)) {
        seq = longer;
        ces = more;
        gone[k] = true;
      }
    }
    out.insert(out.end(), ces.begin(), ces.end());
  }
  return out;
}

std::vector<uint32_t> sort_key(const Text &t, const tlw::uca::Params &p) {
  std::vector<uint32_t> ces = elements(t);
  unsigned strength = std::clamp<unsigned>(p.strength, 1, 4);
  if (!p.shifted) strength = std::min(strength, 3u);
  std::vector<uint32_t> key;
  for (unsigned level = 1; level <= strength; ++level) {
    bool after_var = false;
    for (uint32_t ce : ces) {
      uint32_t w[4] = {ce >> 16, (ce >> 7) & 0x1FF, (ce >> 2) & 0x1F, 0xFFFF};
      if (p.shifted) {
        bool var = ce & 2;
        if (!w[0] && !w[1] && !w[2]) {
          w[3] = 0;  // completely ignorable
        } else if (var) {
          // A variable element moves its primary to level 4 and vanishes from the first three.
          // after_var then drops the elements without a primary that follow, until one with a
          // primary clears the flag.
          w[3] = w[0];
          w[0] = w[1] = w[2] = 0;
          after_var = true;
        } else if (!w[0] && after_var) {
          w[1] = w[2] = w[3] = 0;
        } else if (w[0]) {
          after_var = false;
        }
      }
      // Zero weights leave no trace, so the 0 that closes a level is lower than any weight in it,
      // and a text that runs out first sorts first.
      if (w[level - 1]) key.push_back(w[level - 1]);
    }
    key.push_back(0);
  }
  return key;
}

int compare(const Text &a, const Text &b, const tlw::uca::Params &p) {
  std::vector<uint32_t> x = sort_key(a, p), y = sort_key(b, p);
  return x < y ? -1 : y < x ? 1 : 0;
}

std::u16string utf16(const Text &t) {
  std::u16string s;
  for (uint32_t cp : t) {
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. The low half can mask cp
      // directly, as 0x10000 has no bits there.
      s.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      s.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      s.push_back(char16_t(cp));
    }
  }
  return s;
}

std::string utf8(const Text &t) {
  std::string s;
  for (uint32_t cp : t) {
    if (cp < 0x80) {
      s.push_back(char(cp));
    } else if (cp < 0x800) {
      s.push_back(char(0xC0 | cp >> 6));
      s.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(char(0xE0 | cp >> 12));
      s.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      s.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(char(0xF0 | cp >> 18));
      s.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      s.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      s.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return s;
}

Text from_utf8(const std::string &s) {
  tlw::uca::Utf8Src src{reinterpret_cast<const uint8_t *>(s.data()),
                        reinterpret_cast<const uint8_t *>(s.data()) + s.size()};
  Text t;
  for (int32_t c; (c = src.next()) >= 0;) t.push_back(uint32_t(c));
  return t;
}

Text parse_hex(const std::string &line) {
  Text t;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    size_t used = 0;
    // std::stoul throws on text that is not a hex number, so a trailing remark on the line is an
    // error, not an end.
    t.push_back(uint32_t(std::stoul(line.substr(i), &used, 16)));
    i += used;
  }
  return t;
}

std::string hex(const Text &t) {
  std::string s;
  char buf[16];
  for (uint32_t cp : t) {
    std::snprintf(buf, sizeof buf, s.empty() ? "%04X" : " %04X", cp);
    s += buf;
  }
  return s;
}

}  // namespace ucaref
