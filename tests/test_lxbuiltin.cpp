// The built-in locale objects, the minimal boot table and the fallback set
// as the process sees it (process run mode).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "nls/env/lximg.h"
#include "support/lx_fixture.h"
#include "tlwlx.h"
#include "tlwos.h"

using lxfix::get16;
using lxfix::get32;
namespace im = tlw::img;

namespace {

// Reads the built-in objects as raw bytes at fixed offsets and compares headers, character maps
// and names with literal values or with the C library's classification. The boot table tests then
// tie entries to objects: each type owns a run of indexes, and the entry and the pointer at one
// index must describe the same object. The last test initialises a global area and resolves the
// indexes of the language, territory and character set runs through lxdgetobj.
const uint8_t *chr() { return lxdlchr.img; }

// Single-byte encoding of a UTF-16 unit through US7ASCII's from-UTF-16 table.
uint8_t from_u16(uint16_t u) {
  // Two-level look-up: the high byte picks an 8-byte index entry whose first word is a page offset
  // counted from the index itself, and the low byte picks the byte in that page. U+2013 reads
  // entry 0x20, then byte 0x13 of its page, and gives '-'.
  size_t index = im::kCsFromU16Base + get32(chr(), im::kCsFromU16Off);
  uint32_t page = get32(chr(), index + 8 * (u >> 8));
  return chr()[index + page + (u & 0xFF)];
}

}  // namespace

TEST(LxBuiltin, HeadersGiveOwnSizeAndType) {
  struct Case {
    const uint8_t *img;
    size_t size;
    uint16_t type;
  } cases[] = {{lxdllan.img, sizeof lxdllan, LXOTLANG},
               {lxdlter.img, sizeof lxdlter, LXOTTERR},
               {lxdlchr.img, sizeof lxdlchr, LXOTCS}};
  for (const Case &c : cases) {
    EXPECT_EQ(get32(c.img, 0), 0x01100000u);
    EXPECT_EQ(get32(c.img, 4), 0x0B100000u);
    EXPECT_EQ(get32(c.img, 8), c.size);
    EXPECT_EQ(get32(c.img, 16), 0u);
    EXPECT_EQ(get16(c.img, 20), c.type);
    EXPECT_EQ(get16(c.img, 22), 0u);
  }
  // The loop would accept a header and an object that changed size together; these literals do
  // not. The expected boot entries further down repeat the same three sizes.
  EXPECT_EQ(sizeof lxdllan, 824u);
  EXPECT_EQ(sizeof lxdlter, 596u);
  EXPECT_EQ(sizeof lxdlchr, 5560u);
}

TEST(LxBuiltin, US7ASCIIFixedFields) {
  EXPECT_EQ(get16(chr(), 0x5C), 1u);
  EXPECT_EQ(get32(chr(), 0x60), 0x1u);
  EXPECT_EQ(chr()[0x64], 1u);
  EXPECT_EQ(get16(chr(), 0x6E), 0x003Fu);
  EXPECT_EQ(chr()[0x71], 0u);
  EXPECT_EQ(chr()[0x72], 0u);
  EXPECT_EQ(chr()[0x73], 1u);
  EXPECT_EQ(lxhnsize(&lxdlchr), 1u);
  EXPECT_EQ(lxhh2ci(&lxdlchr, nullptr), 1u);
}

TEST(LxBuiltin, US7ASCIIMapsAndClasses) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    uint16_t cls = get16(chr(), 0x8C + 2 * b);
    EXPECT_EQ(cls & 3u, 0u) << "every character is one byte";
    uint16_t want = 0;
    // Bytes from 0x80 up must have no class at all, so the C library, whose answer there depends
    // on the locale, is not asked. Bits add up: 'A' is upper case and a hex digit, 0x204, and '7'
    // is a digit and a hex digit, 0x220.
    if (b < 0x80) {
      if (std::isupper(int(b))) want |= 0x4;
      if (std::islower(int(b))) want |= 0x8;
      if (std::isdigit(int(b))) want |= 0x20;
      if (std::iscntrl(int(b))) want |= 0x100;
      if (std::isxdigit(int(b))) want |= 0x200;
    }
    EXPECT_EQ(cls, want);
    EXPECT_EQ(get16(chr(), 0x48C + 2 * b), b < 0x80 ? b : 0xFFFDu);
    uint8_t up = (b < 0x80) ? uint8_t(std::toupper(int(b))) : uint8_t(b);
    uint8_t lo = (b < 0x80) ? uint8_t(std::tolower(int(b))) : uint8_t(b);
    EXPECT_EQ(chr()[0x28C + b], up);
    EXPECT_EQ(chr()[0x38C + b], lo);
  }
  EXPECT_EQ(chr()[0x38C + 'A'], 'a');
  EXPECT_EQ(chr()[0x28C + 'z'], 'Z');
}

