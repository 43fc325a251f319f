// Output sizing by lxgratio, the per-pair row tables of lxgrls and the
// conversion switch lxgncc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/pc_sets.h"
#include "tlwlxg.h"

using pcfix::Fields;
using pcfix::synth;

namespace {

// Checks the worst-case output size per source byte, the conversion row tables and the environment
// switch that turns conversion off. The sizing tests build small character set images from a few
// fields and pass them to lxgratio as target and source. The row tests turn readable text into
// rows and compare them with what lxgrls returns, walking each table to its all-zero end row. The
// switch test sets the variable anew before each call of lxgncc.
lxglo fresh() {
  lxglo g{};
  return g;
}

}  // namespace

// The result is the number of target bytes to reserve for each source byte. Equal ids and plain
// single-byte targets need 1. Otherwise the target's width is divided by the source's unit size
// and rounded up, and a shift target adds 1. AL32UTF8 has fixed answers instead: 2 from a source
// flagged LXCSF_UTF16 and 3 from the others here, whatever its maxw of 4 or its shift flag would
// give.
TEST(Ratio, Cases) {
  constexpr uint32_t ST = LXCSF_STATE, SH = LXCSF_SHIFT;
  // For the stateful shift target, the state width 5 over units of 2 rounds up to 3, and the shift
  // makes it 4. If the source is stateful as well, there is no division and the answer is 5 + 1 =
  // 6. A unit size of 0 counts as 1, so width 3 stays 3.
  struct Case {
    const char *what;
    Fields target, source;
    size_t want;
  } cases[] = {
      {"same id", {.csid = 873, .maxw = 4}, {.csid = 873, .maxw = 4}, 1},
      {"single-byte target", {.csid = 1}, {.csid = 873, .maxw = 4}, 1},
      {"AL32UTF8 from AL16UTF16", {.csid = 873, .maxw = 4},
       {.csid = 2000, .flags = LXCSF_UTF16, .maxw = 2, .nsize = 2}, 2},
      {"AL32UTF8 from AL16UTF16LE", {.csid = 873, .maxw = 4},
       {.csid = 2002, .maxw = 2, .nsize = 2}, 3},
      {"AL32UTF8 from US7ASCII", {.csid = 873, .maxw = 4}, {.csid = 1}, 3},
      {"AL32UTF8 from a shift set", {.csid = 873, .maxw = 4},
       {.csid = 300, .flags = SH, .maxw = 2}, 3},
      {"AL32UTF8 with the shift flag gets no +1",
       {.csid = 873, .flags = SH, .maxw = 4}, {.csid = 1}, 3},
      {"stateful shift target, nsize 2",
       {.csid = 400, .flags = ST | SH, .maxw = 3, .statew = 5},
       {.csid = 401, .maxw = 2, .nsize = 2}, 4},
      {"stateful shift target, stateful source",
       {.csid = 400, .flags = ST | SH, .maxw = 3, .statew = 5},
       {.csid = 402, .flags = ST, .maxw = 2, .nsize = 2}, 6},
      {"width 3 from nsize 2", {.csid = 500, .maxw = 3},
       {.csid = 501, .maxw = 2, .nsize = 2}, 2},
      {"width 3 from nsize 0", {.csid = 500, .maxw = 3},
       {.csid = 501, .maxw = 2, .nsize = 0}, 3},
      {"shift target", {.csid = 600, .flags = SH, .maxw = 2}, {.csid = 1}, 3},
      {"stateful target of width 1 is not single-byte",
       {.csid = 700, .flags = ST, .maxw = 1, .statew = 3}, {.csid = 1}, 3},
      // A width of 0 in the data still sizes at least one byte.
      {"stateful target, state width 0",
       {.csid = 700, .flags = ST, .maxw = 1, .statew = 0}, {.csid = 1}, 1},
      {"target width 0", {.csid = 701, .maxw = 0}, {.csid = 1}, 1},
      {"target width 0, shift", {.csid = 702, .flags = SH, .maxw = 0},
       {.csid = 1}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto t = synth(c.target), s = synth(c.source);
    lxglo g = fresh();
    // Success must clear the old status, in contrast to lxgncc below, which keeps it.
    g.status = 99;
    EXPECT_EQ(lxgratio(t.data(), s.data(), &g), c.want);
    EXPECT_EQ(g.status, 0u);
  }
}

// The target comes first. Swapping the two handles turns 2 into 4, so a caller that mixes them up
// gets a wrong buffer size without an error.
TEST(Ratio, ArgumentOrder) {
  auto u8 = synth({.csid = 873, .maxw = 4});
  auto u16 = synth({.csid = 2000, .flags = LXCSF_UTF16, .maxw = 4, .nsize = 2});
  lxglo g = fresh();
  EXPECT_EQ(lxgratio(u8.data(), u16.data(), &g), 2u);
  EXPECT_EQ(lxgratio(u16.data(), u8.data(), &g), 4u);
}

// 0 is no valid ratio, since even data with a width of 0 gives at least 1, so it can stand for
// failure.
TEST(Ratio, NullHandle) {
  auto s = synth({.csid = 1});
  lxglo g = fresh();
  EXPECT_EQ(lxgratio(nullptr, s.data(), &g), 0u);
  EXPECT_EQ(g.status, unsigned(LXS_BADARG));
  // Cleared so that the second call has to report the error itself.
  g.status = 0;
  EXPECT_EQ(lxgratio(s.data(), nullptr, &g), 0u);
  EXPECT_EQ(g.status, unsigned(LXS_BADARG));
}

// As a source, each escape set gives the general AL32UTF8 answer of 3; as its own target it gives
// 1 by the rule of equal ids.
TEST(Ratio, EscapeSets) {
  auto esc = pcfix::escape_sets();
  auto u8 = synth({.csid = 873, .maxw = 4});
  lxglo g = fresh();
  for (auto &e : esc) {
    EXPECT_GE(lxgratio(e->h(), u8.data(), &g), 1u);
    EXPECT_EQ(lxgratio(u8.data(), e->h(), &g), 3u);
    EXPECT_EQ(lxgratio(e->h(), e->h(), &g), 1u);
  }
}

namespace {

// "1→829: 1; 1→830: 1; ..." as rows.
std::vector<lxgrrow> parse(const std::string &text) {
  std::vector<lxgrrow> rows;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    unsigned s, t, v;
    // A piece that does not match the pattern is dropped silently, which is why RowTables checks
    // the number of parsed rows first.
    if (std::sscanf(item.c_str(), " %u->%u: %u", &s, &t, &v) == 3)
      rows.push_back({uint16_t(s), uint16_t(t), 0, uint16_t(v), 0});
  }
  return rows;
}

std::vector<lxgrrow> table(const lxgrrow *r) {
  std::vector<lxgrrow> rows;
  // The walk ends only at a row whose five fields are all zero, so every table must have such a
  // row.
  for (; r->src || r->dst || r->zero || r->value || r->zero64; ++r)
    rows.push_back(*r);
  return rows;
}

}  // namespace

