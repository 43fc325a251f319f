// Every character of every charmap-derived set decodes and encodes as the
// C library's iconv does.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/conv/lxcs.h"
#include "support/cs_chars.h"
#include "tlwlxg.h"

namespace {

struct Iconv {
  iconv_t cd = iconv_t(-1);
  Iconv(const char *to, const char *from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != iconv_t(-1); }
  // Whole conversion with flush; false on any error.
  bool run(const std::string &in, std::string &out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf;
    size_t ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) return false;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return false;
    out.assign(buf, size_t(op - buf));
    return true;
  }
};

std::string utf32(uint32_t cp) {
  std::string s(4, 0);
  std::memcpy(s.data(), &cp, 4);
  return s;
}

// The codec pair the converters use for the set.
lxcsuval decode(lxcshnd cs, uint16_t id, uint32_t flags, const std::string &b) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data());
  uint32_t w = uint32_t(b.size());
  if (id == 854) return lxcgbt2u(cs, p, w);
  if (w == 1) return tlw::cs::Set::of(cs).sbmap(p[0]);
  return (flags & LXCSF_SUPPL) ? lxcsm2uUTF32(cs, p, w) : lxcsm2ux(cs, p, w);
}

std::string encode(lxcshnd cs, uint16_t id, uint32_t flags, uint32_t cp,
                   lxglo *glo) {
  uint8_t out[8] = {};
  uint16_t n;
  lxcsuval v = tlw::cs::pack(cp);
  if (id == 854) n = lxcgbu2t(cs, out, v, 0, glo);
  else if (flags & LXCSF_SUPPL) n = lxcsu2mUTF32(cs, out, v, 0, glo);
  else n = lxcsu2mx(cs, out, v, 0, glo);
  return std::string(reinterpret_cast<char *>(out), n);
}

// Single-byte sets encode through the from-UTF-16 page of the unit.
std::string encode_sb(lxcshnd cs, uint32_t cp) {
  const uint8_t *p = static_cast<const uint8_t *>(cs);
  uint32_t idx = 0x9AC + tlw::img::rd32(p + 0x924);
  uint32_t page = tlw::img::rd32(p + idx + 8 * (cp >> 8));
  return std::string(1, char(p[idx + page + (cp & 0xFF)]));
}

// Characters where the C library's charmap and its converter of the same
// name disagree; the images follow the charmap. Decoding differences are
// byte strings, encoding differences code points.
struct Known {
  const char *set;
  std::vector<std::string> bytes;
  std::vector<uint32_t> cps;
};
const Known kKnown[] = {
    // Lone non-spacing diacritics: private-use characters in the charmap,
    // refused by the converter.
    {"ANSI_X3.110-1983", {"\xC9", "\xCC"}, {}},
    {"ISO_6937", {"\xC9"}, {}},
    {"T.61-8BIT", {"\xCC"}, {}},
    // The converter is of another edition: 7E is a tilde there, the number
    // and currency signs have the codes A6 and A8, and C5 20 is a macron.
    {"ISO-IR-90", {"\xCC", "~", "\xA6", "\xA8", "\xC5 "}, {0x23, 0x7E, 0xA4}},
    // The converter has U+0490 at A2, the charmap the cent sign.
    {"MAC-CYRILLIC", {"\xA2"}, {}},
};

bool known(const std::string &set, const std::string &bytes, uint32_t cp) {
  for (const Known &k : kKnown) {
    if (set != k.set) continue;
    for (const std::string &b : k.bytes)
      if (b == bytes) return true;
    for (uint32_t c : k.cps)
      if (c == cp) return true;
  }
  return false;
}

class IconvDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(IconvDiff, CodecsAgreeWithIconv) {
  const std::string &name = GetParam();
  tlwimg::Bytes im = tlwimg::charmap(name);
  ASSERT_FALSE(im.empty()) << name;
  // The converter knows this charmap only by its alias.
  std::string iname = name == "SAMI-WS2" ? "WS2" : name;
  Iconv dec("UTF-32LE", iname.c_str()), enc(iname.c_str(), "UTF-32LE");
  if (!dec.ok() || !enc.ok()) GTEST_SKIP() << "iconv has no " << name;
  lxcshnd cs = im.data();
  tlw::cs::Set s = tlw::cs::Set::of(cs);
  std::vector<cstest::Char> chars = cstest::chars_of(im);
  ASSERT_FALSE(chars.empty());
  bool single = s.maxw == 1;
  size_t bad_dec = 0, bad_enc = 0;
  std::string out;
  for (const cstest::Char &c : chars) {
    lxcsuval v = decode(cs, s.id, s.flags, c.bytes);
    ASSERT_EQ(tlw::cs::unpack(v), c.cp);
    if (known(name, c.bytes, c.cp)) continue;
    bool iok = dec.run(c.bytes, out);
    uint32_t icp = 0;
    if (iok && out.size() == 4) std::memcpy(&icp, out.data(), 4);
    if (!iok || out.size() != 4 || icp != c.cp) {
      if (bad_dec++ < 5)
        ADD_FAILURE() << name << ": decode of " << testing::PrintToString(c.bytes)
                      << " gives U+" << std::hex << c.cp << ", iconv "
                      << (iok ? testing::PrintToString(out) : "fails");
      continue;
    }
    lxglo glo{};
    std::string ours = single ? encode_sb(cs, c.cp) : encode(cs, s.id, s.flags, c.cp, &glo);
    // Both encode the character the same way, or both have no form for it
    // (a character that only decodes).
    bool eok = enc.run(utf32(c.cp), out);
    if (eok ? (out != ours || glo.warning != 0) : glo.warning != LXW_REPL) {
      if (bad_enc++ < 5)
        ADD_FAILURE() << name << ": encode of U+" << std::hex << c.cp << " gives "
                      << testing::PrintToString(ours) << ", iconv "
                      << (eok ? testing::PrintToString(out) : "fails");
    }
  }
  EXPECT_EQ(bad_dec, 0u) << name;
  EXPECT_EQ(bad_enc, 0u) << name;

