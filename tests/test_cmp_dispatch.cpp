// The way the dispatcher takes, seen through spies on the engines, the
// special-sort functions and the iterator opener (this program defines
// those exported names, so the library calls these instead).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/coll_fixture.h"

namespace {

// The engine a call ended in. kNone means that no spy ran, so the dispatcher compared by itself.
enum Way { kNone, kMulti, kUca, kSpecial };

// What the spies saw. It is kept in a global because the exported functions have fixed signatures
// with no place for a test object, and it must be reset wherever an earlier call could be mistaken
// for the present one.
struct Seen {
  Way way = kNone;
  int special = 0;
  size_t len1 = 0, len2 = 0;
  uint32_t flags = 0, icoll = 0;
  int fold = -1;
  std::vector<size_t> opens;  // lengths given to lxmcpen
  size_t count = 0;           // what lxmcpen answers
  // lxpPseudoToNamedCollation's arguments
  CollationID named = 0, comp = 0, var1 = 0, pseudo = 0;
  uint32_t opt = 0;
  bool fake_param_text = false;
};
Seen seen;

// The answers 1000 + k, 901 and 902 lie outside what the dispatcher's own compares give for the
// strings used here, so the result alone tells which function answered.
int special(int k, size_t len1, size_t len2, int fold) {
  seen.way = kSpecial;
  seen.special = k;
  seen.len1 = len1;
  seen.len2 = len2;
  seen.fold = fold;
  return 1000 + k;
}

}  // namespace

extern "C" {

// Clears the iterator instead of opening it, which is enough as the spies never look inside. The
// answer is the count that the dispatcher takes off the length before it calls an engine.
size_t lxmcpen(const void *s, size_t len, lxmiter *it, const lxhnd *hnd, lxglo *glo) {
  seen.opens.push_back(len);
  std::memset(it, 0, sizeof *it);
  return seen.count;
}
int lxpoCmpStr(lxmiter *, size_t len1, lxmiter *, size_t len2, uint32_t flags, uint32_t icoll,
               lxglo *) {
  seen.way = kMulti;
  seen.len1 = len1, seen.len2 = len2, seen.flags = flags, seen.icoll = icoll;
  return 901;
}
int lxoCmpStrUCA(lxmiter *, size_t len1, lxmiter *, size_t len2, uint32_t flags, uint32_t *a,
                 uint32_t *b, uint32_t icoll, lxglo *) {
  seen.way = kUca;
  seen.len1 = len1, seen.len2 = len2, seen.flags = flags, seen.icoll = icoll;
  // The two pointers must both be given and must not share one place.
  EXPECT_TRUE(a && b && a != b);
  return 902;
}
// k is the number by which a sort image picks the function, the same that SpecialSortsBySlot puts
// into its images.
#define SPY(name, k)                                                                       \
  int name(lxmiter *, size_t len1, lxmiter *, size_t len2, int fold, int one, lxglo *) { \
    EXPECT_EQ(one, 1);                                                                     \
    return special(k, len1, len2, fold);                                                   \
  }
SPY(lxsmdth, 1)
SPY(lxscdth, 2)
SPY(lxsmtth, 3)
SPY(lxsctth, 4)
SPY(lxsmdja, 5)
SPY(lxscdja, 6)
SPY(lxsmdcf, 7)
SPY(lxscdcf, 8)
SPY(lxsmasc, 9)
SPY(lxscasc, 10)
#undef SPY

CollationID lxpPseudoToNamedCollation(CollationID named, CollationID comp, CollationID var1,
                                      const lxhnd *, CollationID pseudo, uint32_t opt, lxglo *) {
  // 0x4242 is a mark: when it comes back from the outer call, this answer was passed on unchanged.
  seen.named = named, seen.comp = comp, seen.var1 = var1, seen.pseudo = pseudo, seen.opt = opt;
  return 0x4242;
}

// With fake_param_text, a parameter text that fills the whole room.
size_t lxucaToParameterString(char *out, size_t room, uint32_t mod, uint32_t aux, uint32_t opt,
                              uint32_t *err) {
  *err = 0;
  if (!seen.fake_param_text) return 0;
  std::memset(out, 'P', room);
  return room;
}

}  // extern "C"

