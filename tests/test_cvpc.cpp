// The piecewise converter: splitting a text anywhere, under every end mode
// and with any room, gives the output of one whole call, for every route;
// and the holding, splitting and end rules on chosen cases.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "support/pc_sets.h"
#include "tlwlx.h"
#include "tlwlxg.h"

using pcfix::Bytes;

namespace {

std::string be16(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) {
    s += char(u >> 8);
    s += char(u & 0xFF);
  }
  return s;
}
std::string le16(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) {
    s += char(u & 0xFF);
    s += char(u >> 8);
  }
  return s;
}
std::string native16(std::initializer_list<uint16_t> units) {
  std::string s(units.size() * 2, '\0');
  size_t i = 0;
  for (uint16_t u : units) std::memcpy(&s[2 * i++], &u, 2);
  return s;
}

constexpr std::initializer_list<uint16_t> kUnits = {
    0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x007A, 0xDC00,
    0xD800, 0x0041, 0x4E00, 0xD83D, 0xDE01};

// A text per source set: valid characters of every width, a few invalid or
// lone pieces, and a surrogate pair last.
const std::map<std::string, std::string> &texts() {
  static const std::map<std::string, std::string> t = {
      {"AL32UTF8",
       "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xE2\x82x\xE4\xB8\x80\xF0\x9F\x98\x81"},
      {"UTF8", "A\xED\xA0\xBD\xED\xB8\x80\xC3\xA9\xED\xA0\x80" "b\xE4\xB8\x80\xED\xA0\xBD\xED\xB8\x81"},
      {"AL16UTF16", be16(kUnits)},
      {"AL16UTF16LE", le16(kUnits)},
      {"UTF16", native16(kUnits)},
      {"GB18030", "A\x81\x30\x81\x30\xC4\xE3\x95\x32\x82\x36z\x90\x30\x81\x30"},
      {"ISO-8859-1", "A\xE9\xFF\x80 z"},
      {"SHIFT_JIS", "A\x82\xA0" "B\x88\x9F\xB1z\x82\xA2"},
      {"SHIFT_TEST", "A\x0E\x41\x41\x42\x43\x0Fz\x0E\x40\x40\x0F\x0E\x0F" "b\x0E\x41\x42"},
      {"US7ASCII", "Hello\x80!"},
      // Lone continuation bytes, which this variant's class table makes
      // two-byte leads.
      {"AL32UTF8/80-BF:2",
       "A\xC3\xA9\x80\x85\xE2\x82\xAC\xBF\xF0\x9F\x98\x80z\xE2\x82\x80x\x85"},
  };
  return t;
}

struct Result {
  std::string out;
  uint16_t warning = 0;
  bool ok = true;
};

uint8_t gbuf[1 << 16];

// Feeds the pieces in order, each with its end mode, at most cap bytes of
// room per call; a call that ends with status 6 is repeated with the rest.
// A last mode of 0 is followed by an empty last piece.
Result feed(lxcshnd dst, lxcshnd src, const std::vector<std::string> &pieces,
            const std::vector<int> &modes, uint32_t cap, lxglo &g) {
  Result r;
  std::vector<std::string> ps = pieces;
  std::vector<int> ms = modes;
  if (ms.back() == 0) {
    ps.push_back("");
    ms.push_back(2);
  }
  for (size_t i = 0; i < ps.size(); ++i) {
    // The piece in memory of its own size, so that reading past it shows.
    std::unique_ptr<uint8_t[]> mem(new uint8_t[ps[i].size() + 1]);
    std::memcpy(mem.get(), ps[i].data(), ps[i].size());
    const uint8_t *p = mem.get();
    uint32_t left = uint32_t(ps[i].size());
    for (int guard = 0;; ++guard) {
      if (guard > 10000) {
        ADD_FAILURE() << "no progress: piece " << i << " left " << left << " room "
                      << cap << " held " << int(g.held_n) << " carried "
                      << int(g.carried_n);
        r.ok = false;
        return r;
      }
      uint32_t dl = cap, sl = left;
      const uint8_t *q = p;
      uint32_t n = lxgcvpc(gbuf, dst, &dl, nullptr, &q, src, &sl, nullptr, ms[i],
                           nullptr, &g);
      EXPECT_EQ(n, dl);
      EXPECT_LE(dl, cap);
      EXPECT_LE(sl, left);
      EXPECT_EQ(q, p + sl);
      r.out.append(reinterpret_cast<char *>(gbuf), dl);
      r.warning |= g.warning;
      p += sl;
      left -= sl;
      if (g.status == LXS_FULL) continue;
      EXPECT_EQ(g.status, 0u);
      EXPECT_EQ(left, 0u);
      break;
    }
  }
  return r;
}

std::string hex(const std::string &s) {
  static const char *d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
    h += ' ';
  }
  return h;
}

