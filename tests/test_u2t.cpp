// Conversion from UTF-16: entry checks and the cases of each encoding
// family through lxgu2t.
#include <gtest/gtest.h>

#include "nls/env/lximg.h"
#include "support/u2t_run.h"
#include "support/u2t_sets.h"

using namespace u2ttest;

namespace {

// Calls that reach the escape-sequence codec are recorded here.
struct EscCall {
  int calls = 0;
  uint32_t dst_size = 0, units = 0;
  uint16_t flags = 0;
  // 99 is a value the tests do not otherwise expect, so a field that was not recorded cannot pass
  // for one that was cleared to 0.
  uint32_t status_seen = 99, warning_seen = 99;
  uint64_t chars_seen = 99, units16_seen = 99;
} g_esc;

}  // namespace

// Defined here with C linkage under the codec's own name, so the call made by lxgu2t lands in this
// recorder.
extern "C" uint32_t lxg2u2t(uint8_t *, lxcshnd, uint32_t dst_size, const uint16_t *,
                            uint32_t units, uint16_t flags, lxglo *glo) {
  ++g_esc.calls;
  g_esc.dst_size = dst_size;
  g_esc.units = units;
  g_esc.flags = flags;
  // The counters are copied before anything is written to glo, so they show what lxgu2t had
  // prepared by the time it made the call.
  g_esc.status_seen = glo->status;
  g_esc.warning_seen = glo->warning;
  g_esc.chars_seen = glo->chars;
  g_esc.units16_seen = glo->units16;
  // The consumed count and the odd return value let the test see that lxgu2t hands both back
  // unchanged.
  glo->consumed = units;
  return 4242;
}

