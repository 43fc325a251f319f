// The converting loops between two sets and the hand-offs, on the
// builder's sets: pair rules, cut characters, shift bytes, budgets, and
// the guards that keep a call inside its buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgbuild/tlwimg.h"
#include "support/cnv_run.h"

using namespace cnvfix;

namespace {

struct Sets {
  Bytes al32 = tlwimg::owncodec(873), utf8 = tlwimg::owncodec(871),
        be = tlwimg::owncodec(2000), le = tlwimg::owncodec(2002),
        n16 = tlwimg::owncodec(1000), l1 = tlwimg::charmap("ISO-8859-1"),
        sjis = tlwimg::charmap("SHIFT_JIS"), eucjp = tlwimg::charmap("EUC-JP"),
        sh = tlwimg::shift_test_set();
};
const Sets &S() {
  static Sets s;
  return s;
}

uint32_t flags_of(const Bytes &b) {
  uint32_t f;
  std::memcpy(&f, &b[0x60], 4);
  return f;
}
Bytes with_flags(Bytes b, uint32_t set, uint32_t clear = 0) {
  uint32_t f = (flags_of(b) | set) & ~clear;
  std::memcpy(&b[0x60], &f, 4);
  return b;
}
Bytes utf8_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(CnvLoops, OddTrailingByteOfA16BitSourceIsACutCharacter) {
  for (const Bytes *src : {&S().be, &S().le}) {
    Bytes text = src == &S().be ? B({0, 'a', 0, 'b', 0x30}) : B({'a', 0, 'b', 0, 0x30});
    Res r = run(h(S().al32), h(*src), text, 10);
    EXPECT_EQ(r.out, B({'a', 'b'}));
    EXPECT_EQ(r.slen, 5u);
    EXPECT_EQ(r.status, 34u);
    // Stopped early, the odd byte is not reached and not counted.
    r = run(h(S().al32), h(*src), text, 1);
    EXPECT_EQ(r.slen, 2u);
    EXPECT_EQ(r.status, 6u);
  }
}

TEST(CnvLoops, APairNeedsTwoOfItsSidesBudget) {
  Bytes pair = {0xD8, 0x3D, 0xDE, 0x00};
  Res r = run(h(S().al32), h(S().be), pair, 10, {}, 1);
  EXPECT_EQ(r.r, 0u);
  EXPECT_EQ(r.slen, 0u);
  EXPECT_EQ(r.slim, 0u);
  EXPECT_EQ(r.status, 6u);
  r = run(h(S().al32), h(S().be), pair, 10, 100, 2);
  EXPECT_EQ(r.out, utf8_bytes("\U0001F600"));
  EXPECT_EQ(r.slim, 2u);
  EXPECT_EQ(r.dlim, 1u);
  // Into a UTF-16 form: the destination counts the pair twice.
  r = run(h(S().be), h(S().al32), utf8_bytes("\U0001F600"), 10, 1, {});
  EXPECT_EQ(r.r, 0u);
  EXPECT_EQ(r.slen, 0u);
  EXPECT_EQ(r.status, 6u);
  r = run(h(S().be), h(S().al32), utf8_bytes("\U0001F600"), 10, 2, 100);
  EXPECT_EQ(r.out, pair);
  EXPECT_EQ(r.dlim, 2u);
  EXPECT_EQ(r.slim, 1u);
}

// A multibyte character cut by the end of the source, in every loop
// between different sets: status 34, the cut bytes count as consumed.
TEST(CnvLoops, CutCharacterAtTheEndOfTheSource) {
  struct Case {
    const Bytes *dst, *src;
    Bytes text, out;
  } cases[] = {
      {&S().l1, &S().sjis, {'a', 'b', 0x82}, {'a', 'b'}},          // single-byte target
      {&S().eucjp, &S().sjis, {'a', 0x88, 0x9F, 0x82}, {'a', 0xB0, 0xA1}},  // direct
      {&S().be, &S().al32, {'a', 0xE4, 0xB8}, {0, 'a'}},           // pair-aware
      {&S().sh, &S().al32, {'a', 0xE4, 0xB8}, {'a'}},              // shift-aware
  };
  for (const auto &c : cases) {
    Res r = run(h(*c.dst), h(*c.src), c.text, 20);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.slen, c.text.size());
    EXPECT_EQ(r.status, 34u);
  }
  // A long text: the characters before the cut one go through the loop's
  // section without bound tests.
  Bytes text;
  for (int i = 0; i < 100; ++i) text.insert(text.end(), {'x', 0x82, 0xA0});
  text.push_back(0x82);
  Res r = run(h(S().l1), h(S().sjis), text, 1000);
  EXPECT_EQ(r.r, 200u);
  EXPECT_EQ(r.slen, text.size());
  EXPECT_EQ(r.status, 34u);
}