struct Sets {
  Sets() {
    for (const char *name : {"AL32UTF8", "UTF8", "AL16UTF16", "AL16UTF16LE", "UTF16",
                             "GB18030", "ISO-8859-1", "SHIFT_JIS", "SHIFT_TEST",
                             "US7ASCII"})
      imgs[name] = pcfix::named(name);
    // UTF-8's maps but for the continuation bytes, which lead two-byte
    // characters: only the class table tells where a piece's last
    // character starts.
    Bytes odd = imgs["AL32UTF8"];
    for (unsigned b = 0x80; b < 0xC0; ++b) tlw::img::wr16(&odd[tlw::img::kCsLead + 2 * b], 1);
    imgs["AL32UTF8/80-BF:2"] = odd;
  }
  lxcshnd operator[](const std::string &n) const {
    auto it = imgs.find(n);
    return it == imgs.end() || it->second.empty() ? nullptr : it->second.data();
  }
  std::map<std::string, Bytes> imgs;
};

const Sets &sets() {
  static Sets s;
  return s;
}

struct PairCase {
  const char *src, *dst;
};

// Pairs chosen to reach every route: the same object, single-byte to
// single-byte, shift classes, native UTF-16, and the general route with
// sources in the UTF-16 forms among them.
const PairCase kPairs[] = {
    {"AL32UTF8", "AL32UTF8"},     {"SHIFT_TEST", "SHIFT_TEST"},
    {"AL16UTF16", "AL16UTF16"},   {"UTF8", "UTF8"},
    {"SHIFT_JIS", "SHIFT_JIS"},   {"GB18030", "GB18030"},
    {"ISO-8859-1", "US7ASCII"},
    {"SHIFT_TEST", "AL32UTF8"},   {"AL32UTF8", "SHIFT_TEST"},
    {"SHIFT_JIS", "SHIFT_TEST"},  {"AL32UTF8", "UTF16"},
    {"UTF16", "AL16UTF16LE"},     {"UTF16", "AL32UTF8"},
    {"AL16UTF16", "AL32UTF8"},    {"AL16UTF16", "AL16UTF16LE"},
    {"AL16UTF16", "UTF8"},        {"AL16UTF16LE", "AL16UTF16"},
    {"AL16UTF16LE", "AL32UTF8"},  {"UTF8", "AL16UTF16"},
    {"UTF8", "AL32UTF8"},         {"AL32UTF8", "AL16UTF16"},
    {"AL32UTF8", "UTF8"},         {"AL32UTF8", "ISO-8859-1"},
    {"ISO-8859-1", "AL32UTF8"},   {"SHIFT_JIS", "AL32UTF8"},
    {"AL32UTF8", "SHIFT_JIS"},    {"GB18030", "AL32UTF8"},
    {"AL32UTF8", "GB18030"},      {"GB18030", "AL16UTF16"},
    {"US7ASCII", "AL16UTF16LE"},  {"US7ASCII", "UTF16"},
    {"AL32UTF8", "AL16UTF16LE"},  {"AL32UTF8/80-BF:2", "AL16UTF16"},
};

}  // namespace

class SplitEverywhere : public ::testing::TestWithParam<PairCase> {};

TEST_P(SplitEverywhere, SameAsOneWholeCall) {
  const PairCase &pc = GetParam();
  lxcshnd src = sets()[pc.src], dst = sets()[pc.dst];
  ASSERT_NE(src, nullptr) << pc.src;
  ASSERT_NE(dst, nullptr) << pc.dst;
  const std::string full = texts().at(pc.src);
  // The text, and the text cut inside its last character.
  for (const std::string &text : {full, full.substr(0, full.size() - 1)}) {
    lxglo g{};
    Result whole = feed(dst, src, {text}, {2}, sizeof gbuf, g);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(g.held_n, 0u);
    EXPECT_EQ(g.carried_n, 0u);
    EXPECT_EQ(g.dst_shift, 0u);
    for (int last : {0, 1, 2}) {
      for (size_t p = 0; p <= text.size(); ++p) {
        for (size_t q = p; q <= text.size(); q += (q == text.size() ? 1 : 3)) {
          SCOPED_TRACE(::testing::Message() << pc.src << " -> " << pc.dst << " at " << p
                                            << "," << q << " last mode " << last);
          for (uint32_t cap : {uint32_t(sizeof gbuf), 1u, 2u, 3u, 5u}) {
            // Dropping is final under mode 2, so small rooms only with 0 and 1.
            if (cap < 16 && last == 2) continue;
            lxglo h{};
            Result r = feed(dst, src,
                            {text.substr(0, p), text.substr(p, q - p), text.substr(q)},
                            {0, 0, last}, cap, h);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(hex(r.out), hex(whole.out)) << "room " << cap;
            EXPECT_EQ(r.warning, whole.warning) << "room " << cap;
            EXPECT_EQ(h.held_n, 0u);
            EXPECT_EQ(h.carried_n, 0u);
            EXPECT_EQ(h.dst_shift, 0u);
          }
        }
      }
    }
  }
}

// A longer text, so that the middle of a piece takes the fast path, cut
// once at every offset.
TEST_P(SplitEverywhere, LongTextSameAsOneWholeCall) {
  const PairCase &pc = GetParam();
  lxcshnd src = sets()[pc.src], dst = sets()[pc.dst];
  std::string text;
  for (int i = 0; i < 12; ++i) text += texts().at(pc.src) + texts().at(pc.src).substr(0, 1);
  for (const std::string &t : {text, text.substr(0, text.size() - 1)}) {
    lxglo g{};
    Result whole = feed(dst, src, {t}, {2}, sizeof gbuf, g);
    for (size_t p = 0; p <= t.size(); ++p) {
      SCOPED_TRACE(::testing::Message() << pc.src << " -> " << pc.dst << " at " << p);
      for (uint32_t cap : {uint32_t(sizeof gbuf), 7u, 40u}) {
        lxglo h{};
        Result r = feed(dst, src, {t.substr(0, p), t.substr(p)}, {0, cap < sizeof gbuf ? 1 : 2},
                        cap, h);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(hex(r.out), hex(whole.out)) << "room " << cap;
        EXPECT_EQ(r.warning, whole.warning);
      }
    }
  }
}

