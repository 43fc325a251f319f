// Conversion benchmarks on real text: our converters side by side with
// ICU, glibc iconv, simdutf (Unicode forms) and a memcpy of the output, in
// one run, the peers interleaved with ours (run the program with
// --benchmark_enable_random_interleaving and repetitions; the report keeps
// the best time of each).
//
// Every case is checked once before timing: each converter must give the
// bytes ours gives, and ours must finish with no status and no
// replacement. A case that fails the check is not timed and is listed as
// refused. The report (markdown, on stdout and in --tlw_out=DIR) shows
// every table as ratios of our speed to each peer's, with the targets the
// rows aim at; DIR also gets sweep.dat for the throughput picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corpus.h"
#include "peers.h"
#include "imgbuild/tlwimg.h"
#include "tlwlx.h"
#include "tlwlxg.h"

using namespace bench;

namespace {

constexpr size_t kCorpusBytes = 1u << 20;  // each corpus: 1 MiB and a string
constexpr size_t kShortBytes = 64u << 10;  // strings per short case, in bytes
constexpr size_t kShortSizes[] = {8, 32, 128, 256};
// Each size turns into an implementation name through std::to_string, and the pieces targets find
// their rows by those names ("256", "4096"), so a size dropped here takes its target with it.
constexpr size_t kPieceSizes[] = {64, 256, 4096, 65536};

// ---------------------------------------------------------------------------
// Character sets by their three names.

struct Charset {
  const char *ours;   // our set name (builder / built-in)
  const char *icu;    // ucnv name
  const char *iconv;  // glibc name
};

constexpr Charset kUtf8{"AL32UTF8", "UTF-8", "UTF-8"};
// The peers have no separate name for this set and run as plain UTF-8; held() makes up for that by
// leaving supplementary characters out of its texts.
constexpr Charset kUtf8Old{"UTF8", "UTF-8", "UTF-8"};
constexpr Charset kUtf16be{"AL16UTF16", "UTF-16BE", "UTF-16BE"};
constexpr Charset kUtf16le{"AL16UTF16LE", "UTF-16LE", "UTF-16LE"};

// The legacy sets measured on each corpus.
const std::map<std::string, std::vector<Charset>> &legacy_sets() {
  // The keys must equal the corpus names, since legacy_cases looks a corpus up by name. Order
  // within a list matters too: the first usable set also gets the short and piecewise cases, later
  // ones just whole texts.
  static const std::map<std::string, std::vector<Charset>> m = {
      {"ascii", {{"US7ASCII", "US-ASCII", "ASCII"}}},
      {"western", {{"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"}, {"CP1252", "windows-1252", "CP1252"}}},
      {"cyrillic", {{"ISO-8859-5", "ISO-8859-5", "ISO-8859-5"}, {"CP1251", "windows-1251", "CP1251"}}},
      {"greek", {{"ISO-8859-7", "ISO-8859-7", "ISO-8859-7"}, {"CP1253", "windows-1253", "CP1253"}}},
      {"arabic", {{"ISO-8859-6", "ISO-8859-6", "ISO-8859-6"}, {"CP1256", "windows-1256", "CP1256"}}},
      {"hebrew", {{"ISO-8859-8", "ISO-8859-8", "ISO-8859-8"}, {"CP1255", "windows-1255", "CP1255"}}},
      {"chinese", {{"GBK", "GBK", "GBK"}, {"GB18030", "GB18030", "GB18030"}}},
      {"japanese", {{"SHIFT_JIS", "Shift_JIS", "SHIFT_JIS"}, {"EUC-JP", "EUC-JP", "EUC-JP"}}},
      {"korean", {{"EUC-KR", "EUC-KR", "EUC-KR"}}},
      {"mixed", {{"GB18030", "GB18030", "GB18030"}}},
  };
  return m;
}

// ---------------------------------------------------------------------------
// Our side: one object table holding every set the cases use.

struct Ours {
  tlwimg::Table table;
  // Shared by all our converters, which keep a pointer to it and read status, warning and consumed
  // from it after a call. Two of them therefore cannot run at the same time.
  lxglo glo{};
  std::map<std::string, lxcshnd> sets;

