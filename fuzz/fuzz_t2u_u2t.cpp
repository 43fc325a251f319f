// Fuzz target for conversion to and from UTF-16 (lxgt2u, lxgu2t) over the
// sets the image builder makes: own-codec sets, charmap sets, the shift test
// set, the built-in US7ASCII and the built-in escape-sequence sets.
//
// Input: a set index, a mode byte, room sizes, then the text. Destinations
// are heap blocks of exactly the room given, so a write past the room is a
// sanitizer report. Checked for every set: results within the room, input
// used within the input, counting mode matching the conversion it sizes,
// and pieces converted by continuation calls adding up to one whole call.
// Round trips are checked where they are exact.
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

struct SetInfo {
  std::string name;
  lxcshnd h;
  uint16_t id;
  uint32_t flags;
  bool unicode_exact;  // every scalar value up to max_cp survives a round trip
  bool escape;         // an escape-sequence set
  uint32_t max_cp;     // UTFE holds four bytes a character: up to U+3FFFF
};

struct Pool {
  tlwimg::Table table;
  lxglo glo{};
  std::vector<SetInfo> sets;
};

Pool *g_pool = nullptr;
const SetInfo *g_set = nullptr;  // the set of the input running, for reports

uint32_t rd32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

SetInfo describe(const std::string &name, lxcshnd h) {
  const uint8_t *p = static_cast<const uint8_t *>(h);
  uint32_t size = rd32(p + 8);
  uint16_t id = 0;
  uint32_t flags = 0;
  if (size >= 0x64) {
    std::memcpy(&id, p + 0x5C, 2);
    flags = rd32(p + 0x60);
  }
  bool exact = id == 871 || id == 872 || id == 873 || id == 854 || id == 2000 || id == 2002;
  return {name, h, id, flags, exact, (flags & LXCSF_STATE) != 0,
          id == 872 ? 0x3FFFFu : 0x10FFFFu};
}

#define CHECK(cond, ...)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (set %s, id %u): ", #cond,     \
                   g_set ? g_set->name.c_str() : "?", g_set ? g_set->id : 0); \
      std::fprintf(stderr, __VA_ARGS__);                                     \
      std::fprintf(stderr, "\n");                                            \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

bool shifting(const SetInfo &s) { return s.escape || (s.flags & LXCSF_SHIFT); }
bool utf16_native(const SetInfo &s) { return s.id == 1000 || s.id == 799; }

// A destination of exactly n bytes (a valid pointer even for 0).
struct Block {
  std::unique_ptr<uint8_t[]> p;
  explicit Block(size_t n) : p(new uint8_t[n]) {}
  uint8_t *bytes() { return p.get(); }
  uint16_t *units() { return reinterpret_cast<uint16_t *>(p.get()); }
};

// ---------------------------------------------------------------------------
// To UTF-16.

struct T2u {
  std::vector<uint16_t> out;
  uint64_t consumed;
  uint32_t status, warning;
  bool counted_only = false;  // nothing to convert: the counting call's result
};

T2u t2u(const SetInfo &s, const uint8_t *src, uint32_t len, uint32_t room, uint32_t flags) {
  lxglo &g = g_pool->glo;
  Block dst(size_t(room) * 2);
  uint32_t n = lxgt2u(dst.units(), room, src, s.h, len, flags, &g);
  if (room) CHECK(n <= room, "%u units for room %u", n, room);
  CHECK(g.consumed <= len, "consumed %llu of %u", (unsigned long long)g.consumed, len);
  T2u r;
  if (room) r.out.assign(dst.units(), dst.units() + n);
  r.consumed = g.consumed;
  r.status = g.status;
  r.warning = g.warning;
  return r;
}

// Counting, then converting into exactly the counted room.
T2u t2u_sized(const SetInfo &s, const uint8_t *src, uint32_t len) {
  lxglo &g = g_pool->glo;
  uint8_t dummy[2];
  uint32_t need = lxgt2u(reinterpret_cast<uint16_t *>(dummy), 0, src, s.h, len, 0, &g);
  uint64_t counted = g.consumed;
  CHECK(counted <= len, "counting consumed %llu of %u", (unsigned long long)counted, len);
  if (need == 0) return {{}, counted, g.status, g.warning, true};
  T2u r = t2u(s, src, len, need, 0);
  CHECK(r.out.size() == need, "counted %u units, converted %zu", need, r.out.size());
  CHECK(r.status != LXS_FULL, "status 6 in the counted room of %u units", need);
  // Counting takes an odd last byte of the UTF-16 forms; conversion leaves
  // it with status 34.
  CHECK(r.status == LXS_CUT ? r.consumed <= counted : r.consumed == counted,
        "counting consumed %llu, conversion %llu (status %u)", (unsigned long long)counted,
        (unsigned long long)r.consumed, r.status);
  return r;
}

