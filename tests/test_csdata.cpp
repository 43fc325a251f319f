// Character-set images from the builder, the table-driven codecs and the
// GB18030 codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/conv/lxcs.h"
#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"
#include "tlwlxg.h"

namespace {

namespace img = tlw::img;
namespace cst = tlw::cstab;
using tlwimg::Bytes;

uint16_t r16(const Bytes &b, size_t off) { return img::rd16(b.data() + off); }
uint32_t r32(const Bytes &b, size_t off) { return img::rd32(b.data() + off); }
void w32(Bytes &b, size_t off, uint32_t v) { img::wr32(b.data() + off, v); }
const uint8_t *u8(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

// Encodes one unit and returns exactly the bytes written. The area starts zeroed, so *warn is 0
// unless this call set a warning.
std::string enc_x(const Bytes &im, lxcsuval v, uint16_t *warn = nullptr) {
  lxglo glo{};
  uint8_t out[8];
  uint16_t n = lxcsu2mx(im.data(), out, v, 0, &glo);
  if (warn) *warn = glo.warning;
  return std::string(reinterpret_cast<char *>(out), n);
}
// Like enc_x, but through the wide encoder, which also takes a character above U+FFFF as a packed
// surrogate pair in one 32-bit value: U+27267 is passed as 0xD85CDE67.
std::string enc_32(const Bytes &im, lxcsuval v, uint16_t *warn = nullptr) {
  lxglo glo{};
  uint8_t out[8];
  uint16_t n = lxcsu2mUTF32(im.data(), out, v, 0, &glo);
  if (warn) *warn = glo.warning;
  return std::string(reinterpret_cast<char *>(out), n);
}
std::string enc_gb(const Bytes &im, lxcsuval v, uint16_t *warn = nullptr) {
  lxglo glo{};
  uint8_t out[8];
  uint16_t n = lxcgbu2t(im.data(), out, v, 0, &glo);
  if (warn) *warn = glo.warning;
  return std::string(reinterpret_cast<char *>(out), n);
}

// ---- Fixed fields ----

struct FieldCase {
  const char *what;
  // Also decides how image_of finds the image: ids below 3000 go to owncodec, and for those rows
  // the name is only a label.
  uint16_t id;
  uint32_t flags;
  uint8_t maxw, nsize;
  // Lengths of a few lead bytes: {byte, length}.
  std::vector<std::pair<uint8_t, unsigned>> lens;
};

// Row 873 is built by owncodec(873), row 3128 by charmap("ISO-8859-1"). A new row with an id of
// 3000 or more therefore needs a name that charmap knows.
Bytes image_of(const FieldCase &c) {
  if (c.id < 3000) return tlwimg::owncodec(c.id);
  return tlwimg::charmap(c.what);
}

// Holds the parameterized case only. The plain TEST(Fields, ...) cases do not use this fixture,
// and the instantiation prefix Sets keeps the two groups apart as Sets/Fields and Fields.
class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, HeaderFlagsAndLeadClasses) {
  const FieldCase &c = GetParam();
  Bytes im = image_of(c);
  // Stops here on an empty or short image, because the reads below use fixed offsets without a
  // check of their own.
  ASSERT_GE(im.size(), img::kCsMinSize) << c.what;
  EXPECT_EQ(r32(im, img::kHdrSize), im.size());
  EXPECT_EQ(r16(im, img::kHdrType), LXOTCS);
  EXPECT_EQ(r16(im, img::kCsId), c.id);
  EXPECT_EQ(r32(im, img::kCsFlags), c.flags) << std::hex << r32(im, img::kCsFlags);
  EXPECT_EQ(im[img::kCsMaxW], c.maxw);
  EXPECT_EQ(im[img::kCsNsize], c.nsize);
  EXPECT_EQ(lxhnsize(im.data()), c.nsize);
  // The low two bits of a lead entry hold the length less one, so 3 means four bytes, as for 0x8E
  // of EUC-TW. Lengths above 4 cannot be stored there, even in a set whose widest form is 6.
  for (auto [b, len] : c.lens)
    EXPECT_EQ((r16(im, img::kCsLead + 2 * b) & 3u) + 1, len) << c.what << " byte " << int(b);
  // The single-byte page index is whole and every page lies in the image.
  uint32_t idx = img::kCsFromU16Base + r32(im, img::kCsFromU16Off);
  // The index has 256 entries of 8 bytes, one per high byte: a page offset, then a word that is
  // 0x1FF here. Page offsets count from the index itself and a page is 256 bytes, so the last byte
  // of each page must still lie below the image size.
  for (int h = 0; h < 256; h++) {
    EXPECT_LE(idx + r32(im, idx + 8 * h) + 256, im.size());
    EXPECT_EQ(r32(im, idx + 8 * h + 4), 0x1FFu);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Fields,
    ::testing::Values(
        FieldCase{"AL32UTF8", 873, 0x1 | 0x10000 | 0x20000, 4, 1,
                  {{0x41, 1}, {0x80, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2}, {0xE0, 3},
                   {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xFF, 1}}},
        FieldCase{"UTF8", 871, 0x1 | 0x4000 | 0x10000 | 0x20000, 6, 1,
                  {{0x7F, 1}, {0xC2, 2}, {0xED, 3}, {0xF0, 4}}},
        FieldCase{"UTFE", 872, 0x1000 | 0x10000000, 4, 1,
                  {{0xC1, 1}, {0x41, 1}, {0x80, 2}, {0xB8, 3}, {0xDD, 4}, {0xED, 1}}},
        FieldCase{"GB18030", 854, 0x1 | 0x20000, 4, 1,
                  {{0x41, 1}, {0x80, 1}, {0x81, 2}, {0xFE, 2}, {0xFF, 1}}},
        FieldCase{"UTF16", 1000, 0x10000000, 4, 2, {{0x00, 2}, {0xD8, 2}}},
        FieldCase{"AL16UTF16", 2000, 0x100 | 0x10000000, 4, 2, {{0x41, 2}}},
        FieldCase{"AL16UTF16LE", 2002, 0x10000000, 4, 2, {{0x41, 2}}},
        FieldCase{"ISO-8859-1", 3128, 0x1 | 0x20000, 1, 1, {{0x41, 1}, {0xE9, 1}}},
        FieldCase{"IBM037", 3063, 0x1000, 1, 1, {{0xC1, 1}}},
        FieldCase{"EUC-JP", 3505, 0x1 | 0x20000, 3, 1,
                  {{0x41, 1}, {0x8E, 2}, {0x8F, 3}, {0xA1, 2}, {0xB0, 2}}},
        FieldCase{"SHIFT_JIS", 3515, 0x1, 2, 1,
                  {{0x41, 1}, {0x81, 2}, {0x9F, 2}, {0xA1, 1}, {0xDF, 1}, {0xE0, 2}}},
        FieldCase{"BIG5-HKSCS", 3502, 0x1 | 0x10000000, 2, 1, {{0x41, 1}, {0x88, 2}}},
        FieldCase{"EUC-TW", 3508, 0x1 | 0x20000 | 0x10000000, 4, 1,
                  {{0x8E, 4}, {0xA1, 2}}}),
    [](const testing::TestParamInfo<FieldCase> &i) {
      std::string n;
      // Test names may hold only letters, digits and underscores, so ISO-8859-1 becomes
      // ISO_8859_1. Two rows whose names differ only in punctuation would clash.
      for (const char *p = i.param.what; *p; p++) n += std::isalnum(*p) ? *p : '_';
      return n;
    });

TEST(Fields, SingleByteMapsAndClasses) {
  Bytes im = tlwimg::charmap("ISO-8859-1");
  ASSERT_FALSE(im.empty());
  EXPECT_EQ(r16(im, img::kCsSbMap + 2 * 0xE9), 0xE9);
  EXPECT_EQ(r16(im, img::kCsRepl), 0x3F);
  EXPECT_EQ(im[img::kCsUpper + 0xE9], 0xC9);   // é -> É
  EXPECT_EQ(im[img::kCsFold + 'A'], 'a');
  EXPECT_EQ(im[img::kCsFold + 0xC9], 0xE9);
  EXPECT_EQ(im[img::kCsUpper + 0xFF], 0xFF);   // ÿ has no upper case here
  // The whole word is compared, so these lines also check that the low two bits are zero, which
  // means a length of one byte.
  EXPECT_EQ(r16(im, img::kCsLead + 2 * 'A'), 0x4 | 0x200);
  EXPECT_EQ(r16(im, img::kCsLead + 2 * 'z'), 0x8);
  EXPECT_EQ(r16(im, img::kCsLead + 2 * '7'), 0x20 | 0x200);
  EXPECT_EQ(r16(im, img::kCsLead + 2 * 0x0A), 0x100);
  EXPECT_EQ(r16(im, img::kCsLead + 2 * 0x85), 0x100);
  Bytes cp = tlwimg::charmap("CP1252");
  EXPECT_EQ(r16(cp, img::kCsSbMap + 2 * 0x81), 0xFFFD);  // a hole of CP1252
  EXPECT_EQ(r16(cp, img::kCsSbMap + 2 * 0x80), 0x20AC);
  Bytes e = tlwimg::charmap("IBM037");
  EXPECT_EQ(r16(e, img::kCsRepl), 0x6F);  // "?" in EBCDIC
}

// Byte of a unit through the single-byte from-UTF-16 table.
uint8_t sb_enc(const Bytes &im, uint16_t u) {
  // The high byte picks the index entry, the entry gives the page, and the low byte picks the
  // result in it. For 0x2013 that is the entry at idx + 0x100 and byte 0x13 of its page. There is
  // no failure value: an unmapped unit yields the replacement byte, just as a real "?" does.
  uint32_t idx = img::kCsFromU16Base + r32(im, img::kCsFromU16Off);
  return im[idx + r32(im, idx + 8 * (u >> 8)) + (u & 0xFF)];
}

TEST(Fields, SingleBytePagesWithBestFit) {
  Bytes a = tlwimg::us7ascii();
  EXPECT_EQ(r16(a, img::kCsId), 1);
  EXPECT_EQ(r32(a, img::kCsFlags), 0x1u);
  struct {
    uint16_t u;
    uint8_t b;
  } cases[] = {{'A', 'A'},  {0x7F, 0x7F}, {0x80, '?'},  {0xA0, ' '},
               {0xC0, 'A'}, {0xC2, 'A'},  {0xE1, 'a'},  {0x2013, '-'},
               {0x201C, '"'}, {0x20AC, '?'}, {0x4E00, '?'}, {0xD800, '?'}};
  // The cases mix exact bytes, approximations and replacements: 0xC0 and 0xC2 both become A and
  // 0x2013 a hyphen, while 0x80, 0x20AC and a surrogate unit fall to the replacement byte.
  for (auto c : cases) EXPECT_EQ(sb_enc(a, c.u), c.b) << std::hex << c.u;
  Bytes l1 = tlwimg::charmap("ISO-8859-1");
  EXPECT_EQ(sb_enc(l1, 0xE9), 0xE9);
  EXPECT_EQ(sb_enc(l1, 0x0100), 'A');  // Ā best fits A
  EXPECT_EQ(sb_enc(l1, 0x20AC), '?');
  // Most high bytes share one page of replacement bytes.
  uint32_t idx = img::kCsFromU16Base;
  // Equal offsets mean the very same page. 0x4E and 0x4F have nothing to map in this set, while
  // page 0 holds the ASCII characters and must stay separate.
  EXPECT_EQ(r32(a, idx + 8 * 0x4E), r32(a, idx + 8 * 0x4F));
  EXPECT_NE(r32(a, idx + 8 * 0x00), r32(a, idx + 8 * 0x4E));
}

TEST(Fields, IdsAreStableAndClearOfFixedOnes) {
  EXPECT_EQ(tlwimg::charmap_id("ANSI_X3.4-1968"), 3000);
  EXPECT_EQ(tlwimg::charmap_id("ISO-8859-1"), 3128);
  EXPECT_EQ(tlwimg::charmap_id("ANSI_X3.110-1983"), 3500);
  EXPECT_EQ(tlwimg::charmap_id("GB18030"), 854);
  // An unknown name gives id 0 and an empty image instead of an error, so callers have to test for
  // either.
  EXPECT_EQ(tlwimg::charmap_id("NO-SUCH-SET"), 0);
  EXPECT_TRUE(tlwimg::charmap("NO-SUCH-SET").empty());
  EXPECT_TRUE(tlwimg::owncodec(1).empty());
  for (const std::string &n : tlwimg::charmap_names()) {
    uint16_t id = tlwimg::charmap_id(n);
    // The split at 3000 that image_of relies on holds for every charmap name but one: GB18030
    // keeps 854, and image_of sends that id to owncodec.
    EXPECT_TRUE(id == 854 || (id >= 3000 && id < 4000)) << n;
  }
}

// ---- Table-driven codecs ----

TEST(TableCodec, DecodeCases) {
  Bytes sj = tlwimg::charmap("SHIFT_JIS");
  Bytes ej = tlwimg::charmap("EUC-JP");
  struct {
    const Bytes *im;
    const char *bytes;
    // The width the caller claims. It must equal the width given by the lead byte, so 82 A0
    // decodes with 2 and gives U+FFFD with 0, 3 or 7.
    uint32_t w;
    lxcsuval v;
  } cases[] = {
      {&sj, "\x82\xA0", 2, 0x3042},      // hiragana a
      {&sj, "\x88\x9F", 2, 0x4E9C},
      {&sj, "\xB1", 1, 0xFF71},          // half-width katakana, one byte
      {&sj, "\x82\x20", 2, 0xFFFD},      // no such trail byte
      {&sj, "\x82\xA0", 3, 0xFFFD},      // width not that of the lead byte
      {&sj, "\x82\xA0", 0, 0xFFFD},
      {&sj, "\x82\xA0", 7, 0xFFFD},
      {&ej, "\xA4\xA2", 2, 0x3042},
      {&ej, "\x8E\xB1", 2, 0xFF71},
      {&ej, "\x8F\xB0\xA1", 3, 0x4E02},  // JIS X 0212
      {&ej, "\x8F\xA1\xA1", 3, 0xFFFD},  // unassigned
      {&ej, "A", 1, 'A'},
  };
  for (auto &c : cases)
    EXPECT_EQ(lxcsm2ux(c.im->data(), u8(c.bytes), c.w), c.v)
        << testing::PrintToString(std::string(c.bytes)) << " w" << c.w;
  // A null image or null text is answered with U+FFFD and is not dereferenced.
  EXPECT_EQ(lxcsm2ux(nullptr, u8("\x82\xA0"), 2), 0xFFFDu);
  EXPECT_EQ(lxcsm2ux(sj.data(), nullptr, 2), 0xFFFDu);
}

TEST(TableCodec, SupplementaryDecodeGivesPairs) {
  Bytes hk = tlwimg::charmap("BIG5-HKSCS");
  Bytes tw = tlwimg::charmap("EUC-TW");
  // The wide decoder returns a character above U+FFFF as one value with the high surrogate in the
  // upper 16 bits. The unit decoder has no way to return that and reports no mapping for the same
  // bytes.
  EXPECT_EQ(lxcsm2uUTF32(hk.data(), u8("\x87\x45"), 2), tlw::cs::pack(0x27267));
  EXPECT_EQ(lxcsm2ux(hk.data(), u8("\x87\x45"), 2), 0xFFFDu);  // never a pair
  EXPECT_EQ(lxcsm2uUTF32(hk.data(), u8("\xA4\x40"), 2), 0x4E00u);
  EXPECT_EQ(lxcsm2uUTF32(tw.data(), u8("\x8E\xA2\xA1\xA1"), 4), 0x4E42u);
  EXPECT_EQ(lxcsm2uUTF32(tw.data(), u8("\x8E\xA5\xA4\xA1"), 4), tlw::cs::pack(0x22071));
  EXPECT_EQ(lxcsm2uUTF32(tw.data(), u8("\xA4\xA1"), 2), 0xFF10u);
  // A mapping that holds only in the decoding direction.
  EXPECT_EQ(lxcsm2uUTF32(tw.data(), u8("\x8E\xA1\xA4\xA1"), 4), 0xFF10u);
  lxglo glo{};
  uint8_t out[8];
  // Two byte strings decode to U+FF10, and the encoder has to choose the two-byte one. The length
  // is asserted first because the comparison reads two bytes of a buffer that was never
  // initialised.
  ASSERT_EQ(lxcsu2mUTF32(tw.data(), out, 0xFF10, 0, &glo), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 2), "\xA4\xA1");
}

TEST(TableCodec, EncodeCases) {
  Bytes sj = tlwimg::charmap("SHIFT_JIS");
  Bytes ej = tlwimg::charmap("EUC-JP");
  struct {
    const Bytes *im;
    lxcsuval v;
    const char *bytes;
    uint16_t warn;
  } cases[] = {
      {&sj, 0x3042, "\x82\xA0", 0},
      {&sj, 'A', "A", 0},
      {&sj, 0xFF71, "\xB1", 0},
      {&sj, 0x00E9, "?", LXW_REPL},       // no é in SHIFT_JIS
      {&sj, 0xD83D, "?", LXW_REPL},       // a surrogate on its own
      {&sj, 0xDE00, "?", LXW_REPL},
      {&sj, 0xFFFD, "?", LXW_REPL},
      {&sj, tlw::cs::pack(0x1F600), "?", LXW_REPL},  // joined pairs are not units
      {&ej, 0x4E02, "\x8F\xB0\xA1", 0},
      {&ej, 0xFF71, "\x8E\xB1", 0},
  };
  for (auto &c : cases) {
    // Starts at 9, a value no row expects, so a match shows that the helper really stored the
    // area's warning.
    uint16_t w = 9;
    EXPECT_EQ(enc_x(*c.im, c.v, &w), std::string(c.bytes)) << std::hex << c.v;
    EXPECT_EQ(w, c.warn) << std::hex << c.v;
  }
  uint8_t out[4];
  // Without an image nothing is written and the count is 0. This differs from a character without
  // a mapping, which still gives one byte, the replacement.
  EXPECT_EQ(lxcsu2mx(nullptr, out, 'A', 0, nullptr), 0);
  EXPECT_EQ(lxcsu2mx(sj.data(), out, 0xE9, 0, nullptr), 1);  // no area: no warning to set
}

TEST(TableCodec, SupplementaryEncode) {
  Bytes hk = tlwimg::charmap("BIG5-HKSCS");
  uint16_t w = 9;
  EXPECT_EQ(enc_32(hk, tlw::cs::pack(0x27267), &w), "\x87\x45");
  EXPECT_EQ(w, 0);
  EXPECT_EQ(enc_32(hk, 0x4E00, &w), "\xA4\x40");
  EXPECT_EQ(enc_32(hk, tlw::cs::pack(0x1F600), &w), "?");
  EXPECT_EQ(w, LXW_REPL);
  EXPECT_EQ(enc_32(hk, 0xD800, &w), "?");  // lone surrogate
  // The upper half is a high surrogate but the lower half is 0x0041, so the encoder has to check
  // both halves before it joins them. Each call overwrites w, so the check that follows speaks for
  // this call alone.
  EXPECT_EQ(enc_32(hk, 0xD8000041, &w), "?");  // not a pair
  EXPECT_EQ(w, LXW_REPL);
}

TEST(ShiftSet, Layout) {
  Bytes s = tlwimg::shift_test_set();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(r16(s, img::kCsId), 3900);
  EXPECT_EQ(r32(s, img::kCsFlags), uint32_t(LXCSF_ASCII | LXCSF_SHIFT));
  EXPECT_EQ(s[img::kCsMaxW], 2);
  EXPECT_EQ(s[img::kCsShiftIn], 0x0F);
  EXPECT_EQ(s[img::kCsShiftOut], 0x0E);
  EXPECT_EQ(r16(s, img::kCsSbMap + 2 * 'A'), 'A');
  // The shift bytes select a mode and stand for no character, so the single-byte map has no entry
  // for them.
  EXPECT_EQ(r16(s, img::kCsSbMap + 2 * 0x0E), 0xFFFD);
  EXPECT_EQ(lxcsm2ux(s.data(), u8("\x41\x41"), 2), 0x4E00u);
  // Counting starts at 41 41 with 62 characters to a lead byte: 42 43 is one row and two places
  // on, 62 + 2, which is U+4E40.
  EXPECT_EQ(lxcsm2ux(s.data(), u8("\x42\x43"), 2), 0x4E00u + 62 + 2);
  EXPECT_EQ(lxcsm2ux(s.data(), u8("\x40\x40"), 2), 0x3000u);
  EXPECT_EQ(lxcsm2ux(s.data(), u8("\x30\x41"), 2), 0xFFFDu);
  // The single-character encoder returns just the two bytes, with no shift byte before or after
  // them.
  EXPECT_EQ(enc_x(s, 0x4E00 + 62 + 2), "\x42\x43");
  EXPECT_EQ(enc_x(s, 'z'), "z");
  uint16_t w = 0;
  EXPECT_EQ(enc_x(s, 0x00E9, &w), "?");
  EXPECT_EQ(w, LXW_REPL);
}

// A corrupt offset anywhere in the tables gives "no mapping", never a read
// outside the image. The image is copied to the end of an exactly sized
// allocation, so a stray read shows under the address sanitizer.
class Corrupt : public ::testing::Test {
 protected:
  // Kept intact during a test: each case damages its own copy, so a failure points to one changed
  // word.
  Bytes base = tlwimg::charmap("EUC-JP");
  lxcsuval dec(const Bytes &im, const char *b, uint32_t w) {
    std::vector<uint8_t> exact(im.begin(), im.end());
    return lxcsm2ux(exact.data(), u8(b), w);
  }
  std::string enc(const Bytes &im, lxcsuval v) {
    std::vector<uint8_t> exact(im.begin(), im.end());
    lxglo glo{};
    uint8_t out[8];
    uint16_t n = lxcsu2mx(exact.data(), out, v, 0, &glo);
    return std::string(reinterpret_cast<char *>(out), n);
  }
};

TEST_F(Corrupt, OffsetsRejected) {
  uint32_t ext = r32(base, cst::kExtOff);
  // Offsets stored in the tables count from the start of the image, not from the extension. The
  // root is a table of 4-byte entries indexed by lead byte.
  uint32_t root = r32(base, ext + cst::kRoot);
  uint32_t n = uint32_t(base.size());
  struct {
    const char *what;
    size_t off;
    // The word written over the image. The two entries under the root keep low bits set, 1 for
    // 0xA4, which leads two bytes, and 2 for 0x8F, which leads three, and put an offset near or
    // past the end in the rest.
    uint32_t v;
  } cases[] = {
      {"extension past the end", cst::kExtOff, n - 4},
      {"extension far away", cst::kExtOff, 0xFFFFFFF0u},
      {"extension inside the fixed fields", cst::kExtOff, 0x100},
      {"root past the end", ext + cst::kRoot, n - 8},
      {"root huge", ext + cst::kRoot, 0xFFFFFC00u},
      {"lead entry past the end", root + 4 * 0xA4, (n - 4) | 1},
      {"inner node past the end", root + 4 * 0x8F, (n - 100) | 2},
      {"encode index past the end", ext + cst::kEncIdx, n - 16},
      {"encode index count huge", ext + cst::kEncN, 0xFFFFFFFFu},
  };
  for (auto &c : cases) {
    Bytes im = base;
    w32(im, c.off, c.v);
    lxcsuval d2 = dec(im, "\xA4\xA2", 2), d3 = dec(im, "\x8F\xB0\xA1", 3);
    EXPECT_TRUE(d2 == 0x3042 || d2 == 0xFFFD) << c.what;
    EXPECT_TRUE(d3 == 0x4E02 || d3 == 0xFFFD) << c.what;
    // Damage to a word below the encode index fields must break at least one of the two decodes,
    // which shows that the bad word was reached. From that offset up the check is waived, since a
    // damaged encode index need not affect decoding.
    EXPECT_TRUE(d2 == 0xFFFD || d3 == 0xFFFD || c.off >= ext + cst::kEncIdx) << c.what;
    // Single bytes are answered from the fixed fields, so they survive any damage to the
    // extension.
    EXPECT_EQ(dec(im, "A", 1), uint32_t('A')) << c.what;
    std::string e = enc(im, 0x3042);
    EXPECT_TRUE(e == "\xA4\xA2" || e == "?") << c.what;
  }
  // A page offset of the encode index pointing past the end.
  Bytes im = base;
  uint32_t idx = r32(im, ext + cst::kEncIdx);
  // The encode index has one 4-byte entry per high byte, and 0x30 is the one for U+3042. With this
  // page out of reach the result must be the replacement; the loose either-or of the loop above
  // does not apply.
  w32(im, idx + 4 * 0x30, n - 2);
  EXPECT_EQ(enc(im, 0x3042), "?");
  // An image whose size word claims less than the tables need.
  im = base;
  // The codecs receive only a pointer, so the size word in the header is their bound. Reducing it
  // must put the tables out of reach although the bytes are still there.
  w32(im, img::kHdrSize, uint32_t(img::kCsMinSize) + 10);
  EXPECT_EQ(dec(im, "\xA4\xA2", 2), 0xFFFDu);
  EXPECT_EQ(enc(im, 0x3042), "?");
}

// ---- GB18030 ----

class Gb : public ::testing::Test {
 protected:
  Bytes gb = tlwimg::owncodec(854);
};

// The lead class of 0x81 to 0xFE says two bytes, and a second byte of 0x30 to 0x39 turns that into
// four: 81 30 is 4, 81 40 is 2. With only the lead byte at hand the answer is 2, which a further
// byte may still raise to 4.
TEST_F(Gb, WidthRule) {
  const uint16_t *lead = reinterpret_cast<const uint16_t *>(gb.data() + img::kCsLead);
  struct {
    const char *b;
    uint64_t len;
    int w;
  } cases[] = {{"\x81\x30", 2, 4}, {"\x81\x40", 2, 2}, {"\x81", 1, 2},
               {"\x41\x30", 2, 1}, {"\xFE\x39", 2, 4}, {"\x80\x30", 2, 1},
               {"\xFF\x30", 2, 1}, {"\x81\x30\x81", 3, 4}, {"", 0, 1}};
  for (auto &c : cases) {
    EXPECT_EQ(lxcgbgwt3(lead, u8(c.b), c.len), c.w) << testing::PrintToString(std::string(c.b));
    // This entry point takes the whole image where the other takes its class table, and the two
    // must agree.
    EXPECT_EQ(lxcgbgwt(gb.data(), u8(c.b), c.len, 0), c.w);
  }
  // With no text or no class table the width is 1, never 0, so a caller stepping by the width
  // still moves on.
  EXPECT_EQ(lxcgbgwt3(lead, nullptr, 0), 1);
  EXPECT_EQ(lxcgbgwt3(nullptr, u8("\x81\x30"), 2), 1);
}

TEST_F(Gb, DecodeCases) {
  struct {
    const char *b;
    uint32_t w;
    // Four-byte codes count in mixed radix 126, 10, 126, 10, with U+10000 at 189000. E3 32 9A 35
    // is 98*12600 + 2*1260 + 25*10 + 5 = 1237575, and less 189000 that is 0xFFFFF, so U+10FFFF.
    // One step further is out of range and gives U+FFFD.
    uint32_t cp;
  } cases[] = {
      {"A", 1, 'A'},
      {"\x80", 1, 0xFFFD},
      {"\xB0\xA1", 2, 0x554A},
      {"\xA1\xA1", 2, 0x3000},
      {"\x81\x7F", 2, 0xFFFD},
      {"\x81\x30\x81\x30", 4, 0x0080},
      {"\x84\x31\xA4\x39", 4, 0xFFFF},
      {"\x84\x31\xA5\x30", 4, 0xFFFD},   // past the BMP codes
      {"\x90\x30\x81\x30", 4, 0x10000},
      {"\x95\x32\x82\x36", 4, 0x20000},
      {"\xE3\x32\x9A\x35", 4, 0x10FFFF},
      {"\xE3\x32\x9A\x36", 4, 0xFFFD},   // above U+10FFFF
      {"\xFE\x39\xFE\x39", 4, 0xFFFD},
      {"\x81\x30\x81", 3, 0xFFFD},
      {"\x81\x3A\x81\x30", 4, 0xFFFD},
      {"\xFE\x51", 2, 0x20087},          // a two-byte code above U+FFFF
  };
  for (auto &c : cases) {
    EXPECT_EQ(lxcgbt2u(gb.data(), u8(c.b), c.w), tlw::cs::pack(c.cp))
        << testing::PrintToString(std::string(c.b, c.w));
    // Both decoder entry points have to return the same value. pack leaves a character up to
    // U+FFFF unchanged, so one expectation serves short and paired results.
    EXPECT_EQ(lxcsm2uGB18030(gb.data(), u8(c.b), c.w), tlw::cs::pack(c.cp));
  }
}

TEST_F(Gb, EncodeCases) {
  struct {
    uint32_t cp;  // packed when above 0xFFFF
    const char *b;
    // U+FFFD has a code of its own in this set and is encoded without a warning, whereas the
    // SHIFT_JIS encoder replaces it and warns. Only surrogates that do not form a proper pair are
    // replaced here.
    uint16_t warn;
  } cases[] = {
      {'A', "A", 0},
      {0x554A, "\xB0\xA1", 0},
      {0x0080, "\x81\x30\x81\x30", 0},
      {0xFFFF, "\x84\x31\xA4\x39", 0},
      {0xFFFD, "\x84\x31\xA4\x37", 0},
      {tlw::cs::pack(0x10000), "\x90\x30\x81\x30", 0},
      {tlw::cs::pack(0x10FFFF), "\xE3\x32\x9A\x35", 0},
      {tlw::cs::pack(0x20087), "\xFE\x51", 0},
      {0xD800, "?", LXW_REPL},
      {0xDC00, "?", LXW_REPL},
      {0xDC00D800, "?", LXW_REPL},  // halves the wrong way round
  };
  for (auto &c : cases) {
    uint16_t w = 9;
    EXPECT_EQ(enc_gb(gb, c.cp, &w), std::string(c.b)) << std::hex << c.cp;
    EXPECT_EQ(w, c.warn) << std::hex << c.cp;
    lxglo glo{};
    uint8_t out[8];
    // Only the length is compared for this entry point. strlen gives it because no expected string
    // contains a zero byte.
    EXPECT_EQ(lxcsu2mGB18030(gb.data(), out, c.cp, 0, &glo), std::strlen(c.b));
  }
}

TEST_F(Gb, CorruptTablesRejected) {
  uint32_t ext = r32(gb, cst::kExtOff);
  uint32_t n = uint32_t(gb.size());
  size_t offs[] = {cst::kGb2, cst::kGb4, cst::kGb4N, cst::kGbExc, cst::kGbExcN, cst::kEncIdx};
  for (size_t f : offs) {
    // As an offset, n - 2 starts inside the image but leaves no room for a table, and 0xFFFFFFFF
    // wraps around when anything is added in 32 bits. Some of these fields are counts, for which
    // both values are far too large.
    for (uint32_t v : {n - 2, 0xFFFFFFFFu}) {
      Bytes im = gb;
      w32(im, ext + f, v);
      std::vector<uint8_t> exact(im.begin(), im.end());
      lxcsuval d2 = lxcgbt2u(exact.data(), u8("\xB0\xA1"), 2);
      lxcsuval d4 = lxcgbt2u(exact.data(), u8("\x81\x30\x81\x30"), 4);
      lxcsuval dx = lxcgbt2u(exact.data(), u8("\xFE\x51"), 2);
      EXPECT_TRUE(d2 == 0x554A || d2 == 0xFFFD) << f;
      EXPECT_TRUE(d4 == 0x80 || d4 == 0xFFFD) << f;
      EXPECT_TRUE(dx == tlw::cs::pack(0x20087) || dx == 0xFFFD) << f;
      uint8_t out[8];
      lxglo glo{};
      uint16_t k = lxcgbu2t(exact.data(), out, 0x554A, 0, &glo);
      EXPECT_TRUE(k == 1 || k == 2) << f;
      k = lxcgbu2t(exact.data(), out, tlw::cs::pack(0x20087), 0, &glo);
      // The short form FE 51 comes from a table, but a character above U+FFFF also has a four-byte
      // code by arithmetic, 95 32 90 31 here. Losing the table therefore gives 4 bytes, not the
      // one-byte replacement accepted for U+554A.
      EXPECT_TRUE(k == 2 || k == 4) << f;
    }
  }
  // The algorithmic codes need no table at all.
  Bytes im = gb;
  // An extension offset of 0 leaves the codec without tables: U+10000 still converts both ways by
  // arithmetic, while U+554A, whose two-byte code needs a table, becomes the replacement.
  w32(im, cst::kExtOff, 0);
  EXPECT_EQ(lxcgbt2u(im.data(), u8("\x90\x30\x81\x30"), 4), tlw::cs::pack(0x10000));
  EXPECT_EQ(enc_gb(im, tlw::cs::pack(0x10000)), "\x90\x30\x81\x30");
  EXPECT_EQ(enc_gb(im, 0x554A), "?");
}

// ---- Object table ----

TEST(Table, BootTableAndLookups) {
  tlwimg::Table t;
  lxcshnd sj = t.add("SHIFT_JIS", tlwimg::charmap("SHIFT_JIS"));
  lxcshnd u8s = t.add("AL32UTF8", tlwimg::owncodec(873));
  ASSERT_TRUE(sj && u8s);
  // An image too small to be a character set is refused with null and takes no slot, so the counts
  // below do not include it.
  EXPECT_EQ(t.add("BAD", Bytes(10)), nullptr);
  void **slots = t.slots();
  const void *boot = slots[0];
  EXPECT_EQ(img::boot_count(boot), 6);  // blank, language, territory, 3 sets
  EXPECT_EQ(t.nslots(), 6u + 7u);
  EXPECT_EQ(img::boot_first(boot, LXOTLANG), 1);
  EXPECT_EQ(img::boot_first(boot, LXOTTERR), 2);
  EXPECT_EQ(img::boot_first(boot, LXOTCS), 3);
  // No sort object exists, so its first index is 6, the same as the object count, and the slot
  // there is null.
  EXPECT_EQ(img::boot_first(boot, LXOTSORT), 6);
  EXPECT_EQ(slots[4], sj);
  EXPECT_EQ(slots[6], nullptr);

  lxglo glo;
  // Fills the area, which is declared without initial values, so it has to run before any lookup
  // that uses glo.
  t.init(&glo);
  EXPECT_EQ(glo.status, 0u);
  // The lookup ignores case, and the length passed is that of the name without its terminator.
  EXPECT_EQ(lxhchtoid("shift_jis", 9, &glo), sj);
  EXPECT_EQ(lxhci2h(873, &glo), u8s);
  EXPECT_EQ(lxhh2ci(sj, &glo), 3515);
  EXPECT_EQ(lxhci2h(1, &glo), &lxdlchr);
  EXPECT_EQ(slots[1], &lxdllan);
  // The ASCII set made from the charmap matches the built-in one in its
  // maps (best-fit choices may differ).
  Bytes a = tlwimg::us7ascii();
  EXPECT_EQ(r32(a, img::kCsFlags), img::rd32(lxdlchr.img + img::kCsFlags));
  EXPECT_EQ(std::memcmp(a.data() + img::kCsSbMap, lxdlchr.img + img::kCsSbMap, 512), 0);
  EXPECT_EQ(std::memcmp(a.data() + img::kCsFold, lxdlchr.img + img::kCsFold, 256), 0);
  // Units below 0x80 have a zero high byte, so entry 0 of the built-in image's index is the only
  // one needed. sb_enc makes the same walk through the built image.
  for (uint16_t u = 0; u < 0x80; u++)
    EXPECT_EQ(sb_enc(a, u), lxdlchr.img[0x9AC + img::rd32(lxdlchr.img + 0x924) +
                                        img::rd32(lxdlchr.img + 0x9AC) + u]);
  // Memory for the handle that lxhLaToId fills in. It is used as an lxhnd through a cast, hence
  // the explicit alignment.
  alignas(8) uint8_t hbuf[568] = {};
  lxhnd *h = lxhLaToId("AMERICAN_AMERICA.SHIFT_JIS", 0, reinterpret_cast<lxhnd *>(hbuf), 0, &glo);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->csid, 3515);
}

}  // namespace