// Each row gives source, target and value, and the two directions of a pair may differ: 1->829 is
// 1 but 829->1 is 10. A pair that crosses two groups, such as 870->832, is listed in both tables.
// Row order is part of the check.
TEST(Rls, RowTables) {
  const std::string jt =
      "1->829: 1; 1->830: 1; 1->832: 1; 829->1: 10; 830->1: 10; 830->832: 1; "
      "832->1: 10; 832->830: 1; 832->833: 2; 833->832: 5; 832->998: 2; "
      "998->832: 5; 829->830: 1; 830->829: 2; 833->835: 1; 835->833: 1; "
      "870->832: 1; 832->870: 1; 836->832: 1; 832->836: 1";
  const std::string kt =
      "1->840: 1; 840->1: 10; 840->842: 2; 842->840: 5; 845->840: 10; "
      "840->845: 1; 845->1: 10; 1->845: 1; 870->840: 1; 840->870: 1";
  const std::string st =
      "1->850: 1; 850->1: 10; 870->850: 1; 850->870: 1; 851->850: 1; "
      "850->851: 1";
  const std::string tt =
      "1->860: 1; 860->1: 10; 865->1: 10; 1->865: 1; 860->865: 7; "
      "865->860: 2; 1->863: 1; 863->1: 10; 1->861: 1; 861->1: 10; 1->862: 1; "
      "862->1: 10; 870->865: 1; 865->870: 1; 866->865: 10; 865->866: 10; "
      "864->865: 3; 865->864: 4; 864->860: 4; 860->864: 7; 863->865: 7; "
      "865->863: 2; 863->860: 1; 860->863: 1; 866->1: 10; 1->866: 1";
  const std::string ut =
      "870->832: 1; 832->870: 1; 870->840: 1; 840->870: 1; 870->850: 1; "
      "850->870: 1; 870->865: 1; 865->870: 1; 870->799: 8; 799->870: 1";
  struct Range {
    unsigned lo, hi;
    const std::string *rows;
    size_t count;
  } ranges[] = {{820, 839, &jt, 20}, {840, 849, &kt, 10}, {850, 859, &st, 6},
                {860, 869, &tt, 26}, {870, 879, &ut, 10}};
  for (const Range &r : ranges) {
    std::vector<lxgrrow> want = parse(*r.rows);
    // Guards the text above: a mistyped row would be lost in parse and shorten the expected table.
    ASSERT_EQ(want.size(), r.count);
    for (unsigned id = r.lo; id <= r.hi; ++id) {
      SCOPED_TRACE(id);
      const lxgrrow *got = lxgrls(uint16_t(id));
      // All ids of a range must get the same table by address, not merely equal rows.
      EXPECT_EQ(got, lxgrls(uint16_t(r.lo)));
      std::vector<lxgrrow> rows = table(got);
      ASSERT_EQ(rows.size(), want.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].src, want[i].src) << i;
        EXPECT_EQ(rows[i].dst, want[i].dst) << i;
        EXPECT_EQ(rows[i].zero, 0u);
        EXPECT_EQ(rows[i].value, want[i].value) << i;
        EXPECT_EQ(rows[i].zero64, 0u);
      }
    }
  }
  // Outside the ranges: the empty table, one shared end row.
  const lxgrrow *empty = lxgrls(0);
  // An id without rows still gets a table, so a caller can walk the result without a null check.
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(table(empty).empty());
  // 819 and 880 lie just outside the first and last range. Id 1 has no table of its own although
  // it occurs in many rows.
  for (unsigned id : {1u, 819u, 880u, 1000u, 65535u})
    EXPECT_EQ(lxgrls(uint16_t(id)), empty) << id;
  for (unsigned id : {820u, 840u, 850u, 860u, 870u})
    EXPECT_NE(lxgrls(uint16_t(id)), empty) << id;
}