  Ours() {
    // An empty image leaves the name out of the map, and get() then answers nullptr for it.
    auto own = [&](const char *name, uint16_t id) {
      tlwimg::Bytes img = tlwimg::owncodec(id);
      if (!img.empty()) sets[name] = table.add(name, std::move(img));
    };
    own("UTF8", 871);
    own("AL32UTF8", 873);
    own("GB18030", 854);
    own("AL16UTF16", 2000);
    own("AL16UTF16LE", 2002);
    for (const auto &[corpus, list] : legacy_sets())
      for (const Charset &cs : list) {
        // GB18030 is already there from its own codec and is listed under two corpora, so the
        // count test keeps it from being added again. US7ASCII needs no image: it takes the
        // built-in handle below.
        if (sets.count(cs.ours) || !std::strcmp(cs.ours, "US7ASCII")) continue;
        tlwimg::Bytes img = tlwimg::charmap(cs.ours);
        if (!img.empty()) sets[cs.ours] = table.add(cs.ours, std::move(img));
      }
    // Runs after the last add, so the global area is set up over the complete table.
    table.init(&glo, 0);
    sets["US7ASCII"] = &lxdlchr;
  }
  lxcshnd get(const char *name) const {
    auto it = sets.find(name);
    return it == sets.end() ? nullptr : it->second;
  }
};

// Set in main before build_cases, because the jobs look up handles and take the address of glo
// while they are being built. The object lives in main until the benchmarks have run.
Ours *g_ours = nullptr;

// A converter under test: input bytes to output bytes, kFail on failure.
using RunFn = std::function<size_t(const uint8_t *, size_t, uint8_t *, size_t)>;

struct Impl {
  // Serves three purposes: the last part of the benchmark name, the key a Target is matched by,
  // and the column of the report.
  std::string who;
  RunFn run;
};

enum class Group { whole, shortstr, pieces, sweep };

struct Target {
  std::string peer;
  // In the pieces group this is instead the speed of the pieces over the speed of the one whole
  // call.
  double min;  // ours / peer speed
};

struct Case {
  Group group;
  std::string job;     // "AL32UTF8 > UTF-16", ...
  std::string corpus;  // corpus name, or the input size of a sweep row
  size_t size = 0;     // short strings: their size; sweep: the input size
  std::string name;    // benchmark name prefix
  Bytes input;
  std::vector<size_t> ends;  // ends of the strings of a short case (empty: one call)
  size_t out_cap = 0;
  // The first entry is the reference for the check and the base of the ratios. In the pieces group
  // that is "whole", the piecewise converter given the text in one call.
  std::vector<Impl> impls;  // impls[0] is ours
  std::vector<Target> targets;
  // Where the timed runs write; verify allocates it, so a case has to be checked before it is run.
  Bytes out;
  // Empty means the case may be timed; otherwise the reason, which keeps it from being registered
  // and puts it in the list at the end of the report.
  std::string refused;
};

// Held by pointer so that a Case keeps its address while the vector grows: g_expect uses the
// address as key and the registered benchmarks capture it.
std::vector<std::unique_ptr<Case>> g_cases;

// One timed pass: every string of the case through impl i.
size_t run_case(const Case &c, size_t i, uint8_t *out) {
  const RunFn &f = c.impls[i].run;
  if (c.ends.empty()) return f(c.input.data(), c.input.size(), out, c.out_cap);
  // Outputs are packed one behind the other: w moves on by what a string gave, and the room
  // offered shrinks by the same amount. One failing string fails the pass.
  size_t at = 0, w = 0;
  for (size_t e : c.ends) {
    size_t got = f(c.input.data() + at, e - at, out + w, c.out_cap - w);
    if (got == kFail) return kFail;
    w += got;
    at = e;
  }
  return w;
}

// ---------------------------------------------------------------------------
// Our converters.

bool ours_ok(const lxglo &g) { return g.status == 0 && g.warning == 0; }

RunFn ours_t2u(lxcshnd cs) {
  lxglo *glo = &g_ours->glo;
  return [cs, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    // Room and result count UTF-16 units, while a RunFn deals in bytes, hence cap / 2 here and
    // times 2 on return. Lengths are 32 bits wide; the largest text built here is 64 MiB.
    uint32_t u = lxgt2u(reinterpret_cast<uint16_t *>(out), uint32_t(cap / 2), in, cs,
                        uint32_t(n), 0, glo);
    // A conversion that stops early without raising a status still counts as a failure, because
    // consumed must reach the full input length.
    if (!ours_ok(*glo) || glo->consumed != n) return kFail;
    return size_t(u) * 2;
  };
}

RunFn ours_u2t(lxcshnd cs) {
  lxglo *glo = &g_ours->glo;
  return [cs, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    // The reverse of ours_t2u: input length and consumed are in units, the room and the result in
    // bytes.
    uint32_t b = lxgu2t(out, cs, uint32_t(cap), reinterpret_cast<const uint16_t *>(in),
                        uint32_t(n / 2), 0, glo);
    if (!ours_ok(*glo) || glo->consumed != n / 2) return kFail;
    return b;
  };
}

RunFn ours_cnvc(lxcshnd from, lxcshnd to) {
  lxglo *glo = &g_ours->glo;
  return [from, to, glo](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    // Both are in-out: the room and the input length go in, the bytes written and read come back.
    // The return value has to repeat dl, and sl has to cover the whole input.
    uint64_t dl = cap, sl = n;
    uint64_t w = lxgcnvc(out, to, &dl, nullptr, in, from, &sl, nullptr, 0, nullptr, glo);
    if (!ours_ok(*glo) || sl != n || w != dl) return kFail;
    return size_t(w);
  };
}

// The piecewise converter over pieces of `piece` bytes (all of it in one
// call when piece is 0), the last one with end mode 2.
RunFn ours_cvpc(lxcshnd from, lxcshnd to, size_t piece) {
  lxglo *glo = &g_ours->glo;
  return [=](const uint8_t *in, size_t n, uint8_t *out, size_t cap) -> size_t {
    size_t done = 0, wrote = 0;
    while (done < n) {
      // A call may take less than it was offered. The next piece starts at the first byte not
      // taken, so with pieces of 64 and 62 bytes consumed it covers bytes 62 to 125. Piece
      // boundaries thus follow sl and are not fixed multiples of the size.
      size_t take = piece ? std::min(piece, n - done) : n - done;
      int32_t end = done + take == n ? 2 : 0;
      const uint8_t *p = in + done;
      uint32_t sl = uint32_t(take), dl = uint32_t(cap - wrote);
      uint32_t w = lxgcvpc(out + wrote, to, &dl, nullptr, &p, from, &sl, nullptr, end,
                           nullptr, glo);
      // The call reports its progress twice, through the moved input pointer and through sl, and
      // the two must agree; likewise the return value and dl.
      if (!ours_ok(*glo) || w != dl || p != in + done + sl) return kFail;
      // The next round would repeat the same call with the same arguments, and the loop would
      // never end.
      if (sl == 0 && dl == 0) return kFail;  // no progress
      done += sl;
      wrote += dl;
    }
    return wrote;
  };
}

// ---------------------------------------------------------------------------
// Peers.

RunFn icu_to(const Charset &cs) {
  // Opened once when the case is built, so the timing covers conversion and not opening. The
  // shared pointer is there because std::function copies its target; the copies then use one
  // converter. A converter that cannot be opened yields an empty RunFn, which add_impl drops, and
  // the other peer factories here follow the same pattern.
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
// Takes plain names where the ICU factories take a Charset, since the native UTF-16 form is passed
// as "UTF-16LE" and belongs to no entry of the set lists.
RunFn iconv_pair(const char *from, const char *to) {
  auto c = std::make_shared<Iconv>(from, to);
  if (!c->ok()) return nullptr;
  return [c](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return c->run(in, n, out, cap);
  };
}
RunFn simdutf_fn(bool to_utf16, bool be) {
  // Without the library the peer is simply absent from the case, as with a converter that does not
  // open.
  if (!have_simdutf()) return nullptr;
  if (to_utf16)
    return [be](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
      return simdutf_from_utf8(be, in, n, out, cap);
    };
  return [be](const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
    return simdutf_to_utf8(be, in, n, out, cap);
  };
}

// memcpy of the output ours gave (filled in by the check), string by string.
struct Expect {
  Bytes bytes;
  std::vector<size_t> ends;  // end of each call's output
  // Start of the case's input. A call with this pointer is the first string of a new pass.
  const uint8_t *base = nullptr;
  size_t next = 0;
};
RunFn memcpy_of(std::shared_ptr<Expect> x) {
  return [x](const uint8_t *in, size_t, uint8_t *out, size_t cap) -> size_t {
    // A RunFn is not told which string it has, so the calls are counted, and the count restarts at
    // the first string or past the last one. Verify must have filled ends before the first call,
    // as an entry is read without a test for an empty list.
    if (in == x->base || x->next >= x->ends.size()) x->next = 0;
    // With ends {5, 9} the first call copies bytes 0 to 4 and the second bytes 5 to 8, so a = 5, b
    // = 9 and 4 bytes. The declaration order matters: a is read before next is advanced.
    size_t a = x->next ? x->ends[x->next - 1] : 0, b = x->ends[x->next++];
    if (b - a > cap) return kFail;
    std::memcpy(out, x->bytes.data() + a, b - a);
    return b - a;
  };
}

// Gives verify a way to the Expect that the memcpy closure already holds; both share one object,
// so filling it here changes what the closure copies.
std::map<Case *, std::shared_ptr<Expect>> g_expect;

// ---------------------------------------------------------------------------
// Inputs.

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes bytes_of(const std::u16string &u) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(u.data());
  return Bytes(p, p + u.size() * 2);
}

// The strings of a corpus that a set holds: ICU and iconv encode them to
// the same bytes and decode them back (so the peers agree by construction,
// and any difference the check finds is ours).
std::vector<std::string> held(const Charset &cs, const std::vector<std::string> &strings) {
  std::vector<std::string> keep;
  // No peer is asked for this set. Its cases run against the peers' plain UTF-8, so strings with
  // supplementary characters are taken out and the rest kept.
  if (!std::strcmp(cs.ours, "UTF8")) {
    for (const std::string &s : strings)
      if (!has_supplementary(s)) keep.push_back(s);
    return keep;
  }
  Icu icu(cs.icu, true);
  Iconv to("UTF-8", cs.iconv), back(cs.iconv, "UTF-8");
  // A set that one of the peers lacks gets an empty list, and with it no cases.
  if (!icu.ok() || !to.ok() || !back.ok()) return keep;
  Bytes a, b, r;
  for (const std::string &s : strings) {
    std::u16string u = utf8_to_utf16(s);
    size_t cap = s.size() * 4 + 16;
    a.resize(cap), b.resize(cap), r.resize(cap);
    size_t na = icu.from_u16(reinterpret_cast<const uint8_t *>(u.data()), u.size() * 2, a.data(), cap);
    size_t nb = to.run(reinterpret_cast<const uint8_t *>(s.data()), s.size(), b.data(), cap);
    // Both peers must succeed and give the same bytes. A string that either cannot encode is left
    // out of the corpus for this set instead of failing a case later.
    if (na == kFail || nb == kFail || na != nb || std::memcmp(a.data(), b.data(), na)) continue;
    size_t nr = back.run(b.data(), nb, r.data(), cap);
    // Equal encodings are not enough: a string whose bytes decode to something else would make the
    // two directions of a job work on different texts. A failed decode is caught by the length
    // test, as kFail is not the string's size.
    if (nr != s.size() || std::memcmp(r.data(), s.data(), nr)) continue;
    keep.push_back(s);
  }
  return keep;
}

// ---------------------------------------------------------------------------
// Cases.

Case &add_case(Group g, std::string job, std::string corpus, size_t size) {
  g_cases.push_back(std::make_unique<Case>());
  Case &c = *g_cases.back();
  c.group = g;
  c.job = std::move(job);
  c.corpus = std::move(corpus);
  c.size = size;
  // Indexed by the value of Group, so the order must follow the enum.
  static const char *kGroup[] = {"whole", "short", "pieces", "sweep"};
  // For example "short/AL32UTF8_>_UTF-16/mixed/32". With "/" and the implementation's name added,
  // this is the benchmark's name and the key its best time is stored and looked up under, so it
  // has to be unique among the cases.
  c.name = std::string(kGroup[int(g)]) + "/" + c.job + "/" + c.corpus;
  if (size) c.name += "/" + std::to_string(size);
  for (char &ch : c.name)
    if (ch == ' ') ch = '_';
  return c;
}

void add_impl(Case &c, std::string who, RunFn fn) {
  // An empty function means the peer is not available, and the case goes on without it. Calls must
  // come in order, ours first, because positions in impls carry meaning.
  if (fn) c.impls.push_back({std::move(who), std::move(fn)});
}

void with_memcpy(Case &c) {
  // Added after ours, as the bytes to copy exist only once verify has run impls[0]. Until then the
  // Expect is empty.
  auto x = std::make_shared<Expect>();
  add_impl(c, "memcpy", memcpy_of(x));
  g_expect[&c] = x;
}

// Input and room of a case: one text, or strings of one size.
void set_input(Case &c, const std::vector<std::string> &parts, double out_per_in) {
  size_t n = 0;
  for (const std::string &s : parts) {
    c.input.insert(c.input.end(), s.begin(), s.end());
    n += s.size();
    // A single part leaves ends empty, which run_case reads as one call over the whole input.
    if (parts.size() > 1) c.ends.push_back(n);
  }
  // Two strings of 8 bytes with a factor of 2 get 32 + 64 + 32 = 128 bytes. The extra 16 per
  // string leaves slack for converters that see less and less room as a pass goes on.
  c.out_cap = size_t(double(n) * out_per_in) + 64 + 16 * c.ends.size();
}

// What a job is: its name, our converter, the peers, targets.
struct Job {
  std::string name;
  // A factory and not a converter, like the peers below, so every case made from the job opens
  // converters of its own and shares no conversion state with another case.
  std::function<RunFn()> ours;
  std::vector<std::pair<std::string, std::function<RunFn()>>> peers;
  std::vector<Target> whole_targets, short_targets;
  // Upper bound of output bytes per input byte, by which set_input sizes the buffer. Too small a
  // value shows up as failed conversions, not as a slower row.
  double out_per_in;
  bool memcpy = true;
};

// Strings in another form, one for one (the short cases cut the UTF-8
// strings, then the job takes each piece in its own form).
using Form = std::function<std::string(const std::string &)>;

void add_short(const Job &j, const std::string &corpus, const std::vector<std::string> &utf8,
               const Form &form) {
  for (size_t n : kShortSizes) {
    std::vector<std::string> in;
    // The cut is made on UTF-8 and the form applied afterwards, so the size in a row's name counts
    // UTF-8 bytes even where the converter is given UTF-16 or a legacy set.
    for (const std::string &s : cut(utf8, n, kShortBytes)) in.push_back(form(s));
    // One string alone would be stored without ends, and the report divides the time of a short
    // case by the number of ends.
    if (in.size() < 2) continue;
    Case &c = add_case(Group::shortstr, j.name, corpus, n);
    set_input(c, in, j.out_per_in);
    add_impl(c, "ours", j.ours());
    for (const auto &[who, fn] : j.peers) add_impl(c, who, fn());
    if (j.memcpy) with_memcpy(c);
    c.targets = j.short_targets;
  }
}

// The corpus in the job's input form: the UTF-8 strings joined, then
// converted as a whole (so the separators are in that form too).
void add_whole(const Job &j, const std::string &corpus, const std::vector<std::string> &utf8,
               const Form &form) {
  if (utf8.empty()) return;
  Case &c = add_case(Group::whole, j.name, corpus, 0);
  // The braces make a list of one part, so the text is converted in a single call.
  set_input(c, {form(fill(utf8, kCorpusBytes))}, j.out_per_in);
  add_impl(c, "ours", j.ours());
  for (const auto &[who, fn] : j.peers) add_impl(c, who, fn());
  if (j.memcpy) with_memcpy(c);
  c.targets = j.whole_targets;
}

std::string same(const std::string &s) { return s; }
std::string u16_form(const std::string &s) {
  // Units in the byte order of the machine. The peers are given UTF-16LE for the same data, so the
  // cases rest on a little-endian host.
  std::u16string u = utf8_to_utf16(s);
  return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2);
}
std::string u16be_form(const std::string &s) {
  std::string o = u16_form(s);
  // Swaps the two bytes within each unit, which on a little-endian host turns U+0041 from 41 00
  // into 00 41.
  for (size_t i = 0; i + 1 < o.size(); i += 2) std::swap(o[i], o[i + 1]);
  return o;
}