TEST(CnvLoops, ShiftDestinationIsClosedAfterMultibyteText) {
  // U+4E00 is 0x41 0x41 in the test set's multibyte mode.
  Res r = run(h(S().sh), h(S().l1), B({'a'}), 10);
  EXPECT_EQ(r.out, B({'a'}));
  r = run(h(S().sh), h(S().al32), utf8_bytes("a\u4e00"), 10);
  EXPECT_EQ(r.out, B({'a', 0x0E, 0x41, 0x41, 0x0F}));
  r = run(h(S().sh), h(S().al32), utf8_bytes("\u4e00b"), 10);
  EXPECT_EQ(r.out, B({0x0E, 0x41, 0x41, 0x0F, 'b'}));
  // The closing shift-in always has its byte: one short, the character
  // waits.
  r = run(h(S().sh), h(S().al32), utf8_bytes("a\u4e00"), 4);
  EXPECT_EQ(r.out, B({'a'}));
  EXPECT_EQ(r.slen, 1u);
  EXPECT_EQ(r.status, 6u);
}

// An ASCII pass-through flag on a shift-class destination must not send
// text past its shift bytes.
TEST(CnvLoops, ShiftDestinationKeepsItsShiftBytesWithAsciiPassThrough) {
  Bytes shpt = with_flags(S().sh, LXCSF_ASCIIPT);
  Bytes src = {'a', 0xE9, 'b'};
  Res plain = run(h(S().sh), h(S().l1), src, 20);
  Res r = run(h(shpt), h(S().l1), src, 20);
  EXPECT_EQ(hex(r.out), hex(plain.out));
  EXPECT_EQ(r.status, plain.status);
}

// Shift bytes after a stop are taken only when nothing else follows: a
// call that resumes after a shift-out would read the text wrongly.
TEST(CnvLoops, TrailingShiftBytesOnlyWhenNothingElseRemains) {
  Bytes text = {'a', 'b', 0x0E, 0x41, 0x41, 0x0F};
  Res r = run(h(S().al32), h(S().sh), text, 20, {}, 2);
  EXPECT_EQ(r.out, B({'a', 'b'}));
  EXPECT_EQ(r.slen, 2u);
  EXPECT_EQ(r.status, 0u);
  Res rest = run(h(S().al32), h(S().sh), Bytes(text.begin() + 2, text.end()), 20);
  EXPECT_EQ(rest.out, utf8_bytes("\u4e00"));
  r = run(h(S().al32), h(S().sh), B({'a', 'b', 0x0E, 0x0F}), 20, {}, 2);
  EXPECT_EQ(r.slen, 4u);
  EXPECT_EQ(r.status, 0u);
}

// A character that does not fit gives back the shift bytes before it, so
// that a call that resumes at the consumed count reads it in its mode:
// with every room that holds a character, the pieces join into one call's
// output.
TEST(CnvLoops, ShiftBytesGoBackWithTheCharacterThatDidNotFit) {
  const Bytes text = {'A', 0x0E, 0x41, 0x41, 0x0F, 'B', 0x0F, 0x0E, 0x41, 0x42, 0x0F};
  const Bytes want = utf8_bytes("A\u4e00B\u4e01");
  ASSERT_EQ(hex(run(h(S().al32), h(S().sh), text, 40).out), hex(want));
  Res r = run(h(S().al32), h(S().sh), B({'A', 0x0E, 0x41, 0x41, 0x0F}), 3);
  EXPECT_EQ(r.out, B({'A'}));
  EXPECT_EQ(r.slen, 1u);
  EXPECT_EQ(r.status, 6u);
  for (uint64_t room = 3; room < want.size(); ++room) {
    Bytes got;
    size_t pos = 0;
    for (int calls = 0; pos < text.size() && calls < 20; ++calls) {
      Res p = run(h(S().al32), h(S().sh), Bytes(text.begin() + pos, text.end()), room);
      got.insert(got.end(), p.out.begin(), p.out.end());
      pos += p.slen;
    }
    EXPECT_EQ(hex(got), hex(want)) << "room " << room;
  }
}

