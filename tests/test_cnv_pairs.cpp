// Every pair of conversion classes, on the builder's sets: one call of the
// class-pair converter gives what decoding then encoding gives, and its
// counts let a caller resume exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "support/cnv_run.h"
#include "imgbuild/tlwimg.h"

using namespace cnvfix;

namespace {

struct Rep {
  const char *name;
  int cls;
};
// One or more sets of every class.
const Rep kReps[] = {
    {"ISO-8859-1", 1}, {"IBM037", 1},  {"SHIFT_JIS", 2}, {"UTF8", 2},
    {"SHIFT_TEST", 3}, {"UTF16", 4},   {"AL16UTF16", 5}, {"AL32UTF8", 6},
    {"AL16UTF16LE", 7}, {"GB18030", 8},
};

const Bytes &image(const std::string &name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Bytes b;
  if (name == "UTF8") b = tlwimg::owncodec(871);
  else if (name == "UTF16") b = tlwimg::owncodec(1000);
  else if (name == "AL16UTF16") b = tlwimg::owncodec(2000);
  else if (name == "AL32UTF8") b = tlwimg::owncodec(873);
  else if (name == "AL16UTF16LE") b = tlwimg::owncodec(2002);
  else if (name == "GB18030") b = tlwimg::owncodec(854);
  else if (name == "SHIFT_TEST") b = tlwimg::shift_test_set();
  else b = tlwimg::charmap(name);
  return cache[name] = b;
}

bool native(lxcshnd cs) {
  uint16_t id;
  std::memcpy(&id, static_cast<const uint8_t *>(cs) + 0x5C, 2);
  return id == 1000;
}

// Text in the set: UTF-16 units encoded by the encoding half.
Bytes text_in(lxcshnd cs, const std::u16string &t) {
  if (native(cs)) return Bytes(reinterpret_cast<const uint8_t *>(t.data()),
                               reinterpret_cast<const uint8_t *>(t.data() + t.size()));
  return encode(cs, t);
}

// Expected: decode (native text as it stands), then encode.
Bytes expected(lxcshnd dcs, lxcshnd scs, const Bytes &src, uint16_t *warn) {
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  std::u16string u(src.size() + 2, u'\0');
  uint32_t n;
  *warn = 0;
  if (native(scs)) {
    n = uint32_t(src.size() / 2);
    std::memcpy(u.data(), src.data(), src.size());
  } else {
    n = lxgt2u(reinterpret_cast<uint16_t *>(u.data()), uint32_t(u.size()), src.data(), scs,
               uint32_t(src.size()), 0, &glo);
    EXPECT_EQ(glo.status, 0u);
    *warn = glo.warning;
  }
  if (native(dcs)) return Bytes(reinterpret_cast<const uint8_t *>(u.data()),
                                reinterpret_cast<const uint8_t *>(u.data() + n));
  Bytes out(n * 8 + 8);
  uint32_t m = lxgu2t(out.data(), dcs, uint32_t(out.size()),
                      reinterpret_cast<const uint16_t *>(u.data()), n, 0, &glo);
  EXPECT_EQ(glo.status, 0u);
  if (glo.warning) *warn = glo.warning;
  out.resize(m);
  return out;
}

const std::u16string kText = u"Ab9 \u00e9t\u00e9 \u0416 \u4e2d\u4e00\u4e01 \u3000 "
                             u"\U0001F600 z";
// The same without a supplementary character: decoding then encoding
// replaces each half of a pair on its own in sets that cannot hold it,
// where one call replaces the character once.
const std::u16string kBmpText = u"Ab9 \u00e9t\u00e9 \u0416 \u4e2d\u4e00\u4e01 \u3000 z";

bool holds_pairs(int cls, const char *name) {
  return cls >= 4 || std::string(name) == "UTF8";
}

class Pairs : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Pairs, OneCallEqualsTheTwoHalves) {
  const Rep &sr = kReps[std::get<0>(GetParam())], &dr = kReps[std::get<1>(GetParam())];
  const Bytes &si = image(sr.name), &di = image(dr.name);
  ASSERT_FALSE(si.empty());
  ASSERT_FALSE(di.empty());
  // Both handles the same object when the names agree: the copy paths.
  lxcshnd scs = h(si), dcs = h(di);
  Bytes src = text_in(scs, holds_pairs(dr.cls, dr.name) ? kText : kBmpText);
  ASSERT_FALSE(src.empty());
  uint16_t warn;
  Bytes want = expected(dcs, scs, src, &warn);
  Res r = run(dcs, scs, src, want.size() + 40, 1000, 1000);
  EXPECT_EQ(hex(r.out), hex(want)) << sr.name << " -> " << dr.name;
  EXPECT_EQ(r.r, want.size());
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.slen, src.size());
  if (scs != dcs) EXPECT_EQ(r.warning, warn);
  const uint64_t chars_in = r.slim, chars_out = r.dlim;
  EXPECT_GT(chars_in, 0u);
  EXPECT_GT(chars_out, 0u);

  // Every smaller room: the output is a prefix, status 6, and the rest of
  // the source converts into the rest of the output. Shift-class sets
  // close and reopen their mode at every stop, so they only keep the
  // prefix rule.
  const bool stateless = sr.cls != 3 && dr.cls != 3;
  for (uint64_t cap = 0; cap < want.size(); ++cap) {
    Res p = run(dcs, scs, src, cap);
    EXPECT_EQ(p.status, 6u) << sr.name << " -> " << dr.name << " cap " << cap;
    ASSERT_LE(p.dlen, cap);
    if (!stateless) continue;
    EXPECT_EQ(hex(p.out), hex(Bytes(want.begin(), want.begin() + p.dlen)))
        << sr.name << " -> " << dr.name << " cap " << cap;
    ASSERT_LT(p.slen, src.size());
    Res q = run(dcs, scs, Bytes(src.begin() + p.slen, src.end()), want.size() + 40);
    Bytes joined = p.out;
    joined.insert(joined.end(), q.out.begin(), q.out.end());
    EXPECT_EQ(hex(joined), hex(want)) << sr.name << " -> " << dr.name << " cap " << cap;
  }
  // Character budgets on either side, with the same rule.
  for (int side = 0; side < 2; ++side) {
    uint64_t total = side ? chars_out : chars_in;
    for (uint64_t lim = 1; lim < total; ++lim) {
      Res p = side ? run(dcs, scs, src, want.size() + 40, lim, {})
                   : run(dcs, scs, src, want.size() + 40, {}, lim);
      uint64_t got = side ? p.dlim : p.slim;
      EXPECT_LE(got, lim) << sr.name << " -> " << dr.name;
      // A source budget that ends inside a pair stops before it.
      if (side || p.slim < lim)
        EXPECT_EQ(p.status, 6u) << sr.name << " -> " << dr.name << " lim " << lim;
      else
        EXPECT_EQ(p.status, 0u) << sr.name << " -> " << dr.name << " lim " << lim;
      if (!side) EXPECT_GE(p.slim + 1, lim);
      ASSERT_LT(p.slen, src.size());
      if (!stateless) continue;
      Res q = run(dcs, scs, Bytes(src.begin() + p.slen, src.end()), want.size() + 40);
      Bytes joined = p.out;
      joined.insert(joined.end(), q.out.begin(), q.out.end());
      EXPECT_EQ(hex(joined), hex(want)) << sr.name << " -> " << dr.name << " lim " << lim;
    }
  }
}

std::string name(const ::testing::TestParamInfo<std::tuple<int, int>> &i) {
  std::string n = std::string(kReps[std::get<0>(i.param)].name) + "_to_" +
                  kReps[std::get<1>(i.param)].name;
  for (char &c : n)
    if (!isalnum(uint8_t(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(All, Pairs,
                         ::testing::Combine(::testing::Range(0, int(std::size(kReps))),
                                            ::testing::Range(0, int(std::size(kReps)))),
                         name);

}  // namespace