// The same text through continuation calls of `chunk` units of room.
void t2u_pieces(const SetInfo &s, const uint8_t *src, uint32_t len, uint32_t chunk,
                const T2u &whole) {
  std::vector<uint16_t> out;
  uint64_t done = 0;
  bool first = true;
  while (done < len) {
    T2u r = t2u(s, src + done, uint32_t(len - done), chunk, first ? 0 : LXGT2U_CONT);
    first = false;
    out.insert(out.end(), r.out.begin(), r.out.end());
    if (r.consumed == 0) break;
    done += r.consumed;
  }
  if (shifting(s)) return;  // shift state restarts on every call
  if (whole.counted_only) {
    CHECK(out.empty(), "pieces of %u give %zu units where counting found none", chunk,
          out.size());
    return;
  }
  CHECK(done == whole.consumed, "pieces of %u consumed %llu, one call %llu", chunk,
        (unsigned long long)done, (unsigned long long)whole.consumed);
  CHECK(out == whole.out, "pieces of %u give other units (%zu vs %zu)", chunk, out.size(),
        whole.out.size());
}

// ---------------------------------------------------------------------------
// From UTF-16.

struct U2t {
  std::vector<uint8_t> out;
  uint64_t consumed;
  uint32_t status;
  bool counted_only = false;
};

U2t u2t(const SetInfo &s, const uint16_t *src, uint32_t n, uint32_t room, uint16_t flags) {
  lxglo &g = g_pool->glo;
  Block dst(room);
  uint32_t w = lxgu2t(dst.bytes(), s.h, room, src, n, flags, &g);
  if (room) CHECK(w <= room, "%u bytes for room %u", w, room);
  CHECK(g.consumed <= n, "consumed %llu of %u units", (unsigned long long)g.consumed, n);
  CHECK(g.carried_n <= sizeof g.carried, "carried %u bytes", g.carried_n);
  U2t r;
  if (room) r.out.assign(dst.bytes(), dst.bytes() + w);
  r.consumed = g.consumed;
  r.status = g.status;
  return r;
}

U2t u2t_sized(const SetInfo &s, const uint16_t *src, uint32_t n) {
  lxglo &g = g_pool->glo;
  uint8_t dummy[1];
  uint32_t need = lxgu2t(dummy, s.h, 0, src, n, 0, &g);
  uint64_t counted = g.consumed;
  CHECK(counted <= n, "counting consumed %llu of %u", (unsigned long long)counted, n);
  if (need == 0 || g.status != 0) return {{}, counted, g.status, true};
  U2t r = u2t(s, src, n, need, 0);
  CHECK(r.out.size() == need, "counted %u bytes, converted %zu", need, r.out.size());
  CHECK(r.status != LXS_FULL, "status 6 in the counted room of %u bytes", need);
  CHECK(r.consumed == counted, "counting consumed %llu, conversion %llu",
        (unsigned long long)counted, (unsigned long long)r.consumed);
  return r;
}

void u2t_pieces(const SetInfo &s, const uint16_t *src, uint32_t n, uint32_t chunk,
                const U2t &whole) {
  std::vector<uint8_t> out;
  uint64_t done = 0;
  bool first = true;
  while (done < n) {
    U2t r = u2t(s, src + done, uint32_t(n - done), chunk, first ? 0 : 0x100);
    first = false;
    out.insert(out.end(), r.out.begin(), r.out.end());
    if (r.consumed == 0) break;
    done += r.consumed;
  }
  if (shifting(s)) return;  // each call closes its own shift state
  if (whole.counted_only) {
    CHECK(out.empty(), "pieces of %u give %zu bytes where counting found none", chunk,
          out.size());
    return;
  }
  CHECK(done == whole.consumed, "pieces of %u consumed %llu, one call %llu", chunk,
        (unsigned long long)done, (unsigned long long)whole.consumed);
  CHECK(out == whole.out, "pieces of %u give other bytes (%zu vs %zu)", chunk, out.size(),
        whole.out.size());
}

// Units of valid text: scalar values drawn from the input, pairs above
// U+FFFF.
std::vector<uint16_t> scalars(const uint8_t *p, size_t n, uint32_t max_cp) {
  std::vector<uint16_t> u;
  for (size_t i = 0; i + 3 <= n; i += 3) {
    uint32_t c = (uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2]) % (max_cp + 1);
    if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
    if (c < 0x10000) {
      u.push_back(uint16_t(c));
    } else {
      c -= 0x10000;
      u.push_back(uint16_t(0xD800 + (c >> 10)));
      u.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
    }
  }
  return u;
}

bool has_fffd(const std::vector<uint16_t> &u) {
  for (uint16_t x : u)
    if (x == 0xFFFD) return true;
  return false;
}

