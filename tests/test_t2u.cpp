// Decoding to UTF-16: the cases of each encoding family, the entry rules,
// and properties over random input for every set (vector paths against the
// scalar loops, counting against conversion, split and resumed calls
// against one call).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nls/conv/t2u_ref.h"
#include "os/cpu.h"
#include "support/t2u_sets.h"
#include "tlwlxg.h"

using t2utest::Bytes;

// Codecs of the table-driven sets, defined here so that the tests know the
// values (the program's definitions take the place of the library's).
extern "C" lxcsuval lxcsm2ux(lxcshnd, const uint8_t *p, uint32_t w) {
  if (w == 2 && p[1] >= 0x40) return 0x4E00u + ((p[0] & 0x7Fu) << 8 | p[1]);
  return 0xFFFD;
}
extern "C" lxcsuval lxcsm2uUTF32(lxcshnd, const uint8_t *p, uint32_t w) {
  if (w == 4) return tlw::cs::pack(0x20000u + (uint32_t(p[1]) << 8 | p[3]));
  if (w == 3) return p[2] & 1 ? 0xFFFD : 0x3000u + p[2];
  if (w == 2) return p[1] == 0x7F ? 0x12345678u : 0x5000u + p[1];  // a broken value
  return 0xFFFD;
}
struct Handoff {
  int calls = 0;
  uint32_t flags = 0, len = 0;
} g_handoff;
extern "C" uint32_t lxg2t2u(uint16_t *, uint32_t, const uint8_t *, lxcshnd, uint32_t src_len,
                            uint32_t flags, lxglo *glo) {
  ++g_handoff.calls;
  g_handoff.flags = flags;
  g_handoff.len = src_len;
  glo->consumed = src_len;
  return 77;
}