TEST(LxBuiltin, US7ASCIIFromUTF16) {
  struct Case {
    uint16_t u;
    uint8_t b;
  } cases[] = {
      {0x0000, 0x00}, {0x0041, 0x41}, {0x007F, 0x7F}, {0x0080, '?'},
      {0x0085, '?'},  {0x009F, '?'},  {0x00A0, ' '},  {0x00C0, 'A'},
      {0x00C5, 'A'},  {0x00C7, 'C'},  {0x00E0, 'a'},  {0x00E5, 'a'},
      {0x00F1, 'n'},  {0x00FF, 'y'},  {0x00DE, '?'},  {0x0100, '?'},
      {0x2013, '-'},  {0x2014, '-'},  {0x2019, '\''}, {0x201C, '"'},
      {0x2022, 'o'},  {0x2026, '.'},  {0x20AC, '?'},  {0x2212, '-'},
      {0x2215, '/'},  {0x2217, '*'},  {0x2236, ':'},  {0x223C, '~'},
      {0x2264, '<'},  {0x2265, '>'},  {0x2200, '?'},  {0x4E00, '?'},
      {0xFFFF, '?'},
  };
  for (const Case &c : cases) EXPECT_EQ(from_u16(c.u), c.b) << std::hex << c.u;
  // Every ASCII character comes back as itself.
  for (unsigned b = 0; b < 0x80; ++b) EXPECT_EQ(from_u16(get16(chr(), 0x48C + 2 * b)), b);
}

TEST(LxBuiltin, US7ASCIIPageIndex) {
  size_t index = im::kCsFromU16Base + get32(chr(), im::kCsFromU16Off);
  std::set<uint32_t> pages;
  // High byte 0x01 has no page of its own, so its entry gives the offset of the shared one.
  uint32_t shared = get32(chr(), index + 8 * 0x01);
  for (unsigned hi = 0; hi < 256; ++hi) {
    uint32_t page = get32(chr(), index + 8 * hi);
    EXPECT_EQ(get32(chr(), index + 8 * hi + 4), 0x1FFu);
    // A page is 256 bytes long and has to end inside the object.
    EXPECT_LE(index + page + 256, sizeof lxdlchr);
    pages.insert(page);
    bool own = hi == 0x00 || hi == 0x20 || hi == 0x22;
    EXPECT_EQ(page == shared, !own) << hi;
  }
  // Three pages of their own plus the one shared by the other 253 high bytes; a smaller set would
  // mean that two of the three coincide.
  EXPECT_EQ(pages.size(), 4u);
  for (unsigned lo = 0; lo < 256; ++lo) EXPECT_EQ(chr()[index + shared + lo], '?');
}

TEST(LxBuiltin, LanguageAndTerritoryObjects) {
  EXPECT_EQ(get16(lxdllan.img, im::kLanId), 1u);
  EXPECT_STREQ(reinterpret_cast<const char *>(lxdllan.img + im::kLanName), "AMERICAN");
  EXPECT_STREQ(reinterpret_cast<const char *>(lxdllan.img + im::kLanAbbr), "us");
  EXPECT_EQ(get16(lxdlter.img, im::kTerId), 1u);
  EXPECT_STREQ(reinterpret_cast<const char *>(lxdlter.img + im::kTerName), "AMERICA");
}

namespace {

// Expected 40-byte entry of a fallback kind.
std::string entry_bytes(uint16_t size, uint16_t flags, uint16_t type,
                        const char *name) {
  // Starting from zeros supplies the name's terminator and the padding. For "AMERICAN" byte 8
  // holds 9, the length with the terminator, and the letters fill bytes 9 to 16. A name longer
  // than 30 characters would not fit.
  std::string e(40, '\0');
  std::memcpy(&e[0], &size, 2);
  std::memcpy(&e[2], &flags, 2);
  std::memcpy(&e[4], &type, 2);
  uint16_t id = 1;
  std::memcpy(&e[6], &id, 2);
  e[8] = char(std::strlen(name) + 1);
  std::memcpy(&e[9], name, std::strlen(name));
  return e;
}
const std::string kLan = entry_bytes(824, 0, 0, "AMERICAN");
const std::string kTer = entry_bytes(596, 0, 1, "AMERICA");
const std::string kCs = entry_bytes(5560, 0x8101, 2, "US7ASCII");
const std::string kPad(40, '\0');

// Entries of 40 bytes follow a 48-byte header: entry 3 of the minimal table starts at 48 + 120 =
// 168 and ends at 208, the size of the whole table.
std::string entry_at(const void *boot, unsigned i) {
  return std::string(reinterpret_cast<const char *>(boot) + 48 + 40 * i, 40);
}

}  // namespace

