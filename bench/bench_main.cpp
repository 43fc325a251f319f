// Conversion benchmarks: our converters side by side with ICU (ucnv) and
// glibc iconv on the same generated inputs, in one run.
//
// Every case is checked once before timing: each converter must turn the
// input into the same bytes, and ours must finish with no status and no
// replacement. A case that fails the check is refused (not registered) and
// named in the output. After the run a summary prints, per case, the
// throughput of ours against each peer and the target the case aims at.
// Ratios are printed, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peers.h"
#include "textgen.h"
#include "imgbuild/tlwimg.h"
#include "tlwlx.h"
#include "tlwlxg.h"

using namespace bench;

namespace {

constexpr size_t kTextUnits = 64 * 1024;  // code points per generated text

// ---------------------------------------------------------------------------
// Character sets by their three names.

struct Charset {
  const char *ours;   // our set name (builder / built-in)
  const char *icu;    // ucnv name
  const char *iconv;  // glibc name
};

constexpr Charset kAscii{"US7ASCII", "US-ASCII", "ASCII"};
constexpr Charset kUtf8{"AL32UTF8", "UTF-8", "UTF-8"};
constexpr Charset kLatin1{"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"};
constexpr Charset kCp1252{"CP1252", "windows-1252", "CP1252"};
constexpr Charset kGb18030{"GB18030", "GB18030", "GB18030"};
constexpr Charset kSjis{"SHIFT_JIS", "Shift_JIS", "SHIFT_JIS"};
constexpr Charset kGbk{"GBK", "GBK", "GBK"};
constexpr Charset kUtf16be{"AL16UTF16", "UTF-16BE", "UTF-16BE"};

// ---------------------------------------------------------------------------
// Our side: one object table holding every set the cases use.

struct Ours {
  tlwimg::Table table;
  lxglo glo{};       // checked paths
  lxglo glo_fast{};  // option bit 0: unchecked fast paths allowed
  std::map<std::string, lxcshnd> sets;