// A run of pieces call by call, as text (each call's output, counts,
// status, warning and what it leaves held and carried), and what it wrote
// in all. Limits far above the text send every piece through the
// character engine; without them a piece may go through the class-pair
// converter whole.
struct Trace {
  std::string calls, out;
  uint16_t warning = 0;
};
Trace trace(lxcshnd dst, lxcshnd src, const std::vector<std::string> &pieces, int last,
            uint32_t cap, bool limits) {
  Trace t;
  lxglo g{};
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::unique_ptr<uint8_t[]> mem(new uint8_t[pieces[i].size() + 1]);
    std::memcpy(mem.get(), pieces[i].data(), pieces[i].size());
    const uint8_t *p = mem.get();
    uint32_t left = uint32_t(pieces[i].size());
    const int mode = i + 1 == pieces.size() ? last : 0;
    for (int call = 0; call < 64; ++call) {
      uint32_t dl = cap, sl = left, slim = 0xFFFFFF00u, dlim = 0xFFFFFF00u;
      const uint8_t *q = p;
      // Bytes past a room short of the buffer must stay as they are.
      const bool guard = cap + 64 <= sizeof gbuf;
      if (guard) std::memset(gbuf + cap, 0xEE, 64);
      lxgcvpc(gbuf, dst, &dl, limits ? &dlim : nullptr, &q, src, &sl, limits ? &slim : nullptr,
              mode, nullptr, &g);
      for (unsigned k = 0; guard && k < 64; ++k) EXPECT_EQ(gbuf[cap + k], 0xEE) << "past the room";
      const std::string out(reinterpret_cast<char *>(gbuf), dl);
      t.calls += hex(out) + "| " + std::to_string(sl) + " s" + std::to_string(g.status) + " w" +
                 std::to_string(g.warning) + " h" +
                 hex(std::string(reinterpret_cast<char *>(g.held), g.held_n)) + " c" +
                 std::to_string(g.carried_n) + "\n";
      t.out += out;
      t.warning |= g.warning;
      p += sl;
      left -= sl;
      if (g.status != LXS_FULL) break;
    }
  }
  return t;
}

// With room for everything, a piece gives call by call what the character
// engine gives: where the piece goes through the class-pair converter
// whole, where it ends inside a character, and where a held character is
// finished by a piece too short to finish it. Short of room the calls may
// split the text differently; the whole output is the same.
TEST_P(SplitEverywhere, WholePiecesAsTheCharacterEngine) {
  const PairCase &pc = GetParam();
  lxcshnd src = sets()[pc.src], dst = sets()[pc.dst];
  std::string text;
  for (int i = 0; i < 6; ++i) text += texts().at(pc.src) + texts().at(pc.src).substr(0, 1);
  for (const std::string &t : {texts().at(pc.src), text}) {
    for (size_t p = 0; p <= t.size(); ++p) {
      for (size_t q : {p + 1, p + 2, p + 3, p + 9}) {
        if (q > t.size()) continue;
        SCOPED_TRACE(::testing::Message() << pc.src << " -> " << pc.dst << " at " << p << ","
                                          << q);
        const std::vector<std::string> pieces = {t.substr(0, p), t.substr(p, q - p),
                                                 t.substr(q)};
        for (int last : {0, 1, 2}) {
          const Trace a = trace(dst, src, pieces, last, sizeof gbuf, false);
          EXPECT_EQ(a.calls, trace(dst, src, pieces, last, sizeof gbuf, true).calls)
              << "last mode " << last;
          // Dropping is final under mode 2, so small rooms only with 0 and 1.
          for (uint32_t cap : {3u, 40u}) {
            if (last == 2) continue;
            const Trace b = trace(dst, src, pieces, last, cap, false);
            EXPECT_EQ(hex(b.out), hex(a.out)) << "room " << cap << " last mode " << last;
            EXPECT_EQ(b.warning, a.warning) << "room " << cap << " last mode " << last;
          }
        }
      }
    }
  }
}

