// The calendars besides the Gregorian one: the calendar table, the look-up
// by name and the conversions between a Gregorian date and a date of the
// handle's calendar.
//
// Every conversion goes through a Julian day number. The Japanese, ROC and
// Thai calendars count Gregorian years within eras, whose starts are
// generated from the C library's locale sources (lxcalera.inc). The
// Persian (33-year cycle), tabular Hijri (civil epoch) and Ethiopian
// calendars are arithmetic; each is a year count from an epoch and the
// lengths of its months, so one pair of walks serves them all.
#include <cstring>

#include "tlwlx.h"

namespace {

struct Era {
  int16_t y;  // start, astronomical Gregorian year
  uint8_t m, d;
  int16_t first;  // era year at the start
};

#include "lxcalera.inc"

constexpr int64_t floordiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// An arithmetic calendar: day 1 of month 1 of year 1 is Julian day epoch.
struct Arith {
  int64_t epoch;
  int64_t (*before)(int64_t y);  // days from the epoch to the year's start
  int months;
  int (*mlen)(int m, int yearlen);
  int64_t cycle_years, cycle_days;  // mean year, for the first guess
};

constexpr int64_t greg_before(int64_t y) {
  int64_t p = y - 1;
  return 365 * p + floordiv(p, 4) - floordiv(p, 100) + floordiv(p, 400);
}
constexpr int greg_mlen(int m, int yl) {
  constexpr uint8_t kDays[12] = {31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 ? yl - 337 : kDays[m - 1];
}

// Leap years are those with (25y + 11) mod 33 below 8.
constexpr int64_t persian_before(int64_t y) { return 365 * (y - 1) + floordiv(8 * y + 21, 33); }
constexpr int persian_mlen(int m, int yl) { return m <= 6 ? 31 : m <= 11 ? 30 : yl - 336; }

// Leap years are those with (14 + 11y) mod 30 below 11.
constexpr int64_t hijri_before(int64_t y) { return 354 * (y - 1) + floordiv(3 + 11 * y, 30); }
constexpr int hijri_mlen(int m, int yl) { return m == 12 ? yl - 325 : (m & 1) ? 30 : 29; }

// Years one before a multiple of four are leap years.
constexpr int64_t ethiopian_before(int64_t y) { return 365 * (y - 1) + floordiv(y, 4); }
constexpr int ethiopian_mlen(int m, int yl) { return m <= 12 ? 30 : yl - 360; }

constexpr Arith kGregorian{1721426, greg_before, 12, greg_mlen, 400, 146097};
constexpr Arith kPersian{1948320, persian_before, 12, persian_mlen, 33, 12053};
constexpr Arith kHijri{1948440, hijri_before, 12, hijri_mlen, 30, 10631};
constexpr Arith kEthiopian{1724221, ethiopian_before, 13, ethiopian_mlen, 4, 1461};

struct Ymd {
  int64_t y;
  int m, d;
};

constexpr int year_length(const Arith &c, int64_t y) {
  return int(c.before(y + 1) - c.before(y));
}

// Julian day of a date whose month and day the calendar has.
constexpr int64_t day_of(const Arith &c, const Ymd &v) {
  int yl = year_length(c, v.y);
  int64_t n = c.before(v.y);
  for (int m = 1; m < v.m; ++m) n += c.mlen(m, yl);
  return c.epoch + n + v.d - 1;
}

// Julian day of a date from year 1 on, or false when the calendar has no
// such date. Years stop where the date's year field does.
constexpr bool to_day(const Arith &c, const Ymd &v, int64_t *day) {
  if (v.y < 1 || v.y > INT16_MAX || v.m < 1 || v.m > c.months || v.d < 1 ||
      v.d > c.mlen(v.m, year_length(c, v.y)))
    return false;
  *day = day_of(c, v);
  return true;
}

// Date of a Julian day on or after the epoch.
constexpr Ymd from_day(const Arith &c, int64_t day) {
  int64_t n = day - c.epoch;
  int64_t y = floordiv(n * c.cycle_years, c.cycle_days) + 1;
  while (c.before(y) > n) --y;
  while (c.before(y + 1) <= n) ++y;
  n -= c.before(y);
  int yl = year_length(c, y);
  int m = 1;
  for (int len; n >= (len = c.mlen(m, yl)); ++m) n -= len;
  return {y, m, int(n) + 1};
}

// The Gregorian years that the conversions take and give.
constexpr int64_t kMaxYear = 9999;
constexpr int64_t kMinDay = kGregorian.epoch;
constexpr int64_t kMaxDay = day_of(kGregorian, {kMaxYear, 12, 31});

// An era-counted calendar: its eras and the Julian days they start.
template <size_t N>
struct Eras {
  const Era *era;
  int64_t start[N];
};
template <size_t N>
constexpr Eras<N> eras_of(const Era (&e)[N]) {
  Eras<N> r{e, {}};
  for (size_t i = 0; i < N; ++i) r.start[i] = day_of(kGregorian, {e[i].y, e[i].m, e[i].d});
  return r;
}
constexpr auto kJi = eras_of(kErasJi);
constexpr auto kCo = eras_of(kErasCo);
constexpr auto kTb = eras_of(kErasTb);

// A calendar as its routine sees it: eras, or arithmetic.
struct Kind {
  const Era *eras;
  const int64_t *starts;
  size_t neras;
  const Arith *arith;
};

// Date on the calendar of a Julian day in the Gregorian range whose
// Gregorian date is g; false before the calendar began.
bool to_calendar(const Kind &k, int64_t day, const Ymd &g, Ymd *v, int *era) {
  if (k.arith) {
    if (day < k.arith->epoch) return false;
    *v = from_day(*k.arith, day);
    *era = 0;
  } else {
    size_t e = k.neras;
    while (e > 0 && k.starts[e - 1] > day) --e;
    if (e == 0) return false;
    const Era &r = k.eras[e - 1];
    *v = {r.first + (g.y - r.y), g.m, g.d};
    *era = int(e - 1);
  }
  return v->y <= INT16_MAX;
}

// Julian day of a date on the calendar; false when there is no such date.
bool from_calendar(const Kind &k, const Ymd &v, int era, int64_t *day) {
  if (k.arith) return era == 0 && to_day(*k.arith, v, day);
  if (size_t(era) >= k.neras || v.y < 1) return false;
  const Era &r = k.eras[era];
  if (!to_day(kGregorian, {r.y + (v.y - r.first), v.m, v.d}, day)) return false;
  return *day >= k.starts[era] && (size_t(era) + 1 == k.neras || *day < k.starts[era + 1]);
}

int fail(lxglo *glo, uint32_t status) {
  if (glo) glo->status = status;
  return 0;
}

// Converts *src in direction dir into *dst. The source is read whole
// before anything is written, so the two may overlap.
int convert(const Kind &k, void *dst, const void *src, int dir, int *out, lxglo *glo) {
  if (!dst || !src || (dir != 0 && dir != 1)) return fail(glo, LXS_BADARG);
  lxedate in;
  std::memcpy(&in, src, sizeof in);
  if (in.hour > 23 || in.minute > 59 || in.second > 59) return fail(glo, LXS_BADDATE);
  const Ymd v{in.year, in.month, in.day};
  Ymd r;
  int era;
  int64_t day;
  if (dir == 0) {
    if (in.era != 0 || v.y > kMaxYear || !to_day(kGregorian, v, &day) ||
        !to_calendar(k, day, v, &r, &era))
      return fail(glo, LXS_BADDATE);
  } else {
    era = in.era;
    if (!from_calendar(k, v, era, &day) || day < kMinDay || day > kMaxDay)
      return fail(glo, LXS_BADDATE);
    r = from_day(kGregorian, day);
  }
  lxedate res = in;
  res.year = int16_t(r.y);
  res.month = uint8_t(r.m);
  res.day = uint8_t(r.d);
  res.era = dir == 0 ? uint8_t(era) : 0;
  std::memcpy(dst, &res, sizeof res);
  if (out) *out = era;
  return 1;
}

// The calendar of the handle, when the routine serves it (lo to hi).
const lxecal *served(const lxhnd *hnd, unsigned lo, unsigned hi, lxglo *glo) {
  if (!hnd) {
    fail(glo, LXS_BADARG);
    return nullptr;
  }
  unsigned k = hnd->cal_index;
  if (k < lo || k > hi) {
    fail(glo, LXS_CAL);
    return nullptr;
  }
  return lxetbn[k];
}

constexpr Kind arith_kind(const Arith &a) { return {nullptr, nullptr, 1, &a}; }
template <size_t N>
constexpr Kind era_kind(const Eras<N> &e) { return {e.era, e.start, N, nullptr}; }

constexpr Kind kKindJi = era_kind(kJi), kKindCo = era_kind(kCo), kKindTb = era_kind(kTb);
constexpr Kind kKindPg = arith_kind(kPersian), kKindHijri = arith_kind(kHijri),
               kKindEp = arith_kind(kEthiopian);

// Records. The short names also name the calendars' deviation objects.
constexpr lxecal kNul{"", "", 0, "", nullptr, {0, 0}, {}, 0, nullptr, nullptr};
constexpr lxecal kJiRec{"Japanese Imperial", "ji", 830, "Japanese - Imperial Calendar",
                        nullptr, {sizeof kErasJi / sizeof *kErasJi, 0}, {&kKindJi},
                        0, nullptr, lxecg2i};
constexpr lxecal kCoRec{"ROC Official", "co", 860,
                        "Republic of China - Official/Solar calendar", nullptr,
                        {sizeof kErasCo / sizeof *kErasCo, 0}, {&kKindCo}, 0, nullptr, lxecg2i};
constexpr lxecal kTbRec{"Thai Buddha", "tb", 41, "Thailand - buddha calendar", nullptr,
                        {sizeof kErasTb / sizeof *kErasTb, 0}, {&kKindTb}, 0, nullptr, lxecg2i};
constexpr lxecal kPgRec{"Persian", "pg", 500, "Persian - Gregorian equivalent calendar",
                        nullptr, {1, 0}, {&kKindPg}, 0, nullptr, lxecg2e};
constexpr lxecal kAhRec{"Arabic Hijrah", "ah", 36, "Arabic Hijrah - Lunar calendar",
                        nullptr, {1, 0}, {&kKindHijri}, 0, nullptr, lxecg2l};
constexpr lxecal kEhRec{"English Hijrah", "eh", 1, "English Hijrah - Lunar calendar",
                        nullptr, {1, 0}, {&kKindHijri}, 0, nullptr, lxecg2l};
constexpr lxecal kEpRec{"Ethiopian", "ep", 873, "Ethiopian calendar", nullptr, {1, 0},
                        {&kKindEp}, 0, nullptr, lxecg2eth};

constexpr char kGregorianName[] = "GREGORIAN";

// The routine of a family over the handle's calendar record.
int routine(const lxhnd *hnd, void *dst, const void *src, int dir, int *out, lxglo *glo,
            unsigned lo, unsigned hi) {
  const lxecal *c = served(hnd, lo, hi, glo);
  if (!c) return 0;
  return convert(*static_cast<const Kind *>(c->tab[0]), dst, src, dir, out, glo);
}

// lxeg2u and lxeu2g: the handle's calendar, or the Gregorian identity.
int dispatch(const lxhnd *hnd, void *dst, const void *src, int dir, int *out, lxglo *glo) {
  if (!hnd || !dst || !src) {
    if (dst && dst != src && dir == 0) std::memset(dst, 0, sizeof(lxedate));
    return fail(glo, LXS_BADARG);
  }
  uint8_t in[sizeof(lxedate)];
  std::memcpy(in, src, sizeof in);
  if (dir == 0 && dst != src) std::memset(dst, 0, sizeof in);
  if (glo) glo->status = 0;
  unsigned k = hnd->cal_index;
  if (k == 0) {
    if (dst != src) std::memcpy(dst, in, sizeof in);
    if (out) *out = -1;
    return 1;
  }
  const lxecal *c = k < 8 ? lxetbn[k] : nullptr;
  if (!c || !c->cnv) return fail(glo, LXS_CAL);
  return c->cnv(hnd, dst, in, dir, out, glo) ? 1 : 0;
}

}  // namespace

extern "C" TLW_API constinit const lxecal *const lxetbn[9] = {
    &kNul, &kJiRec, &kCoRec, &kTbRec, &kPgRec, &kAhRec, &kEhRec, &kEpRec, nullptr};

extern "C" {

TLW_API int lxecg2i(const lxhnd *hnd, void *dst, const void *src, int dir, int *out,
                    lxglo *glo) {
  return routine(hnd, dst, src, dir, out, glo, 1, 3);
}
TLW_API int lxecg2e(const lxhnd *hnd, void *dst, const void *src, int dir, int *out,
                    lxglo *glo) {
  return routine(hnd, dst, src, dir, out, glo, 4, 4);
}
TLW_API int lxecg2l(const lxhnd *hnd, void *dst, const void *src, int dir, int *out,
                    lxglo *glo) {
  return routine(hnd, dst, src, dir, out, glo, 5, 6);
}
TLW_API int lxecg2eth(const lxhnd *hnd, void *dst, const void *src, int dir, int *out,
                      lxglo *glo) {
  return routine(hnd, dst, src, dir, out, glo, 7, 7);
}

TLW_API int lxedget(const char *name, uint64_t len, int *err) {
  int found = -1;
  if (name && len) {
    if (len == sizeof kGregorianName - 1 && lxpmclo(name, kGregorianName, len) == 0) {
      found = 0;
    } else {
      uint8_t c0 = uint8_t(name[0]);
      uint8_t lo = (c0 >= 'A' && c0 <= 'Z') ? uint8_t(c0 + 32) : c0;
      uint8_t up = (c0 >= 'a' && c0 <= 'z') ? uint8_t(c0 - 32) : c0;
      for (int k = 1; lxetbn[k] && found < 0; ++k) {
        const char *full = lxetbn[k]->name;
        uint8_t f0 = uint8_t(full[0]);
        // Only names of exactly the given length compare.
        if ((f0 == lo || f0 == up) && std::strlen(full) == len &&
            lxpmclo(full, name, len) == 0)
          found = k;
      }
    }
  }
  if (err) *err = found < 0 ? 1 : 0;
  return found < 0 ? 0 : found;
}

TLW_API int lxeg2u(const lxhnd *hnd, void *dst, const void *src, int *out, lxglo *glo) {
  return dispatch(hnd, dst, src, 0, out, glo);
}
TLW_API int lxeu2g(const lxhnd *hnd, void *dst, const void *src, int *out, lxglo *glo) {
  return dispatch(hnd, dst, src, 1, out, glo);
}

}  // extern "C"