namespace {

// The UTFE image's lead classes and single-byte map describe exactly the
// byte forms its encoder writes, and its decoder reads them back.
TEST(Fields, UtfeImageAgreesWithItsCodecs) {
  Bytes im = tlwimg::owncodec(872);
  ASSERT_FALSE(im.empty());
  tlw::cs::Set s = tlw::cs::Set::of(im.data());
  size_t bad = 0;
  // Every value below 0x800 is tried, then every seventh. As 7 is odd, the steps still pass
  // through all patterns of the low bits. The loop ends after five failures to keep the output
  // short.
  for (uint32_t c = 0; c < 0x40000 && bad < 5; c += (c < 0x800 ? 1 : 7)) {
    if (tlw::cs::is_surr(c)) continue;
    uint8_t out[8];
    uint16_t n = lxcsu2mUTFE(im.data(), out, tlw::cs::pack(c), 0, nullptr);
    // The class of the first byte must announce the whole length, and a one-byte form must also be
    // found in the single-byte map.
    bool ok = n >= 1 && s.len(out[0]) == n && (n > 1 || s.sbmap(out[0]) == c);
    // A later byte must have length 1 and no mapping of its own, so it cannot be mistaken for a
    // character when read alone.
    for (unsigned k = 1; k < n; k++) ok = ok && s.len(out[k]) == 1 && s.sbmap(out[k]) == 0xFFFD;
    if (n > 1) ok = ok && tlw::cs::unpack(lxcsm2uUTFE(im.data(), out, n)) == c;
    // The count that ends the loop is raised inside this message, so the increment has to stay if
    // the text is changed.
    if (!ok) ADD_FAILURE() << "U+" << std::hex << c << " bad=" << ++bad;
  }
}

}  // namespace

