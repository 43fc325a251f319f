// lxgratio against real encodings: for every pair of sets the builder
// makes, every character of both sets is at most lxgratio times as long in
// the target as in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/cs_chars.h"
#include "support/pc_sets.h"
#include "tlwlxg.h"
#include "tools/imgbuild/tlwimg.h"

namespace im = tlw::img;

namespace {

constexpr unsigned kMaxLen = 8;

// Code points tried in multibyte sets: the BMP without surrogates and a
// sample of the supplementary planes.
const std::vector<uint32_t> &cps() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> c;
    for (uint32_t cp = 0; cp < 0x10000; ++cp)
      if (cp < 0xD800 || cp > 0xDFFF) c.push_back(cp);
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3F1) c.push_back(cp);
    c.push_back(0x1F600);
    c.push_back(0x10FFFF);
    return c;
  }();
  return v;
}

struct Profile {
  std::string name;
  pcfix::Bytes img;
  // For each length: which code points (by index in cps()) have it, as
  // the target writes them (a shift-out included) and as the source holds
  // them (the character's own bytes).
  std::array<std::vector<uint64_t>, kMaxLen + 1> as_target, as_source;
  size_t chars = 0;
};

void mark(std::vector<uint64_t> &bits, size_t i) {
  if (bits.empty()) bits.assign((cps().size() + 63) / 64, 0);
  bits[i / 64] |= uint64_t(1) << (i % 64);
}

// Units of a code point.
unsigned units_of(uint32_t cp, uint16_t *u) {
  if (cp < 0x10000) {
    u[0] = uint16_t(cp);
    return 1;
  }
  cp -= 0x10000;
  u[0] = uint16_t(0xD800 + (cp >> 10));
  u[1] = uint16_t(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Encodes cp into the set; its length, or 0 when the set does not hold it
// (a replacement, or no exact way back).
bool measure(lxcshnd cs, uint32_t cp, unsigned *tlen, unsigned *slen) {
  const im::View v = im::View::of(cs);
  const uint16_t id = v.u16(im::kCsId);
  uint16_t u[2];
  const unsigned k = units_of(cp, u);
  if (id == 1000) {
    *tlen = *slen = 2 * k;
    return true;
  }
  uint8_t out[32];
  lxglo g{};
  const uint32_t n = lxgu2t(out, cs, sizeof out, u, k, 0, &g);
  if (g.status || g.warning || n == 0 || n > kMaxLen) return false;
  uint16_t back[4];
  lxglo h{};
  if (lxgt2u(back, 4, out, cs, n, 0, &h) != k || h.status || h.warning ||
      std::memcmp(back, u, 2 * k) != 0)
    return false;
  unsigned t = n, s = n;
  if (v.u32(im::kCsFlags) & LXCSF_SHIFT) {
    const uint8_t so = v.u8(im::kCsShiftOut), si = v.u8(im::kCsShiftIn);
    if (t > 1 && out[t - 1] == si) --t;  // the closing shift-in
    s = t;
    if (s > 1 && out[0] == so) --s;
  }
  *tlen = t;
  *slen = s;
  return true;
}

Profile profile(const std::string &name, pcfix::Bytes img) {
  Profile p;
  p.name = name;
  p.img = std::move(img);
  lxcshnd cs = p.img.data();
  const auto &c = cps();
  const bool single = im::View::of(cs).u8(im::kCsMaxW) == 1 &&
                      !(im::View::of(cs).u32(im::kCsFlags) & LXCSF_STATE);
  if (single) {
    // Each byte that decodes to a character and encodes back to itself.
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = uint8_t(b);
      uint16_t u;
      lxglo g{};
      if (lxgt2u(&u, 1, &byte, cs, 1, 0, &g) != 1 || g.warning) continue;
      unsigned t, s;
      if (!measure(cs, u, &t, &s)) continue;
      const size_t i = size_t(std::lower_bound(c.begin(), c.end(), uint32_t(u)) - c.begin());
      if (i == c.size() || c[i] != u) continue;
      mark(p.as_target[t], i);
      mark(p.as_source[s], i);
      ++p.chars;
    }
    return p;
  }
  for (size_t i = 0; i < c.size(); ++i) {
    unsigned t, s;
    if (!measure(cs, c[i], &t, &s)) continue;
    mark(p.as_target[t], i);
    mark(p.as_source[s], i);
    ++p.chars;
  }
  return p;
}

bool meet(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b, size_t *at) {
  if (a.empty() || b.empty()) return false;
  for (size_t w = 0; w < a.size(); ++w)
    if (uint64_t x = a[w] & b[w]) {
      *at = w * 64 + size_t(__builtin_ctzll(x));
      return true;
    }
  return false;
}

}  // namespace