const std::vector<Target> kToU16{{"icu", 2}, {"simdutf", 1}};
// A minimum below 1 accepts being slower: 0.8 is met at four fifths of the peer's speed. Peers
// without an entry, such as iconv here, are shown with a ratio but no mark.
const std::vector<Target> kFromU16{{"icu", 3}, {"simdutf", 0.8}};
const std::vector<Target> kShortUni{{"icu", 1}, {"simdutf", 1}};
const std::vector<Target> kLegacy{{"icu", 2}, {"iconv", 3}};
const std::vector<Target> kShortLegacy{{"icu", 1}};

// UTF-8 (AL32UTF8, or UTF8) to and from UTF-16 in the three forms.
Job to_utf16_job(const Charset &u8, const char *form) {
  lxcshnd h8 = g_ours->get(u8.ours);
  Job j;
  // ASCII is the worst case, one byte becoming a unit of two; sequences of two, three and four
  // bytes give 2, 2 and 4 bytes.
  j.out_per_in = 2;
  j.whole_targets = kToU16;
  j.short_targets = kShortUni;
  std::string f = form;
  j.name = std::string(u8.ours) + " > " + f;
  // The native form goes through the unit-based call lxgt2u; the two stored forms are character
  // sets of their own and go through lxgcnvc with a handle on either side.
  if (f == "UTF-16") {
    j.ours = [h8] { return ours_t2u(h8); };
    j.peers = {{"icu", [] { return RunFn(icu_from_utf8); }},
               {"iconv", [] { return iconv_pair("UTF-8", "UTF-16LE"); }},
               {"simdutf", [] { return simdutf_fn(true, false); }}};
  } else {
    const Charset &t = f == "AL16UTF16" ? kUtf16be : kUtf16le;
    lxcshnd ht = g_ours->get(t.ours);
    bool be = f == "AL16UTF16";
    j.ours = [h8, ht] { return ours_cnvc(h8, ht); };
    // Little-endian output is the same as the native form, so ICU's direct UTF-8 function can
    // stand in there; big-endian needs the pair of converters.
    j.peers = {{"icu", [t, be] { return be ? icu_pair(kUtf8, t) : RunFn(icu_from_utf8); }},
               {"iconv", [t] { return iconv_pair("UTF-8", t.iconv); }},
               {"simdutf", [be] { return simdutf_fn(true, be); }}};
  }
  return j;
}