namespace {

// As the rows below show, P splits a character that does not fit and holds back a high surrogate
// at the end of the input. P with D drops the character instead of splitting it, and D without P
// has no effect. C marks a continuation call, which keeps the status and warning.
constexpr uint16_t P = 0x1000, D = 0x2, C = 0x100;

Image ascii() { return ascii_image(); }
Image al32() { return codec_image(873, LXCSF_ASCII | LXCSF_ASCIIPT | 0x10000); }
Image utf8() { return codec_image(871, LXCSF_ASCII, 3); }
Image be16() { return codec_image(2000, LXCSF_UTF16); }
// The two little-endian sets share id 2002 and differ in LXCSF_SUPPL alone. With it, pairs are
// joined and a trailing high surrogate can be held. Without it, units are copied as they are, and
// U+FFFD sets no warning.
Image le16() { return codec_image(2002, LXCSF_SUPPL); }
Image le16plain() { return codec_image(2002, 0); }
Image utfe() { return codec_image(872, 0); }

TEST(U2tEntry, NullSetAndEmptyInput) {
  Units one = {0x41};
  lxglo g{};
  // Stale values from a supposed earlier call: a first call has to reset them even when it is
  // refused.
  g.status = 5;
  g.warning = 1000;
  g.chars = 9;
  g.consumed = 9;
  EXPECT_EQ(lxgu2t(nullptr, nullptr, 10, one.data(), 1, 0, &g), 0u);
  EXPECT_EQ(g.status, 7u);
  EXPECT_EQ(g.consumed, 0u);
  EXPECT_EQ(g.warning, 0);
  EXPECT_EQ(g.chars, 0u);

  Image a = ascii();
  Outcome r = run(a.data(), 10, {});
  EXPECT_EQ(r.ret, 0u);
  EXPECT_EQ(r.g.status, 0u);
  EXPECT_EQ(r.g.consumed, 0u);

  for (uint16_t id : {1000, 799}) {
    // The set is judged before the input length, so these ids give status 7 even for empty input,
    // where a usable set gives 0.
    Image n = codec_image(id, 0, 2);
    EXPECT_EQ(run(n.data(), 10, {}).g.status, 7u) << id;
    Outcome r2 = run(n.data(), 10, {0x41, 0x42});
    EXPECT_EQ(r2.g.status, 7u) << id;
    EXPECT_EQ(r2.ret, 0u);
    EXPECT_EQ(r2.g.consumed, 0u);
  }
}

TEST(U2tEntry, EscapeSetsGoToTheirCodecWithCountersCleared) {
  Image e = codec_image(9999, LXCSF_STATE, 4);
  // One pass is a first call with P and D, the other a continuation. The flags must reach the
  // codec as given in both.
  for (uint16_t flags : {uint16_t(0x1002), uint16_t(C)}) {
    // Puts the 99s back, so values recorded in the previous pass cannot satisfy this one.
    g_esc = {};
    Units in = {0x41, 0x42, 0x43};
    lxglo g{};
    g.status = 6;
    g.warning = 1000;
    g.chars = 5;
    g.units16 = 5;
    uint8_t out[8];
    EXPECT_EQ(lxgu2t(out, e.data(), 0, in.data(), 3, flags, &g), 4242u);
    EXPECT_EQ(g_esc.calls, 1);
    EXPECT_EQ(g_esc.units, 3u);
    EXPECT_EQ(g_esc.flags, flags);
    EXPECT_EQ(g.consumed, 3u);
    if (flags == C) {
      // A continuation call keeps what earlier calls set.
      EXPECT_EQ(g_esc.status_seen, 6u);
      EXPECT_EQ(g_esc.warning_seen, 1000u);
    } else {
      EXPECT_EQ(g_esc.status_seen, 0u);
      EXPECT_EQ(g_esc.warning_seen, 0u);
      EXPECT_EQ(g_esc.chars_seen, 0u);
      EXPECT_EQ(g_esc.units16_seen, 0u);
    }
  }
  // No units: the codec is not called.
  g_esc = {};
  // Empty input is answered before the dispatch, which is why the recorder stays at zero calls.
  EXPECT_EQ(run(e.data(), 8, {}).ret, 0u);
  EXPECT_EQ(g_esc.calls, 0);
}

TEST(U2tEntry, ContinuationKeepsStatusAndWarningAndStillRejectsNull) {
  Image a = al32();
  Units bad = {0xDC00}, good = {0x41};
  lxglo g{};
  uint8_t out[8];
  // A lone low surrogate is replaced, which sets the warning. Status 6 is then put in by hand, so
  // the next call has both to preserve.
  lxgu2t(out, a.data(), 8, bad.data(), 1, 0, &g);
  EXPECT_EQ(g.warning, 1000);
  g.status = 6;
  EXPECT_EQ(lxgu2t(out, a.data(), 8, good.data(), 1, C, &g), 1u);
  EXPECT_EQ(g.warning, 1000);
  EXPECT_EQ(g.status, 6u);
  // Unlike status and warning, consumed belongs to the single call: it is 1 here, not a running
  // total.
  EXPECT_EQ(g.consumed, 1u);
  EXPECT_EQ(lxgu2t(out, nullptr, 8, good.data(), 1, C, &g), 0u);
  // A refusal overwrites the kept status 6, continuation or not.
  EXPECT_EQ(g.status, 7u);
  EXPECT_EQ(g.consumed, 0u);
}

// One row: a set, room, input, flags and options, then what must come out.
struct Case {
  // Also becomes the test name once other characters are turned into underscores, so two rows must
  // not differ in punctuation alone.
  const char *what;
  // A function and not an image, so a row's image is built when its test runs.
  Image (*set)();
  // In bytes. Room 0 counts: nothing is written, and ret is the size a conversion would need.
  uint32_t room;
  Units in;
  uint16_t flags;
  // Value 1 lets the encoder skip the replacement warning, provided the room covers the worst
  // case. For AL32UTF8 that is 4 bytes per unit: two units with room 7 still warn, with room 8
  // they do not. UTF8 manages with 3 for one unit.
  uint8_t options;
  Bytes out;
  // Consumed counts UTF-16 units and chars counts finished characters. A joined pair is 2 and 1,
  // and a split character is consumed but not counted in chars.
  uint32_t ret, status, consumed, chars, warning;
  // Under P the bytes that did not fit are kept in the global area. U+20AC is E2 82 AC, so with
  // room 2 the call writes E2 82 and carries AC.
  int carried = -1;  // carried byte count, -1 = not checked
  Bytes carried_bytes = {};
};

class U2tCases : public ::testing::TestWithParam<Case> {};

TEST_P(U2tCases, Row) {
  const Case &k = GetParam();
  Image im = k.set();
  Outcome r = run(im.data(), k.room, k.in, k.flags, k.options);
  // With room 0 there is no output to compare, so the row's byte list is left empty and ignored.
  if (k.room) EXPECT_EQ(r.out, k.out);
  EXPECT_EQ(r.ret, k.ret);
  EXPECT_EQ(r.g.status, k.status);
  EXPECT_EQ(r.g.consumed, k.consumed);
  EXPECT_EQ(r.g.chars, k.chars);
  EXPECT_EQ(r.g.warning, k.warning);
  if (k.carried >= 0) {
    EXPECT_EQ(r.g.carried_n, k.carried);
    EXPECT_EQ(r.carried(), k.carried_bytes);
  }
}

// The "count" row adds up as 1 + 2 + 3 + 4 + 3 = 13 bytes: U+0041, U+03B1, U+20AC, a joined pair
// and the replacement for a lone low surrogate. That makes 6 units but 5 characters. "held high"
// consumes one unit of two with status 0, so the caller has to pass the high surrogate again in
// front of its partner. "be divides a pair" shows that AL16UTF16 treats surrogates as separate
// units and may stop between them.
const Case kCases[] = {
    // single-byte table path
    {"ascii count", ascii, 0, {1, 2, 3, 4, 5}, 0, 0, {}, 5, 0, 5, 5, 0},
    {"euro gives ?", ascii, 8, {0x41, 0x20AC}, 0, 0, {'A', '?'}, 2, 0, 2, 2, 1000},
    {"? is no replacement", ascii, 8, {0x3F}, 0, 0, {'?'}, 1, 0, 1, 1, 0},
    {"best fit", ascii, 8, {0xC0, 0x2019, 0xE1}, 0, 0, {'A', '\'', 'a'}, 3, 0, 3, 3, 0},
    {"pair gives two bytes", ascii, 8, {0xD83D, 0xDE00}, 0, 0, {'?', '?'}, 2, 0, 2, 2, 1000},
    {"sb full", ascii, 2, {0x41, 0x42, 0x43}, 0, 0, {'A', 'B'}, 2, 6, 2, 2, 0},
    {"latin1 own page", latin1_image, 8, {0xE9, 0x20AC, 0x263A}, 0, 0, {0xE9, 0x80, '?'}, 3, 0, 3, 3, 1000},
    // AL32UTF8
    {"pair", al32, 8, {0xD83D, 0xDE00}, 0, 0, {0xF0, 0x9F, 0x98, 0x80}, 4, 0, 2, 1, 0},
    {"lone low", al32, 8, {0xDC00}, 0, 0, {0xEF, 0xBF, 0xBD}, 3, 0, 1, 1, 1000},
    {"lone low unchecked", al32, 8, {0xDC00}, 0, 1, {0xEF, 0xBF, 0xBD}, 3, 0, 1, 1, 0},
    {"unchecked needs 4 per unit", al32, 7, {0xDC00, 0x41}, 0, 1, {0xEF, 0xBF, 0xBD, 'A'}, 4, 0, 2, 2, 1000},
    {"unchecked at 4 per unit", al32, 8, {0xDC00, 0x41}, 0, 1, {0xEF, 0xBF, 0xBD, 'A'}, 4, 0, 2, 2, 0},
    {"input FFFD warns", al32, 8, {0xFFFD}, 0, 0, {0xEF, 0xBF, 0xBD}, 3, 0, 1, 1, 1000},
    {"held high", al32, 8, {0x61, 0xD83D}, P, 0, {'a'}, 1, 0, 1, 1, 0},
    {"trailing high unpaired", al32, 8, {0x61, 0xD83D}, 0, 0, {'a', 0xEF, 0xBF, 0xBD}, 4, 0, 2, 2, 1000},
    {"held high, room full", al32, 1, {0x61, 0xD83D}, P, 0, {'a'}, 1, 6, 1, 1, 0},
    {"high then non-low", al32, 8, {0xD83D, 0x41}, 0, 0, {0xEF, 0xBF, 0xBD, 'A'}, 4, 0, 2, 2, 1000},
    {"euro no room", al32, 2, {0x20AC}, 0, 0, {}, 0, 6, 0, 0, 0, 0},
    {"euro split", al32, 2, {0x20AC}, P, 0, {0xE2, 0x82}, 2, 6, 1, 0, 0, 1, {0xAC}},
    {"euro dropped", al32, 2, {0x20AC}, P | D, 0, {}, 0, 6, 1, 0, 0, 0},
    {"drop alone is no drop", al32, 2, {0x20AC}, D, 0, {}, 0, 6, 0, 0, 0, 0},
    {"pair split at 1", al32, 1, {0xD83D, 0xDE00}, P, 0, {0xF0}, 1, 6, 2, 0, 0, 3, {0x9F, 0x98, 0x80}},
    {"pair split at 3", al32, 3, {0xD83D, 0xDE00}, P, 0, {0xF0, 0x9F, 0x98}, 3, 6, 2, 0, 0, 1, {0x80}},
    {"fits, then full", al32, 3, {0x20AC, 0x41}, 0, 0, {0xE2, 0x82, 0xAC}, 3, 6, 1, 1, 0},
    {"count", al32, 0, {0x41, 0x3B1, 0x20AC, 0xD83D, 0xDE00, 0xDC00}, 0, 0, {}, 13, 0, 6, 5, 1000},
    {"count holds", al32, 0, {0x41, 0xD83D}, P, 0, {}, 1, 0, 1, 1, 0},
    // UTF8
    {"pair as two", utf8, 8, {0xD800, 0xDC00}, 0, 0, {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, 6, 0, 2, 2, 0},
    {"utf8 FFFD warns", utf8, 8, {0xFFFD}, 0, 0, {0xEF, 0xBF, 0xBD}, 3, 0, 1, 1, 1000},
    {"utf8 FFFD unchecked", utf8, 3, {0xFFFD}, 0, 1, {0xEF, 0xBF, 0xBD}, 3, 0, 1, 1, 0},
    {"utf8 high not held", utf8, 8, {0x61, 0xD83D}, P, 0, {'a', 0xED, 0xA0, 0xBD}, 4, 0, 2, 2, 0},
    {"utf8 split", utf8, 4, {0x61, 0x3B1, 0x4E00}, P, 0, {'a', 0xCE, 0xB1, 0xE4}, 4, 6, 3, 2, 0, 2, {0xB8, 0x80}},
    {"utf8 count", utf8, 0, {0x41, 0x3B1, 0xD800, 0xDC00}, P, 0, {}, 9, 0, 4, 4, 0},
    // AL16UTF16 and AL16UTF16LE
    {"be 3 into 5", be16, 5, {0x41, 0x42, 0x43}, 0, 0, {0, 'A', 0, 'B'}, 4, 6, 2, 2, 0},
    {"be FFFD", be16, 4, {0xFFFD, 0xD800}, 0, 0, {0xFF, 0xFD, 0xD8, 0x00}, 4, 0, 2, 2, 1000},
    {"be divides a pair", be16, 2, {0xD83D, 0xDE00}, P, 0, {0xD8, 0x3D}, 2, 6, 1, 1, 0},
    {"be count", be16, 0, {1, 2, 3}, 0, 0, {}, 6, 0, 3, 3, 0},
    {"le count", le16, 0, {1, 2, 0xD800}, P, 0, {}, 6, 0, 3, 3, 0},
    {"le plain copy", le16plain, 4, {0xFFFD, 0x41}, 0, 0, {0xFD, 0xFF, 0x41, 0}, 4, 0, 2, 2, 0},
    {"le joins", le16, 8, {0xD83D, 0xDE00, 0x41}, 0, 0, {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0}, 6, 0, 3, 2, 0},
    {"le holds", le16, 8, {0x41, 0xD83D}, P, 0, {0x41, 0}, 2, 0, 1, 1, 0},
    {"le splits a pair", le16, 3, {0xD83D, 0xDE00}, P, 0, {0x3D, 0xD8, 0x00}, 3, 6, 2, 0, 0, 1, {0xDE}},
    // UTFE
    {"utfe", utfe, 16, {0x41, 0xE9, 0x20AC, 0xFEFF}, 0, 0,
     {0xC1, 0x8B, 0x4A, 0xCA, 0x46, 0x53, 0xDD, 0x73, 0x66, 0x73}, 10, 0, 4, 4, 0},
    {"utfe pair as two", utfe, 16, {0xD800, 0xDC00}, 0, 0,
     {0xDD, 0x65, 0x41, 0x41, 0xDD, 0x66, 0x41, 0x41}, 8, 0, 2, 2, 0},
    {"utfe count", utfe, 0, {0x41, 0xE9, 0x20AC}, 0, 0, {}, 6, 0, 3, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Families, U2tCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                           std::string s = info.param.what;
                           // Names may hold letters, digits and underscores alone, so "euro gives
                           // ?" becomes euro_gives__.
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// A split leaves its rest in the global area; any other end clears it.
TEST(U2tCarried, OnlyASplitLeavesCarriedBytes) {
  Image a = al32();
  Units euro = {0x20AC}, ab = {0x41, 0x42};
  lxglo g{};
  uint8_t out[8];
  // Two of the three bytes of U+20AC fit, so one is carried. The same g is used in the calls that
  // follow, to see what becomes of it.
  lxgu2t(out, a.data(), 2, euro.data(), 1, P, &g);
  ASSERT_EQ(g.carried_n, 1);
  lxgu2t(out, a.data(), 8, ab.data(), 2, P, &g);
  EXPECT_EQ(g.carried_n, 0);
  // Splits again so that there is a carried byte for the dropping call to clear. Without this line
  // the last check would pass on a value that was already 0.
  lxgu2t(out, a.data(), 2, euro.data(), 1, P, &g);
  lxgu2t(out, a.data(), 2, euro.data(), 1, P | D, &g);
  EXPECT_EQ(g.carried_n, 0);
  EXPECT_EQ(g.dst_shift, 0);
}

// Warning 1000 says a replacement was written: a replaced character that
// the call then leaves unwritten (the room is full, or it is dropped)
// sets none.
TEST(U2tWarning, OnlyForAReplacementWritten) {
  // Each input is one the set cannot hold, except U+FFFD for own:871, which is the replacement
  // character itself. D8C0 DC00 is U+40000, the first code point that needs five bytes in UTFE.
  const struct {
    const char *set;
    Units x;  // replaced by the set
  } cases[] = {
      {"SHIFT_JIS", {0x0E01}}, {"own:872", {0xD8C0, 0xDC00}}, {"SHIFT_TEST", {0x0E01}},
      {"own:854", {0xDC00}},   {"own:873", {0xDC00}},         {"own:871", {0xFFFD}},
      {"ISO-8859-1", {0x0E01}},
  };
  for (const auto &c : cases) {
    const Image &im = property_image(c.set);
    ASSERT_FALSE(im.empty()) << c.set;
    Units text = {0x41};
    text.insert(text.end(), c.x.begin(), c.x.end());
    Outcome whole = run(im.data(), 16, text);
    // Proves that the input really is replaced when there is room. Without it the zero warnings
    // below would show nothing.
    EXPECT_EQ(whole.g.warning, 1000u) << c.set;
    // Room for "A" only, and one byte short of the replacement.
    for (uint32_t room : {1u, uint32_t(whole.out.size() - 1)}) {
      // Without flags the character stays unconsumed, and with P and D it is consumed and dropped.
      // P alone is left out, as a split writes part of the replacement.
      for (uint16_t flags : {uint16_t(0), uint16_t(P | D)}) {
        Outcome o = run(im.data(), room, text, flags);
        EXPECT_EQ(o.out, Bytes(whole.out.begin(), whole.out.begin() + 1)) << c.set;
        EXPECT_EQ(o.g.status, 6u) << c.set << " room " << room;
        EXPECT_EQ(o.g.warning, 0u) << c.set << " room " << room << " flags " << flags;
      }
    }
  }
}

// Shift-state paths with a real encoder (UTFE's: one byte below U+00A0).
TEST(U2tShift, ModesAndTheReservedByte) {
  // Combines a shift set with the UTFE encoder. U+00E9 is 8B 4A and needs multibyte mode, and
  // U+0041 is C1 and needs single-byte mode.
  Image s = shift_image(872, false);
  // 2-byte, 2-byte, 1-byte characters.
  Units in = {0xE9, 0xE9, 0x41};
  Outcome r = run(s.data(), 16, in);
  // One 0E serves both two-byte characters, and 0F comes before C1: 1 + 2 + 2 + 1 + 1 = 7 bytes,
  // the same number the counting call below gives.
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A, 0x8B, 0x4A, 0x0F, 0xC1}));
  EXPECT_EQ(r.g.status, 0u);
  EXPECT_EQ(run(s.data(), 0, in).ret, 7u);

  // The closing shift-in always fits: 2-byte then 1-byte into 4.
  r = run(s.data(), 4, in);
  // After 0E 8B 4A one byte is left. It is kept back for the closing 0F, so the second U+00E9 is
  // refused and the output still ends in single-byte mode.
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A, 0x0F}));
  EXPECT_EQ(r.g.status, 6u);
  EXPECT_EQ(r.g.consumed, 1u);

  // Split: the shift-out and the bytes that fit; the mode is carried.
  Units one = {0xE9};
  r = run(s.data(), 3, one, P);
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A}));
  EXPECT_EQ(r.g.carried_n, 0);
  // The room ran out before the shift-in, so the output ends in multibyte mode and this field
  // records it for the next call. The character counts as split although its bytes are all
  // written, which is why carried_n and chars are both 0.
  EXPECT_EQ(r.g.dst_shift, 1);
  EXPECT_EQ(r.g.consumed, 1u);
  EXPECT_EQ(r.g.chars, 0u);
  EXPECT_EQ(r.g.status, 6u);
  r = run(s.data(), 2, one, P);
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B}));
  // With one byte less, 4A is carried as well. The bytes and the mode are separate state, and the
  // next piece of output depends on both.
  EXPECT_EQ(r.carried(), (Bytes{0x4A}));
  EXPECT_EQ(r.g.dst_shift, 1);

  // A dropped character in multibyte mode still closes it.
  r = run(s.data(), 4, {0xE9, 0xE9}, P | D);
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A, 0x0F}));
  // Both characters count as consumed although the second was dropped. Its place goes to the
  // closing 0F, so dst_shift returns to 0.
  EXPECT_EQ(r.g.consumed, 2u);
  EXPECT_EQ(r.g.status, 6u);
  EXPECT_EQ(r.g.carried_n, 0);
  EXPECT_EQ(r.g.dst_shift, 0);

  // A one-byte character split in multibyte mode: the shift-in comes first.
  r = run(s.data(), 4, {0xE9, 0x41}, P);
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A, 0x0F}));
  EXPECT_EQ(r.carried(), (Bytes{0xC1}));
  // The mode describes the output so far. As 0F is already written, the carried C1 belongs to
  // single-byte mode.
  EXPECT_EQ(r.g.dst_shift, 0);
  EXPECT_EQ(r.g.consumed, 2u);
}