namespace {

constexpr uint32_t kMulti30 = 0x40000000u, kUca31 = 0x80000000u;

// The sorts differ in their two engine bits and their special number. MLUCA and SPECUCA qualify
// for two ways at once and so show which one wins.
struct Dispatch : ::testing::Test {
  collfix::World w{
      {"US7ASCII"},
      {{"MONO", 10, collfix::sort_of("MONO", 10, 0, {{'A', 1}, {'a', 4}}, {})},
       {"ML", 11, collfix::sort_of("ML", 11, kMulti30, {}, {})},
       {"UCAX", 12, collfix::sort_of("UCAX", 12, kUca31, {}, {})},
       {"MLUCA", 13, collfix::sort_of("MLUCA", 13, kMulti30 | kUca31, {}, {})},
       {"SPEC", 14, collfix::sort_of("SPEC", 14, 0, {}, {}, 0x20, 1)},
       {"SPECUCA", 15, collfix::sort_of("SPECUCA", 15, kUca31, {}, {}, 0x20, 1)}}};
  void SetUp() override { seen = Seen{}; }
};

// s1 "Abb"/3 against s2 "ad"/1: every way that the dispatcher runs itself
// gives its own answer.
constexpr int kBytes = 'A' - 'a', kBytesFolded = 1, kNul = -1, kNulFolded = 'b' - 'd',
              kMono = 1 - 4, kMonoFolded = 2;

// Unfolded, bytes give 'A' - 'a' = -32 and MONO gives the difference of its level-1 keys, 1 - 4 =
// -3. The folded NUL-terminated compare runs past the given length 1 of "ad" and ends at 'b' - 'd'
// = -2.
TEST_F(Dispatch, Matrix) {
  const char *sorts[] = {"", "MONO", "ML", "UCAX", "MLUCA", "SPEC", "SPECUCA"};
  for (uint32_t flags : {0x0u, 0x2u, 0x12u, 0x10000002u, 0x10000012u})
    for (const char *sort : sorts)
      for (uint32_t m : {0x0u, 0x10000u, 0x20000u}) {
        seen = Seen{};
        const uint32_t slot = *sort ? w.slot(sort) : 0, icoll = slot | m;
        const std::string k = sort;
        // Either modifier folds, even without the flag 0x10.
        const bool fold = (flags & 0x10) || m;
        // The way the rules pick.
        int want;
        // The order of the tests is the rule. Bytes come first, then the multilingual engine,
        // which takes MLUCA and any sort with a modifier, then UCA, which takes SPECUCA ahead of
        // its special function. With flags 0x10000002 and no sort, modifier 0x20000 still compares
        // bytes, folded, while 0x10000 goes to the multilingual engine and gives 901.
        Way way = kNone;
        if (!(flags & 2) || ((flags & 0x10000000) && slot == 0 && m != 0x10000))
          want = fold ? kBytesFolded : kBytes;
        else if (icoll == 0)
          want = fold ? kNulFolded : kNul;
        else if (k == "ML" || k == "MLUCA" || m)
          want = 901, way = kMulti;
        else if (k == "UCAX" || k == "SPECUCA")
          want = 902, way = kUca;
        else if (k == "SPEC")
          want = 1001, way = kSpecial;
        else
          want = fold ? kMonoFolded : kMono;
        lxhnd h = w.hnd("US7ASCII");
        w.glo.status = 99;
        int got = lxpCmpStr("Abb", "ad", 3, 1, flags, &h, icoll, &w.glo);
        std::string at = "flags " + std::to_string(flags) + " sort " + k + " m " + std::to_string(m);
        EXPECT_EQ(got, want) << at;
        EXPECT_EQ(seen.way, way) << at;
        EXPECT_EQ(w.glo.status, 99u) << at;  // the dispatcher leaves it alone
        if (way == kMulti || way == kUca) {
          EXPECT_EQ(seen.opens, (std::vector<size_t>{3, 1})) << at;
          EXPECT_EQ(seen.len1, 3u) << at;
          EXPECT_EQ(seen.len2, 1u) << at;
          EXPECT_EQ(seen.flags, flags) << at;
          EXPECT_EQ(seen.icoll, icoll) << at;
        } else if (way == kSpecial) {
          // For a special sort the opener is told SIZE_MAX twice, and the real lengths go only to
          // the function.
          EXPECT_EQ(seen.opens, (std::vector<size_t>{SIZE_MAX, SIZE_MAX})) << at;
          EXPECT_EQ(seen.len1, 3u) << at;
          EXPECT_EQ(seen.len2, 1u) << at;
          EXPECT_EQ(seen.fold, (flags & 0x10) ? 1 : 0) << at;
        } else {
          EXPECT_TRUE(seen.opens.empty()) << at;  // no iterator for the own compares
        }
      }
}

TEST_F(Dispatch, LengthsLessTheOpenersCount) {
  lxhnd h = w.hnd("US7ASCII");
  seen.count = 2;
  lxpCmpStr("Abb", "ad", 3, 1, 0x2, &h, w.slot("UCAX"), &w.glo);
  // 3 - 2 leaves 1.
  EXPECT_EQ(seen.len1, 1u);
  EXPECT_EQ(seen.len2, 0u);  // a count above the length leaves nothing, not a wrap
  seen.count = 99;
  lxpCmpStr("Abb", "ad", 3, 1, 0x2, &h, w.slot("ML"), &w.glo);
  EXPECT_EQ(seen.len1, 0u);
  EXPECT_EQ(seen.len2, 0u);
  // The special sorts get the lengths as they came.
  lxpCmpStr("Abb", "ad", 3, 1, 0x2, &h, w.slot("SPEC"), &w.glo);
  EXPECT_EQ(seen.len1, 3u);
  EXPECT_EQ(seen.len2, 1u);
}

TEST_F(Dispatch, SpecialSortsBySlot) {
  std::vector<collfix::Sort> sorts;
  // The ids run from 21 to 30, and k itself goes in last as the special number.
  for (uint16_t k = 1; k <= 10; ++k)
    sorts.push_back({"S" + std::to_string(k), uint16_t(20 + k),
                     collfix::sort_of("S", uint16_t(20 + k), 0, {}, {}, 0x20, k)});
  collfix::World v{{"US7ASCII"}, std::move(sorts)};
  lxhnd h = v.hnd("US7ASCII");
  for (int k = 1; k <= 10; ++k) {
    uint32_t slot = v.slot("S" + std::to_string(k));
    EXPECT_EQ(lxpCmpStr("a", "b", 1, 1, 0x12, &h, slot, &v.glo), 1000 + k);
    EXPECT_EQ(seen.special, k);
    EXPECT_EQ(seen.fold, 1);
  }
  // The function table is indexed by the special number, which starts at 1, so entry 0 stays null.
  EXPECT_EQ(lxsftb[0], nullptr);
}

TEST_F(Dispatch, HandleCollation) {
  // UCAX alone would go to the UCA engine; the modifier 0x20000 from the handle sends it to the
  // multilingual one. The bits of 0x1FFF must not show up in icoll.
  lxhnd h = w.hnd("US7ASCII", "UCAX", 0x20000 | 0x1FFF);  // low bits are no modifiers
  lxCmpStr("a", "b", 1, 1, 0x2, &h, &w.glo);
  EXPECT_EQ(seen.way, kMulti);
  EXPECT_EQ(seen.icoll, 0x20000u | w.slot("UCAX"));
}

TEST_F(Dispatch, PseudoCollationsGoThroughTheNamedForm) {
  lxhnd h = w.hnd("US7ASCII", "", 0x20000);
  EXPECT_EQ(lxGetEffectiveCollation(&h, 0x3FFE, 77, &w.glo), 0x4242u);
  // A handle without a sort counts as 0x3FFF, and its modifier is joined on: 0x20000 | 0x3FFF =
  // 0x23FFF.
  EXPECT_EQ(seen.named, 0x23FFFu);
  EXPECT_EQ(seen.comp, 0x3FFFu);
  EXPECT_EQ(seen.var1, 0u);
  EXPECT_EQ(seen.pseudo, 0x3FFEu);
  EXPECT_EQ(seen.opt, 77u);
  lxhnd s = w.hnd("US7ASCII", "MONO", 0x10000);
  lxGetEffectiveCollation(&s, 0x3FF9, 0, &w.glo);
  // With a sort its id is used, here 10, which makes 0x1000A.
  EXPECT_EQ(seen.named, 0x10000u | 10);
}

// A parameter text that leaves no room for the NUL is refused, and nothing
// is written past the buffer.
TEST_F(Dispatch, ParameterTextMustLeaveRoomForTheNul) {
  collfix::World u{{"US7ASCII"}, {{"UCA1400_ROOT", 1, collfix::sort_of("UCA1400_ROOT", 1, kUca31, {}, {})}}};
  seen.fake_param_text = true;
  // The call is given 16 of the 20 bytes, so the last four must still be '#' afterwards.
  char buf[20];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(lxGetCollationName(1, 0, buf, 16, &u.glo), 0u);
  EXPECT_EQ(u.glo.status, unsigned(LXS_FULL));
  EXPECT_EQ(std::string(buf + 16, 4), "####");
}

}  // namespace
