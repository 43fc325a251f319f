// The built-in locale objects AMERICAN, AMERICA and US7ASCII, the minimal
// boot table over them and the 509-entry fallback set. Every image is built
// by the compiler from the field values below, so nothing runs at load time
// and a field written outside its image fails the build.
#include "nls/env/lxbuiltin.h"

#include "nls/env/lximg.h"

namespace tlw::env {
namespace {

namespace im = tlw::img;

// Both words are written into the header of each object image and into both boot tables, so a
// change here reaches all of them at once.
constexpr uint32_t kVer = 0x01100000, kRver = 0x0B100000;

constexpr void put8(uint8_t *p, size_t off, uint8_t v) { p[off] = v; }
// Low byte first whatever the byte order of the building machine: 0x8101 is stored as 01 81.
constexpr void put16(uint8_t *p, size_t off, uint16_t v) {
  p[off] = uint8_t(v);
  p[off + 1] = uint8_t(v >> 8);
}
// Shifting the value, not copying its memory, keeps this usable in constant evaluation and fixes
// the order: 0x01100000 is stored as 00 00 10 01.
constexpr void put32(uint8_t *p, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = uint8_t(v >> (8 * i));
}
// NUL-padded text of at most room - 1 characters.
constexpr void puttext(uint8_t *p, size_t off, const char *s, size_t room) {
  // The terminator is not written. It is there because each caller starts from a zeroed image, and
  // the loop stops before the last byte of the room, so a longer text is cut and still ends in
  // NUL.
  for (size_t i = 0; s[i] && i + 1 < room; ++i) p[off + i] = uint8_t(s[i]);
}
// A loop of its own because std::strlen is not declared constexpr.
constexpr size_t textlen(const char *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Object header; the information text carries the object's name.
constexpr void header(uint8_t *p, uint32_t size, uint16_t type,
                      const char *name) {
  put32(p, im::kHdrVer, kVer);
  put32(p, im::kHdrRver, kRver);
  put32(p, im::kHdrSize, size);
  put16(p, im::kHdrType, type);
  // The text runs from byte 27 to the end of the header, so it holds at most kHdrLen - 28
  // characters and cannot spill into the fields behind the header.
  puttext(p, 27, name, im::kHdrLen - 27);
}

constexpr lxdimglan make_lan() {
  lxdimglan r{};
  header(r.img, LXDLAN_SIZE, LXOTLANG, "AMERICAN");
  // The id must agree with the one given to kLan, which describes this same object in the boot
  // tables.
  put16(r.img, im::kLanId, 1);
  puttext(r.img, im::kLanName, "AMERICAN", im::kLanNameLen);
  puttext(r.img, im::kLanAbbr, "us", im::kLanAbbrLen);
  return r;
}

constexpr lxdimgter make_ter() {
  lxdimgter r{};
  header(r.img, LXDTER_SIZE, LXOTTERR, "AMERICA");
  put16(r.img, im::kTerId, 1);
  puttext(r.img, im::kTerName, "AMERICA", im::kTerNameLen);
  return r;
}

// US7ASCII character classes.
constexpr uint16_t kClUpper = 0x4, kClLower = 0x8, kClDigit = 0x20,
                   kClCntrl = 0x100, kClXdigit = 0x200;

// Classes add up: 'B' gives 0x204 (upper and hex digit), '7' gives 0x220, 'g' only 0x8. Space and
// punctuation get 0.
constexpr uint16_t ascii_class(unsigned b) {
  uint16_t c = 0;
  if (b >= 'A' && b <= 'Z') c |= kClUpper;
  if (b >= 'a' && b <= 'z') c |= kClLower;
  if (b >= '0' && b <= '9') c |= kClDigit | kClXdigit;
  if ((b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) c |= kClXdigit;
  if (b < 0x20 || b == 0x7F) c |= kClCntrl;
  return c;
}

// Best-fit ASCII bytes for units that US7ASCII cannot hold.
struct BestFit {
  uint16_t u;
  uint8_t b;
};
// The high byte of each unit must be 0x00, 0x20 or 0x22. A unit with another high byte would be
// written into the shared page and so change the result for all 253 high bytes that use it.
constexpr BestFit kBestFit[] = {
    // Latin-1 punctuation and signs.
    {0x00A0, ' '}, {0x00A1, '!'}, {0x00A2, 'c'}, {0x00A6, '|'}, {0x00A8, '"'},
    {0x00A9, 'C'}, {0x00AA, 'a'}, {0x00AB, '<'}, {0x00AD, '-'}, {0x00AE, 'R'},
    {0x00AF, '-'}, {0x00B2, '2'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B7, '.'},
    {0x00B8, ','}, {0x00B9, '1'}, {0x00BA, 'o'}, {0x00BB, '>'}, {0x00D7, 'x'},
    {0x00F7, '/'},
    // Latin-1 letters to their base letters.
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C4, 'A'},
    {0x00C5, 'A'}, {0x00C6, 'A'}, {0x00C7, 'C'}, {0x00C8, 'E'}, {0x00C9, 'E'},
    {0x00CA, 'E'}, {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'},
    {0x00CF, 'I'}, {0x00D0, 'D'}, {0x00D1, 'N'}, {0x00D2, 'O'}, {0x00D3, 'O'},
    {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D6, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'},
    {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DC, 'U'}, {0x00DD, 'Y'}, {0x00DF, 's'},
    {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E3, 'a'}, {0x00E4, 'a'},
    {0x00E5, 'a'}, {0x00E6, 'a'}, {0x00E7, 'c'}, {0x00E8, 'e'}, {0x00E9, 'e'},
    {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00EE, 'i'},
    {0x00EF, 'i'}, {0x00F0, 'd'}, {0x00F1, 'n'}, {0x00F2, 'o'}, {0x00F3, 'o'},
    {0x00F4, 'o'}, {0x00F5, 'o'}, {0x00F6, 'o'}, {0x00F8, 'o'}, {0x00F9, 'u'},
    {0x00FA, 'u'}, {0x00FB, 'u'}, {0x00FC, 'u'}, {0x00FD, 'y'}, {0x00FF, 'y'},
    // General punctuation: spaces, dashes, quotation marks, bullets.
    {0x2000, ' '}, {0x2001, ' '}, {0x2002, ' '}, {0x2003, ' '}, {0x2004, ' '},
    {0x2005, ' '}, {0x2006, ' '}, {0x2007, ' '}, {0x2008, ' '}, {0x2009, ' '},
    {0x200A, ' '}, {0x2010, '-'}, {0x2011, '-'}, {0x2012, '-'}, {0x2013, '-'},
    {0x2014, '-'}, {0x2015, '-'}, {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},
    {0x201B, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x201E, '"'}, {0x201F, '"'},
    {0x2022, 'o'}, {0x2024, '.'}, {0x2026, '.'}, {0x2032, '\''}, {0x2033, '"'},
    {0x2039, '<'}, {0x203A, '>'}, {0x2044, '/'},
    // Mathematical operators.
    {0x2212, '-'}, {0x2215, '/'}, {0x2216, '\\'}, {0x2217, '*'}, {0x2219, '.'},
    {0x2223, '|'}, {0x2236, ':'}, {0x223C, '~'}, {0x2264, '<'}, {0x2265, '>'},
    {0x226A, '<'}, {0x226B, '>'},
};

// Pages of the from-UTF-16 index: high bytes 0x00, 0x20 and 0x22 have their
// own, every other high byte shares the all-replacement page.
constexpr unsigned kPageOf(unsigned hi) {
  return hi == 0x00 ? 0 : hi == 0x20 ? 1 : hi == 0x22 ? 2 : 3;
}
constexpr uint32_t kFromU16Off = 0;  // index right at the table area
// 256 index records of 8 bytes take 2048 bytes and the four pages 1024 more, 3072 in all from the
// start of the index.
constexpr size_t kIndexLen = 256 * 8, kPageLen = 256, kPages = 4;
static_assert(im::kCsFromU16Base + kFromU16Off + kIndexLen + kPages * kPageLen <=
              LXDCHR_SIZE);

constexpr lxdimgchr make_chr() {
  lxdimgchr r{};
  uint8_t *p = r.img;
  header(p, LXDCHR_SIZE, LXOTCS, "US7ASCII");
  put16(p, im::kCsId, 1);
  put32(p, im::kCsFlags, LXCSF_ASCII);
  put8(p, im::kCsStateW, 1);
  // The same '?' that fills the from-UTF-16 pages below; the two have to be changed together.
  put16(p, im::kCsRepl, 0x003F);
  put8(p, im::kCsShiftIn, 0);
  put8(p, im::kCsShiftOut, 0);
  put8(p, im::kCsMaxW, 1);
  put8(p, im::kCsNsize, 1);
  for (unsigned b = 0; b < 256; ++b) {
    bool ascii = b < 0x80;
    // Bytes from 0x80 up are outside the set: they get no class here and U+FFFD in the map below,
    // while both case tables leave them as they are.
    put16(p, im::kCsLead + 2 * b, ascii ? ascii_class(b) : 0);
    uint8_t up = (b >= 'a' && b <= 'z') ? uint8_t(b - 32) : uint8_t(b);
    uint8_t lo = (b >= 'A' && b <= 'Z') ? uint8_t(b + 32) : uint8_t(b);
    put8(p, im::kCsUpper + b, up);
    put8(p, im::kCsFold + b, lo);
    put16(p, im::kCsSbMap + 2 * b, ascii ? uint16_t(b) : uint16_t(0xFFFD));
  }
  put32(p, im::kCsFromU16Off, kFromU16Off);
  const size_t index = im::kCsFromU16Base + kFromU16Off;
  for (unsigned hi = 0; hi < 256; ++hi) {
    // Page offsets count from the start of the index, not of the image: high byte 0x20 gets 2048 +
    // 256 = 2304, and an unlisted one such as 0x30 gets 2048 + 768 = 2816.
    put32(p, index + 8 * hi, uint32_t(kIndexLen + kPageLen * kPageOf(hi)));
    put32(p, index + 8 * hi + 4, 0x000001FF);
  }
  // The fill has to come first, since the two loops after it overwrite single slots. Page 3 is
  // touched by neither and stays all '?'.
  for (unsigned pg = 0; pg < kPages; ++pg)
    for (unsigned lo = 0; lo < 256; ++lo)
      put8(p, index + kIndexLen + kPageLen * pg + lo, '?');
  // Page 0 starts right behind the index, so U+0000 to U+007F map to themselves. The upper half
  // keeps '?' where kBestFit has no entry, as for U+00A3.
  for (unsigned lo = 0; lo < 0x80; ++lo) put8(p, index + kIndexLen + lo, uint8_t(lo));
  // U+2014 goes to page 1, slot 0x14, which is byte 2048 + 256 + 20 = 2324 from the index, and
  // becomes '-'.
  for (const BestFit &f : kBestFit)
    put8(p, index + kIndexLen + kPageLen * kPageOf(f.u >> 8) + (f.u & 0xFF), f.b);
  return r;
}

constexpr BootEntry make_entry(uint16_t size, uint16_t flags, uint16_t type,
                               uint16_t id, const char *name) {
  BootEntry e{};
  put16(e.b, im::kBeSize, size);
  put16(e.b, im::kBeFlags, flags);
  put16(e.b, im::kBeType, type);
  // Only the low 14 bits of the id are kept.
  put16(e.b, im::kBeId, id & 0x3FFF);
  // The length counts the NUL, so "AMERICAN" gives 9. It is taken from the whole name, while the
  // text is cut to its room, so a name must be shorter than kBeNameMax for the two to agree.
  put8(e.b, im::kBeNameLen, uint8_t(textlen(name) + 1));
  puttext(e.b, im::kBeName, name, im::kBeNameMax);
  return e;
}

constexpr BootEntry kPad{};
constexpr BootEntry kLan = make_entry(LXDLAN_SIZE, 0, LXOTLANG, 1, "AMERICAN");
constexpr BootEntry kTer = make_entry(LXDTER_SIZE, 0, LXOTTERR, 1, "AMERICA");
constexpr BootEntry kCs = make_entry(LXDCHR_SIZE, 0x8101, LXOTCS, 1, "US7ASCII");

constexpr void boot_header(uint8_t *p, uint32_t w8, uint32_t flags,
                           const uint16_t (&first)[10], uint16_t count,
                           uint16_t w44) {
  put32(p, 0, kVer);
  put32(p, 4, kRver);
  put32(p, 8, w8);
  put32(p, 12, w8);
  put32(p, im::kBootFlags, flags);
  // Type t owns the slots from first[t] up to but not including first[t + 1]; equal neighbours
  // mean an empty range.
  for (unsigned t = 0; t < 10; ++t) put16(p, im::kBootFirst + 2 * t, first[t]);
  put16(p, im::kBootCount, count);
  put16(p, 44, w44);
}
// Slot i begins kBootEntryLen * i bytes behind kBootEntries. Slots that are never put stay zero
// from the image's initialization.
constexpr void put_entry(uint8_t *p, unsigned i, const BootEntry &e) {
  for (size_t k = 0; k < im::kBootEntryLen; ++k)
    p[im::kBootEntries + im::kBootEntryLen * i + k] = e.b[k];
}

constexpr lxdimgbot make_bot() {
  lxdimgbot r{};
  // The count of 4 includes slot 0, which is left blank, so the real entries start at 1. Their
  // slots match the positions of the same objects in lxdoblt.
  boot_header(r.img, LXDBOT_SIZE, 2, {1, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 4, 0);
  put_entry(r.img, 1, kLan);
  put_entry(r.img, 2, kTer);
  put_entry(r.img, 3, kCs);
  return r;
}

// Fallback ranges: languages, territories, character sets, then blanks.
constexpr uint16_t kFbFirst[10] = {1, 59, 172, 429, 509, 509, 509, 509, 509, 509};
// The slots must fill the image exactly, so changing the entry count without the size stops the
// build.
static_assert(im::kBootEntries + im::kBootEntryLen * LXDFB_ENTRIES == LXDFB_BOOTSIZE);

// Slots 1 to 58 repeat the language entry, 59 to 171 the territory and 172 to 428 the character
// set. Slot 0 and slots 429 to 508 stay zero.
constexpr FallbackBoot make_fbboot() {
  FallbackBoot r{};
  boot_header(r.img, 0x81014FB8, 1, kFbFirst, LXDFB_ENTRIES, 0x11A5);
  for (unsigned i = kFbFirst[0]; i < kFbFirst[1]; ++i) put_entry(r.img, i, kLan);
  for (unsigned i = kFbFirst[1]; i < kFbFirst[2]; ++i) put_entry(r.img, i, kTer);
  for (unsigned i = kFbFirst[2]; i < kFbFirst[3]; ++i) put_entry(r.img, i, kCs);
  return r;
}

}  // namespace
}  // namespace tlw::env

using namespace tlw::env;

// A const object would normally be local to this file; the one-line form of extern "C" counts as
// extern and gives it external linkage. constinit rejects an initializer that would have to run at
// load time.
extern "C" TLW_API constinit const lxdimglan lxdllan = make_lan();
extern "C" TLW_API constinit const lxdimgter lxdlter = make_ter();
extern "C" TLW_API constinit const lxdimgchr lxdlchr = make_chr();
extern "C" TLW_API constinit const lxdimgbot lxdlbot = make_bot();

extern "C" {

// Indexed like the slots of lxdlbot, with the table itself at 0. The last seven pointers are null.
constexpr const void *lxdoblt[4 + 7] = {&lxdlbot, &lxdllan, &lxdlter, &lxdlchr};

constexpr BootEntry slxdfbpad = kPad;
constexpr BootEntry slxdfblan = kLan;
constexpr BootEntry slxdfbter = kTer;
constexpr BootEntry slxdfbcs = kCs;

constexpr FallbackBoot slxdflbot_ref = make_fbboot();

}  // extern "C"

namespace tlw::env {
namespace {
// Runs parallel to the slots of slxdflbot_ref: pointer i leads to the object that entry i
// describes, so both must use the same kFbFirst ranges. Many slots share one object, and the blank
// slots from 429 on keep null pointers, which a reader has to expect.
constexpr FallbackList make_fblist() {
  FallbackList l{};
  l.p[0] = &slxdflbot_ref;
  for (unsigned i = kFbFirst[0]; i < kFbFirst[1]; ++i) l.p[i] = &lxdllan;
  for (unsigned i = kFbFirst[1]; i < kFbFirst[2]; ++i) l.p[i] = &lxdlter;
  for (unsigned i = kFbFirst[2]; i < kFbFirst[3]; ++i) l.p[i] = &lxdlchr;
  return l;
}
}  // namespace
}  // namespace tlw::env

extern "C" constexpr FallbackList slxdfoblt_ref = make_fblist();