  Ours() {
    auto own = [&](const char *name, uint16_t id) {
      tlwimg::Bytes img = tlwimg::owncodec(id);
      if (!img.empty()) sets[name] = table.add(name, std::move(img));
    };
    own("AL32UTF8", 873);
    own("GB18030", 854);
    own("AL16UTF16", 2000);
    for (const char *name : {"ISO-8859-1", "CP1252", "SHIFT_JIS", "GBK"}) {
      tlwimg::Bytes img = tlwimg::charmap(name);
      if (!img.empty()) sets[name] = table.add(name, std::move(img));
    }
    table.init(&glo, 0);
    table.init(&glo_fast, 1);
    sets["US7ASCII"] = &lxdlchr;
  }
  lxcshnd get(const char *name) const {
    auto it = sets.find(name);
    return it == sets.end() ? nullptr : it->second;
  }
};

Ours *g_ours = nullptr;

// A converter under test: input bytes to output bytes, kFail on failure.
using RunFn = std::function<size_t(const uint8_t *, size_t, uint8_t *, size_t)>;

struct Impl {
  std::string who;
  RunFn run;
  bool ours;
};

struct Target {
  std::string peer;
  double min_ratio;  // ours / peer throughput
  std::string text;
};

struct Case {
  std::string name;
  std::string primary = "ours";  // the impl the ratios are taken for
  Bytes input;
  size_t out_cap = 0;
  std::vector<Impl> impls;
  std::vector<Target> targets;
  std::vector<Bytes> bufs;
  std::string refused;  // why the case is not reported
};

std::vector<std::unique_ptr<Case>> g_cases;

// ---------------------------------------------------------------------------
// Our converters as RunFn.

bool ours_ok(const lxglo &g) { return g.status == 0 && g.warning == 0; }

RunFn ours_t2u(lxcshnd cs, lxglo *glo) {
  return [cs, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    uint32_t u = lxgt2u(reinterpret_cast<uint16_t *>(out), uint32_t(cap / 2), in, cs,
                        uint32_t(n), 0, glo);
    if (!ours_ok(*glo) || glo->consumed != n) return kFail;
    return size_t(u) * 2;
  };
}

RunFn ours_u2t(lxcshnd cs, lxglo *glo) {
  return [cs, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    uint32_t b = lxgu2t(out, cs, uint32_t(cap), reinterpret_cast<const uint16_t *>(in),
                        uint32_t(n / 2), 0, glo);
    if (!ours_ok(*glo) || glo->consumed != n / 2) return kFail;
    return b;
  };
}

RunFn ours_cnvc(lxcshnd from, lxcshnd to, lxglo *glo) {
  return [from, to, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    uint64_t dl = cap, sl = n;
    uint64_t w = lxgcnvc(out, to, &dl, nullptr, in, from, &sl, nullptr, 0, nullptr, glo);
    if (!ours_ok(*glo) || sl != n || w != dl) return kFail;
    return size_t(w);
  };
}

RunFn ours_cnv(lxcshnd from, lxcshnd to, lxglo *glo) {
  return [from, to, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    size_t w = lxgcnv(out, to, cap, in, from, n, glo);
    if (!ours_ok(*glo)) return kFail;
    return w;
  };
}

// The piecewise converter over pieces of `piece` bytes (all of it in one
// call when piece is 0), the last one with end mode 2.
RunFn ours_cvpc(lxcshnd from, lxcshnd to, lxglo *glo, size_t piece) {
  return [=](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    size_t done = 0, wrote = 0;
    while (done < n) {
      size_t take = piece ? std::min(piece, n - done) : n - done;
      int32_t end = done + take == n ? 2 : 0;
      const uint8_t *p = in + done;
      uint32_t sl = uint32_t(take), dl = uint32_t(cap - wrote);
      uint32_t w = lxgcvpc(out + wrote, to, &dl, nullptr, &p, from, &sl, nullptr, end,
                           nullptr, glo);
      if (!ours_ok(*glo) || w != dl || p != in + done + sl) return kFail;
      if (sl == 0 && dl == 0) return kFail;  // no progress
      done += sl;
      wrote += dl;
    }
    return wrote;
  };
}

RunFn icu_to(const Charset &cs) {
  auto c = std::make_shared<Icu>(cs.icu);
  if (!c->ok()) return nullptr;
  return [c](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return c->to_u16(in, n, out, cap);
  };
}
RunFn icu_from(const Charset &cs) {
  auto c = std::make_shared<Icu>(cs.icu);
  if (!c->ok()) return nullptr;
  return [c](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return c->from_u16(in, n, out, cap);
  };
}
RunFn icu_pair(const Charset &from, const Charset &to) {
  auto c = std::make_shared<IcuPair>(from.icu, to.icu);
  if (!c->ok()) return nullptr;
  return [c](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return c->run(in, n, out, cap);
  };
}
RunFn iconv_pair(const char *from, const char *to) {
  auto c = std::make_shared<Iconv>(from, to);
  if (!c->ok()) return nullptr;
  return [c](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return c->run(in, n, out, cap);
  };
}
// A memcpy of the expected output (filled in once verified).
RunFn memcpy_of(std::shared_ptr<Bytes> expect) {
  return [expect](const uint8_t *, size_t, uint8_t *out, size_t cap) -> size_t {
    if (expect->size() > cap) return kFail;
    std::memcpy(out, expect->data(), expect->size());
    return expect->size();
  };
}

// ---------------------------------------------------------------------------
// Inputs.

// Keeps the code points that ICU and iconv both map, to the same bytes,
// and back: the peers then agree on the text by construction, and any
// difference the check finds is ours.
std::vector<char32_t> common(const Charset &cs, const std::vector<char32_t> &pool) {
  Icu icu(cs.icu, true);
  Iconv to(("UTF-32LE"), cs.iconv), back(cs.iconv, "UTF-32LE");
  std::vector<char32_t> keep;
  if (!icu.ok() || !to.ok() || !back.ok()) return keep;
  for (char32_t c : pool) {
    std::u16string u = to_utf16(std::u32string(1, c));
    uint8_t a[16], b[16], r[16];
    uint8_t u32[4];
    std::memcpy(u32, &c, 4);
    size_t na = icu.from_u16(reinterpret_cast<const uint8_t *>(u.data()), u.size() * 2, a,
                             sizeof a);
    size_t nb = to.run(u32, 4, b, sizeof b);
    if (na == kFail || nb == kFail || na != nb || na == 0 || std::memcmp(a, b, na)) continue;
    size_t nr = back.run(b, nb, r, sizeof r);
    uint8_t u16back[16];
    size_t nu = icu.to_u16(a, na, u16back, sizeof u16back);
    if (nr != 4 || std::memcmp(r, u32, 4) || nu != u.size() * 2 ||
        std::memcmp(u16back, u.data(), nu))
      continue;
    keep.push_back(c);
  }
  return keep;
}

std::vector<char32_t> chars(const char32_t *s) { return std::vector<char32_t>(s, s + std::char_traits<char32_t>::length(s)); }

std::vector<char32_t> all(char32_t lo, char32_t hi) {
  return range(lo, hi, [](char32_t) { return true; });
}

Script script(std::vector<char32_t> letters, unsigned weight, bool spaced = true,
              unsigned minw = 2, unsigned maxw = 9) {
  Script s;
  s.letters = std::move(letters);
  s.weight = weight;
  s.spaced = spaced;
  s.min_word = minw;
  s.max_word = maxw;
  return s;
}

// Filters every pool of a text description through `common`.
std::u32string text_for(const Charset &cs, std::vector<Script> scripts,
                        std::vector<char32_t> punct, uint64_t seed) {
  for (Script &s : scripts) s.letters = common(cs, s.letters);
  punct = common(cs, punct);
  return prose(scripts, punct, kTextUnits, seed);
}

// English-like letters, the frequent ones repeated so that they dominate.
std::vector<char32_t> english() {
  std::vector<char32_t> v;
  const char32_t *common_letters = U"etaoinshrdlucmwfgypbvkjxqz";
  for (int r = 0; r < 3; ++r)
    for (const char32_t *p = common_letters; *p; ++p) v.push_back(*p);
  for (const char32_t *p = U"ETAOINSHRDLUCMWFGYPBVKJXQZ0123456789"; *p; ++p) v.push_back(*p);
  return v;
}

std::u32string ascii_text() {
  return text_for(kAscii, {script(english(), 1)}, chars(U".,;:!?-()'"), 1);
}

std::u32string latin_text(const Charset &cs, bool cp1252) {
  std::vector<char32_t> l = english();
  for (const char32_t *p = U"éèàçüöäßñôîêâûïëåøæÉÀÜÖÄ"; *p; ++p) l.push_back(*p);
  std::vector<char32_t> punct = chars(U".,;:!?-()'«»");
  if (cp1252)
    for (const char32_t *p = U"“”‘’–—€…"; *p; ++p) punct.push_back(*p);
  return text_for(cs, {script(l, 1)}, punct, cp1252 ? 3 : 2);
}

std::vector<Script> cjk_han(unsigned weight) {
  return {script(all(0x4E00, 0x4E00 + 3000), weight, false, 2, 14)};
}

std::u32string mixed_text() {
  std::vector<char32_t> latin = english();
  for (const char32_t *p = U"éèàçüöäßñôîêâûïëåøæłśźżčšžőű"; *p; ++p) latin.push_back(*p);
  std::vector<char32_t> cyr = all(0x430, 0x44F);
  cyr.push_back(0x451);
  std::vector<char32_t> emoji = all(0x1F600, 0x1F64F);
  for (char32_t c : all(0x1F300, 0x1F3FF)) emoji.push_back(c);
  std::vector<Script> s = {script(latin, 4), script(cyr, 3)};
  for (Script &h : cjk_han(3)) s.push_back(h);
  s.push_back(script(emoji, 1, true, 1, 2));
  return text_for(kUtf8, s, chars(U".,!?;:"), 4);
}

std::u32string gb18030_text() {
  std::vector<Script> s = cjk_han(8);
  s.push_back(script(all(0x3400, 0x3400 + 500), 1, false, 1, 3));  // four-byte Han
  std::vector<char32_t> latin = english();
  for (const char32_t *p = U"éèàçüöäßñôîêâ"; *p; ++p) latin.push_back(*p);
  s.push_back(script(latin, 1));
  s.push_back(script(all(0x1F600, 0x1F64F), 1, true, 1, 2));
  return text_for(kGb18030, s, chars(U"。，、；：？！"), 5);
}

std::u32string sjis_text() {
  std::vector<Script> s = {script(all(0x3041, 0x3093), 5, false, 2, 10),
                           script(all(0x30A1, 0x30F3), 2, false, 2, 8)};
  for (Script &h : cjk_han(3)) s.push_back(h);
  s.push_back(script(english(), 1));
  return text_for(kSjis, s, chars(U"。、「」・"), 6);
}

std::u32string gbk_text() {
  std::vector<Script> s = cjk_han(9);
  s.push_back(script(english(), 1));
  return text_for(kGbk, s, chars(U"。，、；：？！"), 7);
}

Bytes as_bytes(const std::u16string &u) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(u.data());
  return Bytes(p, p + u.size() * 2);
}

