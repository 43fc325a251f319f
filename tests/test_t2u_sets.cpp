// Decoding to UTF-16 with the character sets the image builder makes: the
// cases that need real data, well-formed text of every set against its
// characters, and the properties of every set.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "os/cpu.h"
#include "support/cs_chars.h"
#include "support/t2u_sets.h"
#include "tlwlxg.h"

namespace {

using namespace t2utest;

// An empty image means that the builder produced nothing for the name. The parameterised tests
// then skip, and the others report a failure. The characters are worked out from the image, so
// they stay empty with it.
struct Entry {
  Bytes image;
  std::vector<cstest::Char> chars;
};

// The second value is the id handed to the image builder. Id 854 is the exception: entry() builds
// that set from its charmap instead.
const std::vector<std::pair<std::string, uint16_t>> kOwn = {
    {"UTF8", 871}, {"UTFE", 872}, {"AL32UTF8", 873}, {"GB18030", 854},
    {"AL16UTF16", 2000}, {"AL16UTF16LE", 2002}};

// Built on first use: each test program run needs only its own set.
const Entry &entry(const std::string &name) {
  // Callers keep references into this map. That works because inserting into a std::map leaves the
  // existing nodes in place; a container that moves its elements would leave the fixture's
  // reference dangling.
  static std::map<std::string, Entry> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  Entry e;
  for (auto &[n, id] : kOwn)
    if (n == name) e.image = id == 854 ? tlwimg::charmap("GB18030") : tlwimg::owncodec(id);
  // The charmap fallback must come last and test for an empty image, or it would replace what the
  // loop above built for one of the own sets.
  if (name == "US7ASCII") e.image = tlwimg::us7ascii();
  else if (name == "SHIFT_TEST") e.image = tlwimg::shift_test_set();
  else if (e.image.empty()) e.image = tlwimg::charmap(name);
  if (!e.image.empty()) e.chars = cstest::chars_of(e.image);
  // An empty result is cached as well, so a set that cannot be built is tried once per program
  // run.
  return cache.emplace(name, std::move(e)).first->second;
}

std::vector<std::string> names() {
  std::vector<std::string> v;
  for (auto &p : kOwn) v.push_back(p.first);
  v.push_back("US7ASCII");
  v.push_back("SHIFT_TEST");
  // GB18030 is already in the list through kOwn. A second copy would give two parameterised tests
  // the same name, which gtest rejects.
  for (const std::string &n : tlwimg::charmap_names())
    if (n != "GB18030") v.push_back(n);
  return v;
}

// Room is counted in UTF-16 units, not bytes. Room 0 asks for the count alone, and ret is then the
// number of units a conversion would write.
Out run(const std::string &set, const Bytes &in, uint32_t room) {
  const Entry &e = entry(set);
  EXPECT_FALSE(e.image.empty()) << set;
  return call(e.image.data(), in, room);
}

// ---- cases that need real data ------------------------------------------------

TEST(T2uData, Gb18030) {
  // Counting: supplementary four-byte codes count two.
  EXPECT_EQ(run("GB18030", {0x90, 0x30, 0x81, 0x30}, 0).ret, 2u);
  // These are the edges of the four-byte ranges: 81 30 81 30 is U+0080 and 84 31 A4 39 is U+FFFF,
  // one unit apiece. 90 30 81 30 is U+10000 and E3 32 9A 35 is U+10FFFF, two units apiece.
  EXPECT_EQ(run("GB18030", {0x81, 0x30, 0x81, 0x30}, 0).ret, 1u);
  EXPECT_EQ(run("GB18030", {0xE3, 0x32, 0x9A, 0x35}, 0).ret, 2u);
  EXPECT_EQ(run("GB18030", {0x84, 0x31, 0xA4, 0x39}, 0).ret, 1u);
  // One, four and two byte codes in a row: 41 gives U+0041, 90 30 81 30 gives U+10000 as the pair
  // D800 DC00, and B0 A1 gives U+554A.
  Out o = run("GB18030", {0x41, 0x90, 0x30, 0x81, 0x30, 0xB0, 0xA1}, 8);
  EXPECT_EQ(o.units(), (std::vector<uint16_t>{0x41, 0xD800, 0xDC00, 0x554A}));
  EXPECT_EQ(o.status, 0u);
  o = run("GB18030", {0xE3, 0x32, 0x9A, 0x35}, 8);
  EXPECT_EQ(o.units(), (std::vector<uint16_t>{0xDBFF, 0xDFFF}));
  // A cut character, and a pair with room for one unit.
  o = run("GB18030", {0x41, 0x81, 0x30, 0x81}, 8);
  // The last three bytes lack the fourth of their code, so consumed stays in front of them and the
  // caller can supply them again with the rest.
  EXPECT_EQ(o.ret, 1u);
  EXPECT_EQ(o.consumed, 1u);
  EXPECT_EQ(o.status, 34u);
  o = run("GB18030", {0x41, 0x90, 0x30, 0x81, 0x30}, 2);
  // "A" takes one of the two units. The pair needs two and is not divided, so one unit stays
  // unused and the four bytes stay unconsumed.
  EXPECT_EQ(o.ret, 1u);
  EXPECT_EQ(o.consumed, 1u);
  EXPECT_EQ(o.status, 6u);
  // Unmapped: U+FFFD and the warning.
  o = run("GB18030", {0xFF, 0x41}, 8);
  EXPECT_EQ(o.units()[0], 0xFFFDu);
  EXPECT_EQ(o.warning, 1000u);
}

TEST(T2uData, LeadByteWidthRule) {
  const Bytes &gb = entry("GB18030").image;
  const uint16_t *lead = tlw::cs::Set::of(gb.data()).lead_table();
  const uint8_t a[] = {0x81, 0x30}, b[] = {0x81, 0x40}, c[] = {0x41, 0x30};
  // The second byte decides the width: after lead 81, a 30 means four bytes and a 40 means two.
  // With one byte available the second cannot be looked at and the answer is 2. Byte 41 is no
  // lead, so the 30 after it does not matter.
  EXPECT_EQ(lxcgbgwt3(lead, a, 2), 4);
  EXPECT_EQ(lxcgbgwt3(lead, b, 2), 2);
  EXPECT_EQ(lxcgbgwt3(lead, a, 1), 2);
  EXPECT_EQ(lxcgbgwt3(lead, c, 2), 1);
}

TEST(T2uData, ShiftSetAcrossCalls) {
  const Bytes &set = entry("SHIFT_TEST").image;
  Bytes in = {0x41, 0x0E, 0x41, 0x41, 0x40, 0x40, 0x0F, 0x42};
  Out o = call(set.data(), in, 8);
  // 0E and 0F switch the state and give no unit. Between them 41 41 is one character, U+4E00,
  // while the same byte 41 before the 0E is the letter A.
  EXPECT_EQ(o.units(), (std::vector<uint16_t>{0x41, 0x4E00, 0x3000, 0x42}));
  // Stopped inside the multibyte state by the room; the continuation goes
  // on in that state.
  lxglo g = fresh();
  Out a = call(set.data(), in.data(), in.size(), 2, 0, g);
  // Four bytes are consumed for two units: the letter, the 0E and the two bytes of U+4E00.
  EXPECT_EQ(a.consumed, 4u);
  EXPECT_EQ(a.status, 6u);
  // The same g has to be passed with the continuation flag, since the remaining input starts with
  // 40 40 and no 0E. Read in the single-byte state those would be two characters.
  Out b = call(set.data(), in.data() + 4, in.size() - 4, 8, LXGT2U_CONT, g);
  EXPECT_EQ(b.units(), (std::vector<uint16_t>{0x3000, 0x42}));
  EXPECT_EQ(g.status, 6u);  // kept from the first call
}

TEST(T2uData, SingleByteAndMultibyteSets) {
  EXPECT_EQ(run("US7ASCII", {0x80}, 4).warning, 1000u);
  EXPECT_EQ(run("CP1252", {0x80, 0x81}, 4).units(), (std::vector<uint16_t>{0x20AC, 0xFFFD}));
  EXPECT_EQ(run("KOI8-R", {0xC1}, 4).units(), (std::vector<uint16_t>{0x0430}));
  // Both sets give the same two characters from different forms: B1 alone is U+FF71 in SHIFT_JIS,
  // while EUC-JP needs the prefix 8E before it.
  EXPECT_EQ(run("SHIFT_JIS", {0x82, 0xA0, 0xB1}, 4).units(),
            (std::vector<uint16_t>{0x3042, 0xFF71}));
  EXPECT_EQ(run("EUC-JP", {0xA4, 0xA2, 0x8E, 0xB1}, 4).units(),
            (std::vector<uint16_t>{0x3042, 0xFF71}));
  Out o = run("EUC-JP", {0x41, 0xA4}, 4);
  EXPECT_EQ(o.consumed, 1u);
  EXPECT_EQ(o.status, 34u);
  EXPECT_EQ(run("UTFE", {0xDD, 0x73, 0x66, 0x73, 0xC1}, 4).units(),
            (std::vector<uint16_t>{0xFEFF, 0x41}));
}

// ---- every set ----------------------------------------------------------------

class T2uSets : public ::testing::TestWithParam<std::string> {
 protected:
  const std::string name = GetParam();
  // Declared after name because members are initialised in that order and this one reads name.
  const Entry &e = entry(name);
  void SetUp() override {
    if (e.image.empty()) GTEST_SKIP() << "no image for " << name;
  }
};

// Well-formed text of the set decodes to exactly its characters.
TEST_P(T2uSets, TextDecodesToItsCharacters) {
  const uint8_t *img = e.image.data();
  uint16_t id = tlw::cs::Set::of(img).id;
  uint32_t flags = tlw::cs::Set::of(img).flags;
  uint8_t so = tlw::cs::Set::of(img).shift_out, si = tlw::cs::Set::of(img).shift_in;
  std::mt19937 rng(42);
  for (int it = 0; it < 40; ++it) {
    Bytes in;
    std::vector<uint16_t> want;
    bool multi = false;
    for (int k = 0; k < 200; ++k) {
      uint32_t cp;
      Bytes c;
      if (id == 871 || id == 873 || id == 872) {
        // Limits the code points to those the encoding holds as one character. Set 871 writes a
        // supplementary character as two surrogates of three bytes, so it stays below 0x10000. Set
        // 872 has four bytes at most, which end at 0x3FFFF.
        uint32_t top = id == 873 ? 0x110000 : id == 872 ? 0x40000 : 0x10000;
        cp = rng() % top;
        // Surrogates are not characters and would not come back unchanged, so they are skipped and
        // a text may hold fewer than 200 characters.
        if (cp >= 0xD800 && cp < 0xE000) continue;
        c = id == 872 ? utfe_encode(cp) : utf8_bytes(cp);
      } else if (id == 2000 || id == 2002) {
        cp = rng() % 0x110000;
        if (cp >= 0xD800 && cp < 0xE000) continue;
        // A packed value above 0xFFFF holds the high surrogate in its upper half and the low one
        // in its lower half, so U+10000 is 0xD800DC00. A smaller value sits in u[1] alone, which
        // is why the loop then starts at 1.
        lxcsuval v = tlw::cs::pack(cp);
        uint16_t u[2] = {uint16_t(v > 0xFFFF ? v >> 16 : v), uint16_t(v)};
        for (int i = v > 0xFFFF ? 0 : 1; i < 2; ++i) {
          c.push_back(uint8_t(id == 2000 ? u[i] >> 8 : u[i]));
          c.push_back(uint8_t(id == 2000 ? u[i] : u[i] >> 8));
        }
      } else {
        if (e.chars.empty()) return;
        const cstest::Char &ch = e.chars[rng() % e.chars.size()];
        cp = ch.cp;
        c.assign(ch.bytes.begin(), ch.bytes.end());
        if (flags & LXCSF_SHIFT) {
          bool wide = c.size() > 1;
          // A shift byte is written where the width changes, not before each character. A text may
          // end in the multibyte state without a closing shift-in, and status 0 is still expected.
          if (wide != multi) in.push_back(wide ? so : si);
          multi = wide;
        }
      }
      in.insert(in.end(), c.begin(), c.end());
      lxcsuval v = tlw::cs::pack(cp);
      if (v > 0xFFFF) want.push_back(uint16_t(v >> 16));
      want.push_back(uint16_t(v));
    }
    // Four spare units keep the room from ending the call, so a decoder that writes too much shows
    // up as a difference in units.
    Out o = call(img, in, uint32_t(want.size() + 4));
    ASSERT_EQ(o.units(), want) << name << " it " << it;
    EXPECT_EQ(o.consumed, in.size());
    EXPECT_EQ(o.status, 0u);
    Out c = call(img, in, 0);
    // Counting must agree with the conversion just made, as callers size their buffers by it.
    EXPECT_EQ(c.ret, want.size());
  }
}

TEST_P(T2uSets, VectorPathsAgreeWithScalarLoops) {
  check_vector_paths(name, e.image, 60, 11, &e.chars);
}
TEST_P(T2uSets, CountingGivesTheRoomConversionUses) {
  check_counting(name, e.image, 150, 12, &e.chars);
}
TEST_P(T2uSets, SplitAndResumeGivesOneCallsOutput) {
  check_split(name, e.image, 12, 13, &e.chars);
}

// Long text of a two-byte table set with unmapped and cut two-byte codes
// among its characters: the runs of two-byte characters stop where the
// scalar loop writes U+FFFD and its warning, or runs out of room.
TEST(T2uData, TwoByteRunsMatchTheScalarLoop) {
  std::mt19937 rng(23);
  for (const char *name : {"SHIFT_JIS", "GBK", "EUC-KR", "BIG5"}) {
    const Entry &e = entry(name);
    ASSERT_FALSE(e.image.empty()) << name;
    const uint8_t *img = e.image.data();
    for (int it = 0; it < 40; ++it) {
      Bytes in;
      size_t target = 520 + rng() % 1500;
      while (in.size() < target) {
        unsigned r = rng() % 100;
        if (r < 10) {
          in.push_back(uint8_t(0x20 + rng() % 0x5F));
        } else if (r < 12 + it % 5) {
          in.push_back(uint8_t(0x81 + rng() % 0x7E));
          in.push_back(uint8_t(0x40 + rng() % 0xBF));
        } else {
          const cstest::Char &ch = e.chars[rng() % e.chars.size()];
          in.insert(in.end(), ch.bytes.begin(), ch.bytes.end());
        }
      }
      if (it % 4 == 0) in.push_back(0x81);
      uint32_t n = uint32_t(in.size());
      // The rooms are one unit per input byte, about half of that, and a random value from 1 to n
      // + 1. Zero is left out because it would count instead of convert.
      for (uint32_t room : {n, n / 2 + 1, uint32_t(rng() % (n + 1)) + 1}) {
        Out want;
        // The scalar loop has to come first, since its result is what the other implementations
        // are compared with.
        for (Impl impl : {Impl::scalar, Impl::lib, Impl::avx2}) {
          if (impl == Impl::avx2 && !tlw::cpu_has_avx2()) continue;
          lxglo g = fresh();
          Out got = call(img, in.data(), n, room, 0, g, impl);
          if (impl == Impl::scalar) want = got;
          else ASSERT_TRUE(got == want) << name << " it " << it << " room " << room;
        }
      }
    }
  }
}

// Short texts of a table set whose trie sends a lead byte to the edges of
// the image, past them, or to no leaf: the library gives what the scalar
// loop gives, which reads every character through the checked codec.
TEST(T2uData, ShortTextsOverBentTries) {
  const Bytes &base = entry("EUC-JP").image;
  ASSERT_FALSE(base.empty());
  const uint32_t n = uint32_t(base.size());
  const uint32_t ext = tlw::img::rd32(base.data() + tlw::cstab::kExtOff);
  // The root's position is stored relative to the start of the image, not to the extension area,
  // so it is used below without adding ext.
  const uint32_t root = tlw::img::rd32(base.data() + ext + tlw::cstab::kRoot);
  // 512 bytes are 256 entries of width 2. With leaf width 4 the same 256 entries take 1024 bytes,
  // so this offset then reaches past the image.
  const uint32_t edge = (n - 512) & ~3u;  // the last leaf that fits
  // Offsets are multiples of four, which leaves the low two bits free to vary the kind of entry.
  // The large values test the bounds arithmetic: 0xFFFFFC00 plus a leaf of 1024 bytes wraps to
  // exactly 0 in 32 bits.
  const uint32_t entries[] = {edge | 1,    (edge + 4) | 1, 1,          4 | 1,
                              edge | 2,    edge | 3,       0,          0xFFFFFFFDu,
                              0xFFFFFC01u, (n & ~3u) | 1,  0x7FFFFFFDu};
  // The literal is split before B because a hex escape takes in all the hex digits that follow it.
  const char *texts[] = {"\xA4\xA2", "A\xA4\xA2" "B", "\xA4", "xyz\xA4\xA2\xA4\xFE",
                         "\xB0\xA1\xA4\xA2", "\xA4\xA2\x8F\xB0\xA1"};
  for (uint32_t v : entries) {
    for (uint8_t leafw : {2, 4}) {
      Bytes im = base;
      // Writes the entry low byte first into the root slot of lead byte A4, which is 656 bytes
      // into the root.
      for (int k = 0; k < 4; ++k) im[root + 4 * 0xA4 + k] = uint8_t(v >> (8 * k));
      // The width holds for the whole set, so leaves reached through untouched lead bytes such as
      // B0 are read differently too.
      im[ext + tlw::cstab::kLeafW] = leafw;
      for (const char *t : texts) {
        const size_t len = std::strlen(t);
        for (uint32_t room : {uint32_t(len), uint32_t(len + 3)}) {
          lxglo a = fresh(), b = fresh();
          Out want = call(im.data(), reinterpret_cast<const uint8_t *>(t), len, room, 0, a,
                          Impl::scalar);
          Out got = call(im.data(), reinterpret_cast<const uint8_t *>(t), len, room, 0, b);
          ASSERT_TRUE(got == want) << std::hex << "entry " << v << " leaf width " << int(leafw)
                                   << " text " << testing::PrintToString(std::string(t));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builder, T2uSets, ::testing::ValuesIn(names()), [](const auto &info) {
  // gtest allows letters, digits and underscores in these names, so KOI8-R becomes KOI8_R. Two
  // sets differing in punctuation alone would collide.
  std::string s = info.param;
  for (char &ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
});

}  // namespace
