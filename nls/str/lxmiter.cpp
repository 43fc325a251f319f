// Opening and stepping multibyte iterators. The form is chosen once at
// open from the set's id and flags; each step reads no byte past the text
// (nor past a terminating NUL when the text has no known end), and
// anything that is no whole character of the set comes out as U+FFFD.
#include "nls/str/lxmiter.h"

#include "nls/conv/t2u_ref.h"

namespace {

namespace im = tlw::img;
namespace cs = tlw::cs;
namespace t2u = tlw::t2u;
using namespace tlw::mit;

constexpr uint32_t kRepl = 0xFFFD;

const uint8_t *obj(const lxmiter &it) { return static_cast<const uint8_t *>(it.cs); }

unsigned lead_len(const lxmiter &it, uint8_t b) {
  return (im::rd16(obj(it) + im::kCsLead + 2u * b) & 3u) + 1u;
}
uint16_t sbmap(const lxmiter &it, uint8_t b) { return im::rd16(obj(it) + kSbMap + 2u * b); }

// Bytes of a character of width w that the text holds: at most the bytes
// left, and with no known end only up to (not including) a NUL byte.
size_t avail(const lxmiter &it, size_t w) {
  size_t n = it.left < w ? it.left : w;
  if (!it.nul_ends) return n;
  for (size_t k = 1; k < n; ++k)
    if (it.cur[k] == 0) return k;
  return n;
}

uint32_t unit16(const uint8_t *p, bool le) {
  return le ? uint32_t(p[1] << 8 | p[0]) : uint32_t(p[0] << 8 | p[1]);
}

// One character of a decoder's width w; a packed pair becomes its code point.
uint32_t coded(const lxmiter &it, const uint8_t *p, unsigned w) {
  t2u::Codec c = t2u::Codec(it.codec);
  uint32_t v = t2u::sane(t2u::codec_call(c, it.cs, p, w), c == t2u::Codec::x);
  return cs::unpack(v);
}

// UTF8 and AL32UTF8 at a lead byte that is not one byte long.
uint32_t utf8(const lxmiter &it, unsigned L, size_t *w) {
  const bool al32 = it.form == kAl32;
  size_t m = avail(it, L);
  unsigned k = t2u::utf8_prefix(it.cur, m, L, al32);
  if (k != L) {
    *w = k;
    return kRepl;
  }
  *w = L;
  uint32_t v = t2u::utf8_value(it.cur, L, al32);
  if (al32) return cs::unpack(v);
  if (!cs::is_surr(v)) return v;
  // UTF8 writes a pair as two three-byte sequences.
  if (cs::is_high(v) && it.left - L >= 3) {
    const uint8_t *q = it.cur + L;
    bool whole = !it.nul_ends || (q[0] && q[1] && q[2]);
    if (whole && lead_len(it, q[0]) == 3 && t2u::utf8_prefix(q, 3, 3, false) == 3) {
      uint32_t lo = t2u::utf8_value(q, 3, false);
      if (cs::is_low(lo)) {
        *w = L + 3;
        return 0x10000u + ((v - 0xD800u) << 10) + (lo - 0xDC00u);
      }
    }
  }
  return kRepl;
}

uint32_t utf16(const lxmiter &it, size_t *w) {
  const bool le = it.form == kU16le;
  if (it.left < 2) {
    *w = it.left;
    return kRepl;
  }
  uint32_t u = unit16(it.cur, le);
  *w = 2;
  if (!cs::is_surr(u)) return u;
  if (cs::is_high(u) && it.left >= 4) {
    uint32_t lo = unit16(it.cur + 2, le);
    if (cs::is_low(lo)) {
      *w = 4;
      return 0x10000u + ((u - 0xD800u) << 10) + (lo - 0xDC00u);
    }
  }
  return kRepl;
}

// A character of width L of a table-driven set (or a shift set in its
// multibyte mode).
uint32_t wide(const lxmiter &it, unsigned L, size_t *w) {
  size_t m = avail(it, L);
  if (m < L) {
    *w = m ? m : 1;
    return kRepl;
  }
  *w = L;
  return coded(it, it.cur, L);
}

uint32_t gb18030(const lxmiter &it, size_t *w) {
  size_t m = avail(it, 4);
  unsigned W = lxcgbgwt(it.cs, it.cur, m, 0);
  if (W < 1) W = 1;
  if (W > 4) W = 4;
  if (W > m) {
    *w = m ? m : 1;
    return kRepl;
  }
  *w = W;
  if (W == 1) return sbmap(it, it.cur[0]);
  return cs::unpack(t2u::sane(lxcgbt2u(it.cs, it.cur, W), false));
}

}  // namespace