Job from_utf16_job(const Charset &u8, const char *form) {
  lxcshnd h8 = g_ours->get(u8.ours);
  Job j;
  // The worst case is a unit of two bytes that becomes three bytes of UTF-8; a surrogate pair
  // stays at four.
  j.out_per_in = 1.5;
  j.whole_targets = kFromU16;
  j.short_targets = kShortUni;
  std::string f = form;
  j.name = f + " > " + u8.ours;
  if (f == "UTF-16") {
    j.ours = [h8] { return ours_u2t(h8); };
    j.peers = {{"icu", [] { return RunFn(icu_to_utf8); }},
               {"iconv", [] { return iconv_pair("UTF-16LE", "UTF-8"); }},
               {"simdutf", [] { return simdutf_fn(false, false); }}};
  } else {
    const Charset &t = f == "AL16UTF16" ? kUtf16be : kUtf16le;
    lxcshnd ht = g_ours->get(t.ours);
    bool be = f == "AL16UTF16";
    j.ours = [h8, ht] { return ours_cnvc(ht, h8); };
    j.peers = {{"icu", [t, be] { return be ? icu_pair(t, kUtf8) : RunFn(icu_to_utf8); }},
               {"iconv", [t] { return iconv_pair(t.iconv, "UTF-8"); }},
               {"simdutf", [be] { return simdutf_fn(false, be); }}};
  }
  return j;
}

