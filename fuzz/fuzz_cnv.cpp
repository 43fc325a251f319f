// Fuzz target for the class-pair converter (lxgcnvc) over pairs of the
// sets the image builder makes, the built-in US7ASCII, and a short
// stateful object standing for an escape-sequence set.
//
// Input: source set, destination set (or the same object), an option byte
// (which limits are given, odd buffer addresses), the room and the two
// budgets, then the text. The destination is a heap block of exactly the
// room, so a write past it is a sanitizer report. Checked on every call:
// counts within what was given, known statuses only, and that with ample
// room and no limits a conversion never stops for lack of room (so a caller
// that retries on status 6 with more room always finishes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "tlwlx.h"
#include "tlwlxg.h"

namespace {

struct SetInfo {
  std::string name;
  lxcshnd h;
};

struct Pool {
  tlwimg::Table table;
  std::vector<SetInfo> sets;
  std::vector<uint8_t> shortobj;
};

Pool *g_pool = nullptr;
const char *g_src = "?", *g_dst = "?";

#define CHECK(cond, ...)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (%s -> %s): ", #cond, g_src,   \
                   g_dst);                                                   \
      std::fprintf(stderr, __VA_ARGS__);                                     \
      std::fprintf(stderr, "\n");                                            \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

Pool *pool() {
  if (g_pool) return g_pool;
  auto *p = new Pool;
  auto add = [&](const std::string &name, tlwimg::Bytes img) {
    if (img.empty()) return;
    if (lxcshnd h = p->table.add(name, std::move(img))) p->sets.push_back({name, h});
  };
  for (uint16_t id : {871, 872, 873, 854, 1000, 2000, 2002})
    add("own" + std::to_string(id), tlwimg::owncodec(id));
  for (const char *n : {"ISO-8859-1", "CP1252", "KOI8-R", "IBM037", "SHIFT_JIS", "EUC-JP",
                        "GBK", "BIG5", "EUC-KR"})
    add(n, tlwimg::charmap(n));
  add("SHIFT_TEST", tlwimg::shift_test_set());
  p->sets.push_back({"lxdlchr", lxdlchr.img});
  // A short stateful object: only the header and the fixed words.
  p->shortobj.assign(lxdlchr.img, lxdlchr.img + 0x80);
  uint32_t size = 0x80, flags = LXCSF_STATE;
  uint16_t id = 9999;
  std::memcpy(&p->shortobj[8], &size, 4);
  std::memcpy(&p->shortobj[0x5C], &id, 2);
  std::memcpy(&p->shortobj[0x60], &flags, 4);
  p->sets.push_back({"short", p->shortobj.data()});
  g_pool = p;
  return p;
}

struct Out {
  uint64_t r, dlen, slen, dlim, slim;
  uint32_t status;
  uint16_t warning;
};

// One call; src/dst offsets of 0 or 1 byte inside 8-aligned blocks.
Out convert(lxcshnd dcs, lxcshnd scs, const uint8_t *text, uint64_t S, uint64_t D,
            const uint64_t *ld, const uint64_t *ls, unsigned soff, unsigned doff) {
  std::unique_ptr<uint64_t[]> sb(new uint64_t[S / 8 + 2]);
  uint8_t *src = reinterpret_cast<uint8_t *>(sb.get()) + soff;
  if (S) std::memcpy(src, text, S);
  // Exactly D bytes behind the offset.
  std::unique_ptr<uint8_t[]> db(new uint8_t[D + doff + 1]);
  uint8_t *dst = db.get() + doff;  // new[] blocks are aligned
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  glo.status = 77;
  glo.warning = 77;
  Out o{};
  o.dlen = D;
  o.slen = S;
  o.dlim = ld ? *ld : 0;
  o.slim = ls ? *ls : 0;
  o.r = lxgcnvc(dst, dcs, &o.dlen, ld ? &o.dlim : nullptr, src, scs, &o.slen,
                ls ? &o.slim : nullptr, 0, nullptr, &glo);
  o.status = glo.status;
  o.warning = glo.warning;
  CHECK(o.status == 0 || o.status == 6 || o.status == 8 || o.status == 34 ||
            o.status == 500,
        "status %u", o.status);
  CHECK(o.warning == 0 || o.warning == 1000, "warning %u", o.warning);
  CHECK(o.dlen <= D, "wrote %llu into %llu", (unsigned long long)o.dlen, (unsigned long long)D);
  CHECK(o.slen <= S, "consumed %llu of %llu", (unsigned long long)o.slen, (unsigned long long)S);
  CHECK(o.r == o.dlen, "returned %llu, length %llu", (unsigned long long)o.r,
        (unsigned long long)o.dlen);
  if (ld) CHECK(o.dlim <= *ld && o.dlim <= D, "destination limit %llu", (unsigned long long)o.dlim);
  if (ls) CHECK(o.slim <= *ls && o.slim <= S, "source limit %llu", (unsigned long long)o.slim);
  return o;
}