// The direct loop encodes into the destination without tests while a
// scratch's worth of room is left, whatever the destination's maximum
// width claims.
TEST(CnvLoops, DirectWritesStayInsideTheDestination) {
  Bytes liar = with_flags(S().utf8, LXCSF_STATE, LXCSF_ASCIIPT);
  liar[0x73] = 1;  // claims one byte per character; its encoder writes two
  Bytes text(400, 0xE9);
  Res r = run(h(liar), h(S().l1), text, 40);
  ASSERT_NE(r.status, 0xDEADu);
  EXPECT_EQ(r.dlen, 40u);
  EXPECT_EQ(r.slen, 20u);
  EXPECT_EQ(r.status, 6u);
  for (size_t i = 0; i < r.out.size(); i += 2) EXPECT_EQ(r.out[i], 0xC3);
}

// Widths from the data never stall a loop or divide by zero.
TEST(CnvLoops, ZeroMaximumWidthIsHarmless) {
  for (const Bytes *b : {&S().sjis, &S().sh, &S().al32}) {
    Bytes z = *b;
    z[0x73] = 0;
    Bytes text = {'a', 0x0E, 0x88, 0x9F, 0x0F, 0xE4, 0xB8, 0x80, 'z'};
    for (const Bytes *o : {&S().l1, &S().al32, &S().sh, &S().be}) {
      Res r = run(h(*o), h(z), text, 40);
      EXPECT_LE(r.dlen, 40u);
      r = run(h(z), h(*o), text, 40);
      EXPECT_LE(r.dlen, 40u);
    }
    Res r = run(h(z), h(z), text, 40);
    EXPECT_LE(r.slen, text.size());
  }
}

// A supplementary character into a single-byte set: one replacement from a
// decoder that reads it as one value; from the UTF-16 forms, whose units
// are characters of their own there, one per unit. One byte of room always
// takes a character.
TEST(CnvLoops, SupplementaryCharacterIntoASingleByteSet) {
  const uint8_t le[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0};
  // The text "a", U+1F600, "b"; its first character after "a" at byte at.
  const struct {
    const Bytes *set;
    Bytes text;
    size_t at, first;  // the first character after "a": offset, bytes
    Bytes want;
  } from[] = {
      {&S().al32, utf8_bytes("a\U0001F600b"), 1, 4, B({'a', '?', 'b'})},
      {&S().be, B({0, 'a', 0xD8, 0x3D, 0xDE, 0x00, 0, 'b'}), 2, 2, B({'a', '?', '?', 'b'})},
      {&S().le, Bytes(std::begin(le), std::end(le)), 2, 2, B({'a', '?', '?', 'b'})},
      // Native UTF-16 of this machine (little-endian), through its hand-off.
      {&S().n16, Bytes(std::begin(le), std::end(le)), 2, 2, B({'a', '?', '?', 'b'})},
  };
  for (const auto &f : from) {
    Res r = run(h(S().l1), h(*f.set), f.text, 10);
    EXPECT_EQ(r.out, f.want) << hex(f.text);
    EXPECT_EQ(r.slen, f.text.size());
    EXPECT_EQ(r.warning, 1000u);
    r = run(h(S().l1), h(*f.set), Bytes(f.text.begin() + f.at, f.text.end()), 1);
    EXPECT_EQ(r.out, B({'?'})) << hex(f.text);
    EXPECT_EQ(r.slen, f.first) << hex(f.text);
    EXPECT_EQ(r.status, 6u);
  }
  Res r = run(h(S().l1), h(S().al32), utf8_bytes("a?b"), 10);
  EXPECT_EQ(r.warning, 0u);
}

