// Character-set compatibility over a small table: the built-in US7ASCII,
// builder images of AL32UTF8, AL16UTF16LE, UTFE and the EBCDIC set IBM037,
// user-defined sets, and a superset mapping object built here.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/env/lximg.h"
#include "support/lx_fixture.h"
#include "tlwlx.h"

using lxfix::Bytes;
using lxfix::set16;
using lxfix::set32;
namespace im = tlw::img;

namespace {

// A set image of another id, flags kept.
Bytes with_id(Bytes b, uint16_t csid) {
  set16(b, im::kCsId, csid);
  return b;
}

struct Pair {
  uint16_t sub, super;
};

// A mapping object: displacement d, pair count count, the pairs, and the
// image cut to size bytes when size is given.
Bytes mapping(uint32_t d, uint16_t count, const std::vector<Pair> &pairs, size_t size = 0) {
  Bytes b(d + 0x128 + 4 * pairs.size(), 0);
  set32(b, im::kHdrVer, 0x01100000);
  set16(b, im::kHdrType, LXOTMAP);
  set32(b, 0x64, d);
  set16(b, d + 0x124, count);
  for (size_t i = 0; i < pairs.size(); ++i) {
    set16(b, d + 0x128 + 4 * i, pairs[i].sub);
    set16(b, d + 0x128 + 4 * i + 2, pairs[i].super);
  }
  if (size) b.resize(size);
  set32(b, im::kHdrSize, uint32_t(b.size()));
  b.shrink_to_fit();
  return b;
}

const std::vector<Pair> kPairs = {{5, 6}, {1, 873}, {100, 200}};

class Compat : public ::testing::Test {
 protected:
  Bytes ascii = lxfix::copy_image(&lxdlchr, sizeof lxdlchr);
  Bytes al32 = tlwimg::owncodec(873);
  Bytes al16le = tlwimg::owncodec(2002);
  Bytes utfe = tlwimg::owncodec(872);
  Bytes ibm037 = tlwimg::charmap("IBM037");
  Bytes user8001 = with_id(ascii, 8001), user8100 = with_id(ascii, 8100),
        user8999 = with_id(ascii, 8999), user9000 = with_id(ascii, 9000),
        user10000 = with_id(ascii, 10000), user20000 = with_id(ascii, 20000),
        user20001 = with_id(ascii, 20001), ebc8200 = with_id(ibm037, 8200),
        ascii7999 = with_id(ascii, 7999), ascii8000 = with_id(ascii, 8000);

  std::vector<lxfix::Entry> sets() {
    return {
        {LXOTCS, 1, "US7ASCII", &lxdlchr},
        {LXOTCS, 873, "AL32UTF8", al32.data()},
        {LXOTCS, 2002, "AL16UTF16LE", al16le.data()},
        {LXOTCS, 872, "UTFE", utfe.data()},
        {LXOTCS, 37, "IBM037", ibm037.data()},
        {LXOTCS, 7999, "ASCII7999", ascii7999.data()},
        {LXOTCS, 8000, "ASCII8000", ascii8000.data()},
        {LXOTCS, 8001, "USER8001", user8001.data()},
        {LXOTCS, 8100, "USER8100", user8100.data()},
        {LXOTCS, 8999, "USER8999", user8999.data()},
        {LXOTCS, 9000, "USER9000", user9000.data()},
        {LXOTCS, 10000, "USER10000", user10000.data()},
        {LXOTCS, 20000, "USER20000", user20000.data()},
        {LXOTCS, 20001, "USER20001", user20001.data()},
        {LXOTCS, 8200, "EBC8200", ebc8200.data()},
        {LXOTCS, 8300, "NOTLOADED", nullptr},
    };
  }
  // A table of the sets and, unless map is null, the mapping object.
  lxfix::Table table_with(const Bytes *map) {
    std::vector<lxfix::Entry> e = sets();
    if (map) e.push_back({LXOTMAP, 1, "CHAR_SUPERSET_MAPPING", map->data()});
    return lxfix::Table(e);
  }
  void SetUp() override {
    ASSERT_FALSE(al32.empty() || al16le.empty() || utfe.empty() || ibm037.empty());
    ASSERT_EQ(lxlinit(&glo, full.slots(), 0, nullptr, 0), 0);
  }

