// Long texts of a script into and out of its legacy sets take the block
// steps of the class-pair converter (decoded windows, two-byte blocks,
// stretches of UTF-16 units). They must give what the per-character steps
// give: a chain of calls through a destination too small for any block,
// the two halves where the destination keeps every character, and under
// a source limit the conversion of the prefix the limit allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "support/cnv_run.h"

using namespace cnvfix;

namespace {

struct Case {
  const char *src, *dst;
  char16_t lo, hi;  // the script's letters
};
const Case kCases[] = {
    {"AL32UTF8", "KOI8-R", 0x0410, 0x044F},     {"AL32UTF8", "CP1251", 0x0400, 0x045F},
    {"AL32UTF8", "ISO-8859-5", 0x0401, 0x045F}, {"AL32UTF8", "ISO-8859-7", 0x0386, 0x03CE},
    {"AL32UTF8", "CP1256", 0x0621, 0x064A},     {"AL32UTF8", "CP1252", 0x00C0, 0x00FF},
    {"AL32UTF8", "SHIFT_JIS", 0x3041, 0x30F6},  {"AL32UTF8", "GBK", 0x4E00, 0x9FA5},
    {"AL32UTF8", "EUC-KR", 0xAC00, 0xD7A3},     {"AL32UTF8", "GB18030", 0x4E00, 0x9FFF},
    // One-byte forms of three-byte characters; three-byte forms.
    {"AL32UTF8", "SHIFT_JIS", 0xFF61, 0xFF9F},  {"AL32UTF8", "EUC-JP", 0x4E00, 0x9FA5},
    {"AL32UTF8", "GB18030", 0x0400, 0x04FF},
    // Single-byte sets into other sets than AL32UTF8 that keep ASCII.
    {"CP1252", "UTF8", 0x00C0, 0x00FF},         {"ISO-8859-1", "GB18030", 0x00C0, 0x00FF},
    {"ISO-8859-1", "EUC-KR", 0x00C0, 0x00FF},
    {"AL32UTF8", "AL16UTF16", 0x0400, 0x04FF},  {"AL32UTF8", "AL16UTF16LE", 0x4E00, 0x9FFF},
    {"AL16UTF16", "AL32UTF8", 0x0370, 0x03FF},  {"AL16UTF16LE", "AL32UTF8", 0x3041, 0x30F6},
    {"AL16UTF16", "KOI8-R", 0x0410, 0x044F},    {"AL16UTF16", "SHIFT_JIS", 0x4E00, 0x9FA5},
    {"GB18030", "AL32UTF8", 0x4E00, 0x9FFF},    {"SHIFT_JIS", "AL32UTF8", 0x3041, 0x30F6},
    {"KOI8-R", "AL32UTF8", 0x0410, 0x044F},     {"ISO-8859-7", "AL32UTF8", 0x0386, 0x03CE},
    {"CP1256", "AL32UTF8", 0x0621, 0x064A},
    // Two-byte sets into AL32UTF8: runs of characters and bytes mixed;
    // EUC-JP's half-width katakana behind their 8E byte.
    {"GBK", "AL32UTF8", 0x4E00, 0x9FA5},        {"EUC-KR", "AL32UTF8", 0xAC00, 0xD7A3},
    {"EUC-JP", "AL32UTF8", 0x3041, 0x30F6},     {"EUC-JP", "AL32UTF8", 0xFF61, 0xFF9F},
    {"BIG5", "AL32UTF8", 0x4E00, 0x9FA5},
};

// Mostly the script and ASCII; with odd set, now and then a character the
// steps leave to the per-character code: one outside the script, a pair,
// U+FFFD, a lone surrogate, ASCII that some sets do not keep and the
// characters that such sets give those bytes to.
std::u16string text(std::mt19937 &rng, const Case &c, size_t n, bool odd) {
  static const char16_t others[] = {0x20AC, 0x2014, 0xFFFD, 0x00E9, 0x0416, 0x4E2D, 0xAC00,
                                    0x03A9, 0x0628, 0x3042, 0xD800, 0xDC00, u'\\', u'~', 0,
                                    0x00A5, 0x203E};
  std::u16string t;
  while (t.size() < n) {
    unsigned r = rng() % 100;
    if (r < 25) t += char16_t('a' + rng() % 26);
    else if (r < 35) t += rng() % 2 ? u' ' : u'.';
    else if (r < 97 || !odd) t += char16_t(c.lo + rng() % (c.hi - c.lo + 1));
    else if (r < 98) t += u"\U0001F600";
    else t += others[rng() % std::size(others)];
  }
  return t;
}

// Bytes before the k-th character of valid AL32UTF8, a UTF-16 form or a
// set whose class table gives each lead byte its width (image; GB18030's
// four-byte codes by their second byte).
size_t prefix(const std::string &set, const Bytes &image, const Bytes &b, uint64_t k) {
  size_t i = 0;
  for (uint64_t n = 0; n < k && i < b.size(); ++n) {
    if (set == "AL32UTF8") {
      ++i;
      while (i < b.size() && (b[i] & 0xC0) == 0x80) ++i;
    } else if (set.find("AL16") == 0) {
      i += 2;
    } else if (set == "GB18030" && b[i] >= 0x81 && i + 1 < b.size() && b[i + 1] - 0x30u <= 9u) {
      i += 4;
    } else {
      i += (tlw::img::rd16(&image[tlw::img::kCsLead + 2u * b[i]]) & 3u) + 1u;
    }
  }
  return i;
}

class Blocks : public ::testing::TestWithParam<Case> {};

TEST_P(Blocks, GiveWhatThePerCharacterStepsGive) {
  const Case &c = GetParam();
  Bytes si = image(c.src), di = image(c.dst);
  ASSERT_FALSE(si.empty());
  ASSERT_FALSE(di.empty());
  const std::string dst = c.dst;
  std::mt19937 rng(unsigned(c.lo) * 31u + unsigned(dst.size()));
  for (size_t n : {200u, 1500u, 6000u}) {
    for (bool odd : {false, true}) {
      Bytes src = encode(h(si), text(rng, c, n, odd));
      if (odd && std::string(c.src) == "AL32UTF8") {
        // Bad bytes: a stray continuation, a cut sequence, an invalid byte.
        for (const Bytes &bad : {Bytes{0x80}, Bytes{0xE3, 0x81}, Bytes{0xFF}, Bytes{0xED, 0xA0, 0x80},
                                 Bytes{0xE0, 0x9F, 0xBF}, Bytes{0xC1, 0xBF}})
          src.insert(src.begin() + rng() % src.size(), bad.begin(), bad.end());
      }
      if (odd && (std::string(c.src) == "ISO-8859-7" || std::string(c.src) == "CP1256")) {
        // Bytes without a character in the set (0xFF and 0xAE in ISO-8859-7).
        for (int k = 0; k < 3; ++k) src.insert(src.begin() + rng() % src.size(), uint8_t(0xFF));
        src.insert(src.begin() + rng() % src.size(), uint8_t(0xAE));
      }
      Res w = run(h(di), h(si), src, src.size() * 4 + 64);
      EXPECT_EQ(w.status, 0u) << c.src << " -> " << c.dst;
      EXPECT_EQ(w.slen, src.size());
      for (uint64_t room : {7u, 31u})
        EXPECT_EQ(hex(chain(h(di), h(si), src, room)), hex(w.out))
            << c.src << " -> " << c.dst << " n " << n << " room " << room;
      if (!odd) {
        Halves hv = halves(h(di), h(si), src);
        // Every character is in the set: the same bytes as the halves.
        EXPECT_EQ(hex(w.out), hex(hv.out)) << c.src << " -> " << c.dst;
        EXPECT_EQ(w.warning, hv.warning);
        const std::string from = c.src;
        if (from != "GB18030") {
          // A source limit stops where the prefix of that many characters ends.
          uint64_t k = rng() % (n - 10) + 5;
          Res l = run(h(di), h(si), src, src.size() * 4 + 64, std::nullopt, k);
          size_t p = prefix(from, si, src, k);
          Res want = run(h(di), h(si), Bytes(src.begin(), src.begin() + p), src.size() * 4 + 64);
          EXPECT_EQ(hex(l.out), hex(want.out)) << c.src << " -> " << c.dst << " limit " << k;
          EXPECT_EQ(l.slen, p);
          EXPECT_EQ(l.slim, k);
        }
      }
    }
  }
}

// AL32UTF8 into the table sets reads 64 or 32 places a step: an odd
// sequence (one the step leaves to the per-character code, or takes
// through the encode table) gives what the per-character code gives
// wherever it falls, first in a step, last, or cut by its end, between
// ASCII and characters of every length; so does a source limit.
TEST(TableSteps, StopWhereverTheOddSequenceFalls) {
  const Bytes u8 = image("AL32UTF8");
  // Three-byte characters with ASCII between them, and one of two bytes.
  std::string base;
  while (base.size() < 200) base += "\u4E2Da\u6587\u5B57 \u306E.\u4E2D\u6587\u00E9\u5B57\u5B57a";
  const Bytes plain(base.begin(), base.end());
  const Bytes odd[] = {
      {0x80},             {0xE4, 0xB8},       {0xE0, 0x9F, 0xBF}, {0xC1, 0xBF},
      {0xED, 0xA0, 0x80}, {0xF0, 0x9F, 0x98, 0x80}, {0x00},   {0xD1, 0x91},
      {0xEF, 0xBD, 0xA1}, {0xE2, 0x82, 0xAC}, {0xC2, 0xA5},       {0xFE},
  };
  for (const char *set : {"GBK", "SHIFT_JIS", "EUC-KR", "GB18030", "BIG5"}) {
    Bytes di = image(set);
    ASSERT_FALSE(di.empty()) << set;
    for (const Bytes &o : odd) {
      for (size_t at = 0; at < 140; ++at) {
        if ((plain[at] & 0xC0) == 0x80) continue;
        Bytes src(plain.begin(), plain.begin() + long(at));
        src.insert(src.end(), o.begin(), o.end());
        src.insert(src.end(), plain.begin() + long(at), plain.end());
        Res w = run(h(di), h(u8), src, src.size() * 4 + 64);
        EXPECT_EQ(w.slen, src.size()) << set << " at " << at;
        EXPECT_EQ(hex(chain(h(di), h(u8), src, 7)), hex(w.out)) << set << " at " << at;
      }
    }
    for (uint64_t k = 1; k < 70; ++k) {
      Res l = run(h(di), h(u8), plain, plain.size() * 4 + 64, std::nullopt, k);
      const size_t p = prefix("AL32UTF8", u8, plain, k);
      Res want = run(h(di), h(u8), Bytes(plain.begin(), plain.begin() + long(p)), plain.size() * 4 + 64);
      EXPECT_EQ(hex(l.out), hex(want.out)) << set << " limit " << k;
      EXPECT_EQ(l.slen, p) << set << " limit " << k;
    }
  }
}

std::string name(const ::testing::TestParamInfo<Case> &i) {
  char lo[8];
  std::snprintf(lo, sizeof lo, "%04X", unsigned(i.param.lo));
  std::string s = std::string(i.param.src) + "_" + i.param.dst + "_" + lo;
  for (char &ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Blocks, ::testing::ValuesIn(kCases), name);

// The AL32UTF8 forms a single-byte image carries are those of its map, for
// every single-byte set the builder makes; a form marked plain is one byte
// for a byte below 0x80 and two above.
TEST(PreparedForms, AgreeWithTheSingleByteMap) {
  Bytes u8 = image("AL32UTF8");
  unsigned sets = 0;
  for (const std::string &n : tlwimg::charmap_names()) {
    uint16_t id = tlwimg::charmap_id(n);
    if (id < 3000 || id >= 3500) continue;  // single-byte sets only
    Bytes im = tlwimg::charmap(n);
    if (im.empty()) continue;
    const uint8_t *forms = nullptr, *odd = nullptr;
    ASSERT_TRUE(tlw::cstab::sb_forms(im.data(), forms, odd)) << n;
    ++sets;
    for (unsigned b = 0; b < 256; ++b) {
      uint32_t v = tlw::img::rd16(im.data() + tlw::img::kCsSbMap + 2 * b);
      bool none = v == 0xFFFD || (v >= 0xD800 && v <= 0xDFFF);
      Bytes want = none ? Bytes{} : encode(h(u8), std::u16string(1, char16_t(v)));
      bool plain = !none && want.size() == (b < 0x80 ? 1u : 2u);
      EXPECT_EQ(odd[b] == 0, plain) << n << " byte " << b;
      if (plain) {
        Bytes got{forms[2 * b]};
        if (b >= 0x80) got.push_back(forms[2 * b + 1]);
        EXPECT_EQ(hex(got), hex(want)) << n << " byte " << b;
      }
    }
  }
  EXPECT_GT(sets, 0u);
}

// An image without them converts as one with them, and as the two halves
// do, also where a byte above 0x7F stands for an ASCII character.
TEST(PreparedForms, ImageWithoutThemGivesTheSame) {
  Bytes u8 = image("AL32UTF8");
  std::mt19937 rng(3);
  for (const char *n : {"KOI8-R", "ISO-8859-7", "CP1251"}) {
    Bytes with = image(n);
    const uint8_t *forms = nullptr, *odd = nullptr;
    ASSERT_TRUE(tlw::cstab::sb_forms(with.data(), forms, odd));
    // 0xC1 for 'A': its form, one byte, is odd in a block.
    tlw::img::wr16(with.data() + tlw::img::kCsSbMap + 2 * 0xC1, 0x41);
    tlw::img::wr16(with.data() + (forms - with.data()) + 2 * 0xC1, 0x41);
    with[size_t(odd - with.data()) + 0xC1] = 1;
    Bytes without = with;
    tlw::img::wr32(without.data() + tlw::cstab::kExtOff, 0);
    ASSERT_FALSE(tlw::cstab::sb_forms(without.data(), forms, odd));
    Bytes src(3000);
    for (auto &b : src) b = rng() % 4 ? uint8_t(0xC0 + rng() % 64) : uint8_t(rng());
    for (uint64_t cap : {uint64_t(src.size() * 4), uint64_t(1000)}) {
      Res a = run(h(u8), h(with), src, cap), b = run(h(u8), h(without), src, cap);
      EXPECT_EQ(hex(a.out), hex(b.out)) << n;
      EXPECT_EQ(a.warning, b.warning) << n;
      EXPECT_EQ(a.status, b.status) << n;
      EXPECT_EQ(a.slen, b.slen) << n;
      if (cap > src.size() * 3) EXPECT_EQ(hex(a.out), hex(halves(h(u8), h(with), src).out)) << n;
    }
  }
}

}  // namespace

// Multibyte sets into AL32UTF8 around the ends of their runs: ASCII runs of
// every length from 1 to 20 between runs of 1 to 9 characters, then now and
// then a byte pair the set may not map and a lone high byte. Every source
// limit stops where that prefix ends, and every room gives what the
// per-character steps give.
TEST(TwoByteRuns, EveryLimitAndRoomEndsOnACharacter) {
  const Case sets[] = {{"GBK", "AL32UTF8", 0x4E00, 0x9FA5},
                       {"EUC-KR", "AL32UTF8", 0xAC00, 0xD7A3},
                       {"EUC-JP", "AL32UTF8", 0x4E00, 0x4FFF},
                       {"SHIFT_JIS", "AL32UTF8", 0x3041, 0x30F6},
                       {"BIG5", "AL32UTF8", 0x4E00, 0x9FA5},
                       // Two- and four-byte codes, two and three bytes out.
                       {"GB18030", "AL32UTF8", 0x0400, 0x04FF},
                       {"GB18030", "AL32UTF8", 0x0600, 0x06FF},
                       {"GB18030", "AL32UTF8", 0x4E00, 0x9FFF}};
  Bytes al32 = image("AL32UTF8");
  for (const Case &c : sets) {
    Bytes si = image(c.src);
    ASSERT_FALSE(si.empty()) << c.src;
    std::mt19937 rng(7);
    std::u16string t;
    for (unsigned run = 1; run <= 20; ++run) {
      for (unsigned k = 0; k < run; ++k) t += char16_t('a' + (run + k) % 26);
      for (unsigned k = 0, n = 1 + rng() % 9; k < n; ++k) t += char16_t(c.lo + rng() % (c.hi - c.lo + 1));
    }
    const Bytes src = encode(h(si), t);
    const uint64_t chars = t.size(), cap = src.size() * 4 + 64;
    const Res whole = run(h(al32), h(si), src, cap);
    ASSERT_EQ(whole.status, 0u) << c.src;
    for (uint64_t k = 1; k <= chars; ++k) {
      const Res l = run(h(al32), h(si), src, cap, std::nullopt, k);
      const size_t p = prefix(c.src, si, src, k);
      const Res want = run(h(al32), h(si), Bytes(src.begin(), src.begin() + p), cap);
      ASSERT_EQ(hex(l.out), hex(want.out)) << c.src << " limit " << k;
      ASSERT_EQ(l.slen, p) << c.src << " limit " << k;
      // The same on the destination's side.
      const Res dl = run(h(al32), h(si), src, cap, k);
      ASSERT_EQ(hex(dl.out), hex(want.out)) << c.src << " destination limit " << k;
    }
    Bytes odd = src;
    for (int k = 0; k < 24; ++k) {
      // Between two characters as the class table reads them.
      const size_t p = prefix(c.src, si, odd, rng() % chars);
      if (k % 4 == 3) {
        const uint8_t lone[] = {0x80, 0xFF, uint8_t(0x81 + rng() % 0x7E)};
        odd.insert(odd.begin() + p, lone[k / 4 % 3]);
      } else {
        const uint8_t pair[] = {uint8_t(0x81 + rng() % 0x7E), uint8_t(0x40 + rng() % 0xBF)};
        odd.insert(odd.begin() + p, pair, pair + 2);
      }
    }
    const Res w = run(h(al32), h(si), odd, odd.size() * 4 + 64);
    // A pair without a character is a replacement, warned as the halves warn.
    EXPECT_EQ(w.warning, halves(h(al32), h(si), odd).warning) << c.src;
    for (uint64_t room : {7u, 64u, 100u, 129u, 255u})
      EXPECT_EQ(hex(chain(h(al32), h(si), odd, room)), hex(w.out)) << c.src << " room " << room;
  }
}

namespace {

// Every code of lead byte b0, each between ASCII and a character the
// forms hold, after and before runs of text.
Bytes every_code(const Bytes &si, unsigned b0) {
  const Bytes lead_in = encode(h(si), u"\u4E2D\u6587 abc \u5B57\u4E2D\u6587\u5B57 de \u4E2D\u6587\u5B57.");
  const Bytes zhong = encode(h(si), u"\u4E2D");
  Bytes src;
  while (src.size() < 64) src.insert(src.end(), lead_in.begin(), lead_in.end());
  for (unsigned b1 = 0; b1 < 0x100; ++b1) {
    src.push_back(uint8_t(b0));
    src.push_back(uint8_t(b1));
    src.insert(src.end(), zhong.begin(), zhong.end());
    if (b1 % 3 == 0) src.push_back('a');
  }
  src.insert(src.end(), lead_in.begin(), lead_in.end());
  return src;
}

// f(set, image, lead, text) for every lead byte of width 2 of every
// two-byte set, with the text every_code makes of it.
template <class F>
void every_lead(F f) {
  for (const char *set : {"GBK", "EUC-KR", "EUC-JP", "SHIFT_JIS", "BIG5", "GB18030"}) {
    Bytes si = image(set);
    ASSERT_FALSE(si.empty()) << set;
    for (unsigned b0 = 0x80; b0 < 0x100; ++b0)
      if ((tlw::img::rd16(&si[tlw::img::kCsLead + 2 * b0]) & 3u) == 1) f(set, si, b0, every_code(si, b0));
  }
}

}  // namespace

// Two-byte sets into AL32UTF8 read the UTF-8 forms their images carry:
// every code of every lead byte of width 2, each between ASCII and a
// character the forms hold, gives what the two halves give (codes without
// a character, or with one the forms leave out, included).
TEST(TwoByteForms, EveryCodeAsTheHalvesDecodeIt) {
  Bytes al32 = image("AL32UTF8");
  every_lead([&](const char *set, const Bytes &si, unsigned b0, const Bytes &src) {
    const Res w = run(h(al32), h(si), src, src.size() * 4 + 64);
    const Halves hv = halves(h(al32), h(si), src);
    EXPECT_EQ(w.slen, src.size()) << set << " lead " << b0;
    EXPECT_EQ(hex(w.out), hex(hv.out)) << set << " lead " << b0;
    EXPECT_EQ(w.warning, hv.warning) << set << " lead " << b0;
  });
}

// The same codes in small rooms, where the runs of 32 characters or more
// cannot go and each character is taken by the step after them, and in
// rooms where a run stops short of the end: what one call gives.
TEST(TwoByteForms, EveryCodeInSmallRooms) {
  Bytes al32 = image("AL32UTF8");
  every_lead([&](const char *set, const Bytes &si, unsigned b0, const Bytes &src) {
    const Res w = run(h(al32), h(si), src, src.size() * 4 + 64);
    for (uint64_t room : {9u, 100u, 200u})
      EXPECT_EQ(hex(chain(h(al32), h(si), src, room)), hex(w.out)) << set << " lead " << b0 << " room " << room;
  });
}

// AL32UTF8 into the table sets, GB18030 by the wide forms its image
// carries: every character of the basic plane, in steps of ASCII and
// characters of every length, gives what the two halves give (U+FFFD,
// which the halves warn for as a replacement, apart).
TEST(WideForms, EveryCharacterAsTheHalvesEncodeIt) {
  Bytes al32 = image("AL32UTF8");
  for (const char *set : {"GB18030", "GBK", "SHIFT_JIS"}) {
    Bytes di = image(set);
    ASSERT_FALSE(di.empty()) << set;
    for (uint32_t hi = 0; hi < 0x100; hi += 0x10) {
      std::u16string t;
      for (uint32_t cp = hi << 8; cp < (hi + 0x10) << 8; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFD) continue;
        t += char16_t(cp);
        if (cp % 5 == 0) t += u'a';
        if (cp % 7 == 0) t += u"\u4E2D";
      }
      const Bytes src = encode(h(al32), t);
      const Res w = run(h(di), h(al32), src, src.size() * 4 + 64);
      const Halves hv = halves(h(di), h(al32), src);
      EXPECT_EQ(w.slen, src.size()) << set << " from U+" << std::hex << (hi << 8);
      EXPECT_EQ(hex(w.out), hex(hv.out)) << set << " from U+" << std::hex << (hi << 8);
      EXPECT_EQ(w.warning, hv.warning) << set << " from U+" << std::hex << (hi << 8);
    }
  }
}

