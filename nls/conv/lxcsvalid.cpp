// Whole check of a character-set image from a file: the fields and tables
// that the converters read (layouts in lximg.h and lxcstab.h). The readers
// bound every read as well; this check refuses an image that lies anywhere,
// before any reader sees it. A new table in the image layout needs its
// check here too, or images carrying it are refused.
#include "nls/conv/lxcstab.h"
#include "nls/env/lximg.h"

namespace tlw::img {
namespace {

namespace cst = tlw::cstab;

struct Bytes {
  const uint8_t *p;
  size_t n;
  // [off, off + len) inside, with offset 0 (the header) never a table.
  bool in(uint64_t off, uint64_t len) const { return off != 0 && off <= n && len <= n - off; }
  uint32_t u32(uint64_t off) const { return rd32(p + off); }
};

// The single-byte page index: 256 entries, each page of 256 bytes inside.
bool check_pages(const Bytes &b) {
  uint64_t index = kCsFromU16Base + uint64_t(b.u32(kCsFromU16Off));
  if (!b.in(index, 256 * 8)) return false;
  for (unsigned h = 0; h < 256; ++h)
    if (!b.in(index + b.u32(index + 8 * h), 256)) return false;
  return true;
}

// An encode index of cnt page offsets (0: no page), each page 256 u32.
bool check_encode(const Bytes &b, uint32_t idx, uint32_t cnt) {
  if (cnt == 0) return true;
  if (cnt > 0x1100u || !b.in(idx, 4ull * cnt)) return false;
  for (uint32_t i = 0; i < cnt; ++i) {
    uint32_t page = b.u32(idx + 4ull * i);
    if (page != 0 && !b.in(page, 1024)) return false;
  }
  return true;
}

// A table of the basic plane prepared from the (checked) encode table, at
// the given field, when there: W bytes by code point, each of(e) of the
// code point's encode entry e. The encoding loops write these without
// looking at the encode table.
template <unsigned W, class Of>
bool check_plane(const Bytes &b, uint32_t at, size_t field, Of of) {
  const uint32_t t = b.u32(at + field);
  if (t == 0) return true;
  if (!b.in(t, W * 65536u)) return false;
  const uint32_t enc = b.u32(at + cst::kEncIdx), cnt = b.u32(at + cst::kEncN);
  for (uint32_t hi = 0; hi < 256; ++hi) {
    const uint32_t page = hi < cnt && (hi < 0xD8 || hi > 0xDF) ? b.u32(enc + 4ull * hi) : 0;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      const uint32_t e = page ? b.u32(page + 4ull * lo) : cst::kNone;
      const uint64_t off = t + uint64_t(W) * (hi << 8 | lo);
      if ((W == 2 ? rd16(b.p + off) : b.u32(off)) != of(e)) return false;
    }
  }
  return true;
}

// The short forms and the wide forms of the basic plane.
bool check_forms(const Bytes &b, uint32_t at) {
  return check_plane<2>(b, at, cst::kForms, cst::Forms::of_entry) &&
         check_plane<4>(b, at, cst::kWide, cst::WideForms::of_entry);
}

// A decode node at the given number of inner levels above its leaves.
bool check_node(const Bytes &b, uint32_t node, unsigned inner, uint32_t leaf_len) {
  if (inner == 0) return b.in(node, leaf_len);
  if (!b.in(node, 1024)) return false;
  for (unsigned i = 0; i < 256; ++i) {
    uint32_t child = b.u32(node + 4ull * i);
    if (child != 0 && !check_node(b, child, inner - 1, leaf_len)) return false;
  }
  return true;
}

// The UTF-8 forms of the decoding, when there, must be the forms of what
// the (checked) tables decode: the decoding loops write them as they are.
// value(b0, b1) is a two-byte code's value, 0xFFFD for none.
template <class Value>
bool check_utf8_two(const Bytes &b, uint32_t at, Value value) {
  const uint32_t t = b.u32(at + cst::kUtf8Two);
  if (t == 0) return true;
  if (!b.in(t, cst::kUtf8TwoLen)) return false;
  for (uint32_t b0 = 0x80; b0 < 0x100; ++b0) {
    const bool two = (rd16(b.p + kCsLead + 2 * b0) & 3u) == 1;
    for (uint32_t b1 = 0; b1 < 0x100; ++b1)
      if (b.u32(t + 4ull * ((b0 - 0x80) << 8 | b1)) != (two ? cst::utf8_form(value(b0, b1)) : 0))
        return false;
  }
  return true;
}

bool check_table_block(const Bytes &b, uint32_t at) {
  uint8_t lw = b.p[at + cst::kLeafW];
  if (lw != 2 && lw != 4) return false;
  uint32_t root = b.u32(at + cst::kRoot);
  if (!b.in(root, 1024)) return false;
  for (unsigned lead = 0; lead < 256; ++lead) {
    uint32_t ent = b.u32(root + 4ull * lead);
    if (ent == 0) continue;
    unsigned len = (ent & 3u) + 1;  // 2 to 4
    if (len < 2 || !check_node(b, ent & ~3u, len - 2, 256u * lw)) return false;
  }
  if (b.u32(at + cst::kUtf8Four) != 0 || b.u32(at + cst::kWide) != 0) return false;
  const auto two = [&](uint32_t b0, uint32_t b1) -> uint32_t {
    const uint32_t ent = b.u32(root + 4ull * b0), leaf = ent & ~3u;
    if ((ent & 3u) != 1) return 0xFFFD;
    return lw == 2 ? rd16(b.p + leaf + 2ull * b1) : b.u32(leaf + 4ull * b1);
  };
  return check_encode(b, b.u32(at + cst::kEncIdx), b.u32(at + cst::kEncN)) && check_forms(b, at) &&
         check_utf8_two(b, at, two);
}

bool check_gb_block(const Bytes &b, uint32_t at) {
  const uint32_t t2 = b.u32(at + cst::kGb2);
  if (!b.in(t2, 126u * 512u)) return false;
  // The runs of two-byte codes read a row by any trail byte: those that
  // make no two-byte code must read as none.
  for (uint32_t row = 0; row < 126; ++row)
    for (uint32_t t = 0; t < 256; ++t)
      if ((t < 0x40 || t == 0x7F || t == 0xFF) && rd16(b.p + t2 + 512ull * row + 2 * t) != 0xFFFD)
        return false;
  uint32_t n4 = b.u32(at + cst::kGb4N);
  if (n4 > cst::kGbBmp4 || (n4 && !b.in(b.u32(at + cst::kGb4), 2ull * n4))) return false;
  uint32_t x = b.u32(at + cst::kGbExc), nx = b.u32(at + cst::kGbExcN);
  if (nx > 1024 || (nx && !b.in(x, 8ull * nx))) return false;
  // Looked up by binary search: the code points must ascend.
  for (uint32_t k = 1; k < nx; ++k)
    if (b.u32(x + 8ull * k) <= b.u32(x + 8ull * (k - 1))) return false;
  const auto two = [&](uint32_t b0, uint32_t b1) -> uint32_t {
    return b0 >= 0x81 && b0 <= 0xFE ? rd16(b.p + t2 + 512ull * (b0 - 0x81) + 2 * b1) : 0xFFFD;
  };
  if (!check_utf8_two(b, at, two)) return false;
  if (const uint32_t t4 = b.u32(at + cst::kUtf8Four); t4 != 0) {
    if (!b.in(t4, cst::kUtf8FourLen)) return false;
    const uint32_t four = b.u32(at + cst::kGb4);
    for (uint32_t lin = 0; lin < cst::kGbBmp4; ++lin)
      if (b.u32(t4 + 4ull * lin) != (lin < n4 ? cst::utf8_form(rd16(b.p + four + 2ull * lin)) : 0))
        return false;
  }
  return check_encode(b, b.u32(at + cst::kEncIdx), b.u32(at + cst::kEncN)) && check_forms(b, at);
}

// The AL32UTF8 forms of the bytes must be the forms of the single-byte
// map's values: the block loops write them without looking at the map.
bool check_sb_block(const Bytes &b, uint32_t at) {
  const uint32_t forms = b.u32(at + cst::kSbForms), odd = b.u32(at + cst::kSbOdd);
  if (!b.in(forms, 512) || !b.in(odd, 256)) return false;
  for (unsigned c = 0; c < 256; ++c) {
    const uint32_t v = rd16(b.p + kCsSbMap + 2 * c);
    unsigned len = 0;
    uint16_t form = 0;
    if (v < 0x80) {
      len = 1;
      form = uint16_t(v);
    } else if (v < 0x800) {
      len = 2;
      form = uint16_t((0x80u | (v & 0x3F)) << 8 | (0xC0u | v >> 6));
    }
    const uint8_t want_odd = len == (c < 0x80 ? 1u : 2u) ? 0 : 1;
    if (rd16(b.p + forms + 2 * c) != form || b.p[odd + c] != want_odd) return false;
  }
  return true;
}

}  // namespace

bool check_charset(const uint8_t *p, size_t n) {
  if (!p || n < kCsNsize + 1) return false;
  Bytes b{p, n};
  uint32_t flags = rd32(p + kCsFlags);
  // Escape-sequence sets are short: nothing reads them past the widths.
  if (n < kCsMinSize) return (flags & LXCSF_STATE) != 0;
  uint8_t maxw = p[kCsMaxW];
  if (maxw < 1 || maxw > 6) return false;
  for (unsigned c = 0; c < 256; ++c)
    if ((rd16(p + kCsLead + 2 * c) & 3u) + 1u > maxw) return false;
  if (!check_pages(b)) return false;
  uint32_t at = b.u32(cst::kExtOff);
  if (at == 0) return true;
  if (at < kCsMinSize || !b.in(at, cst::kHdrLen)) return false;
  switch (b.u32(at)) {
    case cst::kMagicMB: return check_table_block(b, at);
    case cst::kMagicGB: return check_gb_block(b, at);
    case cst::kMagicSB: return check_sb_block(b, at);
    default: return false;
  }
}

}  // namespace tlw::img