Bytes encoded(const Charset &cs, const std::u32string &text) {
  Bytes b;
  if (!iconv_encode(cs.iconv, to_utf16(text), &b)) b.clear();
  return b;
}

// ---------------------------------------------------------------------------
// Cases.

Case &add_case(std::string name, Bytes input, size_t out_cap) {
  g_cases.push_back(std::make_unique<Case>());
  Case &c = *g_cases.back();
  c.name = std::move(name);
  c.input = std::move(input);
  c.out_cap = out_cap;
  return c;
}

void add_impl(Case &c, std::string who, RunFn fn, bool ours = false) {
  if (fn) c.impls.push_back({std::move(who), std::move(fn), ours});
}

std::vector<Target> vs_peers(double icu, double iconv) {
  std::vector<Target> t;
  char buf[64];
  if (icu > 0) {
    std::snprintf(buf, sizeof buf, ">= %.0fx ICU", icu);
    t.push_back({"icu", icu, buf});
  }
  if (iconv > 0) {
    std::snprintf(buf, sizeof buf, ">= %.0fx iconv", iconv);
    t.push_back({"iconv", iconv, buf});
  }
  return t;
}

// Decoding to UTF-16 and encoding back, for one set and one text.
void t2u_u2t(const Charset &cs, const char *label, const std::u32string &text,
             std::vector<Target> targets, bool with_memcpy, bool with_fast) {
  Bytes src = encoded(cs, text);
  Bytes u16 = as_bytes(to_utf16(text));
  lxcshnd h = g_ours->get(cs.ours);
  const char *u16name = "UTF-16LE";
  {
    Case &c = add_case(std::string("t2u/") + cs.ours + "/" + label, src, u16.size() + 64);
    if (src.empty()) c.refused = "input could not be encoded";
    if (!h) c.refused = std::string("no set ") + cs.ours;
    add_impl(c, "ours", ours_t2u(h, &g_ours->glo), true);
    if (with_fast) add_impl(c, "ours_fast", ours_t2u(h, &g_ours->glo_fast), true);
    add_impl(c, "icu", icu_to(cs));
    add_impl(c, "iconv", iconv_pair(cs.iconv, u16name));
    c.targets = targets;
    if (with_memcpy) {
      add_impl(c, "memcpy", memcpy_of(std::make_shared<Bytes>(u16)));
      c.targets.push_back({"memcpy", 0.5, "within 2x of memcpy"});
    }
  }
  {
    Case &c = add_case(std::string("u2t/") + cs.ours + "/" + label, u16, src.size() + 64);
    if (src.empty()) c.refused = "input could not be encoded";
    if (!h) c.refused = std::string("no set ") + cs.ours;
    add_impl(c, "ours", ours_u2t(h, &g_ours->glo), true);
    if (with_fast) add_impl(c, "ours_fast", ours_u2t(h, &g_ours->glo_fast), true);
    add_impl(c, "icu", icu_from(cs));
    add_impl(c, "iconv", iconv_pair(u16name, cs.iconv));
    c.targets = targets;
    if (with_memcpy) {
      add_impl(c, "memcpy", memcpy_of(std::make_shared<Bytes>(src)));
      c.targets.push_back({"memcpy", 0.5, "within 2x of memcpy"});
    }
  }
}