  Bytes map = mapping(0x40, 3, kPairs);
  lxfix::Table full = table_with(&map);  // the sets and the mapping object
  lxglo glo;
};

struct NameCase {
  const char *a, *b;
  int result;
  uint32_t status;
};

TEST_F(Compat, SharedBaseByName) {
  const NameCase cases[] = {
      {"US7ASCII", "AL32UTF8", 1, 0},
      {"us7ascii", "al32utf8", 1, 0},
      {"US7ASCII", "AL16UTF16LE", 0, 0},
      {"AL16UTF16LE", "AL16UTF16LE", 0, 0},  // neither base
      {"UTFE", "IBM037", 1, 0},              // both of the other base
      {"US7ASCII", "IBM037", 0, 0},
      {"", "US7ASCII", 0, LXS_BADARG},
      {"US7ASCII", "", 0, LXS_BADARG},
      {"US7ASCII", nullptr, 0, LXS_BADARG},
      {nullptr, "US7ASCII", 0, LXS_BADARG},
      {"NOSUCHSET", "US7ASCII", 0, 0},
      {"US7ASCII", "NOSUCHSET", 0, 0},
  };
  for (const NameCase &c : cases) {
    glo.status = 5;
    EXPECT_EQ(lxdcmptbl(c.a, c.b, &glo), c.result) << (c.a ? c.a : "null") << " "
                                                   << (c.b ? c.b : "null");
    EXPECT_EQ(glo.status, c.status) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
}

struct IdCase {
  uint16_t sub, super;
  int result;
};

TEST_F(Compat, SupersetByPairsAndRange) {
  const IdCase cases[] = {
      {1, 1, 1},         {1, 873, 1},       {873, 1, 0},         {5, 6, 1},
      {6, 5, 0},         {100, 200, 1},     // the last pair
      {100, 201, 0},
      // User-defined supersets of a set below 8000 with the same base.
      {1, 8001, 1},      {1, 8100, 1},      {1, 8999, 1},        {1, 10000, 1},
      {1, 20000, 1},     {7999, 8100, 1},   {8000, 8100, 0},     {1, 8000, 0},
      {1, 9000, 0},      {1, 20001, 0},     {872, 8200, 1},      {1, 8200, 0},
      {872, 8100, 0},    {2002, 8100, 0},   {1, 8300, 0},        // not loaded
      {4000, 8100, 0},   // no set of the first id
  };
  for (const IdCase &c : cases)
    EXPECT_EQ(lxdsupid(c.sub, c.super, &glo), c.result) << c.sub << " " << c.super;
}

TEST_F(Compat, NoMappingObject) {
  lxfix::Table t = table_with(nullptr);
  ASSERT_EQ(lxlinit(&glo, t.slots(), 0, nullptr, 0), 0);
  EXPECT_EQ(lxdsupid(1, 1, &glo), 1);
  EXPECT_EQ(lxdsupid(1, 873, &glo), 0);
  // The range rule needs the object as well.
  EXPECT_EQ(lxdsupid(1, 8100, &glo), 0);
  EXPECT_EQ(lxdsupid(1, 8100, nullptr), 0);
  EXPECT_EQ(lxdsupid(7, 7, nullptr), 1);

  // Listed but not loaded: nothing to scan.
  std::vector<lxfix::Entry> e = sets();
  e.push_back({LXOTMAP, 1, "CHAR_SUPERSET_MAPPING", nullptr});
  lxfix::Table unloaded(e);
  ASSERT_EQ(lxlinit(&glo, unloaded.slots(), 0, nullptr, 0), 0);
  EXPECT_EQ(lxdsupid(1, 873, &glo), 0);
  EXPECT_EQ(lxdsupid(1, 8100, &glo), 0);
}

TEST_F(Compat, OnlyPairsInsideTheObjectAreScanned) {
  struct MapCase {
    const char *what;
    Bytes map;
    int first, last;  // lxdsupid of the second and the third pair
  };
  const size_t whole = 0x40 + 0x128 + 4 * kPairs.size();
  MapCase cases[] = {
      {"count past the end", mapping(0x40, 0xFFFF, kPairs), 1, 1},
      {"last pair cut", mapping(0x40, 3, kPairs, whole - 1), 1, 0},
      {"last pair missing", mapping(0x40, 3, kPairs, whole - 4), 1, 0},
      {"count of two", mapping(0x40, 2, kPairs), 1, 0},
      {"no pairs", mapping(0x40, 0, kPairs), 0, 0},
      {"pairs start past the end", mapping(0x40, 3, kPairs, 0x40 + 0x126), 0, 0},
      {"count past the end of the image", mapping(0x40, 3, kPairs, 0x40 + 0x125), 0, 0},
      {"displacement past the end", mapping(0x40, 3, kPairs), 0, 0},
  };
  set32(cases[std::size(cases) - 1].map, 0x64, 0xFFFFFF00u);
  for (MapCase &c : cases) {
    lxfix::Table t = table_with(&c.map);
    ASSERT_EQ(lxlinit(&glo, t.slots(), 0, nullptr, 0), 0);
    EXPECT_EQ(lxdsupid(1, 873, &glo), c.first) << c.what;
    EXPECT_EQ(lxdsupid(100, 200, &glo), c.last) << c.what;
  }
}

}  // namespace