TEST(U2tShift, JoiningShiftLoopHoldsAndCloses) {
  // The second argument makes the shift loop join surrogate pairs, which is also what lets it hold
  // back a high surrogate at the end.
  Image s = shift_image(872, true);
  Units in = {0xE9, 0xD83D};
  Outcome r = run(s.data(), 16, in, P | D);
  EXPECT_EQ(r.out, (Bytes{0x0E, 0x8B, 0x4A, 0x0F}));
  // The high surrogate is held, not dropped: consumed stops before it and the status stays 0. The
  // multibyte mode is closed all the same, and the counting call includes that byte: 1 + 2 + 1 =
  // 4.
  EXPECT_EQ(r.g.consumed, 1u);
  EXPECT_EQ(r.g.status, 0u);
  EXPECT_EQ(run(s.data(), 0, in, P | D).ret, 4u);
  // A joined pair is one 4-byte character.
  r = run(s.data(), 16, {0xD800, 0xDC00});
  // D800 DC00 is U+10000, DE 41 41 41 in UTFE. Set codec 872 without joining writes the same two
  // units as two four-byte characters.
  EXPECT_EQ(r.out, (Bytes{0x0E, 0xDE, 0x41, 0x41, 0x41, 0x0F}));
  EXPECT_EQ(r.g.chars, 1u);
}

