// Long texts take the block paths of the converter (ASCII runs, tables
// built per call, sections without bound tests). They must give what the
// two halves give on valid text, and on any bytes what a chain of calls
// through a small destination gives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "imgbuild/tlwimg.h"
#include "support/cnv_run.h"

using namespace cnvfix;

namespace {

// Prose-like text: mostly ASCII words, with accents, Cyrillic, CJK, a few
// supplementary characters and unpaired surrogates.
std::u16string prose(std::mt19937 &rng, size_t n) {
  static const char16_t extra[] = {0xE9, 0xE8, 0xFC, 0xDF, 0x20AC, 0x0416, 0x0451, 0x4E2D,
                                   0x6587, 0x3002, 0xFF21, 0x00A5, 0x203E, 0xFFFD, 0x2014};
  std::u16string t;
  while (t.size() < n) {
    unsigned r = rng() % 100;
    if (r < 70) t += char16_t('a' + rng() % 26);
    else if (r < 80) t += u' ';
    else if (r < 96) t += extra[rng() % std::size(extra)];
    else if (r < 98) t += u"\U0001F600";
    else if (r < 99) t += char16_t(0x4E00 + rng() % 0x5000);
    else t += char16_t(0xD800 + rng() % 0x800);
  }
  return t;
}


// One call into ample room.
Res whole(lxcshnd dcs, lxcshnd scs, const Bytes &src) {
  return run(dcs, scs, src, src.size() * 8 + 64);
}


struct Pair {
  const char *src, *dst;
};
const Pair kPairs[] = {
    {"ISO-8859-1", "AL32UTF8"}, {"AL32UTF8", "ISO-8859-1"}, {"CP1252", "AL32UTF8"},
    {"AL32UTF8", "KOI8-R"},     {"KOI8-R", "UTF8"},          {"SHIFT_JIS", "AL32UTF8"},
    {"GBK", "AL32UTF8"},        {"EUC-JP", "AL32UTF8"},      {"AL32UTF8", "SHIFT_JIS"},
    {"ISO-8859-1", "SHIFT_JIS"}, {"IBM037", "ISO-8859-1"},   {"CP1252", "ISO-8859-1"},
    {"AL16UTF16", "AL32UTF8"},  {"AL32UTF8", "AL16UTF16LE"}, {"UTF8", "AL32UTF8"},
    {"SHIFT_JIS", "ISO-8859-1"}, {"AL32UTF8", "SHIFT_TEST"},
};

class Long : public ::testing::TestWithParam<Pair> {};

TEST_P(Long, BlockPathsAgree) {
  const Pair &p = GetParam();
  Bytes si = image(p.src), di = image(p.dst);
  ASSERT_FALSE(si.empty());
  ASSERT_FALSE(di.empty());
  std::mt19937 rng(42);
  for (size_t n : {300u, 2000u, 9000u}) {
    Bytes src = encode(h(si), prose(rng, n));
    // The halves replace each half of a pair on its own where the
    // destination has no pairs; compare valid text only where it has.
    lxglo glo;
    std::memset(&glo, 0, sizeof glo);
    std::vector<uint16_t> u(src.size() + 4);
    uint32_t units = lxgt2u(u.data(), uint32_t(u.size()), src.data(), h(si),
                            uint32_t(src.size()), 0, &glo);
    std::u16string back(u.begin(), u.begin() + units);
    bool pairs_ok = std::string(p.dst).find("UTF") != std::string::npos;
    Res w = whole(h(di), h(si), src);
    EXPECT_EQ(w.status, 0u);
    EXPECT_EQ(w.slen, src.size());
    if (pairs_ok) EXPECT_EQ(hex(w.out), hex(encode(h(di), back))) << p.src << " -> " << p.dst;
    if (std::string(p.dst) != "SHIFT_TEST")
      for (uint64_t room : {7u, 64u, 301u})
        EXPECT_EQ(hex(chain(h(di), h(si), src, room)), hex(w.out))
            << p.src << " -> " << p.dst << " room " << room;
    // Any bytes.
    Bytes junk(n);
    for (auto &b : junk) b = rng() % 3 ? uint8_t('a' + rng() % 26) : uint8_t(rng());
    Res j = whole(h(di), h(si), junk);
    EXPECT_NE(j.status, 6u);
    if (std::string(p.dst) != "SHIFT_TEST")
      EXPECT_EQ(hex(chain(h(di), h(si), junk, 64)), hex(j.out)) << p.src << " -> " << p.dst;
  }
}

// AL32UTF8 text of ASCII and U+0080 to U+00FF into single-byte sets that
// hold some of those characters as bytes of the same value, some as other
// bytes and some not at all: what the two halves give, warning included,
// and the same through a small destination.
TEST(LongLatin, TwoByteCharactersIntoSingleByteSets) {
  Bytes u8 = image("AL32UTF8");
  std::mt19937 rng(7);
  for (const char *name : {"ISO-8859-1", "CP1252", "KOI8-R", "ISO-8859-2", "ISO-8859-15"}) {
    Bytes di = image(name);
    ASSERT_FALSE(di.empty()) << name;
    for (size_t n : {600u, 5000u}) {
      for (unsigned rare : {0u, 1u, 50u}) {
        std::u16string t;
        while (t.size() < n) {
          unsigned r = rng() % 100;
          if (r < 60) t += char16_t('a' + rng() % 26);
          else if (r < 70) t += u' ';
          else if (r < 99 || rare == 0) t += char16_t(0x80 + rng() % 0x80);
          else if (rng() % 100 < rare) t += u'\u20AC';
        }
        Bytes src = encode(h(u8), t);
        Res w = whole(h(di), h(u8), src);
        Halves hv = halves(h(di), h(u8), src);
        EXPECT_EQ(w.status, 0u) << name;
        EXPECT_EQ(w.slen, src.size()) << name;
        EXPECT_EQ(hex(w.out), hex(hv.out)) << name << " n " << n;
        EXPECT_EQ(w.warning, hv.warning) << name << " n " << n;
        EXPECT_EQ(hex(chain(h(di), h(u8), src, 45)), hex(w.out)) << name;
      }
    }
  }
}

// A bad UTF8 or AL32UTF8 sequence is as long as its maximal invalid part,
// as decoding to UTF-16 reads it: any bytes give what the two halves give,
// into sets that hold every character.
TEST(LongJunk, BadSequencesReadAsDecodingReadsThem) {
  Bytes al = image("AL32UTF8"), al2 = image("AL32UTF8"), u8 = image("UTF8"),
        be = image("AL16UTF16"), le = image("AL16UTF16LE");
  struct Case {
    const Bytes *src, *dst;
  } cases[] = {{&al, &be}, {&al, &al2}, {&al, &u8}, {&u8, &al}, {&u8, &le}, {&al, &le}};
  std::mt19937 rng(11);
  static const uint8_t pieces[][4] = {{0xE4, 0xB8, 0xAD}, {0xC3, 0xA9}, {0xF0, 0x9F, 0x98, 0x80},
                                      {0xED, 0xA0, 0x80}, {0xED, 0xB0, 0x80}, {0xE0, 0x80}};
  for (const auto &c : cases)
    for (int round = 0; round < 40; ++round) {
      Bytes src;
      while (src.size() < 600) {
        unsigned r = rng() % 10;
        if (r < 5) src.push_back(uint8_t('a' + rng() % 26));
        else if (r < 8) {
          const uint8_t *p = pieces[rng() % std::size(pieces)];
          unsigned n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
          if (p[0] == 0xE0) n = 2;
          unsigned keep = rng() % 4 ? n : 1 + rng() % n;  // sometimes cut short
          src.insert(src.end(), p, p + keep);
        } else src.push_back(uint8_t(0x80 + rng() % 0x80));
      }
      while (!src.empty() && src.back() >= 0x80) src.pop_back();  // no cut end
      lxglo glo;
      std::memset(&glo, 0, sizeof glo);
      std::vector<uint16_t> u(src.size() + 4);
      uint32_t n = lxgt2u(u.data(), uint32_t(u.size()), src.data(), h(*c.src),
                          uint32_t(src.size()), 0, &glo);
      Bytes want = encode(h(*c.dst), std::u16string(u.begin(), u.begin() + n));
      Res r = whole(h(*c.dst), h(*c.src), src);
      EXPECT_EQ(hex(r.out), hex(want));
      EXPECT_EQ(r.slen, src.size());
    }
}

// The same object: the copy without limits finds its end from the last
// position every walk passes through.
TEST(LongCopy, EndOfAWholeCharacterCopy) {
  Bytes al = image("AL32UTF8"), sj = image("SHIFT_JIS");
  std::mt19937 rng(5);
  for (const Bytes *set : {&al, &sj})
    for (int round = 0; round < 200; ++round) {
      Bytes src(300 + rng() % 50);
      for (auto &b : src) b = uint8_t(rng() % 4 ? 'a' + rng() % 26 : 0x80 + rng() % 0x80);
      uint64_t cap = src.size() - rng() % 8;
      Res a = run(h(*set), h(*set), src, cap);
      Res b = run(h(*set), h(*set), src, cap, 100000, 100000);  // walks from the start
      EXPECT_EQ(a.out, b.out);
      EXPECT_EQ(a.slen, b.slen);
      EXPECT_EQ(a.status, b.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, Long, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair> &i) {
                           std::string n = std::string(i.param.src) + "_to_" + i.param.dst;
                           for (char &c : n)
                             if (!isalnum(uint8_t(c))) c = '_';
                           return n;
                         });

}  // namespace
