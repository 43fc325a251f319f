// The sorts of the data directory the build writes: each is named and
// identified through the loaded boot table, its _CI, _AI and UCA forms
// read back, and a handle over a loaded set compares under them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgbuild/tlwimg.h"
#include "nls/env/lximg.h"
#include "support/lx_datadir.h"
#include "tlwlxc.h"

namespace {

namespace im = tlw::img;

class CollData : public ::testing::Test {
 protected:
  void SetUp() override {
    lxdata::Env env(nullptr, nullptr);
    ASSERT_EQ(lxlinit(&glo, nullptr, 0, nullptr, 0), 0);
    ASSERT_NE(*glo.objref, slxdfgetobl()) << "no data directory beside the library";
  }
  void TearDown() override { EXPECT_EQ(lxdunld(glo.loader, *glo.objref), 0); }
  // The handle's sort: the sort entry of that name (a language may bear
  // the same name), loaded.
  bool use_sort(lxhnd *h, const char *name) {
    const uint8_t *boot = static_cast<const uint8_t *>((*glo.objref)[0]);
    for (uint32_t i = im::boot_first(boot, LXOTSORT); i < im::boot_first(boot, LXOTSORT + 1); ++i) {
      const uint8_t *e = im::boot_entry(boot, i);
      if (std::strcmp(reinterpret_cast<const char *>(e + im::kBeName), name) != 0) continue;
      if (!lxdgetobj(i, LXOTSORT, &glo)) return false;
      h->sort_slot = uint16_t(i);
      return true;
    }
    return false;
  }
  lxglo glo{};
};

TEST_F(CollData, NamesAndIdsRoundTrip) {
  for (const tlwimg::SortDef &d : tlwimg::sort_defs())
    for (const char *suffix : {"", "_CI", "_AI"}) {
      std::string n = std::string(d.name) + suffix;
      CollationID id = lxGetCollationID(n.data(), n.size(), &glo);
      ASSERT_EQ(id & LXCOLL_BASE, d.id) << n;
      char buf[64];
      ASSERT_EQ(lxGetCollationName(id, 0, buf, sizeof buf, &glo), n.size()) << n;
      EXPECT_EQ(std::string(buf), n);
    }
  const std::string uca = "UCA1400_ROOT_S1_VS";
  CollationID id = lxGetCollationID(uca.data(), uca.size(), &glo);
  char buf[64];
  ASSERT_EQ(lxGetCollationName(id, 0, buf, sizeof buf, &glo), uca.size());
  EXPECT_EQ(std::string(buf), uca);
}

TEST_F(CollData, HandlesCompareUnderLoadedSorts) {
  lxhnd h;
  ASSERT_TRUE(lxhLaToId("AMERICAN_AMERICA.AL32UTF8", 0, &h, 0, &glo));
  ASSERT_TRUE(use_sort(&h, "UCA1400_ROOT"));
  // Accents count after the letters, from the left: cote, coté, côte, côté.
  const char *order[] = {"cote", "cot\xC3\xA9", "c\xC3\xB4te", "c\xC3\xB4t\xC3\xA9"};
  for (int i = 0; i + 1 < 4; ++i)
    EXPECT_LT(lxCmpStr(order[i], order[i + 1], std::strlen(order[i]), std::strlen(order[i + 1]),
                       LXCMP_LINGUISTIC, &h, &glo), 0) << i;
  lxhnd l;
  ASSERT_TRUE(lxhLaToId("AMERICAN_AMERICA.ISO-8859-1", 0, &l, 0, &glo));
  ASSERT_TRUE(use_sort(&l, "GERMAN"));
  EXPECT_LT(lxCmpStr("\xC4pfel", "Birne", 5, 5, LXCMP_LINGUISTIC, &l, &glo), 0);
  EXPECT_GT(lxCmpStr("\xC4pfel", "Apfel", 5, 5, LXCMP_LINGUISTIC, &l, &glo), 0);
}

}  // namespace