// Long pieces, on both sides of the length up to which a piece is joined
// to the bytes held before it (512): call by call what the character
// engine gives, wherever the cuts fall.
TEST_P(SplitEverywhere, LongPiecesAsTheCharacterEngine) {
  const PairCase &pc = GetParam();
  lxcshnd src = sets()[pc.src], dst = sets()[pc.dst];
  std::string t;
  while (t.size() < 1700) t += texts().at(pc.src) + texts().at(pc.src).substr(0, 1);
  for (size_t size : {size_t(511), size_t(512), size_t(513), size_t(700)}) {
    for (size_t first = 1; first <= 8; ++first) {
      SCOPED_TRACE(::testing::Message() << pc.src << " -> " << pc.dst << " pieces of " << size
                                        << " after " << first);
      std::vector<std::string> pieces = {t.substr(0, first)};
      for (size_t at = first; at < t.size(); at += size) pieces.push_back(t.substr(at, size));
      for (int last : {0, 2}) {
        const Trace a = trace(dst, src, pieces, last, sizeof gbuf, false);
        EXPECT_EQ(a.calls, trace(dst, src, pieces, last, sizeof gbuf, true).calls)
            << "last mode " << last;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, SplitEverywhere, ::testing::ValuesIn(kPairs));

// Pieces between AL32UTF8 and single-byte sets, the pairs whose ASCII
// pieces and prepared forms take a way of their own: call by call they
// give what the character engine gives, for images whose ASCII is not all
// its own, whose forms stop at a byte without a mapping, and for rooms on
// both sides of what the ways need.
namespace {

namespace im = tlw::img;
namespace cst = tlw::cstab;

// ASCII no longer its own: the flag that says it is goes, as the builder
// leaves it off.
void not_ascii(Bytes &img) {
  uint8_t *f = &img[im::kCsFlags];
  im::wr32(f, im::rd32(f) & ~LXCSF_ASCIIPT);
}

// The image with byte b read as v, consistently: the map, the prepared
// forms and the from-UTF-16 pages (v written as b, b's old value as the
// replacement byte; U+FFFD: b without a mapping).
Bytes remap(Bytes img, uint8_t b, uint16_t v) {
  if (b < 0x80 || v < 0x80) not_ascii(img);
  uint8_t *p = img.data();
  const uint16_t old = im::rd16(p + im::kCsSbMap + 2 * b);
  im::wr16(p + im::kCsSbMap + 2 * b, v);
  const uint8_t *idx = p + im::kCsFromU16Base + im::rd32(p + im::kCsFromU16Off);
  auto slot = [&](uint16_t u) { return p + (idx - p) + im::rd32(idx + 8 * (u >> 8)) + (u & 0xFF); };
  *slot(old) = p[im::kCsRepl];
  if (v != 0xFFFD) *slot(v) = b;
  const uint32_t at = im::rd32(p + cst::kExtOff);
  if (at && im::rd32(p + at) == cst::kMagicSB) {
    uint8_t *form = p + im::rd32(p + at + cst::kSbForms), *odd = p + im::rd32(p + at + cst::kSbOdd);
    const unsigned len = v < 0x80 ? 1 : v < 0x800 ? 2 : 0;
    im::wr16(form + 2 * b, len == 1   ? v
                           : len == 2 ? uint16_t((0x80u | (v & 0x3F)) << 8 | (0xC0u | v >> 6))
                                      : 0);
    odd[b] = len != (b < 0x80 ? 1u : 2u);
  }
  return img;
}

struct Images {
  Images() {
    al32 = pcfix::named("AL32UTF8");
    const Bytes latin1 = pcfix::named("ISO-8859-1");
    sb = {{"ISO-8859-1", latin1},
          {"ISO-8859-8", pcfix::named("ISO-8859-8")},
          {"US7ASCII", pcfix::named("US7ASCII")},
          {"ISO-8859-1 5C=U+00A5", remap(latin1, 0x5C, 0xA5)},
          {"ISO-8859-1 41=U+0391", remap(latin1, 0x41, 0x391)},
          {"ISO-8859-1 E9=U+0065", remap(latin1, 0xE9, 0x65)}};
    // A replacement byte in ASCII that stands for another value warns.
    Bytes repl = remap(latin1, 0x3F, 0xFFFD);
    repl[im::kCsRepl] = 0x3F;
    sb.push_back({"ISO-8859-1 3F unmapped", repl});
    // A class table that gives an ASCII byte another width.
    Bytes wide = latin1;
    im::wr16(&wide[im::kCsLead + 2 * 0x20], 1);
    sb.push_back({"ISO-8859-1 20 of width 2", wide});
  }
  Bytes al32;
  std::vector<std::pair<std::string, Bytes>> sb;
};

const Images &images() {
  static Images i;
  return i;
}

// Where two outputs part, for a message short enough to read.
std::string parting(const std::string &a, const std::string &b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at " + std::to_string(k);
}

// A text of ASCII runs of every length around a block's with the given
// characters between them.
std::string text_with(const std::vector<std::string> &chars) {
  std::string t;
  for (size_t k = 0; k < 40; ++k) {
    t += std::string(k * 7 % 45 + 1, char('a' + k % 26));
    t += chars[k % chars.size()];
  }
  return t + std::string(70, 'z');
}

void check(lxcshnd dst, lxcshnd src, const std::string &t) {
  for (size_t size : {size_t(31), size_t(32), size_t(48), size_t(100), size_t(256), size_t(300),
                      t.size()}) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < t.size(); at += size) pieces.push_back(t.substr(at, size));
    SCOPED_TRACE(::testing::Message() << "pieces of " << size);
    const Trace a = trace(dst, src, pieces, 2, sizeof gbuf, false);
    const Trace b = trace(dst, src, pieces, 2, sizeof gbuf, true);
    EXPECT_TRUE(a.calls == b.calls) << parting(a.calls, b.calls);
    // Rooms short of the piece, and on both sides of twice it (end mode 1:
    // under 2 what does not fit at the end is dropped).
    for (uint32_t cap : {uint32_t(size - 1), uint32_t(2 * size + 31), uint32_t(2 * size + 32)}) {
      const Trace c = trace(dst, src, pieces, 1, cap, false);
      EXPECT_TRUE(c.out == a.out) << "room " << cap << ": " << parting(c.out, a.out);
    }
  }
}

}  // namespace

TEST(CvpcSingleByteSets, AsciiPiecesIntoEverySetAsTheCharacterEngine) {
  const Images &im = images();
  const std::vector<std::string> texts = {
      std::string(600, 'x'),
      text_with({"\\", "A", "?", " "}),
      text_with({std::string(1, '\0'), "\x7F", "\x01"}),
      text_with({"\xC3\xA9", "\xC2\xA5", "\xD7\x90", "\xCE\x91"}),
      text_with({"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3"}),
      // A long ASCII prefix, then the rest of a piece as a piece alone.
      std::string(290, 'q') + text_with({"\xC3\xA9", "\xD7\x90", "\xE2\x82"}),
  };
  for (const auto &[name, img] : im.sb) {
    for (size_t k = 0; k < texts.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "AL32UTF8 > " << name << " text " << k);
      check(img.data(), im.al32.data(), texts[k]);
    }
  }
}

