// Message files made at build time from the machine's translated catalogs
// (coreutils from 1, the C library's own catalog from 65537; French,
// Russian and the American originals): every number of the catalogs
// looked up gives the catalog's text converted to the client's set, with
// the American text where a language has no translation, the same in
// every cache mode. The catalog reader itself is held against the C
// library's dgettext.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <string>

#include "support/msb_env.h"
#include "tlwlms.h"
#include "tlwlxg.h"

namespace {

using msbt::Answer;

TEST(MsgCatalog, ReaderAgreesWithDgettext) {
  // The C library reads the same catalogs through LANGUAGE; a locale other
  // than "C" is needed for it to translate at all.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::string dir = msbt::locale_dir();
  bindtextdomain("coreutils", dir.c_str());
  bindtextdomain("libc", dir.c_str());
  for (const char *lang : {"fr", "ru"}) {
    setenv("LANGUAGE", lang, 1);
    // A change of locale drops what the C library cached for the last one.
    std::setlocale(LC_ALL, "C");
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const char *domain : {"coreutils", "libc"}) {
      std::vector<msbw::CatalogEntry> cat;
      std::string err;
      ASSERT_TRUE(msbw::read_mo(dir + "/" + lang + "/LC_MESSAGES/" +
                                    domain + ".mo",
                                &cat, &err))
          << err;
      ASSERT_GT(cat.size(), 100u);
      size_t checked = 0;
      for (const msbw::CatalogEntry &e : cat) {
        if (e.context || e.str.empty()) continue;
        ASSERT_EQ(std::string(dgettext(domain, e.id.c_str())), e.str) << lang << " " << e.id;
        ++checked;
      }
      EXPECT_GT(checked, cat.size() / 2);
    }
  }
  unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");
}

struct Lang {
  const char *abbr, *name, *single;  // abbreviation, locale language, a set of it
};
const Lang kLangs[] = {{"f", "FRENCH", "CP1252"}, {"ru", "RUSSIAN", "CP1251"}};

TEST(MsgCatalog, EveryNumberInEverySetAndCacheMode) {
  const msbw::CatalogSet &cat = msbt::catalogs();
  ASSERT_GT(cat.entries().size(), 1000u);
  msbt::Env &env = msbt::env();
  const std::string dir = msbt::mesg_home() + "/gnu/mesg";
  for (const Lang &l : kLangs) {
    const int li = msbt::catalog_lang(l.abbr);
    for (const std::string client : {"AL32UTF8", l.single, "AL16UTF16"}) {
      const bool utf16 = client == "AL16UTF16";
      // The expected answers once per set; every cache mode must give them.
      std::vector<Answer> want;
      for (const auto &e : cat.entries()) want.push_back(msbt::catalog_answer(e, li, client));
      for (const msbt::CacheMode &mode : msbt::cache_modes()) {
        SCOPED_TRACE(std::string(l.abbr) + " " + client + ", " + mode.name);
        lmshnd h;
        size_t msg = 0, cmt = 0;
        msbt::open_handle(&h, dir, l.name, client.c_str(), 0, &msg, &cmt, "gnu", "cu");
        ASSERT_EQ(h.primary_only, 0) << "the American file is the fallback";
        msbt::Cache cache(&h, mode, msg, cmt);
        for (size_t i = 0; i < cat.entries().size(); ++i) {
          const int32_t n = cat.entries()[i].number;
          Answer got = msbt::ask(&h, n, true, 2048, utf16);
          ASSERT_TRUE(got == want[i]) << n << ": " << msbt::show(got) << "\n want "
                                      << msbt::show(want[i]);
        }
        // Numbers between the catalogs are found nowhere.
        const int32_t last = cat.entries().back().number;
        for (int32_t n : {0, 65536, last + 1, 131070}) {
          Answer got = msbt::ask(&h, n, true, 2048, utf16);
          EXPECT_EQ(got.status, 2u) << n;
          EXPECT_FALSE(got.has_cmt) << n;
        }
        EXPECT_EQ(msbt::lists_fault(&h), "");
        lmsatrm(&h);
      }
    }
  }
}

TEST(MsgCatalog, SubstituteLanguageFindsTheFrenchFile) {
  // Canadian French has no file of its own here: the table sends it to the
  // French one, with the American fallback behind.
  lmshnd h;
  msbt::open_handle(&h, msbt::mesg_home() + "/gnu/mesg", "CANADIAN FRENCH", "AL32UTF8", 0,
                    nullptr, nullptr, "gnu", "cu");
  const msbw::CatalogSet &cat = msbt::catalogs();
  for (const auto &e : cat.entries())
    if (!e.str[0].empty()) {
      EXPECT_EQ(msbt::ask(&h, e.number, false).text, e.str[0]);
      break;
    }
  lmsatrm(&h);
}

}  // namespace
