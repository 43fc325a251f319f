// The collation engine against ICU's root collator on real words in many
// scripts (the translated catalogs of the machine): the same sign on every
// pair, at strengths 1 to 3 with both variable weightings, in UTF-16 and
// UTF-8.
//
// ICU here has a newer Unicode and CLDR than our table, and two differences
// are set aside by rule:
// - words holding a character that ICU's Unicode assigns and ours does not
//   (u_charAge above our version) are left out;
// - ICU's root orders Han ideographs by radical and stroke, ours (as the
//   CLDR root table does) by their implicit weights, that is by code point
//   within each block, so a pair whose first primary difference lies
//   between two Han ideographs is not compared.
// With ICU 72.1 (Unicode 15.0) against our Unicode 14.0 table, on the
// catalogs of a Debian system, the first rule leaves out no word and the
// second 16 of the 79,999 pairs at each strength, all Chinese or Japanese
// (e.g. 最近一次密碼更動 | 写入, 顯示最近 | 顯示原始碼報告); the test prints
// the ones of the machine it runs on. Every other pair has ICU's sign.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "nls/collate/uca.h"
#include "support/mo_words.h"
#include "support/uca_ref.h"

namespace {

using tlw::uca::Params;
using ucaref::Text;

struct Word {
  std::string u8;
  std::u16string u16;
  Text cps;
};

bool newer_than_ours(const Text &t) {
  int major = 0, minor = 0;
  std::sscanf(tlw::uca::version(), "%d.%d", &major, &minor);
  for (uint32_t cp : t) {
    UVersionInfo age;
    u_charAge(UChar32(cp), age);
    if (age[0] > major || (age[0] == major && age[1] > minor)) return true;
  }
  return false;
}

const std::vector<Word> &words(size_t &left_out) {
  static std::vector<Word> all;
  static size_t dropped = 0;
  if (all.empty()) {
    for (const std::string &w : mowords::words(40000)) {
      Text t = ucaref::from_utf8(w);
      if (newer_than_ours(t)) {
        ++dropped;
        continue;
      }
      all.push_back(Word{w, ucaref::utf16(t), t});
    }
  }
  left_out = dropped;
  return all;
}

bool han_weight(const std::vector<uint32_t> &key, size_t i) {
  auto lead = [&](size_t k) { return key[k] >= 0xFB40 && key[k] < 0xFBC0; };
  if (i >= key.size()) return false;
  return lead(i) || (i && lead(i - 1) && key[i] >= 0x8000);
}

// Is the pair decided by the order of two Han ideographs?
bool decided_by_han(const Text &a, const Text &b, bool shifted) {
  std::vector<uint32_t> x = ucaref::sort_key(a, Params{1, shifted}),
                        y = ucaref::sort_key(b, Params{1, shifted});
  size_t d = 0;
  while (d < x.size() && d < y.size() && x[d] == y[d]) ++d;
  return han_weight(x, d) && han_weight(y, d);
}

int sign(int r) { return (r > 0) - (r < 0); }

class IcuRoot : public testing::TestWithParam<Params> {
 protected:
  void SetUp() override {
    UErrorCode st = U_ZERO_ERROR;
    coll_ = ucol_open("", &st);
    ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    const Params &p = GetParam();
    ucol_setStrength(coll_, p.strength == 1   ? UCOL_PRIMARY
                            : p.strength == 2 ? UCOL_SECONDARY
                                              : UCOL_TERTIARY);
    ucol_setAttribute(coll_, UCOL_ALTERNATE_HANDLING, p.shifted ? UCOL_SHIFTED : UCOL_NON_IGNORABLE,
                      &st);
    ucol_setAttribute(coll_, UCOL_NORMALIZATION_MODE, UCOL_ON, &st);
    ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
  }
  void TearDown() override {
    if (coll_) ucol_close(coll_);
  }
  int icu(const Word &a, const Word &b) {
    return sign(ucol_strcoll(coll_, reinterpret_cast<const UChar *>(a.u16.data()), int32_t(a.u16.size()),
                             reinterpret_cast<const UChar *>(b.u16.data()), int32_t(b.u16.size())));
  }
  UCollator *coll_ = nullptr;
};

TEST_P(IcuRoot, SameSignOnRealWords) {
  size_t left_out = 0;
  const std::vector<Word> &w = words(left_out);
  if (w.size() < 1000) GTEST_SKIP() << "too few translated catalogs under /usr/share/locale";
  const Params &p = GetParam();
  // Neighbours in ICU's order, and random pairs.
  std::vector<size_t> order(w.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return icu(w[a], w[b]) < 0; });
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 1; i < order.size(); ++i) pairs.emplace_back(order[i - 1], order[i]);
  std::mt19937 rng(15);
  for (size_t i = 0; i < w.size(); ++i) pairs.emplace_back(rng() % w.size(), rng() % w.size());

  size_t han = 0, failures = 0;
  std::string han_pairs;  // the first few, for the record
  for (auto [i, j] : pairs) {
    const Word &a = w[i], &b = w[j];
    int want = icu(a, b);
    UErrorCode st = U_ZERO_ERROR;
    int want8 = sign(ucol_strcollUTF8(coll_, a.u8.data(), int32_t(a.u8.size()), b.u8.data(),
                                      int32_t(b.u8.size()), &st));
    ASSERT_EQ(want8, want);
    int got = sign(tlw::uca::compare_utf16(a.u16.data(), a.u16.size(), b.u16.data(), b.u16.size(), p));
    int got8 = sign(tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(a.u8.data()), a.u8.size(),
                                           reinterpret_cast<const uint8_t *>(b.u8.data()), b.u8.size(), p));
    EXPECT_EQ(got8, got) << a.u8 << " | " << b.u8;
    if (got == want) continue;
    if (decided_by_han(a.cps, b.cps, p.shifted)) {
      if (++han <= 20) han_pairs += " " + a.u8 + "|" + b.u8;
      continue;
    }
    if (++failures <= 10)
      ADD_FAILURE() << "ICU " << want << ", ours " << got << ": " << a.u8 << " [" << ucaref::hex(a.cps)
                    << "] | " << b.u8 << " [" << ucaref::hex(b.cps) << "]";
  }
  EXPECT_EQ(failures, 0u);
  UVersionInfo uv;
  u_getUnicodeVersion(uv);
  std::printf("ICU %s (Unicode %d.%d), ours Unicode %s: %zu words (%zu left out as newer), %zu pairs, "
              "%zu decided between Han ideographs:%s\n",
              U_ICU_VERSION, uv[0], uv[1], tlw::uca::version(), w.size(), left_out, pairs.size(), han,
              han_pairs.c_str());
}

INSTANTIATE_TEST_SUITE_P(Root, IcuRoot,
                         testing::Values(Params{1, false}, Params{1, true}, Params{2, false},
                                         Params{2, true}, Params{3, false}, Params{3, true}),
                         [](const testing::TestParamInfo<Params> &i) {
                           return "Strength" + std::to_string(i.param.strength) +
                                  (i.param.shifted ? "Shifted" : "NonIgnorable");
                         });

}  // namespace
