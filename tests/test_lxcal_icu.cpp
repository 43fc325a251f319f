// Our calendars against ICU's on every day of a wide range, both ways: the
// Gregorian date ICU gives for a day converts to ICU's date on the other
// calendar, and ICU's date converts back to the Gregorian one. Where ICU
// counts a day in an era we do not keep (before the Republic, before the
// Japanese eras of the locale sources), ours must refuse it.
#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support/lx_fixture.h"
#include "tlwlx.h"

namespace {

constexpr double kDayMs = 86400000.0;

// ICU's calendar of that type; those that count Gregorian years count them
// without the Julian calendar before 1582, as ours do.
std::unique_ptr<icu::Calendar> icu_calendar(const char *type) {
  UErrorCode st = U_ZERO_ERROR;
  std::string loc = std::string("en@calendar=") + type;
  std::unique_ptr<icu::Calendar> c(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale(loc.c_str()), st));
  if (auto *g = dynamic_cast<icu::GregorianCalendar *>(c.get())) g->setGregorianChange(-1e300, st);
  if (U_FAILURE(st)) return nullptr;
  return c;
}

// A Gregorian calendar without the Julian calendar before 1582.
std::unique_ptr<icu::GregorianCalendar> proleptic() {
  UErrorCode st = U_ZERO_ERROR;
  auto g = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), st);
  g->setGregorianChange(-1e300, st);
  return U_SUCCESS(st) ? std::move(g) : nullptr;
}

int field(icu::Calendar &c, UCalendarDateFields f) {
  UErrorCode st = U_ZERO_ERROR;
  int v = c.get(f, st);
  return U_SUCCESS(st) ? v : -999999;
}

// Days since 1970-01-01 of a proleptic Gregorian date, by ICU.
double days_of(icu::GregorianCalendar &g, int y, int m, int d) {
  UErrorCode st = U_ZERO_ERROR;
  g.clear();
  g.set(y, m - 1, d);
  double t = g.getTime(st);
  return t / kDayMs;
}

struct Case {
  uint16_t index;
  const char *icu;
  int from, to;      // Gregorian years compared
  int by, bm, bd;    // the first day of ours; ICU's days before it are refused
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.icu << " " << c.from << "-" << c.to; }

class IcuCalendar : public ::testing::TestWithParam<Case> {};

TEST_P(IcuCalendar, EveryDayBothWays) {
  const Case &c = GetParam();
  auto cal = icu_calendar(c.icu);
  auto greg = proleptic();
  ASSERT_TRUE(cal && greg);
  lxglo glo;
  lxfix::without_data_dir();  // the built-in objects are all it needs
  ASSERT_EQ(lxlinit(&glo, nullptr, 0, nullptr, 0), 0);
  lxhnd hnd{};
  hnd.cal_index = c.index;

  // ICU numbers the Japanese eras from long before ours begin: ours are
  // its last eras.
  UErrorCode st = U_ZERO_ERROR;
  cal->setTime(days_of(*greg, 2100, 1, 1) * kDayMs, st);
  ASSERT_TRUE(U_SUCCESS(st));
  const int last_era = field(*cal, UCAL_ERA);
  int last_ours = 0;
  {
    lxedate g{2100, 1, 1, 0, 0, 0, 0}, u{};
    ASSERT_EQ(lxeg2u(&hnd, &u, &g, nullptr, &glo), 1) << glo.status;
    last_ours = u.era;
  }

  const double first = days_of(*greg, c.from, 1, 1), end = days_of(*greg, c.to + 1, 1, 1);
  const double begins = days_of(*greg, c.by, c.bm, c.bd);
  int mismatches = 0;
  long refused = 0, compared = 0;
  for (double day = first; day < end && mismatches < 5; ++day) {
    cal->setTime(day * kDayMs, st);
    greg->setTime(day * kDayMs, st);
    ASSERT_TRUE(U_SUCCESS(st));
    const lxedate g{int16_t(field(*greg, UCAL_YEAR)), uint8_t(field(*greg, UCAL_MONTH) + 1),
                    uint8_t(field(*greg, UCAL_DATE)), 13, 45, 30, 0};
    const int y = field(*cal, UCAL_YEAR), m = field(*cal, UCAL_MONTH) + 1,
              d = field(*cal, UCAL_DATE);
    // ICU's single-era calendars count their era from 0 or 1.
    const int era = c.index == 1 ? field(*cal, UCAL_ERA) - last_era + last_ours : 0;

    lxedate u{};
    int out = -7;
    int ok = lxeg2u(&hnd, &u, &g, &out, &glo);
    if (day < begins) {
      ++refused;
      if (ok || glo.status != LXS_BADDATE) {
        ADD_FAILURE() << c.icu << " " << g.year << "-" << int(g.month) << "-" << int(g.day)
                      << ": accepted a day before the calendar began";
        ++mismatches;
      }
      continue;
    }
    ++compared;
    const lxedate want{int16_t(y), uint8_t(m), uint8_t(d), 13, 45, 30, uint8_t(era)};
    if (!ok || std::memcmp(&u, &want, sizeof u) != 0 || out != era) {
      ADD_FAILURE() << c.icu << " " << g.year << "-" << int(g.month) << "-" << int(g.day)
                    << ": ours " << ok << " (" << glo.status << ") era " << int(u.era)
                    << " " << u.year << "-" << int(u.month) << "-" << int(u.day)
                    << ", ICU era " << era << " " << y << "-" << m << "-" << d;
      ++mismatches;
      continue;
    }
    lxedate back{};
    out = -7;
    if (lxeu2g(&hnd, &back, &want, &out, &glo) != 1 || std::memcmp(&back, &g, sizeof g) != 0 ||
        out != era) {
      ADD_FAILURE() << c.icu << " back from era " << era << " " << y << "-" << m << "-" << d
                    << ": status " << glo.status << ", " << back.year << "-"
                    << int(back.month) << "-" << int(back.day);
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(refused, long(std::max(0.0, std::min(begins, end) - first)));
  EXPECT_EQ(compared, long(end - std::max(begins, first)));
}

INSTANTIATE_TEST_SUITE_P(
    Calendars, IcuCalendar,
    ::testing::Values(Case{1, "japanese", 1870, 2400, 1873, 1, 1},
                      Case{2, "roc", 1900, 2400, 1912, 1, 1},
                      Case{3, "buddhist", 1, 9999, 1, 1, 1},
                      Case{4, "persian", 622, 9999, 622, 3, 21},
                      Case{5, "islamic-civil", 622, 9999, 622, 7, 19},
                      Case{6, "islamic-civil", 1900, 2100, 1, 1, 1},
                      Case{7, "ethiopic", 8, 9999, 8, 8, 27}),
    [](const ::testing::TestParamInfo<Case> &i) {
      std::string s = std::to_string(i.param.index) + "_" + i.param.icu;
      for (char &ch : s)
        if (ch == '-') ch = '_';
      return s;
    });

}  // namespace
