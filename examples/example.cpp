// Shows what the library does, through its C interface only. The locale
// data comes from the data directory the build writes beside the library;
// with none there, the built-in locale AMERICAN_AMERICA.US7ASCII remains.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "tlwlx.h"
#include "tlwlxg.h"

static int locale_from_data() {
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 1;
  const char *text = "GERMAN_GERMANY.AL32UTF8";
  lxhnd hnd;
  if (!lxhLaToId(text, 0, &hnd, 0, &glo)) {
    std::fprintf(stderr, "%s: no locale handle (status %u); is the data directory there?\n",
                 text, unsigned(glo.status));
    return 1;
  }
  char abbr[100];
  if (!lxhlinfo(&hnd, 61, abbr, sizeof abbr, &glo)) return 1;
  std::printf("%s: language abbreviation \"%s\", character set id %u\n", text, abbr,
              unsigned(hnd.csid));
  // The area loaded what it used; this releases it all.
  return lxdunld(glo.loader, *glo.objref) == 0 ? 0 : 1;
}

static void hex(const char *label, const unsigned char *p, size_t n) {
  std::printf("%s (%zu bytes):", label, n);
  for (size_t i = 0; i < n; ++i) std::printf(" %02X", p[i]);
  std::printf("\n");
}

static int conversion() {
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 1;
  lxcshnd latin1 = lxhchtoid("ISO-8859-1", 10, &glo);
  lxcshnd utf8 = lxhchtoid("AL32UTF8", 8, &glo);
  if (!latin1 || !utf8) return 1;

  const unsigned char text[] = "Cr\xE8me br\xFBl\xE9" "e";  // ISO-8859-1
  size_t n = sizeof text - 1;
  hex("ISO-8859-1", text, n);

  // Size the output by the ratio of the two sets, then convert.
  unsigned char out[64];
  size_t room = lxgratio(utf8, latin1, &glo) * n;
  if (room > sizeof out) return 1;
  size_t m = lxgcnv(out, utf8, room, text, latin1, n, &glo);
  hex("AL32UTF8  ", out, m);
  std::printf("as text: %.*s\n", int(m), reinterpret_cast<const char *>(out));

  unsigned char back[64];
  size_t k = lxgcnv(back, latin1, sizeof back, out, utf8, m, &glo);
  bool same = k == n && std::memcmp(back, text, n) == 0;
  std::printf("back to ISO-8859-1: %s\n", same ? "same bytes" : "DIFFERENT");
  return (lxdunld(glo.loader, *glo.objref) == 0 && same) ? 0 : 1;
}

static int mark_and_calendars() {
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 1;

  // UTF-16 text of a character set not known yet: the mark settles it.
  const unsigned char text[] = {0xFF, 0xFE, 'H', 0, 'i', 0};
  uint16_t csid = 0;
  int skip = lxBomDetect(text, sizeof text, &csid, &glo);
  std::printf("byte-order mark: %d bytes, character set id %u (AL16UTF16LE)\n", skip,
              unsigned(csid));

  // Today in two other calendars: a handle's calendar is its calendar index.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!gmtime_r(&now, &tm)) return 1;
  const lxedate today{int16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday),
                      0, 0, 0, 0};
  std::printf("today: %04d-%02u-%02u (Gregorian)\n", today.year, unsigned(today.month),
              unsigned(today.day));
  lxhnd hnd;
  if (!lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &hnd, 0, &glo)) return 1;
  for (const char *name : {"Japanese Imperial", "Persian"}) {
    int err = 0;
    hnd.cal_index = uint16_t(lxedget(name, std::strlen(name), &err));
    lxedate d;
    int era = 0;
    if (err || !lxeg2u(&hnd, &d, &today, &era, &glo)) {
      std::fprintf(stderr, "%s: no date (status %u)\n", name, unsigned(glo.status));
      return 1;
    }
    std::printf("%s: era %d, year %d, month %u, day %u\n", name, era, d.year,
                unsigned(d.month), unsigned(d.day));
  }
  return lxdunld(glo.loader, *glo.objref) == 0 ? 0 : 1;
}

int main() { return locale_from_data() || conversion() || mark_and_calendars(); }