// Output of one call into ample room, or of a chain of calls through a
// room of `room` bytes, each resuming where the last stopped.
std::vector<uint8_t> chain(lxcshnd dcs, lxcshnd scs, const uint8_t *text, uint64_t S,
                           uint64_t room) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(room);
  uint64_t at = 0;
  for (int guard = 0; at < S && guard < 100000; ++guard) {
    lxglo glo;
    std::memset(&glo, 0, sizeof glo);
    uint64_t dl = room, sl = S - at;
    std::unique_ptr<uint64_t[]> sb(new uint64_t[sl / 8 + 2]);
    std::memcpy(sb.get(), text + at, sl);
    lxgcnvc(buf.data(), dcs, &dl, nullptr, sb.get(), scs, &sl, nullptr, 0, nullptr, &glo);
    out.insert(out.end(), buf.begin(), buf.begin() + dl);
    at += sl;
    if (glo.status != 6) break;
    CHECK(dl || sl, "no progress with status 6 at %llu", (unsigned long long)at);
  }
  return out;
}

bool shift_class(lxcshnd cs) {
  uint32_t f;
  std::memcpy(&f, static_cast<const uint8_t *>(cs) + 0x60, 4);
  uint8_t w = static_cast<const uint8_t *>(cs)[0x73];
  return (f & LXCSF_SHIFT) && !(!(f & LXCSF_STATE) && w == 1);
}

// Escape-sequence sets decode every call from their initial state.
bool stateful(lxcshnd cs) {
  uint32_t f;
  std::memcpy(&f, static_cast<const uint8_t *>(cs) + 0x60, 4);
  return f & LXCSF_STATE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Pool *p = pool();
  FuzzedDataProvider in(data, size);
  const size_t n = p->sets.size();
  const SetInfo &s = p->sets[in.ConsumeIntegral<uint8_t>() % n];
  uint8_t dsel = in.ConsumeIntegral<uint8_t>();
  const SetInfo &d = dsel == 0xFF ? s : p->sets[dsel % n];
  uint8_t opt = in.ConsumeIntegral<uint8_t>();
  uint64_t D = in.ConsumeIntegralInRange<uint32_t>(0, 600);
  uint64_t ld = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  uint64_t ls = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  std::vector<uint8_t> text = in.ConsumeRemainingBytes<uint8_t>();
  const uint64_t S = text.size();
  g_src = s.name.c_str();
  g_dst = d.name.c_str();
  lxcshnd scs = (opt & 0x40) ? nullptr : s.h, dcs = (opt & 0x80) ? nullptr : d.h;

  convert(dcs, scs, text.data(), S, D, (opt & 1) ? &ld : nullptr,
          (opt & 2) ? &ls : nullptr, (opt >> 2) & 1, (opt >> 3) & 1);

  // Ample room, no limits, aligned: never status 6.
  if (scs && dcs) {
    Out a = convert(dcs, scs, text.data(), S, 16 * S + 64, nullptr, nullptr, 0, 0);
    CHECK(a.status != 6, "status 6 with %llu bytes of room for %llu",
          (unsigned long long)(16 * S + 64), (unsigned long long)S);
    CHECK(a.status != 500, "status 500 on aligned buffers");
    // Copies within one set stop before a cut character.
    // Stateless sets: stopping for room and resuming changes nothing.
    if (!shift_class(scs) && !shift_class(dcs) && !stateful(scs) && !stateful(dcs)) {
      std::vector<uint8_t> whole = chain(dcs, scs, text.data(), S, 16 * S + 64);
      std::vector<uint8_t> parts = chain(dcs, scs, text.data(), S, 16 + (opt >> 4));
      CHECK(whole == parts, "resumed output differs (%zu and %zu bytes)", whole.size(),
            parts.size());
    }
    CHECK(a.slen == S || a.status == 8 || (a.status == 34 && scs == dcs), "consumed %llu of %llu with status %u",
          (unsigned long long)a.slen, (unsigned long long)S, a.status);
  }
  return 0;
}
