// Shows what the library does, through its C interface only. The locale
// data comes from the data directory the build writes beside the library;
// with none there, the built-in locale AMERICAN_AMERICA.US7ASCII remains.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "tlwlms.h"
#include "tlwlx.h"
#include "tlwlxc.h"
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

static int message_files() {
  // Message files of product "tlwdemo", facility "dmo": built from the
  // plain-text sources in tools/msbwrite/demo into the build tree's
  // mesghome, laid out as $TALLOW_HOME/tlwdemo/mesg/dmo<language>.msb.
  std::string home;
  if (const char *h = std::getenv("TALLOW_HOME")) {
    home = h;
  } else {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = 0;
    home = std::string(exe, std::strrchr(exe, '/')) + "/mesghome";
    setenv("TALLOW_HOME", home.c_str(), 1);
  }

  // A French locale from the data directory, with texts in AL32UTF8.
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 1;
  lxhnd fr;
  if (!lxhLaToId("FRENCH_FRANCE.AL32UTF8", 0, &fr, 0, &glo)) return 1;

  // The French file, and the American one behind it for what it lacks.
  lmshnd msgs;
  size_t msg_size, cmt_size;
  lmsaicmt(&msgs, nullptr, "tlwdemo", "dmo", nullptr, &fr, &glo, &msg_size, &cmt_size, nullptr,
           0, nullptr);
  if (msgs.msg_state != 2) {
    std::fprintf(stderr, "no message files below %s\n", home.c_str());
    return 1;
  }
  // A cache that holds every block: lookups then read no file.
  std::vector<uint64_t> area((msg_size + cmt_size) / 8 + 1);
  lmsacin(area.data(), msg_size + cmt_size, 0);
  lmsacb(&msgs, reinterpret_cast<lmscache *>(area.data()), 1, 1, cmt_size);

  for (int number : {1, 3, 2, 9}) {
    char text[256], comment[256] = "";  // a missing comment leaves it as it is
    uint32_t status;
    uint16_t cattr;
    lmsagbcmt(&msgs, number, text, sizeof text, &cattr, comment, sizeof comment, nullptr,
              &status);
    const char *from = status == 0   ? "French"
                       : status == 3 ? "only in the American file"
                                     : "not found";
    std::printf("message %d (%s): %s%s", number, from, text,
                text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    if (comment[0]) std::printf("  its comment: %s\n", comment);
  }
  lmsatrm(&msgs);
  return lxdunld(glo.loader, *glo.objref) == 0 ? 0 : 1;
}

static int collation() {
  // AL32UTF8 words sorted three ways: by bytes, case-insensitive, and
  // under the UCA root collation, a sort object of the data directory.
  lxglo glo;
  if (lxlinit(&glo, nullptr, 0, nullptr, 0) != 0) return 1;
  lxhnd hnd;
  if (!lxhLaToId("AMERICAN_AMERICA.AL32UTF8", 0, &hnd, 0, &glo)) return 1;
  // A handle's sort is the object-table slot of a loaded sort object.
  int err = 1;
  uint32_t uca = lxpbget("UCA1400_ROOT", 12, *glo.objref, &err);
  if (err || !lxdgetobj(uca, LXOTSORT, &glo)) {
    std::fprintf(stderr, "no UCA sort in the data directory\n");
    return 1;
  }
  struct Way {
    const char *label;
    uint32_t flags;
    uint16_t sort_slot;
    uint32_t modifiers;
  } ways[] = {{"BINARY", 0, 0, 0},
              {"BINARY_CI", LXCMP_LINGUISTIC, 0, LXCOLL_CI},
              {"UCA1400_ROOT", LXCMP_LINGUISTIC, uint16_t(uca), 0}};
  for (const Way &w : ways) {
    std::vector<const char *> words = {"peach", "P\xC3\xA9" "ch\xC3\xA9", "p\xC3\xAA" "che",
                                       "Apple", "apple", "zebra", "Zoo",
                                       "\xC3\x85" "ngstr\xC3\xB6" "m", "angle"};
    hnd.sort_slot = w.sort_slot;
    hnd.modifiers = w.modifiers;
    std::stable_sort(words.begin(), words.end(), [&](const char *a, const char *b) {
      return lxCmpStr(a, b, std::strlen(a), std::strlen(b), w.flags, &hnd, &glo) < 0;
    });
    std::printf("%-13s", w.label);
    for (const char *word : words) std::printf(" %s", word);
    std::printf("\n");
  }
  return lxdunld(glo.loader, *glo.objref) == 0 ? 0 : 1;
}

int main() {
  return locale_from_data() || conversion() || mark_and_calendars() || message_files() ||
         collation();
}