// GB18030 into AL32UTF8 takes the last bytes of a call, where the runs of
// 16 bytes a step cannot go, one by one: a text cut at any byte reads
// nothing past its end (the bytes there would complete the cut character)
// and gives what the same bytes alone give.
TEST(GbRuns, ACutTextReadsNothingPastItsEnd) {
  Bytes gb = image("GB18030"), al32 = image("AL32UTF8");
  const std::u16string texts[] = {
      u"abc \u4E2D\u6587 def \u0627\u0644 \uAC00\uB098 gh \U0001F600 ij \u00E4\u00E9.",
      u"\u4E2D\u6587\u5B57\u0416\u0430\u00E9\u00E4\u00DF\u0915\u093E\u05D0\uAC00\U00010000\u20AC",
      u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0915\u093F\u0924\u093E\u092C \uD55C\uAD6D\uC5B4",
  };
  for (const std::u16string &t : texts) {
    std::u16string text;
    while (text.size() < 80) text += t;
    const Bytes src = encode(h(gb), text);
    for (size_t n = 1; n <= src.size(); ++n) {
      const Bytes head(src.begin(), src.begin() + n);
      const uint64_t cap = 4 * n + 64;
      Bytes out(cap);
      uint64_t dl = cap, sl = n;
      lxglo glo;
      std::memset(&glo, 0, sizeof glo);
      lxgcnvc(out.data(), h(al32), &dl, nullptr, src.data(), h(gb), &sl, nullptr, 0, nullptr, &glo);
      out.resize(dl);
      const Res alone = run(h(al32), h(gb), head, cap);
      ASSERT_EQ(hex(out), hex(alone.out)) << "cut at " << n;
      ASSERT_EQ(sl, alone.slen) << "cut at " << n;
      ASSERT_EQ(glo.status, alone.status) << "cut at " << n;
    }
  }
}

