// The calendar table, the look-up by name, the two entry points and the
// dates that do not exist. That the calendars count days as ICU's do is
// test_lxcal_icu's business.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tlwlx.h"

namespace {

// Checks date conversion between the Gregorian calendar and seven others. A calendar is chosen by
// its index in a handle, and a date goes through lxeg2u away from Gregorian or through lxeu2g back
// to it. A failed conversion shows in the return value 0, in the status of the global area and in
// the destination, which lxeg2u clears and lxeu2g leaves as it was. The calendar routines are also
// called directly, to see that they refuse indexes that are not theirs. A table of dates then
// exercises both entry points around the limits of eras, months and years.
lxedate date(int y, int m, int d, int era = 0) {
  return lxedate{int16_t(y), uint8_t(m), uint8_t(d), 0, 0, 0, uint8_t(era)};
}

// Dates are compared as text so that a failure shows readable values. std::to_string prints the
// one-byte fields as numbers, where a stream would print characters; 1 January 2567 reads
// "0:2567-1-1 0:0:0".
std::string show(const lxedate &v) {
  return std::to_string(v.era) + ":" + std::to_string(v.year) + "-" + std::to_string(v.month) +
         "-" + std::to_string(v.day) + " " + std::to_string(v.hour) + ":" +
         std::to_string(v.minute) + ":" + std::to_string(v.second);
}

// The rest of the handle stays zero: the conversions tested here need nothing but the calendar
// index.
lxhnd handle(uint16_t cal) {
  lxhnd h{};
  h.cal_index = cal;
  return h;
}

struct NameCase {
  std::string name;  // may hold a NUL
  // Index 0 alone is ambiguous, being both GREGORIAN and the answer for an unknown name; err tells
  // them apart with 0 for found and 1 for not found.
  int index, err;
};

TEST(CalendarName, Lookup) {
  const NameCase cases[] = {
      {"GREGORIAN", 0, 0},          {"gregorian", 0, 0},
      {"GREGORIAN ", 0, 1},         {"GREGORIA", 0, 1},
      {"Japanese Imperial", 1, 0},  {"JAPANESE IMPERIAL", 1, 0},
      {"ROC Official", 2, 0},       {"Thai Buddha", 3, 0},
      {"thai BUDDHA", 3, 0},        {"Thai", 0, 1},
      {"Persian", 4, 0},            {"persian", 4, 0},
      {"PERSIAN", 4, 0},            {"pERSIAN", 4, 0},
      {"Persia", 0, 1},             {"Persians", 0, 1},
      {std::string("Persian\0", 8), 0, 1},
      {"Arabic Hijrah", 5, 0},      {"English Hijrah", 6, 0},
      {"Ethiopian", 7, 0},          {"ep", 0, 1},
      {"ji", 0, 1},                 {"Xersian", 0, 1},
  };
  for (const NameCase &c : cases) {
    // Neither outcome is -1, so a look-up that forgets to store err fails the check.
    int err = -1;
    // Passing size() keeps an embedded NUL in the comparison: "Persian" with its NUL is 8 bytes
    // and must not match the 7-byte name.
    EXPECT_EQ(lxedget(c.name.data(), c.name.size(), &err), c.index) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  // The name needs no terminator: only len bytes are read.
  int err = -1;
  EXPECT_EQ(lxedget("PersianXYZ", 7, &err), 4);
  EXPECT_EQ(err, 0);
  err = -1;
  EXPECT_EQ(lxedget(nullptr, 9, &err), 0);
  EXPECT_EQ(err, 1);
  err = -1;
  EXPECT_EQ(lxedget("GREGORIAN", 0, &err), 0);
  EXPECT_EQ(err, 1);
  // The error pointer is optional; without it an unknown name is indistinguishable from GREGORIAN.
  EXPECT_EQ(lxedget("Persian", 7, nullptr), 4);
  EXPECT_EQ(lxedget("nothing", 7, nullptr), 0);
}

TEST(CalendarTable, Records) {
  struct Rec {
    const char *name, *sname, *desc;
    uintptr_t csid;
    lxecnv cnv;
  };
  // The position of a row is the index that lxedget returns and a handle carries. Record 0 has an
  // empty name and no routine, yet GREGORIAN is found at 0 and converts by a plain copy.
  const Rec want[8] = {
      {"", "", "", 0, nullptr},
      {"Japanese Imperial", "ji", "Japanese - Imperial Calendar", 830, lxecg2i},
      {"ROC Official", "co", "Republic of China - Official/Solar calendar", 860, lxecg2i},
      {"Thai Buddha", "tb", "Thailand - buddha calendar", 41, lxecg2i},
      {"Persian", "pg", "Persian - Gregorian equivalent calendar", 500, lxecg2e},
      {"Arabic Hijrah", "ah", "Arabic Hijrah - Lunar calendar", 36, lxecg2l},
      {"English Hijrah", "eh", "English Hijrah - Lunar calendar", 1, lxecg2l},
      {"Ethiopian", "ep", "Ethiopian calendar", 873, lxecg2eth},
  };
  for (int k = 0; k < 8; ++k) {
    ASSERT_NE(lxetbn[k], nullptr) << k;
    EXPECT_STREQ(lxetbn[k]->name, want[k].name) << k;
    EXPECT_STREQ(lxetbn[k]->sname, want[k].sname) << k;
    EXPECT_STREQ(lxetbn[k]->desc, want[k].desc) << k;
    EXPECT_EQ(lxetbn[k]->csid, want[k].csid) << k;
    EXPECT_EQ(lxetbn[k]->cnv, want[k].cnv) << k;
  }
  // A null pointer closes the table after index 7.
  EXPECT_EQ(lxetbn[8], nullptr);
  static_assert(sizeof(lxecal) == 13 * sizeof(void *));
  // With thirteen pointer-sized slots in the record, this makes the routine the last one.
  static_assert(offsetof(lxecal, cnv) == 12 * sizeof(void *));
  // The memcmp and memcpy calls in these tests use a literal 8 for a whole date.
  static_assert(sizeof(lxedate) == 8);
}

TEST(CalendarEntry, GregorianIsTheIdentity) {
  lxglo glo{};
  lxhnd h = handle(0);
  const lxedate src{2024, 2, 30, 99, 0, 0, 7};  // copied whole, unchecked
  for (auto *fn : {lxeg2u, lxeu2g}) {
    lxedate dst{};
    int out = 0;
    // A leftover status must be reset by a call that succeeds.
    glo.status = 5;
    EXPECT_EQ(fn(&h, &dst, &src, &out, &glo), 1);
    EXPECT_EQ(std::memcmp(&dst, &src, 8), 0);
    // The source carries era 7, but with the Gregorian calendar out receives -1 and not an era.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(glo.status, 0u);
    lxedate same = src;
    // Source and destination may be the same object, and out may be null.
    EXPECT_EQ(fn(&h, &same, &same, nullptr, &glo), 1);
    EXPECT_EQ(std::memcmp(&same, &src, 8), 0);
  }
}

TEST(CalendarEntry, NoCalendarAtTheIndex) {
  // The table ends at 7, so 8 is the first index without a calendar; 65535 is the largest a
  // uint16_t holds.
  for (uint16_t k : {8, 9, 255, 65535}) {
    lxglo glo{};
    lxhnd h = handle(k);
    const lxedate src = date(2024, 1, 1);
    lxedate dst = date(1, 2, 3);
    int out = 42;
    EXPECT_EQ(lxeg2u(&h, &dst, &src, &out, &glo), 0) << k;
    EXPECT_EQ(glo.status, unsigned(LXS_CAL)) << k;
    EXPECT_EQ(std::memcmp(&dst, "\0\0\0\0\0\0\0\0", 8), 0) << k;  // cleared
    dst = date(1, 2, 3);
    // Cleared by hand so that the next check cannot pass on the code left by lxeg2u.
    glo.status = 0;
    EXPECT_EQ(lxeu2g(&h, &dst, &src, &out, &glo), 0) << k;
    EXPECT_EQ(glo.status, unsigned(LXS_CAL)) << k;
    EXPECT_EQ(show(dst), show(date(1, 2, 3))) << k;  // left alone
    EXPECT_EQ(out, 42);
  }
}

TEST(CalendarEntry, NullArguments) {
  lxglo glo{};
  lxhnd h = handle(3);
  lxedate d = date(2024, 1, 1), e = date(1, 2, 3);
  EXPECT_EQ(lxeg2u(nullptr, &e, &d, nullptr, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_BADARG));
  glo.status = 0;
  EXPECT_EQ(lxeg2u(&h, &e, nullptr, nullptr, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_BADARG));
  glo.status = 0;
  EXPECT_EQ(lxeu2g(&h, nullptr, &d, nullptr, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_BADARG));
  // No global area: the conversion still works.
  EXPECT_EQ(lxeg2u(&h, &e, &d, nullptr, nullptr), 1);
  EXPECT_EQ(show(e), show(date(2567, 1, 1)));
  // With no global area to take a status, the return value is the only sign of failure.
  EXPECT_EQ(lxeg2u(&h, &e, nullptr, nullptr, nullptr), 0);
}

TEST(CalendarEntry, DirectionOfTheRoutine) {
  // Thai: from Gregorian adds the years, to Gregorian takes them off.
  lxglo glo{};
  lxhnd h = handle(3);
  // The Thai year is the Gregorian one plus 543, so 2024 becomes 2567; the month, day and time
  // carry over unchanged.
  const lxedate g{2024, 3, 1, 13, 5, 59, 0}, u{2567, 3, 1, 13, 5, 59, 0};
  lxedate d{};
  int out = 9;
  EXPECT_EQ(lxeg2u(&h, &d, &g, &out, &glo), 1);
  EXPECT_EQ(show(d), show(u));
  // Thai has a single era, 0, which must replace the 9.
  EXPECT_EQ(out, 0);
  EXPECT_EQ(lxeu2g(&h, &d, &u, &out, &glo), 1);
  EXPECT_EQ(show(d), show(g));
  // The routine's failure: lxeg2u leaves a cleared date, lxeu2g the old one.
  const lxedate bad = date(2023, 2, 29);
  d = date(1, 2, 3);
  EXPECT_EQ(lxeg2u(&h, &d, &bad, &out, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_BADDATE));
  EXPECT_EQ(show(d), show(lxedate{}));
  d = date(1, 2, 3);
  glo.status = 0;
  const lxedate bad_be = date(2566, 2, 29);  // 2023
  EXPECT_EQ(lxeu2g(&h, &d, &bad_be, &out, &glo), 0);
  EXPECT_EQ(glo.status, unsigned(LXS_BADDATE));
  EXPECT_EQ(show(d), show(date(1, 2, 3)));
}

TEST(CalendarEntry, OverlappingDates) {
  // The destination starts inside the source: the source is read first.
  for (uint16_t k : {0, 3}) {
    lxhnd h = handle(k);
    lxglo glo{};
    alignas(8) uint8_t buf[16] = {};
    const lxedate g{2024, 3, 1, 13, 5, 59, 0};
    std::memcpy(buf, &g, 8);
    // The write covers bytes 2 to 9 while the source occupies 0 to 7. Storing the new year first
    // would overwrite the source's month and day, which are bytes 2 and 3. Index 0 covers the
    // plain copy and index 3 a real conversion.
    EXPECT_EQ(lxeg2u(&h, buf + 2, buf, nullptr, &glo), 1) << k;
    lxedate got;
    std::memcpy(&got, buf + 2, 8);
    EXPECT_EQ(show(got), show(k ? lxedate{2567, 3, 1, 13, 5, 59, 0} : g)) << k;
  }
}

TEST(CalendarEntry, RoutinesServeTheirOwnCalendars) {
  lxglo glo{};
  const lxedate g = date(2024, 1, 1);
  lxedate d{};
  struct {
    lxecnv fn;
    // The record at index yes names fn as its routine; the record at index no has a different
    // routine or none.
    uint16_t yes, no;
  } cases[] = {{lxecg2i, 1, 4}, {lxecg2i, 3, 0}, {lxecg2e, 4, 5},
               {lxecg2l, 6, 7}, {lxecg2eth, 7, 1}};
  for (const auto &c : cases) {
    lxhnd yes = handle(c.yes), no = handle(c.no);
    glo.status = 0;
    EXPECT_NE(c.fn(&yes, &d, &g, 0, nullptr, &glo), 0) << c.yes;
    EXPECT_EQ(c.fn(&no, &d, &g, 0, nullptr, &glo), 0) << c.no;
    EXPECT_EQ(glo.status, unsigned(LXS_CAL)) << c.no;
    glo.status = 0;
    // The fourth argument is the direction, and 0 converts from Gregorian. The value 2 is no
    // direction, so even the right calendar must be refused.
    EXPECT_EQ(c.fn(&yes, &d, &g, 2, nullptr, &glo), 0);
    EXPECT_EQ(glo.status, unsigned(LXS_BADARG));
  }
}

// One conversion: calendar, direction, source; the result, or none when
// the date does not exist.
struct ConvCase {
  uint16_t cal;
  // 0 goes through lxeg2u, from Gregorian, and 1 through lxeu2g, to Gregorian.
  int dir;
  // Fields run year, month, day, hour, minute, second, era, so the last number in a Japanese row
  // is the era.
  lxedate src;
  bool ok;
  lxedate want;
};

// Fills want in the rows that must fail, where the test does not read it.
constexpr lxedate kNone{};

// Many rows sit in pairs at a limit, the last date that converts beside the first that does not.
// Years follow from an offset: Thai adds 543, so 9999 gives 10542; ROC takes off 1911, so its year
// 113 is 2024. Japanese era 4 counts from 2018, so year 7981 is 9999 and 7982 falls outside the
// range. Year 64 of era 2 is 1925 + 64 = 1989 and ends on 7 January, the day before era 3 begins.
const ConvCase kConversions[] = {
    // Gregorian dates that do not exist.
    {3, 0, {2024, 13, 1, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2024, 0, 1, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2024, 2, 30, 0, 0, 0, 0}, false, kNone},
    {3, 0, {1900, 2, 29, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2000, 2, 29, 0, 0, 0, 0}, true, {2543, 2, 29, 0, 0, 0, 0}},
    {3, 0, {2023, 4, 31, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2023, 1, 0, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2023, 1, 32, 0, 0, 0, 0}, false, kNone},
    {3, 0, {0, 1, 1, 0, 0, 0, 0}, false, kNone},
    {3, 0, {-5, 1, 1, 0, 0, 0, 0}, false, kNone},
    {3, 0, {10000, 1, 1, 0, 0, 0, 0}, false, kNone},
    {3, 0, {2024, 1, 1, 24, 0, 0, 0}, false, kNone},
    {3, 0, {2024, 1, 1, 0, 60, 0, 0}, false, kNone},
    {3, 0, {2024, 1, 1, 0, 0, 60, 0}, false, kNone},
    {3, 0, {2024, 1, 1, 23, 59, 59, 0}, true, {2567, 1, 1, 23, 59, 59, 0}},
    {3, 0, {2024, 1, 1, 0, 0, 0, 1}, false, kNone},  // Gregorian has era 0 only
    // Thai: from the first Gregorian year to the last.
    {3, 0, {1, 1, 1, 0, 0, 0, 0}, true, {544, 1, 1, 0, 0, 0, 0}},
    {3, 0, {9999, 12, 31, 0, 0, 0, 0}, true, {10542, 12, 31, 0, 0, 0, 0}},
    {3, 1, {543, 12, 31, 0, 0, 0, 0}, false, kNone},
    {3, 1, {10543, 1, 1, 0, 0, 0, 0}, false, kNone},
    {3, 1, {2567, 1, 1, 0, 0, 0, 1}, false, kNone},
    // Japanese eras: their first and last days, and years they never had.
    {1, 0, {1872, 12, 31, 0, 0, 0, 0}, false, kNone},
    {1, 0, {1873, 1, 1, 0, 0, 0, 0}, true, {6, 1, 1, 0, 0, 0, 0}},
    {1, 1, {5, 12, 31, 0, 0, 0, 0}, false, kNone},
    {1, 1, {1, 1, 1, 0, 0, 0, 0}, false, kNone},
    {1, 0, {1912, 7, 29, 0, 0, 0, 0}, true, {45, 7, 29, 0, 0, 0, 0}},
    {1, 0, {1912, 7, 30, 0, 0, 0, 0}, true, {1, 7, 30, 0, 0, 0, 1}},
    {1, 1, {64, 1, 7, 0, 0, 0, 2}, true, {1989, 1, 7, 0, 0, 0, 0}},
    {1, 1, {64, 1, 8, 0, 0, 0, 2}, false, kNone},
    {1, 1, {1, 1, 7, 0, 0, 0, 3}, false, kNone},
    {1, 1, {1, 1, 8, 0, 0, 0, 3}, true, {1989, 1, 8, 0, 0, 0, 0}},
    {1, 1, {31, 4, 30, 0, 0, 0, 3}, true, {2019, 4, 30, 0, 0, 0, 0}},
    {1, 1, {31, 5, 1, 0, 0, 0, 3}, false, kNone},
    {1, 1, {32, 1, 1, 0, 0, 0, 3}, false, kNone},
    {1, 1, {1, 4, 30, 0, 0, 0, 4}, false, kNone},
    {1, 0, {2019, 5, 1, 0, 0, 0, 0}, true, {1, 5, 1, 0, 0, 0, 4}},
    {1, 1, {0, 5, 1, 0, 0, 0, 4}, false, kNone},
    {1, 1, {1, 5, 1, 0, 0, 0, 5}, false, kNone},  // no sixth era
    {1, 1, {7981, 12, 31, 0, 0, 0, 4}, true, {9999, 12, 31, 0, 0, 0, 0}},
    {1, 1, {7982, 1, 1, 0, 0, 0, 4}, false, kNone},
    // ROC.
    {2, 0, {1911, 12, 31, 0, 0, 0, 0}, false, kNone},
    {2, 0, {1912, 1, 1, 0, 0, 0, 0}, true, {1, 1, 1, 0, 0, 0, 0}},
    {2, 1, {0, 12, 31, 0, 0, 0, 0}, false, kNone},
    {2, 1, {113, 2, 29, 0, 0, 0, 0}, true, {2024, 2, 29, 0, 0, 0, 0}},
    {2, 1, {112, 2, 29, 0, 0, 0, 0}, false, kNone},
    // Persian: 1403 is a leap year, 1404 is not.
    {4, 0, {622, 3, 20, 0, 0, 0, 0}, false, kNone},
    {4, 1, {1403, 12, 30, 0, 0, 0, 0}, true, {2025, 3, 20, 0, 0, 0, 0}},
    {4, 1, {1404, 12, 30, 0, 0, 0, 0}, false, kNone},
    {4, 1, {1404, 7, 31, 0, 0, 0, 0}, false, kNone},
    {4, 1, {1404, 6, 31, 0, 0, 0, 0}, true, {2025, 9, 22, 0, 0, 0, 0}},
    {4, 1, {1404, 13, 1, 0, 0, 0, 0}, false, kNone},
    {4, 1, {0, 1, 1, 0, 0, 0, 0}, false, kNone},
    {4, 1, {1404, 1, 1, 0, 0, 0, 1}, false, kNone},
    // Hijri: months of 30 and 29 days, the thirtieth of the last month in
    // leap years only; both records count alike.
    {5, 0, {622, 7, 18, 0, 0, 0, 0}, false, kNone},
    {5, 0, {622, 7, 19, 0, 0, 0, 0}, true, {1, 1, 1, 0, 0, 0, 0}},
    {6, 1, {1, 1, 1, 0, 0, 0, 0}, true, {622, 7, 19, 0, 0, 0, 0}},
    {5, 1, {1445, 2, 30, 0, 0, 0, 0}, false, kNone},
    {5, 1, {1445, 12, 30, 0, 0, 0, 0}, true, {2024, 7, 7, 0, 0, 0, 0}},
    {6, 1, {1446, 12, 30, 0, 0, 0, 0}, false, kNone},
    {5, 1, {1446, 13, 1, 0, 0, 0, 0}, false, kNone},
    {5, 1, {9999, 1, 1, 0, 0, 0, 0}, false, kNone},  // past Gregorian 9999
    // Ethiopian: the thirteenth month has six days before a Gregorian
    // leap year, five otherwise.
    {7, 0, {8, 8, 26, 0, 0, 0, 0}, false, kNone},
    {7, 0, {8, 8, 27, 0, 0, 0, 0}, true, {1, 1, 1, 0, 0, 0, 0}},
    {7, 1, {2015, 13, 6, 0, 0, 0, 0}, true, {2023, 9, 11, 0, 0, 0, 0}},
    {7, 1, {2016, 13, 6, 0, 0, 0, 0}, false, kNone},
    {7, 1, {2016, 13, 5, 0, 0, 0, 0}, true, {2024, 9, 10, 0, 0, 0, 0}},
    {7, 1, {2017, 14, 1, 0, 0, 0, 0}, false, kNone},
    {7, 1, {2017, 1, 31, 0, 0, 0, 0}, false, kNone},
    {7, 0, {2024, 9, 11, 0, 0, 0, 0}, true, {2017, 1, 1, 0, 0, 0, 0}},
    {7, 1, {9999, 13, 5, 0, 0, 0, 0}, false, kNone},
};

// GoogleTest finds this by argument-dependent look-up, so it has to stay in the namespace of
// ConvCase; without it a failing row would be printed as raw bytes.
void PrintTo(const ConvCase &c, std::ostream *os) {
  *os << "calendar " << c.cal << (c.dir ? " to Gregorian " : " from Gregorian ") << show(c.src);
}

class Conversion : public ::testing::TestWithParam<ConvCase> {};

TEST_P(Conversion, ResultOrNoSuchDate) {
  const ConvCase &c = GetParam();
  lxglo glo{};
  lxhnd h = handle(c.cal);
  lxedate dst = date(1, 2, 3);
  // Not a valid era in any row, so the failure branch can tell that out was not written.
  int out = 77;
  int ok = (c.dir ? lxeu2g : lxeg2u)(&h, &dst, &c.src, &out, &glo);
  if (c.ok) {
    EXPECT_EQ(ok, 1) << show(c.src) << " status " << glo.status;
    EXPECT_EQ(show(dst), show(c.want));
    // The era reported is the one on the non-Gregorian side, whichever way the date goes:
    // 1912-07-30 from Gregorian gives 1 from the result, and year 64 of era 2 to Gregorian gives 2
    // from the source.
    EXPECT_EQ(out, c.dir ? c.src.era : c.want.era);
    EXPECT_EQ(glo.status, 0u);
  } else {
    EXPECT_EQ(ok, 0) << show(c.src) << " gave " << show(dst);
    // The destination is not compared here because the two entry points treat it differently on
    // failure; DirectionOfTheRoutine checks that.
    EXPECT_EQ(glo.status, unsigned(LXS_BADDATE));
    EXPECT_EQ(out, 77);
  }
}

// Each row runs as a test of its own, so one wrong date does not hide the others.
INSTANTIATE_TEST_SUITE_P(Dates, Conversion, ::testing::ValuesIn(kConversions));

}  // namespace