// The from-UTF-16 pages come from the image: offsets outside it read as
// replacement bytes, never as memory past the image.
TEST(U2tSingleByte, BrokenPageOffsetsStayInsideTheImage) {
  namespace im = tlw::img;
  Image a = ascii();
  // The index has eight bytes for each high byte of a unit, beginning with the offset of that high
  // byte's page. The offset is counted from the index itself.
  const size_t index = im::kCsFromU16Base + im::rd32(a.data() + im::kCsFromU16Off);
  put32(a, index + 8 * 0x00, 0xFFFFFF00u);  // page of high byte 0 far outside
  // This page starts 255 bytes before the end of the image, one less than a page needs. U+2019
  // sits at position 19 hex, inside what is left, yet must still read as a replacement: the page
  // is refused as a whole.
  put32(a, index + 8 * 0x20, uint32_t(a.size() - index - 255));  // one byte short
  Outcome r = run(a.data(), 8, {0x41, 0x2019, 0x3F, 0x201C});
  EXPECT_EQ(r.out, (Bytes{'?', '?', '?', '?'}));
  EXPECT_EQ(r.g.warning, 1000);
  // U+003F stands for itself even from a missing page.
  EXPECT_EQ(run(a.data(), 8, {0x3F}).g.warning, 0);

  Image b = ascii();
  put32(b, im::kCsFromU16Off, 0xFFFFFFF0u);  // the whole index outside
  EXPECT_EQ(run(b.data(), 8, {0x41, 0x42}).out, (Bytes{'?', '?'}));
  // An image too short for the tables at all.
  Image c = ascii();
  c.resize(0x200);
  // The size in the header is lowered with the buffer, so the two agree and it is the tables that
  // fall outside.
  put32(c, im::kHdrSize, 0x200);
  EXPECT_EQ(run(c.data(), 8, {0x41}).out, (Bytes{'?'}));
}