void unicode_cases(const Corpus &c) {
  const bool mixed = c.name == "mixed";
  for (const Charset *u8 : {&kUtf8, &kUtf8Old}) {
    std::vector<std::string> s = held(*u8, c.strings);
    bool al32 = u8 == &kUtf8;
    for (const char *form : {"UTF-16", "AL16UTF16", "AL16UTF16LE"}) {
      std::string f = form;
      // The older set is measured against the native form alone.
      if (!al32 && f != "UTF-16") continue;
      // Input for the way back. AL16UTF16 needs its bytes swapped, while the native form and
      // AL16UTF16LE have the same bytes on a little-endian host.
      Form fo = f == "AL16UTF16" ? Form(u16be_form) : Form(u16_form);
      Job to = to_utf16_job(*u8, form), from = from_utf16_job(*u8, form);
      add_whole(to, c.name, s, same);
      add_whole(from, c.name, s, fo);
      // Short strings: the native form on every corpus, the stored forms
      // on the mixed one.
      if (al32 && (f == "UTF-16" || mixed)) {
        add_short(to, c.name, s, same);
        add_short(from, c.name, s, fo);
      }
    }
  }
}

void legacy_cases(const Corpus &c) {
  auto it = legacy_sets().find(c.name);
  if (it == legacy_sets().end()) return;
  bool first = true;
  for (const Charset &cs : it->second) {
    lxcshnd h = g_ours->get(cs.ours), h8 = g_ours->get(kUtf8.ours);
    std::vector<std::string> s = held(cs, c.strings);
    // The flag first is left untouched here, so when the leading set is missing or holds no
    // string, the next one in the list takes over the short and piecewise cases.
    if (!h || s.empty()) continue;
    std::string set = cs.ours;
    // Builds the inputs in the legacy set, before any timing. It is shared because a Form is
    // copied like any std::function.
    auto encode = std::make_shared<Iconv>("UTF-8", cs.iconv);
    Form fo = [encode](const std::string &x) {
      std::string o(x.size() * 4 + 16, '\0');
      size_t n = encode->run(reinterpret_cast<const uint8_t *>(x.data()), x.size(),
                             reinterpret_cast<uint8_t *>(o.data()), o.size());
      // A failed encoding becomes an empty string; otherwise the buffer is cut to the bytes
      // written.
      o.resize(n == kFail ? 0 : n);
      return o;
    };
    // The empty list means no targets for whole texts, so the ratios of the two UTF-16 jobs appear
    // unmarked.
    Job t2u{set + " > UTF-16", [h] { return ours_t2u(h); },
            {{"icu", [cs] { return icu_to(cs); }},
             {"iconv", [cs] { return iconv_pair(cs.iconv, "UTF-16LE"); }}},
            {}, kShortLegacy, 2};
    Job u2t{"UTF-16 > " + set, [h] { return ours_u2t(h); },
            {{"icu", [cs] { return icu_from(cs); }},
             {"iconv", [cs] { return iconv_pair("UTF-16LE", cs.iconv); }}},
            {}, kShortLegacy, 2};
    Job to{"AL32UTF8 > " + set, [h8, h] { return ours_cnvc(h8, h); },
           {{"icu", [cs] { return icu_pair(kUtf8, cs); }},
            {"iconv", [cs] { return iconv_pair("UTF-8", cs.iconv); }}},
           kLegacy, kShortLegacy, 2};
    // Three bytes out per byte in, because one legacy byte can stand for a character of three
    // UTF-8 bytes: 0x80 in CP1252 is the euro sign, E2 82 AC.
    Job from{set + " > AL32UTF8", [h8, h] { return ours_cnvc(h, h8); },
             {{"icu", [cs] { return icu_pair(cs, kUtf8); }},
              {"iconv", [cs] { return iconv_pair(cs.iconv, "UTF-8"); }}},
             kLegacy, kShortLegacy, 3};
    add_whole(t2u, c.name, s, fo);
    add_whole(u2t, c.name, s, u16_form);
    add_whole(to, c.name, s, same);
    add_whole(from, c.name, s, fo);
    if (first && c.name != "ascii") {
      add_short(to, c.name, s, same);
      add_short(from, c.name, s, fo);
    }
    // The piecewise converter against one whole call, both ways.
    if (first) {
      for (int dir = 0; dir < 2; ++dir) {
        // Direction 0 goes from AL32UTF8 into the set, direction 1 back.
        lxcshnd a = dir ? h : h8, b = dir ? h8 : h;
        Case &pc = add_case(Group::pieces, dir ? set + " > AL32UTF8" : "AL32UTF8 > " + set,
                            c.name, 0);
        std::string text = fill(s, kCorpusBytes);
        set_input(pc, {dir ? fo(text) : text}, 3);
        // Has to be the first one added: the report divides this time by the time of the pieces,
        // and the check compares the output of the pieces with its bytes.
        add_impl(pc, "whole", ours_cvpc(a, b, 0));
        for (size_t p : kPieceSizes) add_impl(pc, std::to_string(p), ours_cvpc(a, b, p));
        add_impl(pc, "lxgcnvc", ours_cnvc(a, b));
        // Pieces of 256 bytes should reach 70 percent of the whole call's speed, pieces of 4096
        // bytes 90 percent.
        pc.targets = {{"256", 0.7}, {"4096", 0.9}};
      }
    }
    first = false;
  }
}

void pieces_unicode(const Corpus &c) {
  std::vector<std::string> s = held(kUtf8, c.strings);
  lxcshnd h8 = g_ours->get(kUtf8.ours), h16 = g_ours->get(kUtf16be.ours);
  for (int dir = 0; dir < 2; ++dir) {
    lxcshnd a = dir ? h16 : h8, b = dir ? h8 : h16;
    Case &pc = add_case(Group::pieces, dir ? "AL16UTF16 > AL32UTF8" : "AL32UTF8 > AL16UTF16",
                        c.name, 0);
    std::string text = fill(s, kCorpusBytes);
    // Twice the input covers both directions, as the worst growth is 2 towards UTF-16 and 1.5
    // back.
    set_input(pc, {dir ? u16be_form(text) : text}, 2);
    add_impl(pc, "whole", ours_cvpc(a, b, 0));
    for (size_t p : kPieceSizes) add_impl(pc, std::to_string(p), ours_cvpc(a, b, p));
    add_impl(pc, "lxgcnvc", ours_cnvc(a, b));
    pc.targets = {{"256", 0.7}, {"4096", 0.9}};
  }
}