TEST(CvpcSingleByteSets, SetsIntoAl32utf8AsTheCharacterEngine) {
  const Images &im = images();
  std::vector<std::string> texts = {
      std::string(600, 'x'),
      text_with({"\\", "A", "?", " "}),
      text_with({"\xE9", "\xA5", "\xE0", "\xFF"}),
      text_with({"\xA1", "\xBF", "\x80"}),  // unmapped bytes of some sets
      std::string(290, 'q') + text_with({"\xE9", "\xA1"}),
      text_with({"\xE9\xE8\xE0\xF9\xE2\xEA\xEE\xF4\xFB\xE7\xEB\xEF\xFC\xE6\xF8\xE5\xC9"}),
  };
  // Mostly bytes of 0x80 or more; with bytes whose characters take three
  // bytes (FD and FE of ISO-8859-8), sparse and dense.
  std::string dense, hebrew;
  for (int k = 0; k < 400; ++k) dense += char(k % 5 ? 0xC0 + k % 60 : ' ');
  for (int k = 0; k < 400; ++k) hebrew += char(k % 37 == 5 ? 0xFD : k % 6 ? 0xE0 + k % 27 : ' ');
  texts.push_back(dense);
  texts.push_back(hebrew);
  texts.push_back(text_with({"\xFD", "\xE0\xFE"}));
  texts.push_back(std::string(300, '\xFE'));
  for (const auto &[name, img] : im.sb) {
    for (size_t k = 0; k < texts.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << name << " > AL32UTF8 text " << k);
      check(im.al32.data(), img.data(), texts[k]);
    }
  }
  // The built-in set, which has no prepared forms.
  check(im.al32.data(), lxdlchr.img, texts[0]);
  check(im.al32.data(), lxdlchr.img, texts[2]);
  check(lxdlchr.img, im.al32.data(), texts[0]);
}

namespace {

struct Call {
  std::string out;
  uint32_t ret, dlen, slen, status, warning;
  uint32_t slim = 0, dlim = 0;
};

Call call(lxcshnd dst, lxcshnd src, const std::string &piece, int mode, uint32_t cap,
          lxglo &g, uint32_t *slim = nullptr, uint32_t *dlim = nullptr) {
  std::unique_ptr<uint8_t[]> mem(new uint8_t[piece.size() + 1]);
  std::memcpy(mem.get(), piece.data(), piece.size());
  std::vector<uint8_t> out(cap + 1, 0xEE);
  const uint8_t *p = mem.get();
  Call c;
  c.dlen = cap;
  c.slen = uint32_t(piece.size());
  c.ret = lxgcvpc(out.data(), dst, &c.dlen, dlim, &p, src, &c.slen, slim, mode, nullptr, &g);
  EXPECT_EQ(out[cap], 0xEE);
  EXPECT_EQ(p, mem.get() + c.slen);
  c.out.assign(reinterpret_cast<char *>(out.data()), c.dlen);
  c.status = g.status;
  c.warning = g.warning;
  if (slim) c.slim = *slim;
  if (dlim) c.dlim = *dlim;
  return c;
}

}  // namespace