TEST(RatioSets, EveryCharacterFits) {
  std::vector<Profile> sets;
  for (const char *n : {"UTF8", "UTFE", "AL32UTF8", "GB18030", "UTF16", "AL16UTF16",
                        "AL16UTF16LE", "SHIFT_TEST", "US7ASCII"})
    sets.push_back(profile(n, pcfix::named(n)));
  for (const std::string &n : tlwimg::charmap_names())
    if (n != "GB18030") sets.push_back(profile(n, tlwimg::charmap(n)));
  for (const Profile &p : sets) {
    ASSERT_FALSE(p.img.empty()) << p.name;
    EXPECT_GT(p.chars, 0u) << p.name;
    if (p.name == "SHIFT_JIS" || p.name == "GB18030" || p.name == "AL32UTF8")
      EXPECT_GT(p.chars, 7000u) << p.name;
  }
  size_t pairs = 0;
  for (const Profile &t : sets) {
    for (const Profile &s : sets) {
      lxglo g{};
      const size_t r = lxgratio(t.img.data(), s.img.data(), &g);
      ASSERT_GE(r, 1u) << t.name << " from " << s.name;
      ASSERT_EQ(g.status, 0u);
      ++pairs;
      if (im::View::of(t.img.data()).u16(im::kCsId) ==
          im::View::of(s.img.data()).u16(im::kCsId)) {
        // One set on both sides: the text is copied as it stands.
        EXPECT_EQ(r, 1u);
        continue;
      }
      for (unsigned ls = 1; ls <= kMaxLen; ++ls)
        for (unsigned lt = 1; lt <= kMaxLen; ++lt) {
          if (lt <= r * ls) continue;
          size_t at;
          if (meet(t.as_target[lt], s.as_source[ls], &at))
            ADD_FAILURE() << t.name << " from " << s.name << ": U+" << std::hex
                          << cps()[at] << std::dec << " is " << ls << " bytes in the source, "
                          << lt << " in the target, ratio " << r;
        }
    }
  }
  EXPECT_EQ(pairs, sets.size() * sets.size());
}

// ---- The sizing rule over whole texts ----
//
// A room of lxgratio(target, source) times the source length plus the
// target's character room takes the whole text with no status 6: in one
// call of the class-pair converter, and in every piece of the piecewise
// converter when each piece gets the room its own length and the bytes
// held from the piece before earn. The texts
// are short, so that their ends weigh: the source's widest characters, a
// character cut at the end, bytes that decode to U+FFFD, and a shift state
// left open.