// Set to set through the class-pair converter.
void cnvc(const Charset &from, const Charset &to, const char *label,
          const std::u32string &text, std::vector<Target> targets, bool with_memcpy) {
  Bytes src = encoded(from, text), dst = encoded(to, text);
  lxcshnd hf = g_ours->get(from.ours), ht = g_ours->get(to.ours);
  Case &c = add_case(std::string("cnv/") + from.ours + ">" + to.ours + "/" + label, src,
                     dst.size() + 64);
  if (src.empty() || dst.empty()) c.refused = "input could not be encoded";
  if (!hf || !ht) c.refused = "a set is missing";
  add_impl(c, "ours", ours_cnvc(hf, ht, &g_ours->glo), true);
  add_impl(c, "ours_lxgcnv", ours_cnv(hf, ht, &g_ours->glo), true);
  add_impl(c, "icu", icu_pair(from, to));
  add_impl(c, "iconv", iconv_pair(from.iconv, to.iconv));
  c.targets = std::move(targets);
  if (with_memcpy) {
    add_impl(c, "memcpy", memcpy_of(std::make_shared<Bytes>(dst)));
    c.targets.push_back({"memcpy", 0.9, "memcpy speed (>= 0.9x)"});
  }
}

// The piecewise converter over 4 KiB pieces against one whole call.
void pieces(const Charset &from, const Charset &to, const char *label,
            const std::u32string &text) {
  Bytes src = encoded(from, text), dst = encoded(to, text);
  lxcshnd hf = g_ours->get(from.ours), ht = g_ours->get(to.ours);
  Case &c = add_case(std::string("cvpc/") + from.ours + ">" + to.ours + "/" + label, src,
                     dst.size() + 64);
  if (src.empty() || dst.empty()) c.refused = "input could not be encoded";
  if (!hf || !ht) c.refused = "a set is missing";
  c.primary = "pieces_4k";
  add_impl(c, "pieces_4k", ours_cvpc(hf, ht, &g_ours->glo, 4096), true);
  add_impl(c, "whole_cvpc", ours_cvpc(hf, ht, &g_ours->glo, 0), true);
  add_impl(c, "whole_lxgcnvc", ours_cnvc(hf, ht, &g_ours->glo), true);
  add_impl(c, "icu", icu_pair(from, to));
  c.targets = {{"whole_cvpc", 0.9, "within 10% of one whole call"}};
}