TEST(Cvpc, HighUnitAtTheEndOfAPiece) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"], le = sets()["AL16UTF16LE"];
  const std::string piece = be16({0x0041, 0xD83D});
  {
    lxglo g{};
    Call c = call(u8, u16, piece, 0, 64, g);
    EXPECT_EQ(c.out, "A");
    EXPECT_EQ(c.slen, 4u);
    EXPECT_EQ(c.status, 0u);
    EXPECT_EQ(g.held_n, 2u);
    // The next piece completes the pair.
    Call d = call(u8, u16, be16({0xDE00}), 2, 64, g);
    EXPECT_EQ(d.out, "\xF0\x9F\x98\x80");
    EXPECT_EQ(g.held_n, 0u);
  }
  {
    // Last piece into AL16UTF16LE: the lone unit is written alone.
    lxglo g{};
    Call c = call(le, u16, piece, 2, 64, g);
    EXPECT_EQ(c.out, le16({0x0041, 0xD83D}));
    EXPECT_EQ(c.slen, 4u);
    EXPECT_EQ(g.held_n, 0u);
    EXPECT_EQ(c.warning, 0u);
  }
  {
    // Into AL32UTF8 it is not dropped silently.
    lxglo g{};
    Call c = call(u8, u16, piece, 2, 64, g);
    EXPECT_EQ(c.out, "A\xEF\xBF\xBD");
    EXPECT_EQ(c.warning, unsigned(LXW_REPL));
    EXPECT_EQ(c.slen, 4u);
  }
  {
    // Short of room, the replacement is split and carried like any
    // character, even under end mode 2: it is not dropped.
    lxglo g{};
    Call c = call(u8, u16, piece, 2, 3, g);
    EXPECT_EQ(c.out, "A\xEF\xBF");
    EXPECT_EQ(c.slen, 4u);
    EXPECT_EQ(c.status, unsigned(LXS_FULL));
    EXPECT_EQ(g.carried_n, 1u);
    Call d = call(u8, u16, "", 2, 3, g);
    EXPECT_EQ(d.out, "\xBD");
    EXPECT_EQ(d.status, 0u);
  }
  {
    // A high surrogate and one byte of its low half: three bytes held,
    // nothing read past the piece.
    lxglo g{};
    Call c = call(u8, u16, be16({0xD83D}) + "\xDE", 0, 64, g);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.slen, 3u);
    EXPECT_EQ(g.held_n, 3u);
    Call d = call(u8, u16, std::string("\x00", 1), 2, 64, g);
    EXPECT_EQ(d.out, "\xF0\x9F\x98\x80");
  }
}

TEST(Cvpc, PairAtTheDestinationLimit) {
  lxcshnd u16 = sets()["AL16UTF16"], le = sets()["AL16UTF16LE"];
  lxglo g{};
  uint32_t dlim = 3;
  Call c = call(le, u16, be16({0x0041, 0x0042, 0xD83D, 0xDE00}), 0, 64, g, nullptr, &dlim);
  EXPECT_EQ(c.status, unsigned(LXS_FULL));
  EXPECT_EQ(c.out, le16({0x0041, 0x0042}) + std::string("\x3D\xD8", 2));
  EXPECT_EQ(c.dlen, 6u);
  EXPECT_EQ(c.slen, 8u);
  EXPECT_EQ(c.dlim, 3u);
  EXPECT_EQ(g.carried_n, 2u);
  // The rest goes out first in the next call.
  Call d = call(le, u16, "", 2, 64, g);
  EXPECT_EQ(d.out, std::string("\x00\xDE", 2));
  EXPECT_EQ(g.carried_n, 0u);
}

// The first unit of a pair is half its length, whatever the destination's
// id: two bytes for native UTF-16 too.
TEST(Cvpc, PairSplitAtItsFirstUnit) {
  lxcshnd u16 = sets()["AL16UTF16"], nat = sets()["UTF16"];
  lxglo g{};
  uint32_t dlim = 1;
  Call c = call(nat, u16, be16({0xD83D, 0xDE00}), 0, 64, g, nullptr, &dlim);
  EXPECT_EQ(c.status, unsigned(LXS_FULL));
  EXPECT_EQ(c.out, native16({0xD83D}));
  EXPECT_EQ(c.dlim, 1u);
  EXPECT_EQ(g.carried_n, 2u);
  Call d = call(nat, u16, "", 2, 64, g);
  EXPECT_EQ(d.out, native16({0xDE00}));
}

// Limits count characters, a surrogate pair two on its side.
TEST(Cvpc, LimitsCountPairsTwice) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"], cesu = sets()["UTF8"];
  lxglo g{};
  uint32_t slim = 10, dlim = 10;
  Call c = call(u8, u16, be16({0x41, 0xD83D, 0xDE00, 0x42}), 2, 64, g, &slim, &dlim);
  EXPECT_EQ(c.out, "A\xF0\x9F\x98\x80" "B");
  EXPECT_EQ(c.slim, 4u);
  EXPECT_EQ(c.dlim, 3u);
  // Into a set with the six-byte pair flag the pair counts two there.
  slim = 10;
  dlim = 10;
  Call d = call(cesu, u16, be16({0x41, 0xD83D, 0xDE00}), 2, 64, g, &slim, &dlim);
  EXPECT_EQ(d.out, "A\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(d.slim, 3u);
  EXPECT_EQ(d.dlim, 3u);
  // A destination limit reached stops with status 6 and the rest unread.
  dlim = 2;
  Call e = call(u8, u16, be16({0x41, 0x42, 0x43}), 2, 64, g, nullptr, &dlim);
  EXPECT_EQ(e.out, "AB");
  EXPECT_EQ(e.slen, 4u);
  EXPECT_EQ(e.status, unsigned(LXS_FULL));
}