namespace {

unsigned char_room(lxcshnd cs) {
  const im::View v = im::View::of(cs);
  return v.u8(im::kCsMaxW) + ((v.u32(im::kCsFlags) & LXCSF_SHIFT) ? 2u : 0u);
}

pcfix::Bytes join(std::initializer_list<std::string> parts) {
  pcfix::Bytes b;
  for (const std::string &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Short texts in a set, each ending in a way that can outgrow its bytes.
std::vector<pcfix::Bytes> edge_texts(const pcfix::Bytes &img) {
  lxcshnd cs = img.data();
  const im::View v = im::View::of(cs);
  const uint16_t id = v.u16(im::kCsId);
  const bool shift = v.u32(im::kCsFlags) & LXCSF_SHIFT;
  const std::string so(1, char(v.u8(im::kCsShiftOut))), si(1, char(v.u8(im::kCsShiftIn)));
  std::vector<pcfix::Bytes> t;
  if (id == 1000 || id == 2000 || id == 2002) {
    // Units in the set's byte order: a pair, a lone high unit, an odd byte.
    auto u = [&](uint16_t x) {
      const bool le = id == 2002 || (id == 1000 && *reinterpret_cast<const uint8_t *>(u"\x01"));
      return le ? std::string{char(x & 0xFF), char(x >> 8)} : std::string{char(x >> 8), char(x & 0xFF)};
    };
    const std::string pair = u(0xD83D) + u(0xDE00), a = u('A');
    for (const pcfix::Bytes &b :
         {join({a, pair}), join({pair, u(0xD83D)}), join({u(0xD83D)}), join({a, "\x41"}),
          join({pair, u(0xD83D), "\xDE"}), join({u(0xDC00), u(0xFFFD), a})})
      t.push_back(b);
    return t;
  }
  if (id == 871 || id == 873) {
    for (const char *s : {"A\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xE4\xB8\x80\xE4", "\xC0",
                          "A\xE0\x80", "\xF5\x80", "\xF4\x90", "\xED\xA0\x80",
                          "\xED\xA0\x80\xED\xB0\x80", "\xED\xA0\x80\xED", "\xE2\x82\xAC\xF0\x9F"})
      t.push_back(join({s}));
    return t;
  }
  std::vector<cstest::Char> chars = cstest::chars_of(img);
  std::stable_sort(chars.begin(), chars.end(), [](const cstest::Char &a, const cstest::Char &b) {
    return a.bytes.size() > b.bytes.size();
  });
  // A byte that starts no character, if any: one-byte with no mapping.
  std::string bad;
  for (unsigned b = 0; b < 256 && bad.empty(); ++b)
    if ((im::rd16(img.data() + im::kCsLead + 2 * b) & 3) == 0 &&
        im::rd16(img.data() + im::kCsSbMap + 2 * b) == 0xFFFD && (!shift || (b != so[0] && b != si[0])))
      bad.assign(1, char(b));
  const std::string a = shift ? "A" : (chars.empty() ? "A" : chars.back().bytes);
  for (size_t k = 0; k < chars.size() && k < 3; ++k) {
    const std::string &w = chars[k * (chars.size() / 3 + 1) % chars.size()].bytes;
    const std::string cut = w.substr(0, w.size() - 1);
    if (shift && w.size() > 1) {
      t.push_back(join({so, w}));
      t.push_back(join({a, so, w, w}));
      t.push_back(join({so, w, si, a, so, w}));
      t.push_back(join({a, so, w, cut}));
      t.push_back(join({so}));
    } else {
      t.push_back(join({w}));
      t.push_back(join({a, w, w}));
      if (!cut.empty()) t.push_back(join({w, cut}));
      if (!cut.empty()) t.push_back(join({cut}));
    }
  }
  if (!bad.empty()) {
    t.push_back(join({bad}));
    t.push_back(join({a, bad, bad}));
  }
  // A lead byte whose character goes wrong at its second byte.
  for (unsigned b = 0; b < 256; ++b)
    if ((im::rd16(img.data() + im::kCsLead + 2 * b) & 3) != 0) {
      t.push_back(join({std::string(1, char(b)), "\x01"}));
      break;
    }
  if (id == 854) {
    t.push_back(join({"\x81\x30\x81"}));
    t.push_back(join({"\x90\x30\x81\x30\x81\x30"}));
  }
  return t;
}

struct Sized {
  std::string name;
  pcfix::Bytes img;
  std::vector<pcfix::Bytes> texts;
};

std::string show(const Sized &t, const Sized &s, const pcfix::Bytes &text) {
  return s.name + " -> " + t.name + " of " + testing::PrintToString(text);
}

// One call of the class-pair converter in the room the rule gives; false
// after a report.
bool one_call(const Sized &t, const Sized &s, const pcfix::Bytes &text, size_t r) {
  const uint64_t room = r * text.size() + char_room(t.img.data());
  std::vector<uint16_t> src((text.size() + 1) / 2 + 1), dst(room / 2 + 2);
  std::memcpy(src.data(), text.data(), text.size());
  uint64_t dl = room, sl = text.size();
  lxglo g{};
  lxgcnvc(dst.data(), t.img.data(), &dl, nullptr, src.data(), s.img.data(), &sl, nullptr, 0,
          nullptr, &g);
  // A copy within one set leaves a cut character unconsumed (status 34).
  if ((g.status == 0 && sl == text.size()) || g.status == LXS_CUT) return true;
  ADD_FAILURE() << show(t, s, text) << ": status " << g.status << ", " << sl
                << " bytes consumed, room " << room;
  return false;
}

// The piecewise converter over the text cut at `at` (the whole text in
// one last piece when at is its length), each piece in its own room.
bool pieces(const Sized &t, const Sized &s, const pcfix::Bytes &text, size_t r, size_t at) {
  lxglo g{};
  size_t pos = 0;
  for (size_t end : {at, text.size()}) {
    if (end == pos && end != text.size()) continue;
    // A held character is converted by this call: its bytes count.
    const uint32_t room = uint32_t(r * (g.held_n + end - pos) + char_room(t.img.data()));
    std::vector<uint8_t> dst(room);
    uint32_t dl = room, sl = uint32_t(end - pos);
    const uint8_t *p = text.data() + pos;
    lxgcvpc(dst.data(), t.img.data(), &dl, nullptr, &p, s.img.data(), &sl, nullptr,
            end == text.size() ? LXGCVPC_LAST : LXGCVPC_MORE, nullptr, &g);
    if (g.status != 0 || sl != end - pos) {
      ADD_FAILURE() << show(t, s, text) << " in pieces " << at << "+" << text.size() - at
                    << ": status " << g.status << " in the piece at " << pos << ", room "
                    << room;
      return false;
    }
    pos = end;
  }
  if (g.held_n + g.carried_n + g.dst_shift == 0) return true;
  ADD_FAILURE() << show(t, s, text) << " in pieces " << at << ": state left over";
  return false;
}

// The two halves, with native UTF-16 (id 1000) as the other set: into
// UTF-16 (a room in units), and from it.
bool halves(const Sized &t, const Sized &s, const pcfix::Bytes &text, const Sized &u16) {
  lxglo g{};
  const size_t r = lxgratio(u16.img.data(), s.img.data(), &g);
  const uint32_t units = uint32_t((r * text.size() + char_room(u16.img.data())) / 2);
  std::vector<uint16_t> u(units);
  const uint32_t n = lxgt2u(u.data(), units, text.data(), s.img.data(), uint32_t(text.size()), 0, &g);
  if (g.status != 0 && g.status != LXS_CUT) {
    ADD_FAILURE() << show(u16, s, text) << ": status " << g.status << " in " << units << " units";
    return false;
  }
  if (n == 0) return true;
  const size_t r2 = lxgratio(t.img.data(), u16.img.data(), &g);
  const uint32_t room = uint32_t(r2 * 2 * n + char_room(t.img.data()));
  std::vector<uint8_t> out(room);
  lxgu2t(out.data(), t.img.data(), room, u.data(), n, 0, &g);
  if (g.status == 0 && g.consumed == n) return true;
  ADD_FAILURE() << show(t, u16, text) << " from " << s.name << ": status " << g.status
                << " in " << room << " bytes";
  return false;
}

}  // namespace

TEST(RatioSets, RatioTimesLengthPlusCharacterRoomHoldsAWholeText) {
  std::vector<Sized> sets;
  for (const char *n : {"UTF8", "UTFE", "AL32UTF8", "GB18030", "UTF16", "AL16UTF16",
                        "AL16UTF16LE", "SHIFT_TEST", "US7ASCII"})
    sets.push_back({n, pcfix::named(n), {}});
  for (const std::string &n : tlwimg::charmap_names())
    if (n != "GB18030") sets.push_back({n, tlwimg::charmap(n), {}});
  for (Sized &s : sets) {
    ASSERT_FALSE(s.img.empty()) << s.name;
    s.texts = edge_texts(s.img);
    ASSERT_FALSE(s.texts.empty()) << s.name;
  }
  const Sized *u16 = &sets[4];
  ASSERT_EQ(u16->name, "UTF16");
  int failed_pairs = 0;
  for (const Sized &t : sets)
    for (const Sized &s : sets) {
      lxglo g{};
      const size_t r = lxgratio(t.img.data(), s.img.data(), &g);
      bool ok = true;
      for (const pcfix::Bytes &text : s.texts) {
        ok = ok && one_call(t, s, text, r);
        if (&t != u16 && &s != u16) ok = ok && halves(t, s, text, *u16);
        for (size_t at = 0; ok && at <= text.size(); ++at) ok = pieces(t, s, text, r, at);
      }
      // One report per pair, and a few pairs are enough to go on with.
      if (!ok && ++failed_pairs == 20) return;
    }
}