// The runs read GB18030 codes by their forms only where the class table
// gives every lead byte 81 to FE the width of a two-byte code. An image
// that gives one of them another width (the first and last of those
// bytes, and two between) is read as its table says, as the two halves
// read it, whatever the text around the codes of that byte.
TEST(GbRuns, ALeadOfAnotherWidthIsReadAsTheTableSays) {
  const Bytes gb = image("GB18030"), al32 = image("AL32UTF8");
  const Bytes zhong = encode(h(gb), u"\u4E2D\u6587");
  for (unsigned lead : {0x81u, 0x82u, 0xA0u, 0xFEu}) {
    Bytes src;
    for (unsigned k = 0; src.size() < 400; ++k) {
      src.insert(src.end(), zhong.begin(), zhong.end());
      const uint8_t two[] = {uint8_t(lead), uint8_t(0x41 + k % 0x30)};
      const uint8_t four[] = {uint8_t(lead), 0x31, 0x81, 0x32};
      if (k % 2) src.insert(src.end(), two, two + 2);
      else src.insert(src.end(), four, four + 4);
      if (k % 3) src.push_back(' ');
    }
    for (uint16_t width : {0, 2}) {
      Bytes odd = gb;
      const size_t at = tlw::img::kCsLead + 2 * lead;
      tlw::img::wr16(&odd[at], uint16_t((tlw::img::rd16(&odd[at]) & ~3u) | width));
      const Res w = run(h(al32), h(odd), src, src.size() * 4 + 64);
      const Halves hv = halves(h(al32), h(odd), src);
      EXPECT_EQ(hex(w.out), hex(hv.out)) << "lead " << lead << " width " << width + 1;
      EXPECT_EQ(w.slen, src.size()) << "lead " << lead << " width " << width + 1;
      EXPECT_EQ(w.warning, hv.warning) << "lead " << lead << " width " << width + 1;
    }
  }
}