void build_cases() {
  std::u32string ascii = ascii_text(), mixed = mixed_text(), latin1 = latin_text(kLatin1, false),
                 cp1252 = latin_text(kCp1252, true), gb = gb18030_text(), sjis = sjis_text(),
                 gbk = gbk_text();

  // To UTF-16 and back.
  t2u_u2t(kUtf8, "mixed", mixed, vs_peers(3, 10), false, true);
  t2u_u2t(kAscii, "ascii", ascii, {}, true, false);
  t2u_u2t(kUtf8, "ascii", ascii, {}, true, true);
  t2u_u2t(kLatin1, "ascii", ascii, {}, true, false);
  t2u_u2t(kSjis, "ascii", ascii, {}, true, false);
  t2u_u2t(kLatin1, "latin1", latin1, vs_peers(2, 0), false, false);
  t2u_u2t(kCp1252, "cp1252", cp1252, vs_peers(2, 0), false, false);
  t2u_u2t(kGb18030, "gb18030", gb, {}, false, false);
  t2u_u2t(kSjis, "cjk", sjis, {}, false, false);
  t2u_u2t(kGbk, "cjk", gbk, {}, false, false);

  // Set to set.
  cnvc(kLatin1, kUtf8, "latin1", latin1, vs_peers(3, 10), false);
  cnvc(kUtf8, kLatin1, "latin1", latin1, vs_peers(3, 10), false);
  cnvc(kCp1252, kUtf8, "cp1252", cp1252, vs_peers(3, 10), false);
  cnvc(kUtf8, kCp1252, "cp1252", cp1252, vs_peers(3, 10), false);
  cnvc(kUtf8, kUtf8, "mixed", mixed, {}, true);
  cnvc(kSjis, kUtf8, "cjk", sjis, vs_peers(2, 0), false);
  cnvc(kGbk, kUtf8, "cjk", gbk, vs_peers(2, 0), false);
  cnvc(kUtf8, kSjis, "cjk", sjis, {}, false);
  cnvc(kUtf8, kGbk, "cjk", gbk, {}, false);
  cnvc(kGb18030, kUtf8, "gb18030", gb, {}, false);
  cnvc(kUtf8, kUtf16be, "mixed", mixed, {}, false);

  pieces(kLatin1, kUtf8, "latin1", latin1);
  pieces(kSjis, kUtf8, "cjk", sjis);
  pieces(kUtf8, kSjis, "cjk", sjis);
  pieces(kUtf8, kUtf16be, "mixed", mixed);
}