namespace tlw::mit {

int32_t next_slow(lxmiter &it) {
  for (;;) {
    if (it.left == 0) return -1;
    const uint8_t b = it.cur[0];
    size_t w = 1;
    uint32_t cp;
    switch (it.form) {
      case kSingle: cp = sbmap(it, b); break;
      case kEscape: cp = b < 0x80 ? b : kRepl; break;
      case kU16be:
      case kU16le: cp = utf16(it, &w); break;
      case kAl32:
      case kUtf8: {
        unsigned L = lead_len(it, b);
        cp = L == 1 ? sbmap(it, b) : utf8(it, L, &w);
        break;
      }
      case kGb: cp = gb18030(it, &w); break;
      case kTable: {
        unsigned L = lead_len(it, b);
        cp = L == 1 ? sbmap(it, b) : wide(it, L, &w);
        break;
      }
      case kShift: {
        const uint8_t *o = obj(it);
        if (b == o[im::kCsShiftOut] || b == o[im::kCsShiftIn]) {
          it.state = b == o[im::kCsShiftOut];
          ++it.cur;
          --it.left;
          continue;
        }
        unsigned L = it.state ? it.maxw : 1;
        cp = L <= 1 ? sbmap(it, b) : wide(it, L, &w);
        break;
      }
      default: cp = b; break;
    }
    if (cp == 0 && it.nul_ends) {
      it.left = 0;
      return -1;
    }
    if (w == 0 || w > it.left) w = it.left;
    it.cur += w;
    it.left -= w;
    return int32_t(cp);
  }
}

}  // namespace tlw::mit

namespace {

void open(lxmiter *it, const void *s, size_t len, const void *set) {
  *it = lxmiter{};
  it->cur = static_cast<const uint8_t *>(s);
  it->left = s ? len : 0;
  it->nul_ends = len == SIZE_MAX;
  it->cs = set;
  it->form = kBytes;
  if (!set) return;
  // Only the fields the forms need: this runs for every comparison.
  const im::View v = im::View::of(set);
  const uint16_t id = v.u16(im::kCsId);
  const uint32_t flags = v.u32(im::kCsFlags);
  const uint8_t maxw = v.u8(im::kCsMaxW, 1);
  it->maxw = maxw ? maxw : 1;
  if ((flags & LXCSF_STATE) || v.n < im::kCsMinSize) {
    it->form = kEscape;
    it->ascii = 1;
    return;
  }
  switch (id) {
    case cs::kAL32UTF8: it->form = kAl32; break;
    case cs::kUTF8: it->form = kUtf8; break;
    case cs::kAL16UTF16: it->form = kU16be; break;
    case cs::kAL16UTF16LE: it->form = kU16le; break;
    case cs::kUTF16:
    case cs::kUTF16Alt: it->form = kU16le; break;  // native order of this platform
    case cs::kGB18030: it->form = kGb; break;
    default:
      if (flags & LXCSF_SHIFT) it->form = kShift;
      else if (flags & LXCSF_UTF16) it->form = kU16be;
      else if (maxw <= 1) it->form = kSingle;
      else it->form = kTable;
      if (it->form == kShift || it->form == kTable)
        it->codec = uint8_t(t2u::codec_of(cs::Set::of(set)));
  }
  // A byte below 0x80 stands for itself only where it cannot be part of a
  // longer character.
  bool bytewise = it->form != kU16be && it->form != kU16le && it->form != kShift;
  it->ascii = bytewise && (flags & LXCSF_ASCIIPT) != 0;
}

}  // namespace

extern "C" {

TLW_API size_t lxmcpen(const void *s, size_t len, lxmiter *it, const lxhnd *hnd,
                       lxglo *glo) {
  if (!it) {
    if (glo) glo->status = LXS_BADARG;
    return 0;
  }
  // Slot 0 is the boot table; only a character-set object is a set.
  const void *set = hnd && hnd->cs_slot ? im::slot(glo, hnd->cs_slot) : nullptr;
  if (set && im::View::of(set).u16(im::kHdrType) != LXOTCS) set = nullptr;
  open(it, s, len, set);
  return 0;
}

}  // extern "C"