// An end mode outside 0 to 2 holds nothing and drops like 2, but leaves a
// multibyte destination state open.
TEST(Cvpc, OtherEndModes) {
  lxcshnd st = sets()["SHIFT_TEST"], u8 = sets()["AL32UTF8"], u16 = sets()["AL16UTF16"];
  lxglo g{};
  Call c = call(st, u8, "a\xE4\xB8\x80", 7, 64, g);
  EXPECT_EQ(c.out, "a\x0E\x41\x41");
  EXPECT_EQ(g.dst_shift, 1u);
  lxglo h{};
  Call d = call(u8, u16, be16({0x41}) + "\xD8", -1, 64, h);
  EXPECT_EQ(d.out, "A\xEF\xBF\xBD");
  EXPECT_EQ(h.held_n, 0u);
  lxglo k{};
  Call e = call(u8, u16, be16({0x41, 0x20AC}), 9, 3, k);
  EXPECT_EQ(e.out, "A");
  EXPECT_EQ(e.slen, 4u);
  EXPECT_EQ(k.carried_n, 0u);
}

TEST(Cvpc, SplitByRoom) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"];
  {
    lxglo g{};
    Call c = call(u8, u16, be16({0x0041, 0x20AC, 0x0042}), 0, 3, g);
    EXPECT_EQ(c.out, "A\xE2\x82");
    EXPECT_EQ(c.status, unsigned(LXS_FULL));
    EXPECT_EQ(c.slen, 4u);
    EXPECT_EQ(g.carried_n, 1u);
  }
  {
    // Under end mode 2 the character is dropped, though consumed.
    lxglo g{};
    Call c = call(u8, u16, be16({0x0041, 0x20AC, 0x0042}), 2, 3, g);
    EXPECT_EQ(c.out, "A");
    EXPECT_EQ(c.status, unsigned(LXS_FULL));
    EXPECT_EQ(c.slen, 4u);
    EXPECT_EQ(g.carried_n, 0u);
  }
}

// A replacement warns only when something of it is written: split, yes;
// dropped, no.
TEST(Cvpc, WarningOnlyForAReplacementWritten) {
  lxcshnd u8 = sets()["AL32UTF8"], u16 = sets()["AL16UTF16"];
  // A lone low unit becomes EF BF BD; two bytes of room after "A".
  const std::string lone = be16({0x0041, 0xDC00, 0x0042});
  lxglo g{};
  Call c = call(u8, u16, lone, 2, 3, g);
  EXPECT_EQ(c.out, "A");
  EXPECT_EQ(c.status, unsigned(LXS_FULL));
  EXPECT_EQ(c.warning, 0u);
  lxglo k{};
  c = call(u8, u16, lone, 0, 3, k);
  EXPECT_EQ(c.out, "A\xEF\xBF");
  EXPECT_EQ(c.warning, 1000u);
}

TEST(Cvpc, SourceLimitNeverCutsAPair) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"];
  for (int mode : {0, 1, 2}) {
    lxglo g{};
    uint32_t slim = 2;
    Call c = call(u8, u16, be16({0x0041, 0xD83D, 0xDE00}), mode, 64, g, &slim);
    EXPECT_EQ(c.out, "A");
    EXPECT_EQ(c.slen, 2u);
    EXPECT_EQ(c.slim, 1u);
    EXPECT_EQ(c.status, unsigned(LXS_FULL));
    EXPECT_EQ(g.held_n, 0u);
    slim = 2;
    Call d = call(u8, u16, be16({0xD83D, 0xDE00}), mode, 64, g, &slim);
    EXPECT_EQ(d.out, "\xF0\x9F\x98\x80");
    EXPECT_EQ(d.slim, 2u);
  }
}

TEST(Cvpc, ShiftDestinationClosesAtTheEnd) {
  lxcshnd st = sets()["SHIFT_TEST"], u8 = sets()["AL32UTF8"];
  const std::string text = "a\xE4\xB8\x80";  // U+4E00 is 41 41 in multibyte mode
  {
    lxglo g{};
    Call c = call(st, u8, text, 0, 64, g);
    EXPECT_EQ(c.out, "a\x0E\x41\x41");
    EXPECT_EQ(g.dst_shift, 1u);
    Call d = call(st, u8, "b", 2, 64, g);
    EXPECT_EQ(d.out, "\x0F" "b");
    EXPECT_EQ(g.dst_shift, 0u);
  }
  {
    lxglo g{};
    Call c = call(st, u8, text, 1, 64, g);
    EXPECT_EQ(c.out, "a\x0E\x41\x41\x0F");
    EXPECT_EQ(g.dst_shift, 0u);
  }
  {
    // One byte stays free for the closing shift-in: with room 4 the
    // character does not fit under end mode 2 and is dropped.
    lxglo g{};
    Call c = call(st, u8, text, 2, 4, g);
    EXPECT_EQ(c.out, "a");
    EXPECT_EQ(c.status, unsigned(LXS_FULL));
  }
}

TEST(Cvpc, ShiftSourceStateCarries) {
  lxcshnd st = sets()["SHIFT_TEST"], u8 = sets()["AL32UTF8"];
  lxglo g{};
  Call c = call(u8, st, "\x0E\x41", 0, 64, g);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(g.src_shift, 1u);
  EXPECT_EQ(g.held_n, 1u);
  Call d = call(u8, st, "\x41\x0F", 0, 64, g);
  EXPECT_EQ(d.out, "\xE4\xB8\x80");
  EXPECT_EQ(g.src_shift, 0u);
}