TEST(LxBuiltin, MinimalBootTable) {
  const uint8_t *b = lxdlbot.img;
  EXPECT_EQ(sizeof lxdlbot, 208u);
  EXPECT_EQ(get32(b, 0), 0x01100000u);
  EXPECT_EQ(get32(b, 4), 0x0B100000u);
  EXPECT_EQ(get32(b, 8), 208u);
  EXPECT_EQ(get32(b, 12), 208u);
  EXPECT_EQ(get32(b, 16), 2u);
  // Type t owns the entries from first[t] up to, but not including, first[t + 1]. Types 0, 1 and 2
  // own one each; the later types are empty runs at 4.
  const uint16_t first[10] = {1, 2, 3, 4, 4, 4, 4, 4, 4, 4};
  for (unsigned t = 0; t < 10; ++t) EXPECT_EQ(get16(b, 20 + 2 * t), first[t]) << t;
  EXPECT_EQ(get16(b, 40), 4u);
  EXPECT_EQ(entry_at(b, 0), kPad);
  EXPECT_EQ(entry_at(b, 1), kLan);
  EXPECT_EQ(entry_at(b, 2), kTer);
  EXPECT_EQ(entry_at(b, 3), kCs);
}

TEST(LxBuiltin, FallbackListAndBootCopy) {
  void **list = slxdfgetobl();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(slxdfgetobl(), list);
  EXPECT_EQ(lxdfoblx(), list);
  const uint8_t *b = static_cast<const uint8_t *>(list[0]);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(static_cast<const void *>(b), &lxdlbot);
  EXPECT_EQ(get32(b, 0), 0x01100000u);
  EXPECT_EQ(get32(b, 4), 0x0B100000u);
  EXPECT_EQ(get32(b, 8), 0x81014FB8u);
  EXPECT_EQ(get32(b, 12), 0x81014FB8u);
  EXPECT_EQ(get32(b, 16), 1u);
  // The runs hold 58 languages, 113 territories and 257 character sets. Type 3 owns the 80 entries
  // from 429 to 508, which are all padding with null pointers in the list.
  const uint16_t first[10] = {1, 59, 172, 429, 509, 509, 509, 509, 509, 509};
  for (unsigned t = 0; t < 10; ++t) EXPECT_EQ(get16(b, 20 + 2 * t), first[t]) << t;
  EXPECT_EQ(get16(b, 40), 509u);
  EXPECT_EQ(get16(b, 42), 0u);
  EXPECT_EQ(get16(b, 44), 0x11A5u);
  EXPECT_EQ(get16(b, 46), 0u);
  for (unsigned i = 0; i < 509; ++i) {
    SCOPED_TRACE(i);
    const std::string &want = i == 0 ? kPad : i < 59 ? kLan : i < 172 ? kTer : i < 429 ? kCs : kPad;
    // Slot 0 points to the boot table itself although its entry is padding; every slot within a
    // kind's run repeats that kind's one object.
    const void *obj = i == 0 ? list[0] : i < 59 ? &lxdllan : i < 172 ? (const void *)&lxdlter
                                       : i < 429 ? (const void *)&lxdlchr : nullptr;
    EXPECT_EQ(entry_at(b, i), want);
    EXPECT_EQ(list[i], obj);
  }
}

TEST(LxBuiltin, EveryFallbackIndexResolves) {
  lxfix::without_data_dir();
  lxglo glo;
  ASSERT_EQ(lxlinit(&glo, nullptr, 0, nullptr, 0), 0);
  const void *boot = im::slot(&glo, 0);
  ASSERT_NE(boot, nullptr);
  struct Kind {
    unsigned type;
    const void *obj;
    const char *name;
  } kinds[] = {{0, &lxdllan, "AMERICAN"}, {1, &lxdlter, "AMERICA"}, {2, &lxdlchr, "US7ASCII"}};
  for (const Kind &k : kinds) {
    // The bounds come from the table and not from literals. An empty run would let the loop pass
    // without checking anything, hence the assertion that lo is below hi.
    unsigned lo = get16(boot, 20 + 2 * k.type), hi = get16(boot, 22 + 2 * k.type);
    ASSERT_LT(lo, hi);
    for (unsigned i = lo; i < hi; ++i) {
      EXPECT_EQ(lxdgetobj(i, k.type, &glo), k.obj) << i;
      EXPECT_EQ(get16(lxdgetobj(i, k.type, &glo), 20), k.type);
      EXPECT_STREQ(reinterpret_cast<const char *>(im::boot_entry(boot, i) + 9), k.name);
    }
  }
  EXPECT_EQ(glo.status, 0u);
}
