// The built-in escape-sequence sets and their whole conversions: ASCII
// text and the escape back to ASCII come through exact, everything else
// becomes U+FFFD (or the replacement byte) with warning 1000. Every entry
// of the conversion interface takes these short images without reading
// past them (the copies are exactly 356 bytes on the heap).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/pc_sets.h"
#include "tlwlxg.h"

namespace im = tlw::img;

namespace {

using U16 = std::vector<uint16_t>;

struct Dec {
  U16 units;
  uint32_t status;
  uint16_t warning;
  uint64_t consumed;
};

// Decodes with space for room units. The cell after them holds 0xEEEE, so a write just beyond the
// room shows up, and the units returned are cut to the n written.
Dec decode(lxcshnd cs, const std::string &in, uint32_t room = 64) {
  lxglo g{};
  U16 out(room + 1, 0xEEEE);
  uint32_t n = lxg2t2u(out.data(), room, reinterpret_cast<const uint8_t *>(in.data()),
                       cs, uint32_t(in.size()), 0, &g);
  EXPECT_EQ(out[room], 0xEEEE);
  out.resize(n);
  return {out, g.status, g.warning, g.consumed};
}

constexpr uint16_t R = 0xFFFD;

}  // namespace

TEST(Esc2022, Objects) {
  auto sets = pcfix::escape_sets();
  ASSERT_EQ(sets.size(), 4u);
  // The ids count down from 9999 in list order, so the fourth set has 9996.
  for (size_t k = 0; k < sets.size(); ++k) {
    im::View v = im::View::of(sets[k]->h());
    EXPECT_EQ(v.n, 356u);
    EXPECT_EQ(v.u16(im::kHdrType), LXOTCS);
    EXPECT_EQ(v.u16(im::kCsId), 9999 - k);
    EXPECT_TRUE(v.u32(im::kCsFlags) & LXCSF_STATE);
    EXPECT_EQ(lxhh2ci(sets[k]->h(), nullptr), 9999 - k);
  }
}

TEST(Esc2022, Decode) {
  // A whole unknown escape gives one R, and so does each byte read while an unknown set is in
  // force; shifts and the return to ASCII give none. The "other designation to G0" case is 1 + 3 +
  // 2 + 3 + 1 = 10 bytes: 'a', R for the escape, R for 0x30, R for 0x21, nothing, 'z'.
  struct Case {
    const char *what;
    std::string in;
    U16 want;
    uint32_t status;
    bool warn;
    uint64_t consumed;
  } cases[] = {
      {"ASCII", "Hi, there.\n", {'H', 'i', ',', ' ', 't', 'h', 'e', 'r', 'e', '.', '\n'}, 0, false, 11},
      {"return to ASCII writes nothing", "a\x1b(Bb", {'a', 'b'}, 0, false, 5},
      {"other designation to G0", "a\x1b$B\x30\x21\x1b(Bz", {'a', R, R, R, 'z'}, 0, true, 10},
      {"designation to G1 leaves ASCII", "a\x1b$)Cb", {'a', R, 'b'}, 0, true, 6},
      {"shift-out locks the unknown set in", "a\x0e\x21\x21\x0f" "b", {'a', R, R, 'b'}, 0, true, 6},
      {"JIS-Roman is not ASCII", "\x1b(Jab\x1b(B", {R, R, R}, 0, true, 8},
      {"high bytes", "a\x80\xff", {'a', R, R}, 0, true, 3},
      {"ESC without a sequence", "\x1b\x01x", {R, 0x01, 'x'}, 0, true, 3},
      {"overlong intermediates", "\x1b((((((B", {R, '(', '(', '(', '(', '(', '(', 'B'}, 0, true, 8},
      {"cut escape", "ab\x1b(", {'a', 'b'}, LXS_CUT, false, 2},
      {"cut escape alone", "\x1b", {}, LXS_CUT, false, 0},
  };
  auto sets = pcfix::escape_sets();
  for (auto &s : sets) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Dec d = decode(s->h(), c.in);
      EXPECT_EQ(d.units, c.want);
      EXPECT_EQ(d.status, c.status);
      EXPECT_EQ(d.warning, c.warn ? LXW_REPL : 0);
      // For a cut escape the count stops before the ESC, at 2 of the four bytes in the first such
      // case, so a caller can add the missing bytes and go on from there.
      EXPECT_EQ(d.consumed, c.consumed);
    }
  }
}

