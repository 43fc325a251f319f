/*
 * Assembles small images that hold just what decoding needs: header fields, a one-byte map and a
 * table of lead lengths. Most builders start from blank, then use set_map for one-byte values and
 * set_len for longer characters, while stateful and truncated write a bare 0x80-byte header.
 * all_sets pairs images with names, and utfe_encode produces input bytes to go with the utfe
 * image.
 */
#include "support/t2u_sets.h"

#include <cstring>

#include "nls/conv/t2u_utfe.h"
#include "nls/env/lximg.h"

namespace t2utest {

namespace img = tlw::img;

// The zeroed lead table already means length 1 for each byte, since set_len stores the length less
// one.
Bytes blank(uint16_t id, uint32_t flags, uint8_t maxw) {
  Bytes b(img::kCsMinSize + 0x900, 0);
  img::wr32(&b[img::kHdrSize], uint32_t(b.size()));
  img::wr16(&b[img::kHdrType], LXOTCS);
  img::wr16(&b[img::kCsId], id);
  img::wr32(&b[img::kCsFlags], flags);
  b[img::kCsMaxW] = maxw;
  img::wr16(&b[img::kCsRepl], 0x3F);
  for (unsigned i = 0; i < 256; ++i) set_map(b, i, 0xFFFD);
  return b;
}
// The length sits in the low two bits as len - 1, so it must be 1 to 4: a 5 would spill into bit
// 2. The entry's other bits are kept.
void set_len(Bytes &b, unsigned c, unsigned len) {
  uint16_t w = img::rd16(&b[img::kCsLead + 2 * c]);
  img::wr16(&b[img::kCsLead + 2 * c], uint16_t((w & ~3u) | (len - 1)));
}
void set_map(Bytes &b, unsigned c, uint16_t u) { img::wr16(&b[img::kCsSbMap + 2 * c], u); }

static void ascii_part(Bytes &b) {
  for (unsigned i = 0; i < 0x80; ++i) set_map(b, i, uint16_t(i));
}

Bytes us7ascii() {
  Bytes b = blank(1, LXCSF_ASCII, 1);
  ascii_part(b);
  return b;
}
Bytes latin1() {
  Bytes b = blank(31, LXCSF_ASCII | LXCSF_ASCIIPT, 1);
  for (unsigned i = 0; i < 256; ++i) set_map(b, i, uint16_t(i));
  return b;
}
Bytes utf8(uint16_t id) {
  Bytes b = blank(id, LXCSF_ASCII | LXCSF_ASCIIPT | (id == 873 ? LXCSF_SUPPL : 0), 4);
  ascii_part(b);
  // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF keep blank's length 1 and 0xFFFD, so they never lead a
  // character.
  for (unsigned i = 0xC2; i <= 0xDF; ++i) set_len(b, i, 2);
  for (unsigned i = 0xE0; i <= 0xEF; ++i) set_len(b, i, 3);
  for (unsigned i = 0xF0; i <= 0xF4; ++i) set_len(b, i, 4);
  return b;
}
Bytes utf8_hostile(uint16_t id) {
  Bytes b = utf8(id);
  set_len(b, 0xC0, 2);
  set_len(b, 0xC1, 3);
  set_len(b, 0x80, 2);
  set_len(b, 0xBF, 4);
  for (unsigned i = 0xF5; i <= 0xFF; ++i) set_len(b, i, 4);
  set_len(b, 0xE5, 4);
  set_len(b, 0xF2, 3);
  // The map still holds 0x41 for this byte while its length now claims 3, so table and byte value
  // disagree even within ASCII.
  set_len(b, 0x41, 3);
  return b;
}
Bytes utfe() {
  Bytes b = blank(872, 0, 4);
  for (unsigned e = 0; e < 256; ++e) {
    unsigned i8 = tlw::utfe::kToI8[e];
    unsigned len = tlw::utfe::i8_len(uint8_t(i8));
    if (len == 1) set_map(b, e, uint16_t(i8));
    // Other lengths do not fit the two-bit field, so those bytes stay as blank left them.
    if (len >= 2 && len <= 4) set_len(b, e, len);
  }
  return b;
}
Bytes utf16(uint16_t id) { return blank(id, 0, 2); }
Bytes gb18030() {
  Bytes b = blank(854, LXCSF_ASCII | LXCSF_SUPPL, 4);
  ascii_part(b);
  for (unsigned i = 0x81; i <= 0xFE; ++i) set_len(b, i, 2);
  return b;
}
Bytes table_mb(bool supp) {
  Bytes b = blank(supp ? 20001 : 20000, LXCSF_ASCII | (supp ? LXCSF_SUPPL : 0), supp ? 4 : 2);
  ascii_part(b);
  for (unsigned i = 0x81; i <= 0xFE; ++i) set_len(b, i, 2);
  if (supp) {
    // Has to follow the loop above, which gives both of these bytes length 2.
    set_len(b, 0x8E, 3);
    set_len(b, 0x8F, 4);
  }
  return b;
}
Bytes shift(uint8_t maxw) {
  Bytes b = blank(20002, LXCSF_SHIFT, maxw);
  ascii_part(b);
  b[img::kCsShiftOut] = 0x0E;
  b[img::kCsShiftIn] = 0x0F;
  return b;
}
Bytes stateful() {
  Bytes b(0x80, 0);
  img::wr32(&b[img::kHdrSize], uint32_t(b.size()));
  img::wr16(&b[img::kHdrType], LXOTCS);
  img::wr16(&b[img::kCsId], 9996);
  img::wr32(&b[img::kCsFlags], LXCSF_STATE);
  b[img::kCsMaxW] = 4;
  return b;
}
Bytes truncated() {
  Bytes b(0x80, 0);
  img::wr32(&b[img::kHdrSize], uint32_t(b.size()));
  img::wr16(&b[img::kHdrType], LXOTCS);
  img::wr16(&b[img::kCsId], 20003);
  b[img::kCsMaxW] = 2;
  return b;
}

std::vector<std::pair<std::string, Bytes>> all_sets() {
  return {{"US7ASCII", us7ascii()},          {"LATIN1", latin1()},
          {"UTF8", utf8(871)},               {"AL32UTF8", utf8(873)},
          {"UTF8-hostile", utf8_hostile(871)}, {"AL32UTF8-hostile", utf8_hostile(873)},
          {"UTFE", utfe()},                  {"AL16UTF16", utf16(2000)},
          {"AL16UTF16LE", utf16(2002)},      {"GB18030", gb18030()},
          {"MB", table_mb(false)},           {"MB-suppl", table_mb(true)},
          {"SHIFT2", shift(2)},              {"SHIFT0", shift(0)},
          {"SHIFT3", shift(3)},              {"TRUNCATED", truncated()}};
}

// Builds the I8 form with five payload bits in each trailing byte, then maps each byte through
// kFromI8. For example 0x400 becomes E1 A0 A0 before the mapping. Keep cp below 0x40000, where the
// lead would turn into 0xF8.
Bytes utfe_encode(uint32_t cp) {
  Bytes i8;
  if (cp < 0xA0) i8 = {uint8_t(cp)};
  else if (cp < 0x400) i8 = {uint8_t(0xC0 | cp >> 5), uint8_t(0xA0 | (cp & 31))};
  else if (cp < 0x4000)
    i8 = {uint8_t(0xE0 | cp >> 10), uint8_t(0xA0 | ((cp >> 5) & 31)), uint8_t(0xA0 | (cp & 31))};
  else
    i8 = {uint8_t(0xF0 | cp >> 15), uint8_t(0xA0 | ((cp >> 10) & 31)),
          uint8_t(0xA0 | ((cp >> 5) & 31)), uint8_t(0xA0 | (cp & 31))};
  for (auto &x : i8) x = tlw::utfe::kFromI8[x];
  return i8;
}

}  // namespace t2utest
