// Conformance with the CLDR root collation tests shipped with the table
// (Debian's unicode-cldr-core): each line sorts at or after the line before
// it at full strength, and where the two compare equal, the decomposed
// strings are in code point order (the identical level). Every line, in
// UTF-16 and in UTF-8, and the plain reference on the same lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "nls/collate/uca.h"
#include "support/uca_ref.h"

namespace {

using tlw::uca::Params;
using ucaref::Text;

std::string data_dir() {
  const char *d = std::getenv("TLW_CLDR_UCA_DIR");
  return d ? d : "/usr/share/unicode/cldr/common/uca";
}

struct Suite {
  const char *file;
  Params params;
};

std::vector<Text> read_lines(const std::string &path) {
  std::vector<Text> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(ucaref::parse_hex(line.substr(0, line.find(';'))));
  }
  return lines;
}

bool has_surrogate(const Text &t) {
  for (uint32_t cp : t)
    if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  return false;
}

class Conformance : public testing::TestWithParam<Suite> {
 protected:
  void SetUp() override {
    std::string path = data_dir() + "/" + GetParam().file;
    lines_ = read_lines(path);
    if (lines_.empty()) GTEST_SKIP() << path << " not found: install unicode-cldr-core";
  }
  // Checks the order of two adjacent lines given the comparison's result.
  void check(const Text &a, const Text &b, int r, const char *how) {
    bool ok = r < 0 || (r == 0 && ucaref::nfd(a) <= ucaref::nfd(b));
    if (!ok && ++failures_ <= 10)
      ADD_FAILURE() << how << ": [" << ucaref::hex(a) << "] then [" << ucaref::hex(b)
                    << "] compares " << r;
  }
  std::vector<Text> lines_;
  int failures_ = 0;
};

TEST_P(Conformance, Utf16) {
  const Params &p = GetParam().params;
  std::u16string prev = ucaref::utf16(lines_[0]);
  for (size_t i = 1; i < lines_.size(); ++i) {
    std::u16string cur = ucaref::utf16(lines_[i]);
    check(lines_[i - 1], lines_[i],
          tlw::uca::compare_utf16(prev.data(), prev.size(), cur.data(), cur.size(), p), "UTF-16");
    prev.swap(cur);
  }
  EXPECT_EQ(failures_, 0) << "of " << lines_.size() << " lines";
}

// Lone surrogates cannot be written in UTF-8; a line holding one is left
// out and its neighbours are compared with each other.
TEST_P(Conformance, Utf8) {
  const Params &p = GetParam().params;
  size_t prev = SIZE_MAX, left_out = 0;
  std::string a;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (has_surrogate(lines_[i])) {
      ++left_out;
      continue;
    }
    std::string b = ucaref::utf8(lines_[i]);
    if (prev != SIZE_MAX)
      check(lines_[prev], lines_[i],
            tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(a.data()), a.size(),
                                   reinterpret_cast<const uint8_t *>(b.data()), b.size(), p),
            "UTF-8");
    a.swap(b);
    prev = i;
  }
  EXPECT_EQ(failures_, 0) << "of " << lines_.size() << " lines";
  EXPECT_LT(left_out, 100u);
}

TEST_P(Conformance, ReferenceAgrees) {
  const Params &p = GetParam().params;
  int disagree = 0;
  for (size_t i = 1; i < lines_.size(); ++i) {
    int r = ucaref::compare(lines_[i - 1], lines_[i], p);
    check(lines_[i - 1], lines_[i], r, "reference");
    std::u16string a = ucaref::utf16(lines_[i - 1]), b = ucaref::utf16(lines_[i]);
    int e = tlw::uca::compare_utf16(a.data(), a.size(), b.data(), b.size(), p);
    if ((e > 0) != (r > 0) || (e < 0) != (r < 0)) {
      if (++disagree <= 10)
        ADD_FAILURE() << "engine " << e << ", reference " << r << ": [" << ucaref::hex(lines_[i - 1])
                      << "] [" << ucaref::hex(lines_[i]) << "]";
    }
  }
  EXPECT_EQ(failures_, 0);
  EXPECT_EQ(disagree, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cldr, Conformance,
    testing::Values(Suite{"CollationTest_CLDR_NON_IGNORABLE_SHORT.txt", Params{3, false}},
                    Suite{"CollationTest_CLDR_SHIFTED_SHORT.txt", Params{4, true}}),
    [](const testing::TestParamInfo<Suite> &i) {
      return std::string(i.param.params.shifted ? "Shifted" : "NonIgnorable");
    });

}  // namespace