TEST(Esc2022, DecodeRoomAndCounting) {
  auto sets = pcfix::escape_sets();
  lxcshnd cs = sets[0]->h();
  // The escape needs no room: 'a', 'b' and 'c' fill the three units, and 2 + 3 + 1 = 6 bytes are
  // used.
  Dec d = decode(cs, "ab\x1b(Bcd", 3);
  EXPECT_EQ(d.units, (U16{'a', 'b', 'c'}));
  EXPECT_EQ(d.status, unsigned(LXS_FULL));
  EXPECT_EQ(d.consumed, 6u);

  lxglo g{};
  // A null output asks for a count. Two letters, one R for the escape and one each for x and y
  // make 5 units from 2 + 3 + 2 = 7 bytes. The cut escape at the end is not consumed, and unlike
  // in a real decode neither status nor warning is set.
  const std::string in = "ab\x1b$Bxy\x1b(";
  EXPECT_EQ(lxg2t2u(nullptr, 0, reinterpret_cast<const uint8_t *>(in.data()), cs,
                    uint32_t(in.size()), 0, &g),
            5u);
  EXPECT_EQ(g.status, 0u);
  EXPECT_EQ(g.warning, 0u);
  EXPECT_EQ(g.consumed, 7u);

  // Through lxgt2u, which hands escape-sequence sets over whole.
  U16 out(16);
  // The escape vanishes and the high byte becomes R, so five bytes give two units.
  const std::string t = "A\x1b(B\xc3";
  uint32_t n = lxgt2u(out.data(), 16, reinterpret_cast<const uint8_t *>(t.data()), cs,
                      uint32_t(t.size()), 0, &g);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], R);
  EXPECT_EQ(g.warning, LXW_REPL);
  EXPECT_EQ(g.consumed, t.size());

  // A null set.
  g.status = 0;
  EXPECT_EQ(lxg2t2u(out.data(), 16, reinterpret_cast<const uint8_t *>(t.data()),
                    nullptr, 3, 0, &g),
            0u);
  EXPECT_EQ(g.status, unsigned(LXS_BADARG));
}

TEST(Esc2022, Encode) {
  auto sets = pcfix::escape_sets();
  for (auto &s : sets) {
    // An escape in the input passes through as plain characters. A surrogate pair is one character
    // and gives one replacement byte, while each lone surrogate gives its own.
    struct Case {
      U16 in;
      std::string want;
      bool warn;
      uint64_t chars;
    } cases[] = {
        {{'a', 'b', 0x1b, '(', 'B'}, "ab\x1b(B", false, 5},
        {{'a', 0xE9, 'b'}, "a?b", true, 3},
        {{0xD83D, 0xDE00, 'x'}, "?x", true, 2},
        {{0xDC00, 0xD800}, "??", true, 2},
    };
    for (const Case &c : cases) {
      lxglo g{};
      char out[16];
      uint32_t n = lxg2u2t(reinterpret_cast<uint8_t *>(out), s->h(), sizeof out,
                           c.in.data(), uint32_t(c.in.size()), 0, &g);
      EXPECT_EQ(std::string(out, n), c.want);
      EXPECT_EQ(g.warning, c.warn ? LXW_REPL : 0);
      EXPECT_EQ(g.status, 0u);
      // consumed counts units and chars counts characters: the pair followed by 'x' is 3 units but
      // 2 characters.
      EXPECT_EQ(g.consumed, c.in.size());
      EXPECT_EQ(g.chars, c.chars);
      // Counting mode gives the same size without writing.
      lxglo h{};
      EXPECT_EQ(lxg2u2t(nullptr, s->h(), 0, c.in.data(), uint32_t(c.in.size()), 0, &h), n);
      // And through lxgu2t.
      lxglo k{};
      EXPECT_EQ(lxgu2t(reinterpret_cast<uint8_t *>(out), s->h(), sizeof out, c.in.data(),
                       uint32_t(c.in.size()), 0, &k),
                n);
      EXPECT_EQ(std::string(out, n), c.want);
    }
    // Room for two of three characters.
    lxglo g{};
    U16 in{'x', 'y', 'z'};
    uint8_t out[2];
    EXPECT_EQ(lxg2u2t(out, s->h(), 2, in.data(), 3, 0, &g), 2u);
    EXPECT_EQ(g.status, unsigned(LXS_FULL));
    EXPECT_EQ(g.consumed, 2u);
    // A high surrogate that ends a piece waits for its low half.
    U16 hi{'a', 0xD83D};
    uint8_t o2[4];
    // With 0x1000 the high half stays unread, so one byte is written and one unit used. With flags
    // 0, as in the table above, a final 0xD800 is replaced at once.
    EXPECT_EQ(lxg2u2t(o2, s->h(), 4, hi.data(), 2, 0x1000, &g), 1u);
    EXPECT_EQ(g.consumed, 1u);
  }
}