// Counts above 32 bits reach the UTF-16 hand-offs clamped, not cut to
// their low half.
TEST(CnvHandOff, LengthsAbove32BitsAreNotTruncated) {
  const Bytes text = utf8_bytes("abc\u00e9");
  alignas(8) uint16_t out[16];
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  uint64_t dl = (uint64_t(1) << 32) + 4, sl = text.size();
  uint64_t r = lxgcnvc(out, h(S().n16), &dl, nullptr, text.data(), h(S().al32), &sl, nullptr,
                       0, nullptr, &glo);
  EXPECT_EQ(r, 8u);
  EXPECT_EQ(dl, 8u);
  EXPECT_EQ(sl, text.size());
  EXPECT_EQ(glo.status, 0u);
  EXPECT_EQ(out[3], 0x00E9);
  uint64_t dlim = (uint64_t(1) << 32) + 1;
  dl = sizeof out;
  sl = text.size();
  r = lxgcnvc(out, h(S().n16), &dl, &dlim, text.data(), h(S().al32), &sl, nullptr, 0,
              nullptr, &glo);
  EXPECT_EQ(r, 8u);
  EXPECT_EQ(dlim, 4u);
  EXPECT_EQ(glo.status, 0u);
  // From native UTF-16 with a huge source limit.
  const uint16_t units[] = {'x', 0xE9};
  uint8_t o8[8];
  uint64_t slim = uint64_t(1) << 33;
  dl = sizeof o8;
  sl = 4;
  r = lxgcnvc(o8, h(S().al32), &dl, nullptr, units, h(S().n16), &sl, &slim, 0, nullptr, &glo);
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(slim, 2u);
  EXPECT_EQ(glo.consumed, 4u);
  EXPECT_EQ(glo.status, 0u);
}

// A set the UTF-16 halves refuse (id 799) reports as a null set does.
TEST(CnvHandOff, RefusedSetReportsStatus8) {
  Bytes alt = S().al32;
  uint16_t id = 799;
  std::memcpy(&alt[0x5C], &id, 2);
  Res r = run(h(S().n16), h(alt), utf8_bytes("ab"), 8);
  EXPECT_EQ(r.status, 8u);
  EXPECT_EQ(r.r, 0u);
  r = run(h(alt), h(S().n16), B({'a', 0, 'b', 0}), 8);
  EXPECT_EQ(r.status, 8u);
  EXPECT_EQ(r.r, 0u);
}

TEST(CnvHandOff, NativeSourceNeverDividesAPair) {
  // Into AL16UTF16 with room for three units: the pair waits whole.
  const Bytes text = {'a', 0, 'b', 0, 0x3D, 0xD8, 0x00, 0xDE};
  Res r = run(h(S().be), h(S().n16), text, 6);
  EXPECT_EQ(r.out, B({0, 'a', 0, 'b'}));
  EXPECT_EQ(r.slen, 4u);
  EXPECT_EQ(r.status, 6u);
  Res odd = run(h(S().al32), h(S().n16), B({'a', 0, 'b'}), 6);
  EXPECT_EQ(odd.out, B({'a'}));
  EXPECT_EQ(odd.slen, 3u);
  EXPECT_EQ(odd.status, 34u);
}

// Into native UTF-16, a character cut by the end of the source is status
// 34 (its bytes consumed) even when the room ran out just before it, as in
// the converting loops.
TEST(CnvHandOff, CutLastCharacterIntoNativeIs34WhateverTheRoom) {
  const struct {
    const Bytes *set;
    Bytes text;
    uint64_t room;
    Bytes want;  // native units, little-endian
  } cases[] = {
      {&S().le, B({0x41}), 1, {}},
      {&S().le, B({0x41}), 0, {}},
      {&S().le, B({0x41, 0, 0x42}), 2, B({0x41, 0})},
      {&S().be, B({0, 0x41, 0}), 2, B({0x41, 0})},
      {&S().sjis, B({'a', 0x81}), 2, B({'a', 0})},
      {&S().sjis, B({'a', 0x81}), 3, B({'a', 0})},
      {&S().al32, B({'a', 0xE2, 0x82}), 2, B({'a', 0})},
      {&S().eucjp, B({0x8F, 0xB0}), 1, {}},
  };
  for (const auto &c : cases) {
    Res r = run(h(S().n16), h(*c.set), c.text, c.room);
    EXPECT_EQ(r.status, 34u) << hex(c.text) << " room " << c.room;
    EXPECT_EQ(r.out, c.want) << hex(c.text) << " room " << c.room;
    EXPECT_EQ(r.slen, c.text.size()) << hex(c.text) << " room " << c.room;
  }
  // With a character still to convert before the cut one, 6 as always:
  // here "b", and a bad sequence that decoding replaces (F3 before F3).
  const struct {
    const Bytes *set;
    Bytes text;
  } full[] = {{&S().sjis, B({'a', 'b', 0x81})}, {&S().utf8, B({'a', 0xF3, 0xF3})},
              {&S().al32, B({'a', 0xF0, 0x80})}};
  for (const auto &c : full) {
    Res r = run(h(S().n16), h(*c.set), c.text, 2);
    EXPECT_EQ(r.status, 6u) << hex(c.text);
    EXPECT_EQ(r.slen, 1u) << hex(c.text);
  }
}