namespace {

// Random words written over the tables of an image never make a codec
// read outside it (checked under the address sanitizer) or return a value
// that is no character.
TEST(CorruptRandom, DamageStaysInBounds) {
  // A fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const std::pair<const char *, Bytes> sets[] = {
      {"EUC-TW", tlwimg::charmap("EUC-TW")},
      {"EUC-JP", tlwimg::charmap("EUC-JP")},
      {"GB18030", tlwimg::owncodec(854)},
      {"SHIFT_TEST", tlwimg::shift_test_set()}};
  for (const auto &[name, base] : sets) {
    ASSERT_FALSE(base.empty()) << name;
    uint32_t ext = r32(base, cst::kExtOff);
    for (int round = 0; round < 300; round++) {
      std::vector<uint8_t> im(base.begin(), base.end());
      for (int k = 0; k < 4; k++) {
        // Mostly the extension header and the first tables, where offsets live.
        uint32_t span = (k == 0) ? uint32_t(cst::kHdrLen) : 4096u;
        // The first of the four writes falls in the extension header, the others in the 4096 bytes
        // from its start. The offset was read from the undamaged base, so it stays right whatever
        // the writes change.
        uint32_t at = ext + rng() % span;
        // Skips a write that would itself run past the copy.
        if (at + 4 > im.size()) continue;
        // Three of the writes stay below the image size plus 64, so they look like believable
        // offsets, some just past the end. The fourth may be any 32-bit value, to reach the
        // overflow cases.
        img::wr32(im.data() + at, k == 3 ? rng() : rng() % uint32_t(im.size() + 64));
      }
      for (int i = 0; i < 64; i++) {
        uint8_t in[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        // Between 1 and 4, so a decoder that honours the width never reads beyond the four input
        // bytes.
        uint32_t w = 1 + rng() % 4;
        lxcsuval vals[] = {lxcsm2ux(im.data(), in, w), lxcsm2uUTF32(im.data(), in, w),
                           lxcgbt2u(im.data(), in, w)};
        for (lxcsuval v : vals) {
          uint32_t cp = tlw::cs::unpack(v);
          // Accepts any value up to 0xFFFF, U+FFFD included. Anything larger must be a true
          // surrogate pair: packing the unpacked character again has to give the identical value,
          // which rules out stray bits.
          EXPECT_TRUE(v <= 0xFFFF || (cp >= 0x10000 && cp <= 0x10FFFF &&
                                      tlw::cs::pack(cp) == v))
              << name << std::hex << v;
        }
        uint8_t out[8];
        uint32_t u = rng() % 0x110000;
        lxglo glo{};
        // This encoder takes single units, so the random character is cut to 16 bits, while the
        // other two get it packed. Surrogate values are left in on purpose as input, and a result
        // may never exceed four bytes.
        EXPECT_LE(lxcsu2mx(im.data(), out, u & 0xFFFF, 0, &glo), 4);
        EXPECT_LE(lxcsu2mUTF32(im.data(), out, tlw::cs::pack(u), 0, &glo), 4);
        EXPECT_LE(lxcgbu2t(im.data(), out, tlw::cs::pack(u), 0, &glo), 4);
      }
    }
  }
}

}  // namespace