// Every conversion entry, given each short image on either side, neither
// crashes nor reads past it.
TEST(Esc2022, EveryEntryTakesTheShortImages) {
  auto sets = pcfix::escape_sets();
  auto u8img = pcfix::synth({.csid = 873, .maxw = 4});
  const lxcshnd other = u8img.data();
  // Fourteen bytes. The per-character calls below start at src + 9, the B that ends the second
  // escape, and are given at most 4 bytes, up to the 0x80 at offset 12, so they stay inside the
  // text.
  const std::string text = "ab\x1b$B\x21\x21\x1b(B\xc3\xa9\x80z";
  const auto *src = reinterpret_cast<const uint8_t *>(text.data());
  const uint32_t n = uint32_t(text.size());
  U16 units{'a', 0xE9, 0xD83D, 0xDE00, 'z'};
  for (auto &e : sets) {
    const lxcshnd cs = e->h();
    lxglo g{};
    alignas(8) uint8_t out[256];
    uint16_t u16[128];
    lxgt2u(u16, 128, src, cs, n, 0, &g);
    lxgt2u(nullptr, 0, src, cs, n, 0, &g);
    lxgu2t(out, cs, sizeof out, units.data(), uint32_t(units.size()), 0, &g);
    lxgu2t(nullptr, cs, 0, units.data(), uint32_t(units.size()), 0, &g);
    lxg2t2u(u16, 128, src, cs, n, LXGT2U_CONT, &g);
    lxg2u2t(out, cs, sizeof out, units.data(), uint32_t(units.size()), 0x1000, &g);
    lxgratio(cs, other, &g);
    lxgratio(other, cs, &g);
    lxhnsize(cs);
    for (lxcshnd d : {cs, other}) {
      for (lxcshnd s : {cs, other}) {
        uint64_t dl = sizeof out, sl = n, dlim = 100, slim = 100;
        lxgcnvc(out, d, &dl, &dlim, src, s, &sl, &slim, 0, nullptr, &g);
        lxgcnv(out, d, sizeof out, src, s, n, &g);
        for (int32_t mode : {0, 1, 2}) {
          // Lengths and source pointer go in by address and can come back changed, so each mode
          // starts from fresh ones.
          uint32_t dl32 = sizeof out, sl32 = n;
          const uint8_t *p = src;
          lxgcvpc(out, d, &dl32, nullptr, &p, s, &sl32, nullptr, mode, nullptr, &g);
          EXPECT_LE(dl32, sizeof out);
        }
        // g is shared by all these calls; clearing the class keeps one pair's source from
        // colouring the next.
        g.src_class = 0;
      }
      // 256, the size of out, is also the size in bytes of the 128 units of u16, so the same limit
      // serves both targets.
      uint32_t dl = sizeof out, dlim = 100, sl = n, slim = 100;
      lxgt2uc(u16, &dl, &dlim, src, cs, &sl, &slim, 2, &g);
      dl = sizeof out;
      // The source length is in bytes here, 10 for the five units.
      sl = uint32_t(units.size() * 2);
      lxgu2tc(out, cs, &dl, &dlim, units.data(), &sl, &slim, 2, &g);
    }
    for (lxcshnd d : {cs, other}) {
      uint64_t dl = sizeof out, sl = n;
      // The source is the set that d is not, so each call has the short image on exactly one side.
      lxgbcnv(out, d, &dl, nullptr, src, d == cs ? other : cs, &sl, nullptr, 0, &g);
    }
    // The per-character codecs.
    for (auto dec : {lxcsm2ux, lxcsm2uUTF32, lxcsm2uAL32UTF8, lxcsm2uUTF8, lxcsm2uUTFE,
                     lxcsm2uGB18030, lxcsm2uAL16UTF16, lxcsm2uAL16UTF16LE})
      for (uint32_t w : {2u, 3u, 4u}) dec(cs, src + 9, w);
    for (auto enc : {lxcsu2mx, lxcsu2mUTF32, lxcsu2mAL32UTF8, lxcsu2mUTF8, lxcsu2mUTFE,
                     lxcsu2mGB18030, lxcsu2mAL16UTF16, lxcsu2mAL16UTF16LE})
      for (lxcsuval v : {0x41u, 0xE9u, 0xD83DDE00u})
        EXPECT_LE(enc(cs, out, v, 0, &g), 16u);
    lxcgbgwt(cs, src + 9, 3, 0);
    lxcgbt2u(cs, src + 9, 2);
    lxcgbu2t(cs, out, 0xE9, 0, &g);
  }
}

// The piecewise converter treats an escape-sequence set as its class says:
// same-object copies keep the bytes, other pairs give U+FFFD.
TEST(Esc2022, Piecewise) {
  auto sets = pcfix::escape_sets();
  lxcshnd cs = sets[1]->h();
  const std::string t = "ab\x1b(B";
  uint8_t out[16];
  uint32_t dl = sizeof out, sl = uint32_t(t.size());
  const uint8_t *p = reinterpret_cast<const uint8_t *>(t.data());
  lxglo g{};
  // The same handle stands on both sides, so the escape is copied like other bytes instead of
  // being swallowed as in a decode, and all 5 bytes count.
  EXPECT_EQ(lxgcvpc(out, cs, &dl, nullptr, &p, cs, &sl, nullptr, 2, nullptr, &g), t.size());
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), dl), t);
  EXPECT_EQ(g.status, 0u);
}