TEST(U2tCounting, SixteenBitUnitCountOnlyForArithmeticCounts) {
  Image a = ascii(), u = al32();
  Units in(70000, 0x41);
  // The field keeps the low 16 bits of the unit count, so 70000 units read as 4464.
  EXPECT_EQ(run(a.data(), 0, in).g.units16, 70000u - 65536u);
  EXPECT_EQ(run(le16().data(), 0, in).g.units16, 70000u - 65536u);
  lxglo g{};
  g.units16 = 9;
  uint8_t out[4];
  lxgu2t(out, u.data(), 0, in.data(), 3, 0, &g);
  // AL32UTF8 has to look at the units to count them, so the field is cleared and not filled. The
  // converting call below clears it too, although its set fills it when counting.
  EXPECT_EQ(g.units16, 0u);
  g.units16 = 9;
  lxgu2t(out, a.data(), 4, in.data(), 3, 0, &g);
  EXPECT_EQ(g.units16, 0u);
}

TEST(U2tCounting, SizesSaturateInsteadOfWrapping) {
  // 2 bytes per unit for 2^31 + 1 units does not fit 32 bits; the count is
  // arithmetic and reads no input.
  Image b = be16();
  lxglo g{};
  uint16_t unit = 0x41;
  // Twice 0x80000001 is 0x100000002, which would wrap to 2 and tell the caller that a two-byte
  // buffer is enough.
  EXPECT_EQ(lxgu2t(nullptr, b.data(), 0, &unit, 0x80000001u, 0, &g), UINT32_MAX);
  EXPECT_EQ(g.consumed, 0x80000001u);
  EXPECT_EQ(g.units16, 1u);
}