void add(Pool &pool, const std::string &name, tlwimg::Bytes img) {
  if (img.empty()) return;
  lxcshnd h = pool.table.add(name, std::move(img));
  if (h) pool.sets.push_back(describe(name, h));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static Pool pool;
  for (uint16_t id : {871, 872, 873, 854, 1000, 2000, 2002})
    add(pool, "own-" + std::to_string(id), tlwimg::owncodec(id));
  const std::vector<std::string> &have = tlwimg::charmap_names();
  for (const char *name : {"ISO-8859-1", "CP1252", "KOI8-R", "IBM037", "SHIFT_JIS", "EUC-JP",
                           "BIG5", "BIG5-HKSCS", "GBK", "EUC-KR", "GB18030"}) {
    for (const std::string &h : have)
      if (h == name) add(pool, name, tlwimg::charmap(name));
  }
  add(pool, "SHIFT-TEST", tlwimg::shift_test_set());
  pool.table.init(&pool.glo, 0);
  pool.sets.push_back(describe("US7ASCII", &lxdlchr));
  // The escape-sequence sets, as exact-size heap copies so that a read
  // past one is caught.
  static std::vector<std::unique_ptr<uint8_t[]>> escapes;
  for (const lxdimg2022 &e : lxd2022arr) {
    escapes.emplace_back(new uint8_t[sizeof e.img]);
    std::memcpy(escapes.back().get(), e.img, sizeof e.img);
    SetInfo info = describe("escape", escapes.back().get());
    info.name += "-" + std::to_string(info.id);
    info.escape = true;
    info.unicode_exact = false;
    pool.sets.push_back(info);
  }
  g_pool = &pool;
  std::fprintf(stderr, "fuzz_t2u_u2t: %zu sets\n", pool.sets.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!g_pool || g_pool->sets.empty()) return 0;
  FuzzedDataProvider fdp(data, size);
  const SetInfo &s = g_pool->sets[fdp.ConsumeIntegralInRange<size_t>(0, g_pool->sets.size() - 1)];
  g_set = &s;
  uint8_t mode = fdp.ConsumeIntegral<uint8_t>();
  uint32_t room = fdp.ConsumeIntegralInRange<uint32_t>(0, 80);
  uint32_t chunk = fdp.ConsumeIntegralInRange<uint32_t>(1, 40);
  g_pool->glo.options = mode & 1;
  std::vector<uint8_t> text = fdp.ConsumeRemainingBytes<uint8_t>();
  uint32_t len = uint32_t(text.size());
  const uint8_t *src = text.data();

  // To UTF-16: any room, counting, pieces.
  t2u(s, src, len, room, 0);
  T2u whole = t2u_sized(s, src, len);
  if (!utf16_native(s) && len) t2u_pieces(s, src, len, chunk + 1, whole);

  // From UTF-16: the same bytes as units, with any room and the piecewise
  // and drop flags.
  std::vector<uint16_t> units(len / 2);
  if (!units.empty()) std::memcpy(units.data(), src, units.size() * 2);
  uint32_t nu = uint32_t(units.size());
  static const uint16_t kFlags[] = {0, 0x1000, 0x1002, 0x2};
  u2t(s, units.data(), nu, room, kFlags[(mode >> 1) & 3]);
  U2t uw = u2t_sized(s, units.data(), nu);
  if (nu && !utf16_native(s) && !s.escape)
    u2t_pieces(s, units.data(), nu, chunk + 3, uw);

  // Round trip of decoded text that held no replacement: back to bytes and
  // decoded again it must be the same units.
  if (!s.escape && !utf16_native(s) && whole.warning == 0 &&
      !whole.out.empty() && !has_fffd(whole.out)) {
    U2t b = u2t_sized(s, whole.out.data(), uint32_t(whole.out.size()));
    CHECK(b.status == 0 && b.consumed == whole.out.size(), "encoding decoded text: status %u",
          b.status);
    T2u again = t2u_sized(s, b.out.data(), uint32_t(b.out.size()));
    CHECK(again.out == whole.out, "decoded text does not survive a round trip");
  }
  // Round trip of valid Unicode text through the sets that hold all of it.
  if (s.unicode_exact) {
    std::vector<uint16_t> u = scalars(src, len, s.max_cp);
    if (!u.empty()) {
      U2t b = u2t_sized(s, u.data(), uint32_t(u.size()));
      CHECK(b.status == 0 && b.consumed == u.size(), "encoding valid text: status %u",
            b.status);
      T2u back = t2u_sized(s, b.out.data(), uint32_t(b.out.size()));
      CHECK(back.out == u, "valid text does not survive a round trip");
    }
  }
  g_set = nullptr;
  return 0;
}
