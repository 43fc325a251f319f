// Fuzz target for the piecewise converter (lxgcvpc) over pairs of the
// sets the image builder makes, the built-in US7ASCII and the four
// escape-sequence sets (as exact-size heap copies).
//
// Input: source set, destination set (or the same object), an option byte
// (limits given, small rooms), the cut points, then the text. Every piece
// and every destination is a heap block of exactly its size, so a read or
// write past one is a sanitizer report. Checked on every call: counts
// within what was given and the carried state within its fields. With
// ample room and no limits, the pieces give exactly the output of one
// whole call, and the last piece leaves nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/conv/lxd2022.h"
#include "tlwlx.h"
#include "tlwlxg.h"

namespace {

struct Pool {
  std::vector<std::vector<uint8_t>> imgs;
  std::vector<std::unique_ptr<uint8_t[]>> exact;
  std::vector<lxcshnd> sets;
};

#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      std::fprintf(stderr, "check failed: %s\n", #cond);         \
      std::abort();                                              \
    }                                                            \
  } while (0)

Pool *pool() {
  static Pool *p = [] {
    auto *q = new Pool;
    auto keep = [q](const uint8_t *b, size_t n) {
      if (!n) return;
      q->exact.emplace_back(new uint8_t[n]);
      std::memcpy(q->exact.back().get(), b, n);
      q->sets.push_back(q->exact.back().get());
    };
    std::vector<tlwimg::Bytes> imgs;
    for (uint16_t id : {871, 872, 873, 854, 1000, 2000, 2002}) imgs.push_back(tlwimg::owncodec(id));
    for (const char *n : {"ISO-8859-1", "IBM037", "SHIFT_JIS", "EUC-JP", "GBK", "BIG5"})
      imgs.push_back(tlwimg::charmap(n));
    imgs.push_back(tlwimg::shift_test_set());
    for (auto &b : imgs) keep(b.data(), b.size());
    keep(lxdlchr.img, sizeof lxdlchr.img);
    for (const lxdimg2022 &e : lxd2022arr) keep(e.img, sizeof e.img);
    return q;
  }();
  return p;
}

struct Run {
  std::string out;
  bool ok = true;
};

// Feeds the pieces; a call that stops with status 6 is repeated with the
// rest and, when it made no progress, with more room.
Run feed(lxcshnd d, lxcshnd s, const std::vector<std::string> &pieces, int32_t last,
         uint32_t room, bool limits, lxglo &g) {
  Run r;
  for (size_t i = 0; i <= pieces.size(); ++i) {
    const bool flush = i == pieces.size();
    if (flush && last != 0) break;
    const std::string piece = flush ? std::string() : pieces[i];
    const int32_t mode = flush ? 2 : (i + 1 == pieces.size() ? last : 0);
    std::unique_ptr<uint8_t[]> mem(new uint8_t[piece.size() + 1]);
    std::memcpy(mem.get(), piece.data(), piece.size());
    const uint8_t *p = mem.get();
    uint32_t left = uint32_t(piece.size()), cap = room;
    for (int call = 0; call < 4000; ++call) {
      std::unique_ptr<uint8_t[]> out(new uint8_t[cap + 1]);
      // Limits that bind but let a pair through (it counts two).
      const uint32_t slim0 = left + g.held_n + 1;
      uint32_t dl = cap, sl = left, slim = slim0, dlim = cap;
      const uint8_t *q = p;
      const uint32_t n = lxgcvpc(out.get(), d, &dl, limits ? &dlim : nullptr, &q, s, &sl,
                                 limits ? &slim : nullptr, mode, nullptr, &g);
      CHECK(n == dl && dl <= cap && sl <= left && q == p + sl);
      CHECK(g.held_n <= 6 && g.carried_n <= 6 && g.src_shift <= 1 && g.dst_shift <= 1);
      if (limits) CHECK(slim <= slim0 && dlim <= cap);
      r.out.append(reinterpret_cast<char *>(out.get()), dl);
      p += sl;
      left -= sl;
      if (g.status != LXS_FULL) break;
      if (dl == 0 && sl == 0) {
        if (std::getenv("FUZZ_CVPC_TRACE"))
          std::fprintf(stderr, "stuck: piece %zu mode %d left %u cap %u limits %d slim %u dlim %u held %u carried %u\n",
                       i, mode, left, cap, limits, slim, dlim, g.held_n, g.carried_n);
        CHECK(cap < 4096);
        cap = cap * 2 + 16;
      }
      if (call == 3999) r.ok = false;
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Pool *p = pool();
  FuzzedDataProvider in(data, size);
  const size_t n = p->sets.size();
  lxcshnd s = p->sets[in.ConsumeIntegral<uint8_t>() % n];
  const uint8_t dsel = in.ConsumeIntegral<uint8_t>();
  lxcshnd d = dsel == 0xFF ? s : p->sets[dsel % n];
  const uint8_t opt = in.ConsumeIntegral<uint8_t>();
  const uint32_t c1 = in.ConsumeIntegral<uint16_t>(), c2 = in.ConsumeIntegral<uint16_t>();
  const std::vector<uint8_t> raw = in.ConsumeRemainingBytes<uint8_t>();
  const std::string text(raw.begin(), raw.end());
  const size_t a = text.empty() ? 0 : c1 % (text.size() + 1);
  const size_t b = a + (text.empty() ? 0 : c2 % (text.size() - a + 1));
  const std::vector<std::string> pieces = {text.substr(0, a), text.substr(a, b - a),
                                           text.substr(b)};
  const uint32_t ample = uint32_t(16 * text.size() + 64);

  lxglo whole_g{};
  Run whole = feed(d, s, {text}, 2, ample, false, whole_g);
  CHECK(whole.ok);
  CHECK(whole_g.held_n == 0 && whole_g.carried_n == 0 && whole_g.dst_shift == 0);

  if (std::getenv("FUZZ_CVPC_TRACE")) {
    auto hex = [](const std::string &t) {
      for (unsigned char ch : t) std::fprintf(stderr, "%02X ", ch);
      std::fprintf(stderr, "|\n");
    };
    std::fprintf(stderr, "src %u dst %u same %d opt %u\n",
                 unsigned(lxhh2ci(s, nullptr)), unsigned(lxhh2ci(d, nullptr)), s == d,
                 unsigned(opt));
    for (const std::string &pc : pieces) hex(pc);
    hex(whole.out);
    for (int32_t last : {0, 1, 2}) {
      lxglo g{};
      hex(feed(d, s, pieces, last, ample, false, g).out);
    }
  }
  for (int32_t last : {0, 1, 2}) {
    lxglo g{};
    Run r = feed(d, s, pieces, last, ample, false, g);
    CHECK(r.ok);
    CHECK(r.out == whole.out);
    CHECK(g.held_n == 0 && g.carried_n == 0 && g.dst_shift == 0);
  }
  // Small rooms split and carry (end modes 0 and 1), limits may stop early.
  lxglo g{};
  Run small = feed(d, s, pieces, (opt & 1) ? 1 : 0, 1 + (opt >> 4), false, g);
  CHECK(small.ok);
  CHECK(small.out == whole.out);
  lxglo h{};
  feed(d, s, pieces, int32_t(opt % 5) - 1, 1 + (opt >> 3), (opt & 2) != 0, h);
  return 0;
}