// Throughput against input size, on the mixed corpus.
void sweep_cases(const Corpus &mixed) {
  std::vector<std::string> s = held(kUtf8, mixed.strings);
  if (s.empty()) return;
  // Twice the largest size of the sweep, because the UTF-16 input below is made from a prefix of 2
  // * n bytes.
  std::string big = fill(s, size_t(128) << 20);
  // Eleven sizes, from 64 bytes to 64 MiB, each four times the one before.
  for (size_t n = 64; n <= (size_t(64) << 20); n *= 4) {
    std::string u8 = big.substr(0, n);
    // The cut moves back until the first byte left out starts a character. If a three-byte
    // character lies at bytes 62 to 64 and n is 64, e goes from 64 over 63 to 62 and the prefix
    // ends before it.
    size_t e = u8.size();
    while (e > 0 && (uint8_t(big[e]) & 0xC0) == 0x80) --e;
    u8.resize(e);
    // Three UTF-8 bytes may shrink to two of UTF-16, so n bytes could give too little; 2 * n give
    // about 4n/3 at the least. A character cut off at the end of this prefix lies beyond the n
    // bytes kept below.
    std::string u16 = u16_form(big.substr(0, std::min(big.size(), 2 * n)));
    // Rounded down to whole units of two bytes.
    size_t m = std::min(u16.size(), n) & ~size_t(1);
    // On a little-endian host byte m - 1 is the high byte of the last unit; D8 to DB there marks
    // the first half of a surrogate pair, which would be left without its second half.
    if (m >= 2 && (uint8_t(u16[m - 1]) & 0xFC) == 0xD8) m -= 2;  // no split pair
    u16.resize(m);
    Job to = to_utf16_job(kUtf8, "UTF-16"), from = from_utf16_job(kUtf8, "UTF-16");
    for (int dir = 0; dir < 2; ++dir) {
      const Job &j = dir ? from : to;
      // The name and the row carry the nominal n, though the input can be a few bytes shorter; the
      // speed is worked out from the true input size.
      Case &c = add_case(Group::sweep, j.name, "mixed", n);
      set_input(c, {dir ? u16 : u8}, j.out_per_in);
      add_impl(c, "ours", j.ours());
      for (const auto &[who, fn] : j.peers) add_impl(c, who, fn());
      with_memcpy(c);
    }
  }
}

void build_cases(const std::vector<Corpus> &corpora) {
  for (const Corpus &c : corpora) {
    // Missing catalogs cost the corpus its rows, not the whole run.
    if (c.strings.empty()) {
      std::fprintf(stderr, "no strings for corpus %s (catalogs missing?)\n", c.name.c_str());
      continue;
    }
    unicode_cases(c);
    legacy_cases(c);
    if (c.name == "mixed") {
      pieces_unicode(c);
      sweep_cases(c);
    }
  }
}

// ---------------------------------------------------------------------------
// Check before timing.

void verify(Case &c) {
  if (!c.refused.empty()) return;
  if (c.impls.empty()) {
    c.refused = "ours is missing";
    return;
  }
  // The first buffer keeps our output through the loop as the reference; the peers write to the
  // second and are compared with it.
  Bytes want(c.out_cap), got(c.out_cap);
  std::vector<size_t> ends;
  size_t n0 = 0;
  for (size_t i = 0; i < c.impls.size(); ++i) {
    if (c.impls[i].who == "memcpy") {
      // Reached after ours has run, so the reference bytes and the ends of the single outputs are
      // known. From here on the memcpy closure can be called, and it goes through the same check
      // as a peer.
      auto &x = *g_expect[&c];
      x.bytes.assign(want.begin(), want.begin() + n0);
      x.ends = ends;
      x.base = c.input.data();
    }
    // Twice: a converter that keeps state between calls must still agree.
    for (int round = 0; round < 2; ++round) {
      Bytes &out = i == 0 ? want : got;
      // Refilled before each run, so that bytes left by the run before cannot pass for output of
      // this one.
      std::fill(out.begin(), out.end(), 0xA5);
      size_t n;
      // Does the work of run_case by hand because the end of each output is needed. Limited to the
      // first round, otherwise the ends would be noted twice.
      if (i == 0 && round == 0 && !c.ends.empty()) {
        // Ours first, string by string, noting where each output ends.
        size_t at = 0, w = 0;
        n = 0;
        for (size_t e : c.ends) {
          size_t k = c.impls[0].run(c.input.data() + at, e - at, out.data() + w, c.out_cap - w);
          if (k == kFail) {
            n = kFail;
            break;
          }
          w += k;
          ends.push_back(w);
          at = e;
        }
        if (n != kFail) n = w;
      } else {
        n = run_case(c, i, out.data());
      }
      // For a case of one call the whole output is the single entry, which is what memcpy_of
      // expects.
      if (i == 0 && c.ends.empty()) ends = {n};
      if (n == kFail) {
        char buf[160];
        // The status is that of our own last call, also when it is a peer that failed; it explains
        // the failure only if the name in the message is one of ours.
        const lxglo &g = g_ours->glo;
        std::snprintf(buf, sizeof buf, "%s failed (our last status %u, warning %u)",
                      c.impls[i].who.c_str(), g.status, g.warning);
        c.refused = buf;
        return;
      }
      if (i == 0) {
        // Between the two rounds of ours just the length is compared. The peers are then held
        // against the bytes of the second round.
        if (round == 1 && n != n0) c.refused = "ours gives a different length when run again";
        n0 = n;
        continue;
      }
      size_t len = std::min(n0, n);
      // Index of the first differing byte, or len when the common part is equal. With 10 and 8
      // bytes that agree in the first 8, len and the index are both 8, and the unequal lengths
      // alone refuse the case.
      size_t at = size_t(std::mismatch(want.begin(), want.begin() + len, got.begin()).first -
                         want.begin());
      if (n0 != n || at < len) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "ours and %s differ: %zu and %zu bytes, first difference at byte %zu",
                      c.impls[i].who.c_str(), n0, n, at);
        c.refused = buf;
        return;
      }
    }
  }
  // Allocated and written once before timing, so neither the allocation nor the first touch of its
  // memory falls into the timed loop.
  c.out.assign(c.out_cap, 0);
}