// ---------------------------------------------------------------------------
// Check before timing.

void verify(Case &c) {
  if (!c.refused.empty()) return;
  const Impl *primary = nullptr;
  for (const Impl &im : c.impls)
    if (im.who == c.primary) primary = &im;
  if (!primary) {
    c.refused = "ours is missing";
    return;
  }
  c.bufs.assign(c.impls.size(), Bytes(c.out_cap));
  std::vector<size_t> n(c.impls.size());
  for (size_t i = 0; i < c.impls.size(); ++i) {
    // Twice: a converter that keeps state between calls must still agree.
    for (int round = 0; round < 2; ++round) {
      Bytes &out = c.bufs[i];
      std::fill(out.begin(), out.end(), 0xA5);
      size_t got = c.impls[i].run(c.input.data(), c.input.size(), out.data(), out.size());
      if (got == kFail) {
        char buf[160];
        const lxglo &g = g_ours->glo, &f = g_ours->glo_fast;
        std::snprintf(buf, sizeof buf,
                      "%s failed (our last status %u, warning %u; fast paths: %u, %u)",
                      c.impls[i].who.c_str(), g.status, g.warning, f.status, f.warning);
        c.refused = buf;
        return;
      }
      if (round == 1 && got != n[i]) {
        c.refused = c.impls[i].who + " gives a different length when run again";
        return;
      }
      n[i] = got;
    }
  }
  size_t p = size_t(primary - c.impls.data());
  for (size_t i = 0; i < c.impls.size(); ++i) {
    if (i == p) continue;
    const Bytes &a = c.bufs[p], &b = c.bufs[i];
    size_t len = std::min(n[p], n[i]);
    size_t at = size_t(std::mismatch(a.begin(), a.begin() + len, b.begin()).first - a.begin());
    if (n[p] != n[i] || at < len) {
      char buf[200];
      std::snprintf(buf, sizeof buf,
                    "%s and %s differ: %zu and %zu bytes, first difference at byte %zu",
                    c.primary.c_str(), c.impls[i].who.c_str(), n[p], n[i], at);
      c.refused = buf;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Reporting.

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;  // name -> best bytes/s over repetitions

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      double &b = best[r.run_name.function_name];
      b = std::max(b, double(it->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void summary(const Collector &col) {
  std::printf("\nSummary: throughput in MB/s of input (best of the repetitions);\n"
              "ratio = ours / peer, so above 1 is faster than the peer.\n\n");
  std::printf("%-34s %-13s %9s %-13s %9s %7s  %s\n", "case", "ours", "MB/s", "peer", "MB/s",
              "ratio", "target");
  std::vector<std::string> targets;
  for (const auto &cp : g_cases) {
    const Case &c = *cp;
    if (!c.refused.empty()) continue;
    auto rate = [&](const std::string &who) {
      auto it = col.best.find(c.name + "/" + who);
      return it == col.best.end() ? 0.0 : it->second;
    };
    auto row = [&](const std::string &o, const std::string &peer) {
      double ro = rate(o), rp = rate(peer);
      if (ro <= 0 || rp <= 0) return;
      double ratio = ro / rp;
      std::string tgt;
      for (const Target &t : c.targets)
        if (t.peer == peer && (o == c.primary || o == "ours_fast"))
          tgt = t.text + (ratio >= t.min_ratio ? "  met" : "  NOT met");
      char line[256];
      std::snprintf(line, sizeof line, "%-34s %-13s %9.1f %-13s %9.1f %7.2f  %s\n",
                    c.name.c_str(), o.c_str(), ro / 1e6, peer.c_str(), rp / 1e6, ratio,
                    tgt.c_str());
      std::fputs(line, stdout);
      if (!tgt.empty()) targets.push_back(line);
    };
    // The primary against everything else, then our other variants
    // against the peers.
    for (const Impl &im : c.impls)
      if (im.who != c.primary) row(c.primary, im.who);
    for (const Impl &o : c.impls)
      if (o.ours && o.who != c.primary)
        for (const Impl &im : c.impls)
          if (!im.ours) row(o.who, im.who);
  }
  std::printf("\nTargets only:\n");
  for (const std::string &t : targets) std::fputs(t.c_str(), stdout);
  bool any = false;
  for (const auto &cp : g_cases)
    if (!cp->refused.empty()) {
      if (!any) std::printf("\nRefused cases (not reported):\n");
      any = true;
      std::printf("  %-34s %s\n", cp->name.c_str(), cp->refused.c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Ours ours;
  g_ours = &ours;
  build_cases();
  for (auto &cp : g_cases) {
    Case &c = *cp;
    verify(c);
    if (!c.refused.empty()) {
      std::fprintf(stderr, "refused %s: %s\n", c.name.c_str(), c.refused.c_str());
      continue;
    }
    for (size_t i = 0; i < c.impls.size(); ++i) {
      Case *cc = &c;
      benchmark::RegisterBenchmark((c.name + "/" + c.impls[i].who).c_str(),
                                   [cc, i](benchmark::State &st) {
                                     const Impl &im = cc->impls[i];
                                     Bytes &out = cc->bufs[i];
                                     for (auto _ : st) {
                                       size_t n = im.run(cc->input.data(), cc->input.size(),
                                                         out.data(), out.size());
                                       benchmark::DoNotOptimize(n);
                                       benchmark::ClobberMemory();
                                     }
                                     st.SetBytesProcessed(int64_t(st.iterations()) *
                                                          int64_t(cc->input.size()));
                                   });
    }
  }
  Collector col;
  benchmark::RunSpecifiedBenchmarks(&col);
  summary(col);
  benchmark::Shutdown();
  return 0;
}