namespace {

using namespace t2utest;

// ---- cases ------------------------------------------------------------------

struct Case {
  const char *set;
  Bytes in;
  uint32_t room;  // 0 counts
  std::vector<uint16_t> units;  // expected output (counting: empty)
  uint32_t ret;
  uint64_t consumed;
  uint32_t status;
  uint16_t warning;
  uint8_t options = 0;
};

Bytes set_named(const std::string &name) {
  for (auto &[n, b] : t2utest::all_sets())
    if (n == name) return b;
  ADD_FAILURE() << name;
  return {};
}

constexpr uint16_t R = 0xFFFD;

const std::vector<Case> &cases() {
  static const std::vector<Case> v = {
      // UTF8
      {"UTF8", {0xE0, 0xA0, 0x80}, 8, {0x0800}, 1, 3, 0, 0},
      {"UTF8", {0xE0, 0x80, 0x80}, 8, {R, R, R}, 3, 3, 0, 1000},
      {"UTF8", {0xE2, 0x41, 0x42}, 8, {R, 0x41, 0x42}, 3, 3, 0, 1000},
      {"UTF8", {0xE2, 0x41, 0x42}, 8, {R, 0x41, 0x42}, 3, 3, 0, 0, 1},
      {"UTF8", {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, 8, {0xD800, 0xDC00}, 2, 6, 0, 0},
      {"UTF8", {0xF0, 0x9F, 0x98, 0x80}, 8, {R}, 1, 4, 0, 1000},
      {"UTF8", {0xF0, 0x9F, 0x98, 0x41}, 8, {R, 0x41}, 2, 4, 0, 1000},
      {"UTF8", {0x41, 0xE2, 0x82}, 8, {0x41}, 1, 1, 34, 0},
      {"UTF8", {0x41, 0xE2, 0x82}, 1, {0x41}, 1, 1, 34, 0},
      {"UTF8", {0x41, 0x42, 0x43}, 2, {0x41, 0x42}, 2, 2, 6, 0},
      {"UTF8", {0x41, 0x42, 0xE2, 0x82}, 1, {0x41}, 1, 1, 6, 0},
      {"UTF8", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 0, {}, 2, 5, 0, 0},
      {"UTF8", {0xE2, 0x41}, 0, {}, 2, 2, 0, 0},
      {"UTF8", {0x41, 0xE2, 0x82}, 0, {}, 1, 1, 0, 0},
      {"UTF8", {0xEF, 0xBF, 0xBD}, 8, {R}, 1, 3, 0, 1000},
      // AL32UTF8
      {"AL32UTF8", {0xF0, 0x90, 0x80, 0x80}, 8, {0xD800, 0xDC00}, 2, 4, 0, 0},
      {"AL32UTF8", {0xF4, 0x8F, 0xBF, 0xBF}, 8, {0xDBFF, 0xDFFF}, 2, 4, 0, 0},
      {"AL32UTF8", {0xEF, 0xBF, 0xBF}, 8, {0xFFFF}, 1, 3, 0, 0},
      {"AL32UTF8", {0xF0, 0x8F, 0xBF, 0xBF}, 8, {R, R, R, R}, 4, 4, 0, 1000},
      {"AL32UTF8", {0xF4, 0x90, 0x80, 0x80}, 8, {R, R, R, R}, 4, 4, 0, 1000},
      {"AL32UTF8", {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, 8, {R, R, R, R, R, R}, 6, 6, 0, 1000},
      {"AL32UTF8", {0xF0, 0x90, 0x80, 0x80}, 1, {}, 0, 0, 6, 0},
      {"AL32UTF8", {0x41, 0xF0, 0x90, 0x80}, 8, {0x41}, 1, 1, 34, 0},
      {"AL32UTF8", {0xE0, 0x80}, 8, {R, R}, 2, 2, 0, 1000},
      {"AL32UTF8", {0xC0}, 8, {R}, 1, 1, 0, 1000},
      {"AL32UTF8", {0xEF, 0xBF, 0xBD}, 8, {R}, 1, 3, 0, 1000},
      {"AL32UTF8", {0x41, 0xF5}, 8, {0x41, R}, 2, 2, 0, 1000},
      {"AL32UTF8", {0x41, 0xF5}, 0, {}, 2, 2, 0, 0},
      {"AL32UTF8", {0xF0, 0x90, 0x80, 0x80, 0x41, 0xF4, 0x90}, 0, {}, 5, 7, 0, 0},
      {"AL32UTF8", {0x41, 0xF0, 0x90}, 0, {}, 1, 1, 0, 0},
      {"AL32UTF8-hostile", {0xF5, 0x81, 0x81, 0x81}, 8, {R, R, R, R}, 4, 4, 0, 1000},
      {"AL32UTF8-hostile", {0xC0, 0x80}, 8, {0x0000}, 1, 2, 0, 0},
      // UTF-16
      {"AL16UTF16", {0x00, 0x41, 0x00}, 8, {0x41}, 1, 2, 34, 0},
      {"AL16UTF16", {0x00}, 8, {}, 0, 0, 34, 0},
      {"AL16UTF16", {0xD8, 0x00, 0x00, 0x41}, 8, {0xD800, 0x41}, 2, 4, 0, 0},
      {"AL16UTF16", {0x00, 0x41, 0x00, 0x42, 0x00}, 1, {0x41}, 1, 2, 6, 0},
      {"AL16UTF16", {0x00, 0x41, 0x00, 0x42, 0x00}, 0, {}, 2, 5, 0, 0},
      {"AL16UTF16LE", {0x41, 0x00}, 8, {0x41}, 1, 2, 0, 0},
      // single-byte
      {"US7ASCII", {0x80}, 8, {R}, 1, 1, 0, 1000},
      {"US7ASCII", {}, 8, {}, 0, 0, 0, 0},
      {"US7ASCII", {0x41, 0x42, 0x43}, 2, {0x41, 0x42}, 2, 2, 6, 0},
      {"US7ASCII", {0x41, 0x80, 0x43}, 0, {}, 3, 3, 0, 0},
      {"LATIN1", {0x41, 0xE9}, 8, {0x41, 0xE9}, 2, 2, 0, 0},
      // table-driven multibyte
      {"MB", {0x41, 0x81, 0x41}, 8, {0x41, 0x4E00 + 0x0141}, 2, 3, 0, 0},
      {"MB", {0x81, 0x20}, 8, {R}, 1, 2, 0, 1000},
      {"MB", {0x41, 0x81}, 8, {0x41}, 1, 1, 34, 0},
      {"MB", {0x41, 0x81}, 1, {0x41}, 1, 1, 34, 0},
      {"MB", {0x41, 0x42, 0x81}, 1, {0x41}, 1, 1, 6, 0},
      {"MB", {0x41, 0x81}, 0, {}, 1, 1, 0, 0},
      {"MB-suppl", {0x8F, 0x01, 0x02, 0x03, 0x41}, 8, {0xD840, 0xDD03, 0x41}, 3, 5, 0, 0},
      {"MB-suppl", {0x41, 0x8F, 0x01, 0x02, 0x03}, 2, {0x41}, 1, 1, 6, 0},
      {"MB-suppl", {0x8F, 0x01, 0x02, 0x03, 0x8E, 0x00, 0x01}, 0, {}, 3, 7, 0, 0},
      {"MB-suppl", {0x81, 0x7F}, 8, {R}, 1, 2, 0, 1000},
      // shift-in/shift-out
      {"SHIFT2", {0x41, 0x0E}, 8, {0x41}, 1, 2, 0, 0},
      {"SHIFT2", {0x0E, 0x81, 0x41, 0x0F, 0x42}, 8, {0x4E00 + 0x0141, 0x42}, 2, 5, 0, 0},
      {"SHIFT2", {0x0E, 0x81}, 8, {}, 0, 1, 34, 0},
      {"SHIFT2", {0x41, 0x0F}, 1, {0x41}, 1, 2, 0, 0},
      {"SHIFT2", {0x41, 0x0F, 0x42}, 1, {0x41}, 1, 2, 6, 0},
      {"SHIFT2", {0x41, 0x0E, 0x81}, 1, {0x41}, 1, 2, 34, 0},
      {"SHIFT2", {0x0E, 0x0E, 0x81, 0x41}, 8, {0x4E00 + 0x0141}, 1, 4, 0, 0},
      {"SHIFT2", {0x0E, 0x81, 0x41, 0x81, 0x42, 0x0F}, 0, {}, 2, 6, 0, 0},
      {"SHIFT0", {0x0E, 0x41, 0x0F}, 8, {0x41}, 1, 3, 0, 0},
      // UTF-EBCDIC through its decoder
      {"UTFE", {0xC1, 0x80, 0x41}, 8, {0x41, 0xA0}, 2, 3, 0, 0},
      {"UTFE", {0xDD, 0x73, 0x66, 0x73}, 8, {0xFEFF}, 1, 4, 0, 0},
      {"UTFE", {0xDD, 0x73}, 8, {}, 0, 0, 34, 0},
      // a short image reaches no table
      {"TRUNCATED", {0x41, 0x81}, 8, {R, R}, 2, 2, 0, 1000},
  };
  return v;
}

TEST(T2uCases, EachFamily) {
  for (const Case &c : cases()) {
    Bytes set = set_named(c.set);
    Out o = call(set.data(), c.in, c.room, c.options);
    std::string what = std::string(c.set) + " case " + std::to_string(&c - cases().data());
    EXPECT_EQ(o.ret, c.ret) << what;
    if (c.room) EXPECT_EQ(o.units(), c.units) << what;
    EXPECT_EQ(o.consumed, c.consumed) << what;
    EXPECT_EQ(o.status, c.status) << what;
    EXPECT_EQ(o.warning, c.warning) << what;
  }
}

// ---- entry rules ------------------------------------------------------------

TEST(T2uEntry, RejectsNullAndNativeUtf16) {
  Bytes ascii = t2utest::us7ascii(), u16 = t2utest::blank(1000, 0, 2),
        alt = t2utest::blank(799, 0, 2);
  Bytes in = {0x41, 0x42};
  for (uint32_t flags : {0u, LXGT2U_CONT}) {
    lxglo g = fresh();
    uint16_t d[4];
    EXPECT_EQ(lxgt2u(d, 4, in.data(), nullptr, 2, flags, &g), 0u);
    EXPECT_EQ(g.status, 7u);
    EXPECT_EQ(g.consumed, 0u);
    for (const Bytes *s : {&u16, &alt}) {
      g = fresh();
      g.consumed = 9;
      EXPECT_EQ(lxgt2u(d, 4, in.data(), s->data(), 2, flags, &g), 0u);
      EXPECT_EQ(g.status, 7u);
      EXPECT_EQ(g.consumed, 0u);
      EXPECT_EQ(lxgt2u(d, 4, in.data(), s->data(), 0, flags, &g), 0u);
      EXPECT_EQ(g.status, 7u);
    }
  }
  EXPECT_EQ(call(ascii.data(), {}, 0).status, 0u);
  uint16_t d[4];
  EXPECT_EQ(lxgt2u(d, 4, in.data(), ascii.data(), 2, 0, nullptr), 0u);
  // A continuation call brings room; without any the destination is full.
  lxglo g = fresh();
  EXPECT_EQ(lxgt2u(d, 0, in.data(), ascii.data(), 2, LXGT2U_CONT, &g), 0u);
  EXPECT_EQ(g.status, 6u);
  EXPECT_EQ(g.consumed, 0u);
}

TEST(T2uEntry, StatefulSetsAreHandedOffOnEveryCall) {
  Bytes st = t2utest::stateful();
  Bytes in = {0x1B, 0x24, 0x42, 0x30};
  for (uint32_t flags : {0u, LXGT2U_CONT | 0x5u}) {
    g_handoff = {};
    Out o = call(st.data(), in, 8, 0, flags);
    EXPECT_EQ(g_handoff.calls, 1);
    EXPECT_EQ(g_handoff.flags, flags);
    EXPECT_EQ(g_handoff.len, 4u);
    EXPECT_EQ(o.ret, 77u);
    EXPECT_EQ(o.consumed, 4u);
  }
}

TEST(T2uEntry, ContinuationKeepsEarlierStatusAndWarning) {
  Bytes ascii = t2utest::us7ascii();
  Bytes in = {0x41, 0x42};
  lxglo g = fresh();
  g.status = 34;
  g.warning = 1000;
  Out o = call(ascii.data(), in.data(), in.size(), 4, LXGT2U_CONT, g);
  EXPECT_EQ(o.ret, 2u);
  EXPECT_EQ(o.status, 34u);
  EXPECT_EQ(o.warning, 1000u);
  // A fresh call clears both.
  o = call(ascii.data(), in.data(), in.size(), 4, 0, g);
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(o.warning, 0u);
  // A continuation only adds: a full destination is still reported.
  g.status = 0;
  o = call(ascii.data(), in.data(), in.size(), 1, LXGT2U_CONT, g);
  EXPECT_EQ(o.status, 6u);
}

// A call that stops inside the multibyte state of a shift set leaves that
// state behind; the continuation call decodes the rest in it.
TEST(T2uShift, ResumeAfterShiftOutKeepsTheState) {
  Bytes set = t2utest::shift(2);
  Bytes in = {0x0E, 0x81, 0x41, 0x81, 0x42, 0x0F, 0x43};
  lxglo g = fresh();
  Out a = call(set.data(), in.data(), in.size(), 1, 0, g);
  EXPECT_EQ(a.status, 6u);
  EXPECT_EQ(a.consumed, 3u);
  EXPECT_EQ(a.src_shift, 1u);
  Out b = call(set.data(), in.data() + 3, in.size() - 3, 8, LXGT2U_CONT, g);
  EXPECT_EQ(b.units(), (std::vector<uint16_t>{0x4E00 + 0x0142, 0x43}));
  EXPECT_EQ(b.src_shift, 0u);
  // A call that is no continuation starts in the single-byte state.
  Out c = call(set.data(), in.data() + 3, 2, 8, 0, g);
  EXPECT_EQ(c.units(), (std::vector<uint16_t>{R, 0x42}));
}

TEST(T2uDecoders, OwnCodecs) {
  const uint8_t pair6[] = {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80};
  EXPECT_EQ(lxcsm2uUTF8(nullptr, pair6, 6), 0xD83DDE00u);
  EXPECT_EQ(lxcsm2uUTF8(nullptr, pair6, 3), 0xD83Du);
  EXPECT_EQ(lxcsm2uUTF8(nullptr, pair6 + 3, 3), 0xDE00u);
  const uint8_t bad6[] = {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD};
  EXPECT_EQ(lxcsm2uUTF8(nullptr, bad6, 6), 0xFFFDu);
  const uint8_t f0[] = {0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(lxcsm2uUTF8(nullptr, f0, 4), 0xFFFDu);
  EXPECT_EQ(lxcsm2uAL32UTF8(nullptr, f0, 4), 0xD83DDE00u);
  const uint8_t e9[] = {0xC3, 0xA9};
  EXPECT_EQ(lxcsm2uAL32UTF8(nullptr, e9, 2), 0xE9u);
  const uint8_t sur[] = {0xED, 0xA0, 0x80};
  EXPECT_EQ(lxcsm2uAL32UTF8(nullptr, sur, 3), 0xFFFDu);
  const uint8_t u16[] = {0xD8, 0x3D, 0xDE, 0x00};
  EXPECT_EQ(lxcsm2uAL16UTF16(nullptr, u16, 2), 0xD83Du);
  EXPECT_EQ(lxcsm2uAL16UTF16(nullptr, u16, 4), 0xD83DDE00u);
  EXPECT_EQ(lxcsm2uAL16UTF16(nullptr, u16 + 2, 4 - 2), 0xDE00u);
  const uint8_t u16le[] = {0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(lxcsm2uAL16UTF16LE(nullptr, u16le, 4), 0xD83DDE00u);
  const uint8_t lone[] = {0x00, 0xDE, 0x3D, 0xD8};
  EXPECT_EQ(lxcsm2uAL16UTF16LE(nullptr, lone, 4), 0xFFFDu);
}

TEST(T2uDecoders, UtfEbcdicRoundsEveryCodePoint) {
  for (uint32_t cp = 0; cp < 0x40000; ++cp) {
    Bytes b = t2utest::utfe_encode(cp);
    uint32_t want = tlw::cs::is_surr(cp) ? 0xFFFDu : tlw::cs::pack(cp);
    ASSERT_EQ(lxcsm2uUTFE(nullptr, b.data(), uint32_t(b.size())), want) << std::hex << cp;
  }
  const uint8_t overlong[] = {0x78, 0x41};  // I8 C4 A0: U+00A0 cannot be below 0xA0
  EXPECT_EQ(lxcsm2uUTFE(nullptr, overlong, 2), 0xFFFDu);
  const uint8_t trail[] = {0x41};
  EXPECT_EQ(lxcsm2uUTFE(nullptr, trail, 1), 0xFFFDu);
}

// ---- properties over random input -------------------------------------------

class T2uProps : public ::testing::TestWithParam<std::string> {
 protected:
  const std::string name = GetParam();
  const Bytes set = set_named(name);
};

std::vector<std::string> set_names() {
  std::vector<std::string> v;
  for (auto &p : t2utest::all_sets()) v.push_back(p.first);
  return v;
}

TEST_P(T2uProps, VectorPathsAgreeWithScalarLoops) { check_vector_paths(name, set, 400, 1234); }
TEST_P(T2uProps, CountingGivesTheRoomConversionUses) { check_counting(name, set, 400, 99); }
TEST_P(T2uProps, SplitAndResumeGivesOneCallsOutput) { check_split(name, set, 60, 7); }

// The unchecked UTF8 variant gives the checked one's output, counts and
// status, and leaves the warning word alone.
TEST(T2uUtf8, UncheckedVariantAgreesWithChecked) {
  std::mt19937 rng(5);
  for (const char *name : {"UTF8", "UTF8-hostile"}) {
    Bytes set = set_named(name);
    for (int it = 0; it < 500; ++it) {
      Bytes in = random_input(set, rng, rng() % 300);
      uint32_t n = uint32_t(in.size());
      for (uint32_t room : {n, n + 5, n > 3 ? n - 3 : 1u, n > 1 ? n - 1 : 1u}) {
        Out a = call(set.data(), in, room, 1), b = call(set.data(), in, room, 0);
        EXPECT_EQ(a.buf, b.buf);
        EXPECT_EQ(a.ret, b.ret);
        EXPECT_EQ(a.consumed, b.consumed);
        EXPECT_EQ(a.status, b.status);
        lxglo g = fresh(1);
        g.warning = 0;
        Out c = call(set.data(), in.data(), n, room, 0, g);
        if (room >= n) EXPECT_EQ(c.warning, 0u);
      }
    }
  }
}

// Well-formed text with one flaw at every offset: the block steps stop
// where the scalar steps must take over, wherever the flaw falls.
TEST(T2uUtf8, FlawAtEveryOffset) {
  const std::vector<Bytes> flaws = {
      {0xE2, 0xE2, 0x82, 0xAC}, {0xE0, 0x80, 0x80}, {0xED, 0xA0, 0x80}, {0xC0, 0x80},
      {0xE2, 0x82},             {0x80},             {0xF0, 0x9F, 0x98, 0x80},
      {0xEF, 0xBF, 0xBD},       {0xF4, 0x90, 0x80, 0x80}, {0xE2, 0x41}, {0xFF}};
  Bytes text;
  for (int k = 0; text.size() < 260; ++k) {
    Bytes c = utf8_bytes(k % 3 == 0 ? 0x41 + k % 26 : k % 3 == 1 ? 0x430 + k % 32 : 0x4E00 + k);
    text.insert(text.end(), c.begin(), c.end());
  }
  for (const char *name : {"UTF8", "AL32UTF8"}) {
    Bytes set = set_named(name);
    for (const Bytes &f : flaws)
      for (size_t at = 0; at < 200; ++at) {
        Bytes in(text.begin(), text.begin() + at);
        in.insert(in.end(), f.begin(), f.end());
        in.insert(in.end(), text.begin() + at, text.end());
        for (uint32_t room : {0u, uint32_t(in.size())}) {
          lxglo g1 = fresh(), g2 = fresh();
          Out a = call(set.data(), in.data(), in.size(), room, 0, g1, Impl::scalar);
          Out b = call(set.data(), in.data(), in.size(), room, 0, g2, Impl::lib);
          ASSERT_TRUE(a == b) << name << " flaw at " << at << " room " << room;
        }
      }
  }
}

// Short texts and the last bytes of longer ones go through a padded copy
// when blocks are taken: a flaw or a cut character anywhere in them, and a
// room short of the text, still give what the scalar steps give.
TEST(T2uUtf8, ShortTextsAndTails) {
  const std::vector<Bytes> flaws = {{}, {0xE2, 0x82}, {0xC3}, {0xF0, 0x9F, 0x98}, {0xED, 0xA0, 0x80},
                                    {0xEF, 0xBF, 0xBD}, {0x80}, {0xF0, 0x9F, 0x98, 0x80}};
  Bytes text;
  for (int k = 0; text.size() < 140; ++k) {
    Bytes c = utf8_bytes(k % 4 == 0 ? 0x61 + k % 26 : k % 4 == 1 ? 0x3B1 + k % 20 : k % 4 == 2 ? 0x0915 + k % 30 : 0x20);
    text.insert(text.end(), c.begin(), c.end());
  }
  for (const char *name : {"UTF8", "AL32UTF8"}) {
    Bytes set = set_named(name);
    for (size_t len = 1; len <= 130; ++len)
      for (const Bytes &f : flaws)
        for (size_t at = 0; at <= len; at += f.empty() ? len + 1 : 1) {
          Bytes in(text.begin(), text.begin() + len);
          while (!in.empty() && (in.back() & 0xC0) == 0x80) in.pop_back();  // whole characters
          size_t cut = std::min(at, in.size());
          in.insert(in.begin() + long(cut), f.begin(), f.end());
          uint32_t n = uint32_t(in.size());
          for (uint32_t room : {0u, n, n / 2 + 1, n > 20 ? n - 20 : 1u}) {
            lxglo g1 = fresh(), g2 = fresh();
            Out a = call(set.data(), in.data(), n, room, 0, g1, Impl::scalar);
            Out b = call(set.data(), in.data(), n, room, 0, g2, Impl::lib);
            ASSERT_TRUE(a == b) << name << " length " << n << " flaw at " << cut << " room " << room;
          }
        }
  }
}

// ASCII texts, whole or up to something else (other characters, a flaw, a
// cut character) with more text after it, take the ASCII steps first; a set
// whose map gives an ASCII byte another value must not. Both give what the
// scalar steps give.
TEST(T2uUtf8, AsciiRunsThenAnythingElse) {
  const std::vector<Bytes> breaks = {{},           {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xE2, 0x82},
                                     {0x80},       {0xEF, 0xBF, 0xBD}, {0xF0, 0x9F, 0x98, 0x80}};
  Bytes after;
  for (int k = 0; after.size() < 100; ++k) {
    Bytes c = utf8_bytes(k % 2 ? 0x61 + k % 26 : 0x4E00 + k);
    after.insert(after.end(), c.begin(), c.end());
  }
  for (const char *name : {"UTF8", "AL32UTF8"}) {
    const Bytes plain = set_named(name);
    Bytes odd = plain;  // 'q' maps to U+2603
    odd[tlw::img::kCsSbMap + 2 * 'q'] = 0x03;
    odd[tlw::img::kCsSbMap + 2 * 'q' + 1] = 0x26;
    for (const Bytes *set : {&plain, static_cast<const Bytes *>(&odd)})
      for (size_t len = 1; len <= 300; ++len)
        for (const Bytes &b : breaks) {
          Bytes in;
          for (size_t k = 0; k < len; ++k) in.push_back(uint8_t("quick brown fox "[k % 16]));
          if (!b.empty()) {
            in.insert(in.end(), b.begin(), b.end());
            in.insert(in.end(), after.begin(), after.begin() + long(len % after.size()));
          }
          const uint32_t n = uint32_t(in.size());
          for (uint32_t room : {0u, n, n / 2 + 1}) {
            lxglo g1 = fresh(), g2 = fresh();
            Out a = call(set->data(), in.data(), n, room, 0, g1, Impl::scalar);
            Out c = call(set->data(), in.data(), n, room, 0, g2, Impl::lib);
            ASSERT_TRUE(a == c) << name << (set == &odd ? " remapped" : "") << " length " << len
                                << " room " << room;
          }
        }
  }
}

// The windows check a text by its pairs of adjacent bytes and by the second
// byte after a three-byte lead: every pair of byte values, and every
// three-byte lead with the edge continuations and every byte after them,
// inside a window and astride two, give what the scalar steps give.
TEST(T2uUtf8, EveryPairAndThreeByteFormInTheWindows) {
  // Whole characters around the bytes tried, so that only they can be odd.
  Bytes text;
  for (int k = 0; text.size() < 110; ++k) {
    Bytes c = utf8_bytes(k % 3 == 2 ? 0x20 : k % 2 ? 0x416 + k % 20 : 0x4E2D + k);
    text.insert(text.end(), c.begin(), c.end());
  }
  auto boundary = [&](size_t at) {
    while ((text[at] & 0xC0) == 0x80) ++at;
    return at;
  };
  auto agree = [&](const Bytes &set, const char *name, const Bytes &seq, size_t at) {
    Bytes in(text.begin(), text.begin() + long(at));
    in.insert(in.end(), seq.begin(), seq.end());
    in.insert(in.end(), text.begin() + long(at), text.end());
    for (uint32_t room : {0u, uint32_t(in.size())}) {
      lxglo g1 = fresh(), g2 = fresh();
      Out a = call(set.data(), in.data(), in.size(), room, 0, g1, Impl::scalar);
      Out b = call(set.data(), in.data(), in.size(), room, 0, g2, Impl::lib);
      if (!(a == b)) {
        std::string hex;
        for (uint8_t x : seq) hex += " " + std::to_string(x);
        ADD_FAILURE() << name << " bytes" << hex << " at " << at << " room " << room;
        return false;
      }
    }
    return true;
  };
  // Near 31 the second 32 bytes of the first window start; near 63 the
  // bytes straddle two windows.
  const size_t at_pair[] = {boundary(31), boundary(62)}, at_three[] = {boundary(30), boundary(61)};
  for (const char *name : {"AL32UTF8", "UTF8"}) {
    Bytes set = set_named(name);
    for (size_t at : at_pair)
      for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
          if (!agree(set, name, {uint8_t(a), uint8_t(b)}, at)) return;
    for (size_t at : at_three)
      for (unsigned a = 0xE0; a < 0xF0; ++a)
        for (unsigned b : {0x80, 0x9F, 0xA0, 0xBF})
          for (unsigned c = 0; c < 256; ++c)
            if (!agree(set, name, {uint8_t(a), uint8_t(b), uint8_t(c)}, at)) return;
  }
}

// Text dense with four-byte characters, at the edges of their range too,
// and now and then a bad one: the block steps give what the scalar steps
// give, converting into any room and counting.
TEST(T2uUtf8, SupplementaryCharactersInBlocks) {
  const std::vector<Bytes> odd = {{0xF0, 0x8F, 0xBF, 0xBF}, {0xF4, 0x90, 0x80, 0x80},
                                  {0xF5, 0x80, 0x80, 0x80}, {0xF0, 0x9F, 0x98},
                                  {0xF4, 0x8F, 0xBF},       {0xF1, 0x80, 0x41}};
  const uint32_t edge[] = {0x10000, 0x10FFFF, 0x1F600, 0xFFFFF, 0x100000, 0x103FF, 0x10400};
  std::mt19937 rng(17);
  for (const char *name : {"AL32UTF8", "UTF8"}) {
    Bytes set = set_named(name);
    for (int it = 0; it < 300; ++it) {
      Bytes in;
      size_t target = 100 + rng() % 400;
      bool flawed = it % 3 == 0;
      while (in.size() < target) {
        unsigned r = rng() % 100;
        uint32_t cp = r < 25   ? 0x20 + rng() % 0x5F
                      : r < 40 ? 0x80 + rng() % 0x780
                      : r < 60 ? 0x800 + rng() % 0xD000
                      : r < 70 ? edge[rng() % std::size(edge)]
                               : 0x10000 + rng() % 0x100000;
        Bytes c = utf8_bytes(cp);
        if (flawed && rng() % 40 == 0) c = odd[rng() % odd.size()];
        in.insert(in.end(), c.begin(), c.end());
      }
      uint32_t n = uint32_t(in.size());
      lxglo cg = fresh();
      uint32_t need = call(set.data(), in.data(), n, 0, 0, cg, Impl::scalar).ret;
      for (uint32_t room : {0u, n, need, need > 1 ? need - 1 : 1u, uint32_t(rng() % (n + 2))}) {
        Out want;
        for (Impl impl : {Impl::scalar, Impl::lib, Impl::avx2}) {
          if (impl == Impl::avx2 && !tlw::cpu_has_avx2()) continue;
          lxglo g = fresh();
          Out got = call(set.data(), in.data(), n, room, 0, g, impl);
          if (impl == Impl::scalar) want = got;
          else ASSERT_TRUE(got == want) << name << " it " << it << " room " << room;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, T2uProps, ::testing::ValuesIn(set_names()),
                         [](const auto &info) {
                           std::string s = info.param;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