  // Nothing that iconv decodes is missing: every byte, and every two-byte
  // sequence under a lead byte of length 2, that we leave unmapped iconv
  // refuses too (or reads as a character of another length).
  size_t gaps = 0;
  auto gap = [&](const std::string &b) {
    if (!dec.run(b, out) || out.size() != 4 || known(name, b, 0)) return;
    uint32_t icp;
    std::memcpy(&icp, out.data(), 4);
    if (gaps++ < 5)
      ADD_FAILURE() << name << ": " << testing::PrintToString(b)
                    << " unmapped, iconv gives U+" << std::hex << icp;
  };
  for (int b0 = 0; b0 < 256; b0++) {
    unsigned len = s.id == 854 && b0 >= 0x81 && b0 <= 0xFE ? 2 : s.len(uint8_t(b0));
    std::string b(1, char(b0));
    if (len == 1) {
      if (s.sbmap(uint8_t(b0)) == 0xFFFD) gap(b);
      continue;
    }
    if (len != 2) continue;
    for (int b1 = 0; b1 < 256; b1++) {
      b.resize(1);
      b.push_back(char(b1));
      if (tlw::cs::unpack(decode(cs, s.id, s.flags, b)) == 0xFFFD) gap(b);
    }
  }
  EXPECT_EQ(gaps, 0u) << name;

  // The whole-string converters give the same, all characters in one call
  // each way.
  std::vector<uint16_t> units;
  std::string bytes, encoded;
  for (const cstest::Char &c : chars) {
    if (known(name, c.bytes, c.cp)) continue;
    bytes += c.bytes;
    lxcsuval v = tlw::cs::pack(c.cp);
    if (v > 0xFFFF) units.push_back(uint16_t(v >> 16));
    units.push_back(uint16_t(v));
    lxglo g{};
    encoded += single ? encode_sb(cs, c.cp) : encode(cs, s.id, s.flags, c.cp, &g);
  }
  lxglo glo{};
  std::vector<uint8_t> out8(encoded.size() + 16);
  uint32_t n = lxgu2t(out8.data(), cs, uint32_t(out8.size()), units.data(),
                      uint32_t(units.size()), 0, &glo);
  EXPECT_EQ(glo.status, 0u) << name;
  EXPECT_EQ(glo.consumed, units.size()) << name;
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out8.data()), n), encoded) << name;
  std::vector<uint16_t> out16(units.size() + 16);
  n = lxgt2u(out16.data(), uint32_t(out16.size()),
             reinterpret_cast<const uint8_t *>(bytes.data()), cs,
             uint32_t(bytes.size()), 0, &glo);
  EXPECT_EQ(glo.status, 0u) << name;
  EXPECT_EQ(glo.consumed, bytes.size()) << name;
  out16.resize(n);
  EXPECT_TRUE(out16 == units) << name;
}

INSTANTIATE_TEST_SUITE_P(Charmaps, IconvDiff,
                         ::testing::ValuesIn(tlwimg::charmap_names()),
                         [](const testing::TestParamInfo<std::string> &i) {
                           std::string n;
                           for (char c : i.param)
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

}  // namespace

namespace {

// GB18030 four-byte codes: every code of the BMP part and a sample of the
// rest decode as iconv decodes them, unmapped where iconv refuses them.
TEST(IconvDiffGb18030, FourByteCodes) {
  tlwimg::Bytes im = tlwimg::owncodec(854);
  Iconv dec("UTF-32LE", "GB18030");
  ASSERT_TRUE(dec.ok());
  size_t bad = 0;
  std::string b(4, 0), out;
  for (int b0 = 0x81; b0 <= 0xFE; b0++)
    for (int b1 = 0x30; b1 <= 0x39; b1++)
      for (int b2 = 0x81; b2 <= 0xFE; b2++) {
        if (b0 > 0x84 && b2 > 0x82 && b2 < 0xFE) continue;
        for (int b3 = 0x30; b3 <= 0x39; b3++) {
          b = {char(b0), char(b1), char(b2), char(b3)};
          uint32_t ours = tlw::cs::unpack(
              lxcgbt2u(im.data(), reinterpret_cast<const uint8_t *>(b.data()), 4));
          uint32_t theirs = 0xFFFD;
          if (dec.run(b, out) && out.size() == 4) std::memcpy(&theirs, out.data(), 4);
          if (ours != theirs && bad++ < 5)
            ADD_FAILURE() << testing::PrintToString(b) << " gives U+" << std::hex
                          << ours << ", iconv U+" << theirs;
        }
      }
  EXPECT_EQ(bad, 0u);
}

}  // namespace