TEST(U2tEncoders, ContractsOfTheOwnCodecs) {
  uint8_t o[8];
  lxglo g{};
  // The encoders are called directly with no set, and the return value is the number of bytes
  // written. The inputs sit on the borders where the length changes: 7F, 7FF and 800.
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0x7F, 0, &g), 1);
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0x7FF, 0, &g), 2);
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0x800, 0, &g), 3);
  EXPECT_EQ(g.warning, 0);
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0xD800DC00u, 0, &g), 4);
  EXPECT_EQ(Bytes(o, o + 4), (Bytes{0xF0, 0x90, 0x80, 0x80}));
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0xDBFF, 0, &g), 3);
  EXPECT_EQ(Bytes(o, o + 3), (Bytes{0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(g.warning, 1000);
  // Reset by hand, as the checks that follow expect 0 and g still holds the 1000 from the replaced
  // surrogate.
  g.warning = 0;
  // UTF8 encodes a surrogate like any other unit and sets no warning, where AL32UTF8 has just
  // replaced the same value. A pair therefore takes 3 + 3 bytes.
  EXPECT_EQ(lxcsu2mUTF8(nullptr, o, 0xDBFF, 0, &g), 3);
  EXPECT_EQ(Bytes(o, o + 3), (Bytes{0xED, 0xAF, 0xBF}));
  EXPECT_EQ(lxcsu2mUTF8(nullptr, o, 0xDBFFDFFFu, 0, &g), 6);
  EXPECT_EQ(Bytes(o, o + 6), (Bytes{0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}));
  EXPECT_EQ(g.warning, 0);
  EXPECT_EQ(lxcsu2mAL16UTF16(nullptr, o, 0xD83DDE00u, 0, &g), 4);
  EXPECT_EQ(Bytes(o, o + 4), (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(lxcsu2mAL16UTF16LE(nullptr, o, 0x20AC, 0, &g), 2);
  EXPECT_EQ(Bytes(o, o + 2), (Bytes{0xAC, 0x20}));
  // UTFE: four bytes at most; a code point needing five is replaced.
  EXPECT_EQ(lxcsu2mUTFE(nullptr, o, 0xD800DC00u, 0, &g), 4);
  EXPECT_EQ(g.warning, 0);
  EXPECT_EQ(lxcsu2mUTFE(nullptr, o, 0xDBFFDFFFu, 0, &g), 4);
  EXPECT_EQ(Bytes(o, o + 4), (Bytes{0xDD, 0x73, 0x73, 0x71}));
  EXPECT_EQ(g.warning, 1000);
  // A broken packed value is no character.
  g.warning = 0;
  // The value is above 0xFFFF, so it is taken as a pair, but 0041 and 0042 are not surrogates. The
  // result is one three-byte replacement, not the letters A and B.
  EXPECT_EQ(lxcsu2mAL32UTF8(nullptr, o, 0x00410042u, 0, &g), 3);
  EXPECT_EQ(g.warning, 1000);
}

}  // namespace