TEST(Cvpc, NewConversionStartsAfresh) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"], l1 = sets()["ISO-8859-1"];
  lxglo g{};
  Call c = call(u8, u16, be16({0x0041}) + "\xD8", 0, 64, g);
  EXPECT_EQ(g.held_n, 1u);
  // Another pair of sets on the same area: nothing of the held byte.
  Call d = call(u16, l1, "AB", 2, 64, g);
  EXPECT_EQ(d.out, be16({0x0041, 0x0042}));
  EXPECT_EQ(g.held_n, 0u);
  // Finished conversions leave nothing behind.
  EXPECT_EQ(g.src_class, 0u);
}

TEST(Cvpc, NullHandleCopies) {
  lxcshnd u8 = sets()["AL32UTF8"];
  lxglo g{};
  Call c = call(nullptr, u8, "abcdefghij", 2, 4, g);
  EXPECT_EQ(c.status, unsigned(LXS_NULLCS));
  EXPECT_EQ(c.out, "abcd");
  EXPECT_EQ(c.slen, 4u);
  EXPECT_EQ(c.ret, 4u);
}

TEST(Cvpc, EmptyAndZeroRoom) {
  lxcshnd u16 = sets()["AL16UTF16"], u8 = sets()["AL32UTF8"];
  lxglo g{};
  Call c = call(u8, u16, "", 2, 64, g);
  EXPECT_EQ(c.ret, 0u);
  EXPECT_EQ(c.status, 0u);
  Call d = call(u8, u16, be16({0x41}), 0, 0, g);
  EXPECT_EQ(d.ret, 0u);
  EXPECT_EQ(d.slen, 0u);
  EXPECT_EQ(d.status, unsigned(LXS_FULL));
  uint32_t dlim = 0;
  Call e = call(u8, u16, be16({0x41}), 0, 8, g, nullptr, &dlim);
  EXPECT_EQ(e.slen, 0u);
  EXPECT_EQ(e.status, unsigned(LXS_FULL));
}

// On text without cut or lone pieces, one whole piecewise call and one
// call of the class-pair converter agree.
TEST(Cvpc, AgreesWithTheClassPairConverter) {
  const std::map<std::string, std::string> valid = {
      {"AL32UTF8", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xE4\xB8\x80"},
      {"UTF8", "A\xED\xA0\xBD\xED\xB8\x80\xC3\xA9" "b\xE4\xB8\x80"},
      {"AL16UTF16", be16({0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x007A, 0x4E00})},
      {"AL16UTF16LE", le16({0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x007A, 0x4E00})},
      {"GB18030", "A\x81\x30\x81\x30\xC4\xE3\x95\x32\x82\x36z"},
      {"ISO-8859-1", "A\xE9\xFF z"},
      {"SHIFT_JIS", "A\x82\xA0" "B\x88\x9F\xB1z"},
      {"SHIFT_TEST", "A\x0E\x41\x41\x42\x43\x0Fz\x0E\x40\x40\x0F" "b"},
      {"US7ASCII", "Hello!"},
  };
  for (const PairCase &pc : kPairs) {
    auto it = valid.find(pc.src);
    if (it == valid.end()) continue;
    SCOPED_TRACE(::testing::Message() << pc.src << " -> " << pc.dst);
    lxcshnd src = sets()[pc.src], dst = sets()[pc.dst];
    lxglo g{};
    Result whole = feed(dst, src, {it->second}, {2}, sizeof gbuf, g);
    uint8_t out[256];
    uint64_t dl = sizeof out, sl = it->second.size();
    lxglo h{};
    lxgcnvc(out, dst, &dl, nullptr, it->second.data(), src, &sl, nullptr, 0, nullptr, &h);
    EXPECT_EQ(h.status, 0u);
    EXPECT_EQ(sl, it->second.size());
    EXPECT_EQ(hex(whole.out), hex(std::string(reinterpret_cast<char *>(out), dl)));
    EXPECT_EQ(whole.warning, h.warning);
  }
}

// Into native UTF-16 a U+FFFD written is a replacement noted with warning
// 1000, whichever way the piece goes: every byte, alone or before another,
// against one whole call of the class-pair converter.
TEST(Cvpc, ReplacementsIntoNativeUtf16AsTheClassPairConverter) {
  lxcshnd u16 = sets()["UTF16"];
  for (const char *name : {"AL32UTF8", "GB18030", "SHIFT_JIS", "ISO-8859-1", "US7ASCII"}) {
    lxcshnd src = sets()[name];
    for (unsigned b = 0; b < 256; ++b) {
      for (int next : {-1, 0x41, 0xFF}) {
        std::string text(1, char(b));
        if (next >= 0) text += char(next);
        SCOPED_TRACE(::testing::Message() << name << " " << hex(text));
        alignas(2) uint8_t out[64];
        uint64_t dl = sizeof out, sl = text.size();
        lxglo h{};
        lxgcnvc(out, u16, &dl, nullptr, text.data(), src, &sl, nullptr, 0, nullptr, &h);
        if (h.status) continue;  // a cut character ends a piece otherwise
        const std::string want(reinterpret_cast<char *>(out), dl);
        for (bool limits : {false, true}) {
          uint32_t slim = 100, dlim = 100;
          lxglo g{};
          Call c = call(u16, src, text, 2, 64, g, limits ? &slim : nullptr, limits ? &dlim : nullptr);
          EXPECT_EQ(hex(c.out), hex(want)) << "limits " << limits;
          EXPECT_EQ(c.warning, h.warning) << "limits " << limits;
        }
      }
    }
  }
}