// ---------------------------------------------------------------------------
// Reporting.

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;  // name -> best seconds per iteration

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      // Aggregates such as mean and median would mix with the real repetitions, and a run without
      // iterations would divide by zero.
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      double t = r.real_accumulated_time / double(r.iterations);
      // This part of the name leaves out benchmark arguments, so a row registered with Arg(1 <<
      // 16) is still stored as "cmp/long/ours".
      auto it = best.find(r.run_name.function_name);
      if (it == best.end() || t < it->second) best[r.run_name.function_name] = t;
    }
    // The normal console output is kept; this class just listens in.
    ConsoleReporter::ReportRuns(runs);
  }
};

struct Report {
  const Collector &col;
  std::string md;
  std::vector<std::string> low;  // rows under their target
  // Counted by cell() while the tables are formatted, so the summary of targets must be written
  // after them.
  int met = 0, missed = 0;

  double time(const Case &c, const std::string &who) const {
    // A time of 0 means the benchmark did not run, for instance when a filter left it out. Callers
    // leave the cell or the row empty then.
    auto it = col.best.find(c.name + "/" + who);
    return it == col.best.end() ? 0 : it->second;
  }
  // The format is argument 2 and the values start at 3 because the hidden this pointer counts as
  // argument 1.
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    // One call adds at most 1023 characters and vsnprintf cuts off the rest, so longer text has to
    // be split over several calls.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    md += buf;
  }
  // A ratio cell; with a target, whether it is met.
  std::string cell(const Case &c, const std::string &who, double ratio) {
    if (ratio <= 0) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", ratio);
    std::string s = buf;
    for (const Target &t : c.targets)
      if (t.peer == who) {
        // Decided on the exact ratio, not the printed one: 1.996 against a target of 2 prints as
        // 2.00 and is still marked as missed.
        bool ok = ratio >= t.min;
        ok ? ++met : ++missed;
        // The " ok" format ignores the extra argument, which C allows.
        std::snprintf(buf, sizeof buf, ok ? " ok" : " **< %g**", t.min);
        s += buf;
        if (!ok) {
          std::snprintf(buf, sizeof buf, "%.2f of %s (target %g)", ratio, who.c_str(), t.min);
          low.push_back(c.name + ": " + buf);
        }
      }
    return s;
  }

  void table(Group g, const char *title, const char *intro) {
    // Columns are the union over the group's timed cases in order of first appearance; a row
    // without some peer gets an empty cell there.
    std::vector<std::string> peers;
    for (const auto &cp : g_cases)
      if (cp->group == g && cp->refused.empty())
        for (size_t i = 1; i < cp->impls.size(); ++i)
          if (std::find(peers.begin(), peers.end(), cp->impls[i].who) == peers.end())
            peers.push_back(cp->impls[i].who);
    add("\n### %s\n\n%s\n\n", title, intro);
    const bool shortg = g == Group::shortstr, pieces = g == Group::pieces;
    add("| job | corpus |%s %s |", shortg ? " bytes |" : g == Group::sweep ? " bytes |" : "",
        shortg ? "ours ns/string" : pieces ? "whole call MB/s" : "ours MB/s");
    for (const std::string &p : peers) add(" %s%s |", pieces && p != "lxgcnvc" ? "pieces of " : "", p.c_str());
    add("\n|---|---|%s---:|", shortg || g == Group::sweep ? "---:|" : "");
    for (size_t k = 0; k < peers.size(); ++k) add("---:|");
    add("\n");
    for (const auto &cp : g_cases) {
      const Case &c = *cp;
      if (c.group != g || !c.refused.empty()) continue;
      double t0 = time(c, c.impls[0].who);
      // Without a time for the reference there is no ratio to give, so the row is left out.
      if (t0 <= 0) continue;
      add("| %s | %s |", c.job.c_str(), c.corpus.c_str());
      if (shortg || g == Group::sweep) add(" %zu |", c.size);
      // One iteration runs through all strings of the case, so the time is divided by their
      // number.
      if (shortg) add(" %.1f |", t0 * 1e9 / double(c.ends.size()));
      else add(" %.0f |", double(c.input.size()) / t0 / 1e6);
      for (const std::string &p : peers) {
        double tp = 0;
        for (const Impl &im : c.impls)
          if (im.who == p) tp = time(c, p);
        // Ours against a peer: its time over ours. Pieces against the
        // whole call: the whole call's time over the pieces'.
        double r = tp <= 0 ? 0 : pieces ? t0 / tp : tp / t0;
        add(" %s |", cell(c, p, r).c_str());
      }
      add("\n");
    }
  }

  // Benchmarks of the other files (messages, comparison, locales, ...):
  // named <group>/<who>; each row against the group's first call of ours.
  void others() {
    std::set<std::string> cases;
    // The collector sees every benchmark of the program, including those registered by other
    // sources; the names of the cases here are set aside to leave just those others.
    for (const auto &cp : g_cases)
      for (const Impl &im : cp->impls) cases.insert(cp->name + "/" + im.who);
    std::map<std::string, std::vector<std::pair<std::string, double>>> groups;
    for (const auto &[name, t] : col.best) {
      // Split at the last slash: "big5/AL32UTF8_>_BIG5/icu" gives the group "big5/AL32UTF8_>_BIG5"
      // and the call "icu". A name without a slash has no group and is passed over.
      size_t cut = name.rfind('/');
      if (cases.count(name) || cut == std::string::npos) continue;
      groups[name.substr(0, cut)].push_back({name.substr(cut + 1), t});
    }
    if (groups.empty()) return;
    add("\n## Other benchmarks\n\nMessage lookups, comparisons, locale openings: the time of one "
        "iteration (one call, or one pass over a batch of strings where the group says so in "
        "its source); the ratio is the row's time over the time of the group's first call of "
        "ours (above 1: ours is faster).\n\n| group | call | ns per iteration | ratio |\n"
        "|---|---|---:|---:|\n");
    for (const auto &[g, rows] : groups) {
      double base = 0;
      // Rows come out of a sorted map, so the first match is the first by name and not by
      // registration: "ours" is taken before "ours_folded". A group without such a row gets no
      // ratios.
      for (const auto &[who, t] : rows)
        if (who.rfind("ours", 0) == 0 || who.rfind("lms", 0) == 0 || who.rfind("lx", 0) == 0) {
          base = t;
          break;
        }
      for (const auto &[who, t] : rows) {
        add("| %s | %s | %.1f |", g.c_str(), who.c_str(), t * 1e9);
        if (base > 0) add(" %.2f |\n", t / base);
        else add(" |\n");
      }
    }
  }

  void sweep_data(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "# bytes; then MB/s of ours icu iconv simdutf memcpy, to UTF-16 then to UTF-8\n");
    std::map<size_t, std::vector<double>> rows;
    // The order must match the header line above and the column numbers used below.
    const char *who[] = {"ours", "icu", "iconv", "simdutf", "memcpy"};
    for (const auto &cp : g_cases) {
      const Case &c = *cp;
      if (c.group != Group::sweep || !c.refused.empty()) continue;
      std::vector<double> &r = rows[c.size];
      r.resize(10, 0);
      // Columns 0 to 4 hold the direction to UTF-16, 5 to 9 the way back; both jobs of one size
      // share a row.
      size_t base = c.job.rfind("AL32UTF8 >", 0) == 0 ? 0 : 5;
      for (int k = 0; k < 5; ++k) {
        double t = time(c, who[k]);
        r[base + k] = t > 0 ? double(c.input.size()) / t / 1e6 : 0;
      }
    }
    for (const auto &[n, r] : rows) {
      std::fprintf(f, "%zu", n);
      // A missing value is written as NaN and not skipped, so the later columns keep their places.
      for (double v : r) v > 0 ? std::fprintf(f, " %.1f", v) : std::fprintf(f, " NaN");
      std::fprintf(f, "\n");
    }
    std::fclose(f);
  }
};

}  // namespace

