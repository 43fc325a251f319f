/*
 * Builds character-set images in memory for the converter tests. make copies the fixed fields of
 * the built-in US7ASCII image, patches them from a Spec and appends a from-UTF-16 table derived
 * from the same single-byte map. The named builders only fill in a Spec and call make. A handle is
 * the vector's data pointer, so the vector must outlive it and must not be resized meanwhile.
 */
#include "support/cnv_sets.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace cnvfix {
namespace {

void put16(Bytes &b, size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }
void put32(Bytes &b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }

}  // namespace

Bytes make(const Spec &sp) {
  const size_t base = 0x9AC;
  Bytes b(lxdlchr.img, lxdlchr.img + base);
  put16(b, 0x5C, sp.id);
  put32(b, 0x60, sp.flags);
  b[0x73] = sp.maxw;
  b[0x71] = sp.shift_in;
  b[0x72] = sp.shift_out;
  put16(b, 0x6E, sp.repl);
  uint16_t map[256];
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t word;
    std::memcpy(&word, lxdlchr.img + 0x8C + 2 * i, 2);
    unsigned w = sp.width ? sp.width(uint8_t(i)) : 1;
    // The low two bits hold the width less one, so width 3 is stored as 2; the other bits are
    // kept. A width of 0 would wrap and set every bit.
    put16(b, 0x8C + 2 * i, uint16_t((word & ~3u) | (w - 1)));
    map[i] = sp.sbmap ? sp.sbmap(uint8_t(i)) : (i < 0x80 ? uint16_t(i) : 0xFFFD);
    put16(b, 0x48C + 2 * i, map[i]);
  }
  // From-UTF-16 table right behind the fixed fields: an index, one page
  // for every high byte the map uses and one replacement page.
  put32(b, 0x924, 0);
  std::map<unsigned, Bytes> pages;
  const uint8_t rb = uint8_t(sp.repl);
  // Runs downwards so that when several bytes map to one code point, the lowest byte is written
  // last and wins.
  for (int i = 255; i >= 0; --i) {
    if (map[i] == 0xFFFD) continue;
    // In the cyrillic set byte 0xC0 maps to 0x0410, so it lands in page 0x04 at entry 0x10.
    auto &pg = pages[map[i] >> 8];
    if (pg.empty()) pg.assign(256, rb);
    pg[map[i] & 0xFF] = uint8_t(i);
  }
  Bytes index(2048, 0), body(256, rb);
  for (unsigned hi = 0; hi < 256; ++hi) {
    // Offsets count from the start of the index, whose 256 entries of 8 bytes take 2048. The
    // replacement page follows at 2048, the first mapped page at 2304.
    uint32_t off = 2048;
    auto it = pages.find(hi);
    if (it != pages.end()) {
      off = uint32_t(2048 + body.size());
      body.insert(body.end(), it->second.begin(), it->second.end());
    }
    std::memcpy(&index[8 * hi], &off, 4);
    uint32_t x = 0x1FF;
    std::memcpy(&index[8 * hi + 4], &x, 4);
  }
  b.insert(b.end(), index.begin(), index.end());
  b.insert(b.end(), body.begin(), body.end());
  // Written last, once the size is final: for latin1 2476 + 2048 + 256 + 256 = 5036.
  put32(b, 8, uint32_t(b.size()));
  return b;
}

Bytes latin1(bool pt) {
  Spec s;
  s.id = 31;
  s.flags = LXCSF_ASCII | (pt ? LXCSF_ASCIIPT : 0);
  s.sbmap = [](uint8_t c) { return uint16_t(c); };
  return make(s);
}

Bytes cyrillic(bool pt) {
  Spec s;
  s.id = 40;
  s.flags = LXCSF_ASCII | (pt ? LXCSF_ASCIIPT : 0);
  s.sbmap = [](uint8_t c) {
    // 0xC0 to 0xFF give 0x0410 to 0x044F; 0x80 to 0xBF stay unmapped.
    return c < 0x80 ? uint16_t(c) : c >= 0xC0 ? uint16_t(0x0410 + (c - 0xC0)) : uint16_t(0xFFFD);
  };
  return make(s);
}

unsigned utf8_width(uint8_t c) {
  // Continuation bytes and 0xF8 upwards count as 1, which keeps the result within the 1 to 4 that
  // make needs.
  return c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 1;
}

Bytes utf8like(uint16_t id, uint32_t flags) {
  Spec s;
  s.id = id;
  s.flags = flags;
  s.maxw = 4;
  s.width = utf8_width;
  return make(s);
}

Bytes units16(uint16_t id, uint32_t flags) {
  Spec s;
  s.id = id;
  s.flags = flags;
  s.maxw = 2;
  s.width = [](uint8_t) { return 2u; };
  // With no byte mapped, the table holds just the replacement page.
  s.sbmap = [](uint8_t) { return uint16_t(0xFFFD); };
  return make(s);
}

Bytes shiftset(uint16_t id) {
  Spec s;
  s.id = id;
  s.flags = LXCSF_SHIFT;
  s.maxw = 2;
  return make(s);
}

std::string hex(const Bytes &b) {
  std::string out;
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%02X ", c);
    out += t;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace cnvfix