// Conversion is off, 0, only if the value is the whole word in either case. One character more,
// one fewer or a different last letter leaves it on, as does an unset or empty variable.
TEST(Ncc, Switch) {
  const char *var = "TLW_NLS_CHARACTERSET_CONVERSION";
  struct Case {
    const char *value;  // null: unset
    int want;
  } cases[] = {
      {nullptr, 1},
      {"", 1},
      {"NO_CHARACTER_SET_CONVERSION", 0},
      {"no_character_set_conversion", 0},
      {"No_Character_Set_Conversion", 0},
      {"NO_CHARACTER_SET_CONVERSION ", 1},
      {"NO_CHARACTER_SET_CONVERSIO", 1},
      {"NO_CHARACTER_SET_CONVERSIOM", 1},
      {"YES", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv(var, c.value, 1);
    else
      unsetenv(var);
    lxglo g = fresh();
    g.status = 77;
    EXPECT_EQ(lxgncc(&g), c.want);
    EXPECT_EQ(g.status, 77u);  // left alone unless the look-up fails
  }
  // A value longer than the buffer is another text.
  std::string huge(5000, 'N');
  setenv(var, huge.c_str(), 1);
  lxglo g = fresh();
  EXPECT_EQ(lxgncc(&g), 1);
  unsetenv(var);
}