int main(int argc, char **argv) {
  // Our own flags go before the library sees the rest.
  std::string out_dir, locale_dir = "/usr/share/locale", include_dir = "/usr/include";
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // The number passed to substr is the length of the flag's text, 10 here, 13 and 14 below; it
    // must change along with the name.
    if (a.rfind("--tlw_out=", 0) == 0) out_dir = a.substr(10);
    else if (a.rfind("--tlw_locale=", 0) == 0) locale_dir = a.substr(13);
    else if (a.rfind("--tlw_include=", 0) == 0) include_dir = a.substr(14);
    else args.push_back(argv[i]);
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  // A misspelt flag of our own is passed on to the library above and ends the program here.
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  // Must come before build_cases, which needs the handles, and must outlive the benchmark runs,
  // whose converters point into it.
  Ours ours;
  g_ours = &ours;
  std::vector<Corpus> corpora = load_corpora(locale_dir, include_dir);
  build_cases(corpora);
  for (auto &cp : g_cases) {
    Case &c = *cp;
    // Checking comes before registering: a refused case never becomes a benchmark, and an accepted
    // one has its output buffer and memcpy data ready.
    verify(c);
    if (!c.refused.empty()) {
      std::fprintf(stderr, "refused %s: %s\n", c.name.c_str(), c.refused.c_str());
      continue;
    }
    for (size_t i = 0; i < c.impls.size(); ++i) {
      // The closure runs long after this loop has moved on, so it takes the pointer and the index
      // by value; the Case itself stays in g_cases.
      Case *cc = &c;
      benchmark::RegisterBenchmark((c.name + "/" + c.impls[i].who).c_str(),
                                   [cc, i](benchmark::State &st) {
                                     for (auto _ : st) {
                                       size_t k = run_case(*cc, i, cc->out.data());
                                       benchmark::DoNotOptimize(k);
                                       benchmark::ClobberMemory();
                                     }
                                   });
    }
  }
  Collector col;
  // Runs the cases registered above together with the benchmarks of the other sources, all
  // reported to the one collector.
  benchmark::RunSpecifiedBenchmarks(&col);

  Report rep{col, {}, {}, 0, 0};
  rep.add("## Corpora\n\n| corpus | strings | UTF-8 bytes of the strings |\n|---|---:|---:|\n");
  for (const Corpus &c : corpora) {
    size_t b = 0;
    for (const std::string &s : c.strings) b += s.size();
    rep.add("| %s | %zu | %zu |\n", c.name.c_str(), c.strings.size(), b);
  }
  rep.add("\n## Tables\n\nRatios are our speed over the peer's (above 1: we are faster); a "
          "target is marked ok or **< target**.\n");
  rep.table(Group::whole, "Whole texts",
            "Each corpus (1 MiB and a string of UTF-8, the strings a set holds for a legacy set) "
            "in one call. MB/s of input.");
  rep.table(Group::shortstr, "Short strings",
            "Pieces of at most the given number of UTF-8 bytes cut from consecutive strings, one "
            "call each (64 KiB of them); the legacy and UTF-16 forms of the same pieces.");
  rep.table(Group::pieces, "Piecewise conversion",
            "lxgcvpc over pieces of a fixed size against one lxgcvpc call over the whole text "
            "(and lxgcnvc against that call).");
  rep.table(Group::sweep, "Throughput against input size",
            "A prefix of the mixed corpus (repeated) of at most the given size, in one call.");
  // Needs the names in g_cases to tell its own rows apart, and takes no part in the target counts.
  rep.others();
  rep.add("\n## Targets\n\n%d met, %d not met.\n\n", rep.met, rep.missed);
  for (const std::string &l : rep.low) rep.add("- %s\n", l.c_str());
  bool any = false;
  for (const auto &cp : g_cases)
    if (!cp->refused.empty()) {
      if (!any) rep.add("\n## Refused cases (not timed)\n\n");
      any = true;
      rep.add("- %s: %s\n", cp->name.c_str(), cp->refused.c_str());
    }
  std::fputs(rep.md.c_str(), stdout);
  if (!out_dir.empty()) {
    // The directory is not created here. If the file cannot be opened, the report has still gone
    // to stdout and the program ends normally.
    if (FILE *f = std::fopen((out_dir + "/results.md").c_str(), "w")) {
      std::fputs(rep.md.c_str(), f);
      std::fclose(f);
    }
    rep.sweep_data(out_dir + "/sweep.dat");
  }
  benchmark::Shutdown();
  return 0;
}