// The whole conversion: bytes only, never a partial character, no
// terminator, and a global area is optional.
TEST(CnvWhole, NeverAPartialCharacterNorATerminator) {
  const Bytes text = utf8_bytes("ab\u4e00c");
  Bytes other = S().al32;  // a second object: no copy within one set
  uint8_t out[8];
  for (size_t room = 0; room <= 6; ++room) {
    std::memset(out, 0xEE, sizeof out);
    size_t n = lxgcnv(out, h(other), room, text.data(), h(S().al32), text.size(), nullptr);
    size_t want = room < 2 ? room : room < 5 ? 2 : room < 6 ? 5 : 6;
    EXPECT_EQ(n, want) << room;
    EXPECT_EQ(out[n], 0xEE);
  }
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  std::memset(out, 0xEE, sizeof out);
  size_t n = lxgcnv(out, h(S().sh), 5, text.data(), h(S().al32), text.size(), &glo);
  EXPECT_EQ(Bytes(out, out + n), B({'a', 'b'}));
  n = lxgcnv(out, h(S().sh), 6, text.data(), h(S().al32), text.size(), &glo);
  EXPECT_EQ(Bytes(out, out + n), B({'a', 'b', 0x0E, 0x41, 0x41, 0x0F}));
  EXPECT_EQ(glo.status, 6u);
  n = lxgcnv(out, h(S().sh), 5, text.data(), h(S().al32), text.size(), &glo);
  EXPECT_EQ(glo.status, 6u);
}

}  // namespace

// ASCII runs of every length past the short way's, each ended by a
// character that is not ASCII at the end of the text, both ways between
// AL32UTF8 and ISO-8859-1, in full rooms and in rooms that end at that
// character or just before it.
TEST(CnvLoops, AsciiRunsOfEveryLengthStopAtTheirEnd) {
  const Bytes e_u8 = {0xC3, 0xA9}, e_l1 = {0xE9};
  for (int to_l1 = 0; to_l1 < 2; ++to_l1) {
    const Bytes &dst_set = to_l1 ? S().l1 : S().al32, &src_set = to_l1 ? S().al32 : S().l1;
    const Bytes &e_src = to_l1 ? e_u8 : e_l1, &e_dst = to_l1 ? e_l1 : e_u8;
    for (unsigned len = 130; len <= 200; ++len) {
      Bytes src, want;
      for (unsigned i = 0; i < len; ++i) src.push_back(uint8_t('a' + i % 26));
      want = src;
      src.insert(src.end(), e_src.begin(), e_src.end());
      want.insert(want.end(), e_dst.begin(), e_dst.end());
      for (uint64_t cap : {uint64_t(want.size()), uint64_t(len), uint64_t(len - 1)}) {
        SCOPED_TRACE(testing::Message() << (to_l1 ? "to" : "from") << " ISO-8859-1, run "
                                        << len << ", room " << cap);
        Res r = run(h(dst_set), h(src_set), src, cap);
        EXPECT_EQ(r.out, Bytes(want.begin(), want.begin() + cap));
        EXPECT_EQ(r.slen, cap == want.size() ? src.size() : cap);
        EXPECT_EQ(r.status, cap == want.size() ? 0u : 6u);
      }
    }
  }
}
