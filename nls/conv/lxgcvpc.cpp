// Piecewise conversion between two character sets. Each call converts the
// next piece of the source; what it cannot finish waits in the global
// area: the start of a character that the piece ends inside (held bytes),
// the rest of an encoded character that did not fit (carried bytes) and
// the shift states of both sides.
//
// Every route runs one character engine over a virtual stream made of the
// held bytes followed by the piece, so a held character is completed and
// converted exactly as if the piece had not been cut there. The routes
// differ in how a character becomes bytes: the same object copies its
// bytes, every other pair decodes and encodes. A piece with nothing
// pending but a held character, and no limits, goes through the
// class-pair converter whole where that writes what the engine would.
#include <immintrin.h>

#include <cstring>

#include "nls/conv/lxgcls.h"
#include "os/cpu.h"

namespace {

namespace im = tlw::img;
namespace cn = tlw::cnv;
using cn::Side;

constexpr unsigned kHeldMax = 6, kCarryMax = 6;

// Routes stored in the global area.
enum Route : uint8_t {
  kCopy = 1,     // one object on both sides: bytes copied per character
  kByteMap = 2,  // single-byte to single-byte
  kShiftR = 3,   // a shift-class source or destination
  kUnits = 4,    // native UTF-16 on either side
  kGeneral = 5,  // everything else, the UTF-16 form sources among them
};

uint8_t route_of(uint8_t sc, uint8_t dc, bool same) {
  if (same) return kCopy;
  if (sc == cn::kSingle && dc == cn::kSingle) return kByteMap;
  if (sc == cn::kShift || dc == cn::kShift) return kShiftR;
  if (sc == cn::kNative || dc == cn::kNative) return kUnits;
  return kGeneral;
}

// Pairs whose middle of a piece the class-pair converter converts with
// the very bytes the character engine below would write: no shift state
// and no GB18030, full images, and loops that see the characters as the
// engine does (a UTF-16 source keeps its pairs whole, UTF8 sources stay
// with the engine for their six-byte pairs).
bool bulk_pair(const tlw::cs::Set &s, uint8_t sc, const tlw::cs::Set &d, uint8_t dc,
               bool same) {
  auto plain = [](const tlw::cs::Set &x, uint8_t c) {
    return x.full && c != cn::kShift && c != cn::kGB;
  };
  // A GB18030 width needs the byte after its lead, which the class-pair
  // loop reads as the engine does; the hand-off to native UTF-16 does not
  // leave a cut character for the engine.
  const bool gb_src = s.full && sc == cn::kGB && dc != cn::kNative && !same;
  if (!(plain(s, sc) || gb_src) || !(plain(d, dc) || (d.full && dc == cn::kGB))) return false;
  if (same) return true;
  switch (sc) {
    case cn::kSingle:
      return true;
    case cn::kNative:
      // Elsewhere the hand-off encodes a pair unit by unit.
      return dc == cn::kAL16 || dc == cn::kAL16LE || dc == cn::kAL32;
    case cn::kAL32:
      return true;
    case cn::kMulti:
      return s.id != tlw::cs::kUTF8 && !(s.flags & LXCSF_UTF16) && dc != cn::kNative;
    case cn::kAL16:
    case cn::kAL16LE:
      return dc == cn::kAL16 || dc == cn::kAL16LE || dc == cn::kAL32 || dc == cn::kNative;
    case cn::kGB:
      return true;
    default:
      return false;
  }
}

inline uint16_t rd_native(const uint8_t *p) {
  uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}
inline bool hi_byte(uint8_t b) { return b >= 0xD8 && b <= 0xDB; }
inline bool lo_byte(uint8_t b) { return b >= 0xDC && b <= 0xDF; }

// A source character as seen at one position.
struct Ch {
  unsigned w = 1;
  bool pair = false;   // counts two against the source budget
  bool cut = false;    // the bytes there end inside it
  bool shift = false;  // a shift byte: consumed, writes nothing
  uint8_t state = 0;   // the state after a shift byte
  bool bad = false;    // a bad UTF-8 sequence: decodes to U+FFFD
};

class Conv {
 public:
  Conv(const Side &s, const Side &d, bool same, int32_t mode, bool limits,
       lxglo *glo)
      : s_(s), d_(d), same_(same), mode_(mode), glo_(glo),
        bulk_(!limits && bulk_pair(s.s, s.cls, d.s, d.cls, same)),
        via_t2u_(!same && d.cls == cn::kNative && s.s.full &&
                 (s.s.id == tlw::cs::kAL32UTF8 || s.s.id == tlw::cs::kUTF8)) {}

  // Converts one piece; the glo state is read and written.
  void run(uint8_t *dst, uint32_t cap, const uint8_t *src, uint32_t n,
           uint64_t A, uint64_t B);

  uint32_t written = 0, consumed = 0;
  uint64_t a_left = 0, b_left = 0;

 private:
  uint32_t bulk_end(uint32_t from) const;
  uint32_t bulk(uint32_t from);
  Ch peek(const uint8_t *q, uint32_t avail) const;
  lxcsuval decode(const uint8_t *q, unsigned w) const;
  unsigned encode(uint8_t *out, lxcsuval v, unsigned srcw);
  unsigned bytes_of(const uint8_t *q, const Ch &c, uint8_t *out);
  bool dst_pair(unsigned len) const {
    return (len == 4 && (d_.utf16form() || d_.s.id == cs_AL16 ||
                         d_.s.id == cs_AL16LE || d_.cls == cn::kNative)) ||
           (len == 6 && d_.pair6());
  }
  bool src_utf16() const {
    return s_.utf16form() || s_.s.id == cs_AL16 || s_.s.id == cs_AL16LE;
  }
  bool dst_unit_kept() const {
    return d_.utf16form() || d_.s.id == cs_AL16 || d_.s.id == cs_AL16LE ||
           d_.pair6() || d_.cls == cn::kNative;
  }
  // Shift framing of an encoded result of len bytes for a shift-class
  // destination: the byte to write first (0 none), the byte to keep free
  // for the closing shift-in, and the state after it.
  void frame(unsigned len, uint8_t &pre, unsigned &reserve, uint8_t &after) const;
  // Bytes of the virtual stream at v: a pointer and how many follow.
  const uint8_t *at(uint32_t v, uint32_t &avail);
  void put(const uint8_t *b, unsigned k) {
    std::memcpy(dst_ + written, b, k);
    written += k;
    room_ -= k;
  }
  void put1(uint8_t b) { put(&b, 1); }

  static constexpr uint16_t cs_AL16 = tlw::cs::kAL16UTF16;
  static constexpr uint16_t cs_AL16LE = tlw::cs::kAL16UTF16LE;

  const Side &s_;
  const Side &d_;
  const bool same_;
  const int32_t mode_;
  lxglo *const glo_;

  uint8_t *dst_ = nullptr;
  uint32_t room_ = 0;
  const uint8_t *p_ = nullptr;
  uint32_t n_ = 0;
  uint8_t hb_[kHeldMax] = {};
  uint32_t h0_ = 0;
  uint8_t tmp_[24] = {};
  uint8_t ss_ = 0, ds_ = 0;
  const bool bulk_;
  // Into native UTF-16 the UTF-8 forms decode as conversion to UTF-16
  // does (a bad sequence by its maximal invalid part), as the class-pair
  // converter's hand-off does.
  const bool via_t2u_;
  mutable const uint8_t *t2u_at_ = nullptr;
  mutable lxcsuval t2u_val_ = 0;
  mutable uint16_t t2u_warn_ = 0;
  bool t2u_char(const uint8_t *q, uint32_t avail, Ch &c) const;
};

// One character decoded by conversion to UTF-16; false when the bytes
// there end inside it.
bool Conv::t2u_char(const uint8_t *q, uint32_t avail, Ch &c) const {
  const uint32_t len = avail < 8 ? avail : 8;
  uint16_t u[2];
  lxglo tg{};
  uint32_t n = lxgt2u(u, 1, q, s_.h, len, 0, &tg);
  if (n == 0 && tg.status != LXS_CUT && tg.consumed == 0)  // a pair wants two
    n = lxgt2u(u, 2, q, s_.h, len < 4 ? len : 4, 0, &tg);
  if (n == 0 || tg.consumed == 0 || tg.consumed > avail) return false;
  c.w = unsigned(tg.consumed);
  t2u_at_ = q;
  t2u_val_ = n == 2 ? (uint32_t(u[0]) << 16) | u[1] : u[0];
  t2u_warn_ = tg.warning;
  return true;
}

// End of the stretch of the piece [from, n) handed to the class-pair
// converter: short of the last character, which the engine takes with the
// holding rules. A guess for AL32UTF8 sources, checked by the converter
// (a cut there sends the stretch back to the engine).
uint32_t Conv::bulk_end(uint32_t from) const {
  uint32_t e = n_;
  if (s_.cls == cn::kSingle) return e;
  if (s_.cls == cn::kAL16 || s_.cls == cn::kAL16LE || s_.cls == cn::kNative) {
    e = from + ((e - from) & ~1u);
    if (e - from < 4) return from;
    const bool high = s_.cls == cn::kNative ? tlw::cs::is_high(rd_native(p_ + e - 2))
                      : hi_byte(s_.cls == cn::kAL16 ? p_[e - 2] : p_[e - 1]);
    if (high) e -= 2;
    return e;
  }
  if (!same_ && (s_.cls == cn::kMulti || s_.cls == cn::kGB) && !s_.pair6()) {
    // Characters without pairs, through a converting loop: short of the
    // last byte, the converter stops at the start of the character that
    // byte ends or cuts (see bulk), so the engine takes the last character
    // whatever its width, with no guess at where it starts.
    return e - from > 1 ? e - 1 : from;
  }
  // Back to the start of the last character (not a continuation byte of
  // UTF-8 form, or an ASCII byte), at most 8 bytes back.
  const uint32_t lo = e - from > 8 ? e - 8 : from;
  while (e > lo) {
    --e;
    const uint8_t b = p_[e];
    if (s_.cls == cn::kAL32 ? (b & 0xC0) != 0x80 : b < 0x80) return e;
  }
  return from;
}

// Converts [from, bulk_end) of the piece with the class-pair converter;
// the new position (from when nothing was done).
uint32_t Conv::bulk(uint32_t from) {
  const uint32_t end = bulk_end(from);
  if (end <= from || end - from < 16) return from;
  // Native UTF-16 goes through hand-offs that want aligned units.
  if ((s_.cls == cn::kNative && (uintptr_t(p_ + from) & 1)) ||
      (d_.cls == cn::kNative && (uintptr_t(dst_ + written) & 1)))
    return from;
  const uint16_t warn = glo_->warning;
  const uint32_t status = glo_->status;
  uint64_t dl = room_, sl = end - from;
  cn::convert(dst_ + written, d_.h, &dl, nullptr, p_ + from, s_.h, &sl,
              nullptr, glo_, cn::kKeepCut, &s_, &d_);
  const uint32_t st = glo_->status;
  const uint16_t w = glo_->warning;
  glo_->status = status;
  glo_->warning = warn;
  // A cut character left unconsumed ends the stretch before it; one
  // consumed by a loop that cannot leave it sends the stretch back.
  const bool kept = st == LXS_CUT && sl < end - from;
  if ((st != 0 && st != LXS_FULL && !kept) || sl > end - from || dl > room_)
    return from;
  if (w) glo_->warning = w;
  written += uint32_t(dl);
  room_ -= uint32_t(dl);
  return from + uint32_t(sl);
}

Ch Conv::peek(const uint8_t *q, uint32_t avail) const {
  Ch c;
  const uint8_t b = q[0];
  switch (s_.cls) {
    case cn::kShift:
      if (b == s_.s.shift_out) {
        c.shift = true;
        c.state = 1;
        return c;
      }
      if (b == s_.s.shift_in) {
        c.shift = true;
        c.state = 0;
        return c;
      }
      if (ss_) {
        // The multibyte width comes from data: keep it to 1 to 4.
        c.w = s_.s.maxw < 1 ? 1u : (s_.s.maxw > 4 ? 4u : s_.s.maxw);
      }
      c.cut = c.w > avail;
      return c;
    case cn::kNative:
      c.w = 2;
      if (avail < 2) {
        c.cut = true;
      } else if (tlw::cs::is_high(rd_native(q))) {
        if (avail < 4) {
          c.cut = true;  // its low half may follow
        } else if (tlw::cs::is_low(rd_native(q + 2))) {
          c.w = 4;
          c.pair = true;
        }
      }
      return c;
    case cn::kSingle:
      return c;
    case cn::kGB: {
      unsigned w = s_.s.full ? lxcgbgwt(s_.h, q, avail, 0) : 1;
      c.w = w < 1 ? 1 : (w > 4 ? 4 : w);
      c.cut = c.w > avail;
      return c;
    }
    default:
      break;
  }
  if (s_.s.id == cs_AL16LE) {
    c.w = 2;
    if (avail < 2) {
      c.cut = true;
    } else if (hi_byte(q[1])) {
      if (avail < 4) {
        c.w = 4;
        c.cut = true;
      } else if (lo_byte(q[3])) {
        c.w = 4;
      }
    }
  } else if (s_.utf16form() || s_.s.id == cs_AL16) {
    c.w = 2;
    if (avail < 2) {
      c.cut = true;
    } else if (hi_byte(q[0])) {
      if (avail == 2 || (avail == 3 && lo_byte(q[2]))) {
        c.w = 4;
        c.cut = true;
      } else if (avail >= 4 && lo_byte(q[2])) {
        c.w = 4;
      }
    }
  } else if (s_.s.id == tlw::cs::kUTF8 && b == 0xED && avail >= 2 &&
             q[1] >= 0xA0 && q[1] <= 0xAF) {
    // A high surrogate sequence: hold it while its low half may follow.
    c.w = s_.width(b);
    if (avail < 5) {
      if (avail < 3 || (tlw::t2u::cont(q[2]) && (avail < 4 || q[3] == 0xED))) {
        c.w = 6;
        c.cut = true;
        return c;
      }
    } else if (q[3] == 0xED && q[4] >= 0xB0 && q[4] <= 0xBF) {
      c.w = 6;
    }
  } else {
    c.w = s_.width(b);
  }
  if (via_t2u_ && !c.cut && c.w > 1 && c.w < 6) {
    c.cut = !t2u_char(q, avail, c);  // cut only as conversion to UTF-16 sees it
  } else {
    // A bad UTF-8 sequence is as long as its maximal invalid part, as the
    // class-pair converter and decoding to UTF-16 read it.
    if (!c.cut && s_.utf8) c.w = cn::utf8_fix(s_, q, avail, c.w, c.bad);
    c.cut = c.cut || c.w > avail;
  }
  c.pair = !c.cut && ((c.w == 4 && src_utf16()) || (c.w == 6 && s_.pair6()));
  return c;
}

lxcsuval Conv::decode(const uint8_t *q, unsigned w) const {
  if (s_.cls == cn::kNative) {
    const uint32_t u = rd_native(q);
    return w == 4 ? (u << 16) | rd_native(q + 2) : u;
  }
  if (via_t2u_ && q == t2u_at_) {
    t2u_at_ = nullptr;
    if (t2u_warn_) glo_->warning = LXW_REPL;
    return t2u_val_;
  }
  if (w == 1) return s_.sb(q[0]);
  if (!s_.s.full || !s_.dec) return 0xFFFD;
  return s_.dec(s_.h, q, w);
}

unsigned Conv::encode(uint8_t *out, lxcsuval v, unsigned srcw) {
  if (d_.cls == cn::kNative) {
    if (v <= 0xFFFF) {
      const uint16_t u = uint16_t(v);
      std::memcpy(out, &u, 2);
      return 2;
    }
    const uint16_t u[2] = {uint16_t(v >> 16), uint16_t(v)};
    std::memcpy(out, u, 4);
    return 4;
  }
  if (d_.cls != cn::kSingle && (!d_.s.full || !d_.enc)) {
    // A short image has no tables to encode with.
    out[0] = d_.repl;
    glo_->warning = LXW_REPL;
    return 1;
  }
  return d_.encode(out, v, srcw, glo_);
}

// Encoded bytes of the character c at q, into out (cn::kScratch bytes).
unsigned Conv::bytes_of(const uint8_t *q, const Ch &c, uint8_t *out) {
  if (same_) {
    std::memcpy(out, q, c.w);
    return c.w;
  }
  const lxcsuval v = c.bad ? 0xFFFD : decode(q, c.w);
  // Native UTF-16 writes any value as it is; conversion to UTF-16 notes
  // a replacement wherever a U+FFFD comes out, and so does this.
  if (d_.cls == cn::kNative && v == 0xFFFD) glo_->warning = LXW_REPL;
  return encode(out, v, c.w);
}

void Conv::frame(unsigned len, uint8_t &pre, unsigned &reserve,
                 uint8_t &after) const {
  pre = 0;
  reserve = 0;
  after = ds_;
  if (d_.cls != cn::kShift || len == 0) return;
  if (len == 1) {
    if (ds_) {
      pre = d_.s.shift_in;
      after = 0;
    }
    return;
  }
  if (!ds_) {
    pre = d_.s.shift_out;
    after = 1;
  }
  reserve = 1;
}

const uint8_t *Conv::at(uint32_t v, uint32_t &avail) {
  const uint32_t total = h0_ + n_;
  if (v >= h0_) {
    avail = total - v;
    return p_ + (v - h0_);
  }
  const uint32_t k = h0_ - v;
  std::memcpy(tmp_, hb_ + v, k);
  const uint32_t more = n_ < 12 ? n_ : 12;
  if (more) std::memcpy(tmp_ + k, p_, more);
  avail = k + more;
  return tmp_;
}

void Conv::run(uint8_t *dst, uint32_t cap, const uint8_t *src, uint32_t n,
               uint64_t A, uint64_t B) {
  dst_ = dst;
  room_ = cap;
  p_ = src;
  n_ = n;
  ss_ = glo_->src_shift ? 1 : 0;
  ds_ = glo_->dst_shift ? 1 : 0;
  h0_ = glo_->held_n > kHeldMax ? kHeldMax : glo_->held_n;
  std::memcpy(hb_, glo_->held, h0_);
  const uint32_t vlen = h0_ + n_;
  uint32_t v = 0;  // position in the virtual stream
  bool cut = false, split = false, held_set = false, bulked = !bulk_;
  uint32_t cut_at = 0;

  // The rest of a split character goes out before anything else.
  uint32_t carried = glo_->carried_n > kCarryMax ? kCarryMax : glo_->carried_n;
  if (carried) {
    const uint32_t k = carried < room_ ? carried : room_;
    put(glo_->carried, k);
    std::memmove(glo_->carried, glo_->carried + k, carried - k);
    carried -= k;
    glo_->carried_n = uint8_t(carried);
    if (carried) {
      glo_->status = LXS_FULL;
      goto out;
    }
  }

  while (v < vlen && A && B && room_) {
    if (!bulked && v >= h0_) {
      // The middle of the piece goes through the class-pair converter.
      // Without limits the budgets only bound: bytes bound characters.
      bulked = true;
      const uint32_t nv = h0_ + bulk(v - h0_);
      A -= nv - v;
      B = room_;
      v = nv;
      continue;
    }
    uint32_t avail;
    const uint8_t *q = at(v, avail);
    const Ch c = peek(q, avail);
    if (c.shift) {
      ss_ = c.state;
      ++v;
      continue;
    }
    if (c.cut) {
      cut = true;
      cut_at = v;
      break;
    }
    // A pair is never cut by the source limit: stop before it.
    if (c.pair && A == 1) break;

    uint8_t buf[cn::kScratch];
    const uint16_t w0 = glo_->warning;  // back to it if nothing is written
    unsigned len = bytes_of(q, c, buf);
    uint8_t pre, after;
    unsigned reserve;
    frame(len, pre, reserve, after);
    const unsigned npre = pre ? 1 : 0;
    const bool dpair = dst_pair(len);
    // A destination pair with one character left is split at its first
    // unit (half its length).
    const bool at_limit = dpair && B == 1;
    if (!at_limit && npre + len + reserve <= room_) {
      if (pre) put1(pre);
      put(buf, len);
      ds_ = after;
      v += c.w;
      A -= c.pair ? 2 : 1;
      B -= dpair ? 2 : 1;
      continue;
    }

    // Split: the character does not fit whole. The part written now is
    // what the room takes (a shift byte first), or the first unit.
    unsigned part = at_limit ? len / 2 : room_ - npre;
    if (part > len) part = len;
    if (npre + part > room_) part = room_ - npre;
    if (mode_ == LXGCVPC_MORE || mode_ == LXGCVPC_MAYBE) {
      if (len - part > kCarryMax) {
        // Too long to carry: leave it for a call with more room.
        glo_->warning = w0;
        glo_->status = LXS_FULL;
        break;
      }
      if (pre) put1(pre);
      put(buf, part);
      std::memcpy(glo_->carried, buf + part, len - part);
      glo_->carried_n = uint8_t(len - part);
      ds_ = after;
      B = B > (dpair ? 2u : 1u) ? B - (dpair ? 2 : 1) : 0;
    } else {
      // Dropped: consumed though nothing of it is written.
      glo_->warning = w0;
      if (mode_ == LXGCVPC_LAST && d_.cls == cn::kShift && ds_) {
        put1(d_.s.shift_in);
        ds_ = 0;
      }
    }
    glo_->status = LXS_FULL;
    v += c.w;
    A -= c.pair ? 2 : 1;
    split = true;
    break;
  }
  if (split) goto out;

  // Shift bytes that are all that is left are taken.
  if (s_.cls == cn::kShift && !cut && v < vlen) {
    uint32_t k = v;
    uint8_t st = ss_;
    for (; k < vlen; ++k) {
      uint32_t avail;
      const uint8_t b = *at(k, avail);
      if (b == s_.s.shift_out)
        st = 1;
      else if (b == s_.s.shift_in)
        st = 0;
      else
        break;
    }
    if (k == vlen) {
      v = k;
      ss_ = st;
    }
  }

  if (cut) {
    v = vlen;
    if (mode_ == LXGCVPC_MORE) {
      const uint32_t k = vlen - cut_at;  // below the character's width
      uint8_t nb[kHeldMax];
      for (uint32_t i = 0; i < k; ++i)
        nb[i] = cut_at + i < h0_ ? hb_[cut_at + i] : p_[cut_at + i - h0_];
      std::memcpy(glo_->held, nb, k);
      glo_->held_n = uint8_t(k);
      held_set = true;
    } else {
      // The end of the input: the cut character is written as U+FFFD, or
      // as its first whole unit where the destination can keep one.
      uint32_t avail;
      const uint8_t *q = at(cut_at, avail);
      const uint32_t k = vlen - cut_at;
      lxcsuval val = 0xFFFD;
      bool repl = true;
      if (dst_unit_kept()) {
        if ((src_utf16() || s_.cls == cn::kNative) && k >= 2) {
          val = decode(q, 2);
          repl = false;
        } else if (s_.s.id == tlw::cs::kUTF8 && k >= 3 && s_.s.full &&
                   s_.dec) {
          val = s_.dec(s_.h, q, 3);
          repl = false;
        }
      }
      uint8_t buf[cn::kScratch];
      const unsigned len = encode(buf, val, 2);
      uint8_t pre, after;
      unsigned reserve;
      frame(len, pre, reserve, after);
      const unsigned total = (pre ? 1 : 0) + len;
      const unsigned need = dst_pair(len) ? 2 : 1;
      unsigned part = len;
      if (total + reserve > room_) {
        part = room_ > (pre ? 1u : 0u) ? room_ - (pre ? 1 : 0) : 0;
        if (part > len) part = len;
      }
      if (B >= need && room_ >= total - len + (part ? 1u : 0u) &&
          len - part <= kCarryMax) {
        // Never dropped: what does not fit is carried like any split.
        if (part < len || total + reserve > room_) glo_->status = LXS_FULL;
        if (pre) put1(pre);
        put(buf, part);
        std::memcpy(glo_->carried, buf + part, len - part);
        glo_->carried_n = uint8_t(len - part);
        ds_ = after;
        B -= need;
        if (A) --A;
        if (repl) glo_->warning = LXW_REPL;
        ss_ = 0;
        if (glo_->carried_n || glo_->status) goto out;
      } else {
        // No room at all: it stays for the next call.
        v = cut_at;
        glo_->status = LXS_FULL;
      }
    }
  }

  // Closing a multibyte destination state at the end.
  if (d_.cls == cn::kShift && ds_ &&
      (mode_ == LXGCVPC_LAST || (mode_ == LXGCVPC_MAYBE && v == vlen))) {
    if (room_) {
      put1(d_.s.shift_in);
      ds_ = 0;
    } else {
      glo_->status = LXS_FULL;
    }
  }
  if (v < vlen && A) glo_->status = LXS_FULL;

out:
  // Held bytes not reached stay held; the piece counts from h0_.
  consumed = v > h0_ ? v - h0_ : 0;
  if (!held_set) {
    if (v < h0_) std::memmove(glo_->held, hb_ + v, h0_ - v);
    glo_->held_n = uint8_t(v < h0_ ? h0_ - v : 0);
  }
  glo_->src_shift = ss_;
  glo_->dst_shift = ds_;
  a_left = A;
  b_left = B;
}

// A piece of plain characters (see plain_text) after the held bytes, when
// nothing else waits: converted as the engine converts it, a character
// that the piece ends inside held for the next piece. False, with nothing
// done, otherwise.
bool plain_piece(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs,
                 uint32_t n, int32_t endmode, lxglo *glo, uint32_t &written) {
  const unsigned held = glo->held_n;
  if (n > cn::kPlainMax || held > kHeldMax || glo->carried_n || glo->src_shift || glo->dst_shift)
    return false;
  uint8_t v[cn::kPlainMax + kHeldMax];
  uint8_t out[4 * sizeof v + 32];
  std::memcpy(v, glo->held, held);
  if (n) std::memcpy(v + held, p, n);
  const uint32_t vlen = held + n;
  cn::PlainRun r;
  if (!cn::plain_text(dcs, scs, v, vlen, out, r, true)) return false;
  // Held bytes belong to this conversion only when the stored classes are
  // this pair's; a new conversion would drop them.
  const bool ours = glo->src_class == r.scls && glo->dst_class == r.dcls && glo->route == kGeneral;
  if (held && !ours) return false;
  const bool cut = r.taken < vlen;
  if ((cut && (!r.cut || endmode != LXGCVPC_MORE)) || r.written > cap) return false;
  std::memcpy(dst, out, r.written);
  const unsigned k = unsigned(vlen - r.taken);
  std::memmove(glo->held, v + r.taken, k);
  glo->held_n = uint8_t(k);
  glo->src_class = k ? r.scls : 0;
  glo->dst_class = r.dcls;
  glo->route = kGeneral;
  written = uint32_t(r.written);
  return true;
}

constexpr uint32_t kNoForms = 0xFFFFFFFFu;

// What a whole piece reads of its two sets: their fixed fields and
// classes, and the sides where the class-pair converter takes the piece
// (none: the UTF-16 blocks, or the short way of a whole call, see
// forms_piece).
struct Pair {
  const tlw::cs::Set &s, &d;
  uint8_t sc, dc;
  const Side *sp = nullptr, *dp = nullptr;
};

// The start of a character that the end of the n AL32UTF8 bytes at p
// cuts, as the character engine finds it, read from the image's class
// table (lead); n where none is cut, kNoForms where the table does not
// give the last bytes UTF-8's widths.
//
// The class table must give each of the last three bytes UTF-8's width
// (1 but for the leads C2 to F4). A character that starts earlier has
// four bytes left at least, so it is never cut; whatever its width, it
// takes continuation bytes only. So only a lead among the last three can
// start a cut character: the last one, where the engine's walk stops.
uint32_t al32_end(const uint8_t *lead, const uint8_t *p, uint32_t n) {
  const uint32_t lo = n > 3 ? n - 3 : 0;
  uint32_t e = n;
  unsigned w = 1;
  for (uint32_t k = lo; k < n; ++k) {
    const uint8_t b = p[k];
    const bool is_lead = b - 0xC2u <= 0xF4u - 0xC2u;
    const unsigned len = (im::rd16(lead + 2u * b) & 3u) + 1u;
    if (len != (is_lead ? 2u + (b >= 0xE0) + (b >= 0xF0) : 1u)) return kNoForms;
    if (is_lead) {
      e = k;
      w = len;
    }
  }
  if (e == n) return n;
  return n - e < w && tlw::t2u::utf8_prefix(p + e, n - e, w, true) == n - e ? e : n;
}

// Between AL32UTF8 and a stored UTF-16 form the class-pair converter
// hands a whole text to the UTF-16 blocks, and a short text from AL32UTF8
// into a single-byte set takes a short way; a piece can go there too once
// a character that its end cuts is set apart. The bytes of the n at p
// before such a character, as the character engine finds it (n where none
// is cut), or kNoForms where the pair is not for those ways or the end
// cannot be told that simply.
uint32_t forms_end(const Pair &pr, const uint8_t *p, uint32_t n) {
  const uint8_t sc = pr.sc, dc = pr.dc;
  // Units: see whole_piece.
  if ((sc == cn::kAL16 || sc == cn::kAL16LE) && dc == cn::kAL32) return n;
  if (sc != cn::kAL32 || (dc != cn::kAL16 && dc != cn::kAL16LE && dc != cn::kSingle) ||
      !pr.s.full)
    return kNoForms;
  return al32_end(pr.s.p + im::kCsLead, p, n);
}

// Status of a run that did not take place.
constexpr uint32_t kNotRun = 0xFFFFFFFFu;

// One class-pair conversion of the n bytes at p into dst, a character cut
// by their end left unconsumed: its status, with the bytes written and
// taken.
template <bool Forms>
__attribute__((always_inline)) inline uint32_t whole_run(uint8_t *dst, uint32_t cap,
                                                        const uint8_t *p, uint32_t n,
                                                        const Pair &pr, lxglo *glo,
                                                        uint32_t &wrote, uint32_t &took) {
  uint64_t dl = cap, sl = n;
  if constexpr (Forms) {
    const uint32_t e = forms_end(pr, p, n);
    if (e == kNoForms) return kNotRun;
    uint64_t r = 0;
    sl = e;
    if (e == 0) {
      glo->status = LXS_CUT;
      glo->warning = 0;
      wrote = took = 0;
      return LXS_CUT;
    }
    // What the blocks leave is converted as convert converts it; a text
    // that the short way does not take goes through convert.
    if (pr.dc == cn::kSingle)
      lxgcnvc(dst, pr.d.p, &dl, nullptr, p, pr.s.p, &sl, nullptr, 0, nullptr, glo);
    else if (!cn::utf16_forms(dst, pr.d.p, &dl, p, pr.s.p, &sl, glo, r))
      return kNotRun;
    // The cut character stays for the caller.
    if (glo->status) return glo->status == LXS_CUT ? kNotRun : glo->status;
    if (e < n) glo->status = LXS_CUT;
    wrote = uint32_t(dl);
    took = uint32_t(sl);
    return glo->status;
  } else {
    cn::convert(dst, pr.dp->h, &dl, nullptr, p, pr.sp->h, &sl, nullptr, glo, cn::kKeepCut,
                pr.sp, pr.dp);
    wrote = uint32_t(dl);
    took = uint32_t(sl);
    return glo->status;
  }
}

// What a piece taken whole leaves in the global area: no status, its
// warning, and the kept bytes of a character that its end cuts held for
// the pair's next piece.
void leave_whole(lxglo *glo, uint16_t warn, const uint8_t *keep, uint32_t kept, uint8_t sc,
                 uint8_t dc, uint8_t route) {
  glo->status = 0;
  glo->warning = warn;
  if (kept) std::memcpy(glo->held, keep, kept);
  glo->held_n = uint8_t(kept);
  glo->src_class = kept ? sc : 0;
  glo->dst_class = dc;
  glo->route = route;
}

// A piece with nothing waiting but held bytes, between sets whose piece
// middles the class-pair converter converts as the engine does (see
// bulk_pair), without limits: the piece goes through that converter
// whole, as a whole text does. A held character is first completed from
// the piece's first bytes; a character that the piece ends inside is held
// as the engine holds it. Where anything else happens (a split by room,
// an end mode that writes a cut character, a status) nothing counts and
// false sends the piece to the engine.
template <bool Forms>
__attribute__((always_inline)) inline bool whole_piece(uint8_t *dst, uint32_t cap,
                                                      const uint8_t *p, uint32_t n,
                                                      int32_t endmode, lxglo *glo,
                                                      uint32_t &written, const Pair &pr) {
  if (glo->carried_n || glo->src_shift || glo->dst_shift || glo->held_n > kHeldMax) return false;
  const uint8_t sc = pr.sc, dc = pr.dc;
  if (!bulk_pair(pr.s, sc, pr.d, dc, false)) return false;
  const uint8_t route = route_of(sc, dc, false);
  uint32_t h = glo->held_n;
  // Held bytes of another conversion are dropped, as a new one drops them.
  if (glo->src_class != sc || glo->dst_class != dc || glo->route != route) h = 0;
  if (sc == cn::kAL16 || sc == cn::kAL16LE || sc == cn::kNative) {
    // Units: the loops take a high unit at the end as a character of its
    // own, the engine holds it for its low half.
    if (h || (n & 1)) return false;
    if (n) {
      const uint8_t *u = p + n - 2;
      const bool high = sc == cn::kNative ? tlw::cs::is_high(rd_native(u))
                                          : hi_byte(sc == cn::kAL16 ? u[0] : u[1]);
      if (high) return false;
    }
  }
  uint32_t o = 0, at = 0;  // bytes written, piece bytes taken
  uint16_t warn = 0;
  uint8_t keep[kHeldMax];
  uint32_t kept = 0;
  if (h) {
    // The held character with the piece's bytes that finish it, by the
    // width its lead byte gives (a GB18030 lead and a digit lead four
    // bytes); the conversion itself finds where the character ends, and
    // the rest of the piece goes on from there.
    uint8_t v[kHeldMax + 4];
    const uint8_t *hb = glo->held;
    unsigned want = pr.s.len(hb[0]);
    if (sc == cn::kGB && want > 1) {
      const uint8_t b1 = h >= 2 ? hb[1] : n ? p[0] : 0;
      if (b1 >= 0x30 && b1 <= 0x39) want = 4;
    }
    uint32_t k = want > h ? want - h : 1;
    if (k > n) k = n;
    std::memcpy(v, glo->held, h);
    if (k) std::memcpy(v + h, p, k);
    uint32_t w, t;
    const uint32_t st = whole_run<Forms>(dst, cap, v, h + k, pr, glo, w, t);
    // A cut character is left where it starts, never consumed.
    if ((st != 0 && st != LXS_CUT) || (st == LXS_CUT) != (t < h + k)) return false;
    o = w;
    warn = glo->warning;
    if (k == n) {
      // The piece is all in v: what is left of it is held.
      kept = h + k - t;
      if (kept > kHeldMax || (kept && endmode != LXGCVPC_MORE)) return false;
      std::memcpy(keep, v + t, kept);
      at = n;
    } else {
      if (t < h) return false;
      at = t - h;
    }
  }
  if (at < n) {
    uint32_t w, t;
    const uint32_t st = whole_run<Forms>(dst + o, cap - o, p + at, n - at, pr, glo, w, t);
    if (st != 0 && st != LXS_CUT) return false;
    kept = n - at - t;
    if ((st == LXS_CUT) != (kept != 0) || kept > kHeldMax ||
        (kept && endmode != LXGCVPC_MORE))
      return false;
    std::memcpy(keep, p + at + t, kept);
    o += w;
    if (glo->warning) warn = glo->warning;
  }
  // With no room left the engine stops before a cut character.
  if (kept && o == cap) return false;
  leave_whole(glo, warn, keep, kept, sc, dc, route);
  written = o;
  return true;
}

// The longest text the short way of a whole call takes into a
// single-byte set: a piece of 256 bytes with the bytes held before it.
constexpr uint32_t kShortWay = 256 + kHeldMax;

// A piece between AL32UTF8 and a stored UTF-16 form, or one from AL32UTF8
// into a single-byte set short enough for the short way of a whole call
// (with room for any text that long): as whole_piece takes it, by those
// ways alone, so that no side is set up. False, with nothing that counts
// done, otherwise (the piece then goes the sides' way).
bool forms_piece(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs,
                 uint32_t n, int32_t endmode, lxglo *glo, uint32_t &written) {
  const uint16_t si = cn::full_id(scs), di = cn::full_id(dcs);
  auto form = [](uint16_t id) { return id == tlw::cs::kAL16UTF16 || id == tlw::cs::kAL16UTF16LE; };
  const bool al32 = si == tlw::cs::kAL32UTF8;
  if (!((al32 && form(di)) || (form(si) && di == tlw::cs::kAL32UTF8) ||
        (al32 && n <= kShortWay && cap >= 4u * n && cn::image_class(dcs) == cn::kSingle)))
    return false;
  const tlw::cs::Set s = tlw::cs::Set::of(scs), d = tlw::cs::Set::of(dcs);
  return whole_piece<true>(dst, cap, p, n, endmode, glo, written,
                           Pair{s, d, cn::class_of(s), cn::class_of(d)});
}

// The whole characters of a lean piece from at, through the whole-call
// entry (by_run: through the converter, which finds a character cut at
// the end and leaves it): false where anything but that happens, else the
// bytes written and taken.
bool lean_run(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs,
              uint32_t n, uint8_t sc, uint8_t dc, bool by_run, lxglo *glo, uint32_t &wrote,
              uint32_t &took) {
  uint64_t dl = cap, sl = n;
  if (!n) {
    glo->warning = 0;
    wrote = took = 0;
    return true;
  }
  if (by_run) {
    cn::convert(dst, dcs, &dl, nullptr, p, scs, &sl, nullptr, glo, cn::kKeepCut);
    const uint32_t st = glo->status;
    if ((st != 0 && st != LXS_CUT) || (st == LXS_CUT) != (sl < n) || sl > n || dl > cap)
      return false;
  } else {
    if (sc == cn::kAL32) {
      const uint32_t e = al32_end(static_cast<const uint8_t *>(scs) + im::kCsLead, p, n);
      if (e == kNoForms) return false;
      sl = e;
    }
    if (sl) {
      // Where the entry has no short way or blocks for the text it hands
      // it to the converter: straight there.
      const bool forms =
          dc == cn::kAL16 || dc == cn::kAL16LE || sc == cn::kAL16 || sc == cn::kAL16LE;
      if (!forms && (sl > kShortWay || (sc == cn::kSingle && sl > cn::kPlainMax)))
        cn::convert(dst, dcs, &dl, nullptr, p, scs, &sl, nullptr, glo, cn::kNoShort);
      else
        lxgcnvc(dst, dcs, &dl, nullptr, p, scs, &sl, nullptr, 0, nullptr, glo);
      if (glo->status) return false;
    } else {
      dl = 0;
      glo->warning = 0;
    }
  }
  wrote = uint32_t(dl);
  took = uint32_t(sl);
  return true;
}

// The common piece: no limits, nothing carried or shifted, two full
// images of plain classes. A held character is completed from the
// piece's first bytes, by the width its lead byte gives, and converted
// alone; the piece's whole characters go through the whole-call entry as
// one text would, with no sides built here; a character that the piece
// ends inside is held as the engine holds it. The pairs are those of
// whole_piece (see bulk_pair), less native UTF-16 and the shift classes.
// False, with nothing that counts done, where anything else happens; the
// piece then goes the long way.
constexpr uint32_t kJoinMax = 512;

bool lean_piece(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs,
                uint32_t n, int32_t endmode, lxglo *glo, uint32_t &written) {
  const uint8_t sc = cn::image_class(scs), dc = cn::image_class(dcs);
  if (!sc || !dc || dc == cn::kShift || dc == cn::kNative) return false;
  const auto *si = static_cast<const uint8_t *>(scs);
  bool by_run = false;
  switch (sc) {
    case cn::kSingle:
    case cn::kAL32:
      break;
    case cn::kAL16:
    case cn::kAL16LE:
      // A high unit at the end waits for its low half: the long way.
      if (dc != cn::kAL16 && dc != cn::kAL16LE && dc != cn::kAL32) return false;
      if ((n & 1) || (n && hi_byte(sc == cn::kAL16 ? p[n - 2] : p[n - 1]))) return false;
      break;
    case cn::kMulti:
      if (im::rd16(si + im::kCsId) == tlw::cs::kUTF8 ||
          (im::rd32(si + im::kCsFlags) & LXCSF_UTF16))
        return false;
      by_run = true;
      break;
    case cn::kGB:
      by_run = true;
      break;
    default:
      return false;
  }
  const uint8_t route = route_of(sc, dc, false);
  uint32_t h = glo->held_n, at = 0, o = 0;
  uint16_t warn = 0;
  // Held bytes of another conversion are dropped, as a new one drops them.
  if (glo->src_class != sc || glo->dst_class != dc || glo->route != route) h = 0;
  // A short piece goes on after its held bytes as one text: no call of
  // its own for the held character, and the length bounds of the
  // converter's ways see the whole piece.
  // Held units of a UTF-16 form wait for their low half: the long way.
  if (h && (h > kHeldMax || sc == cn::kSingle || sc == cn::kAL16 || sc == cn::kAL16LE))
    return false;
  uint8_t joined[kJoinMax + kHeldMax];
  if (h && n <= kJoinMax) {
    std::memcpy(joined, glo->held, h);
    if (n) std::memcpy(joined + h, p, n);
    p = joined;
    n += h;
    h = 0;
  }
  if (h) {
    const uint8_t *hb = glo->held;
    unsigned want = (im::rd16(si + im::kCsLead + 2u * hb[0]) & 3u) + 1u;
    if (sc == cn::kGB && want > 1) {
      const uint8_t b1 = h >= 2 ? hb[1] : n ? p[0] : 0;
      if (b1 >= 0x30 && b1 <= 0x39) want = 4;
    }
    const uint32_t k = want > h ? want - h : 1;
    if (k > n) return false;
    uint8_t v[kHeldMax + 4];
    std::memcpy(v, hb, h);
    std::memcpy(v + h, p, k);
    // Taken whole, or the long way.
    uint64_t dl = cap, sl = h + k;
    lxgcnvc(dst, dcs, &dl, nullptr, v, scs, &sl, nullptr, 0, nullptr, glo);
    if (glo->status || sl != h + k) {
      glo->status = 0;
      glo->warning = 0;
      return false;
    }
    o = uint32_t(dl);
    warn = glo->warning;
    at = k;
  }
  uint32_t w = 0, t = 0;
  if (!lean_run(dst + o, dcs, cap - o, p + at, scs, n - at, sc, dc, by_run, glo, w, t)) {
    glo->status = 0;
    glo->warning = 0;
    return false;
  }
  o += w;
  const uint32_t kept = n - at - t;
  // With no room left the engine stops before a cut character.
  if (kept && (kept > kHeldMax || endmode != LXGCVPC_MORE || o == cap)) {
    glo->status = 0;
    glo->warning = 0;
    return false;
  }
  if (glo->warning) warn = glo->warning;
  leave_whole(glo, warn, p + at + t, kept, sc, dc, route);
  written = o;
  return true;
}

// ---- Between AL32UTF8 and a single-byte set, with no sides ----
//
// Such a piece is mostly ASCII, or a single-byte text whose bytes have
// prepared forms: it goes through by blocks, with no side set up, and
// what the blocks do not take (a long prefix set apart) goes the other
// ways. Every loop writes an ASCII byte as itself where the maps below say
// so, and a byte with a form as that form, so the blocks write what any of
// them would write.

// Whether bytes 00 to 7F go from s to d unchanged (both full images, d of
// class dc): the source's maps read them as ASCII of width 1, and a
// single-byte destination's first page gives each its own byte, none of
// them a replacement that warns. AL32UTF8 writes them by rule.
__attribute__((target("avx2"))) bool ascii_through(const uint8_t *s, const uint8_t *d,
                                                   uint8_t dc) {
  const uint8_t *cls = s + im::kCsLead, *map = s + im::kCsSbMap;
  const __m256i mask = _mm256_set1_epi16(3), step = _mm256_set1_epi16(16);
  __m256i at = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (unsigned b = 0; b < 0x80; b += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cls + 2 * b));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(map + 2 * b));
    acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_and_si256(c, mask), _mm256_xor_si256(v, at)));
    at = _mm256_add_epi16(at, step);
  }
  if (!_mm256_testz_si256(acc, acc)) return false;
  if (dc == cn::kAL32) return true;
  const uint64_t size = im::rd32(d + im::kHdrSize), off = im::rd32(d + im::kCsFromU16Off);
  if (off > size || im::kCsFromU16Base + off + 8 * 256 > size) return false;
  const uint8_t *idx = d + im::kCsFromU16Base + off;
  const uint64_t pg = im::rd32(idx);
  if (pg > size || im::kCsFromU16Base + off + pg + 256 > size) return false;
  const uint8_t rb = d[im::kCsRepl];
  if (rb < 0x80 && im::rd16(d + im::kCsSbMap + 2u * rb) != rb) return false;
  const auto *page = reinterpret_cast<const __m256i *>(idx + pg);
  const auto *own = reinterpret_cast<const __m256i *>(cn::kAsciiIdent.b);
  __m256i diff = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (unsigned k = 0; k < 4; ++k)
    diff = _mm256_or_si256(diff, _mm256_xor_si256(_mm256_loadu_si256(page + k),
                                                  _mm256_loadu_si256(own + k)));
  return _mm256_testz_si256(diff, diff);
}

// Copies the run of bytes below 0x80 at s, at most n, to d and returns its
// length; bytes of d past the run up to n may be overwritten.
__attribute__((target("avx2"))) uint32_t ascii_copy_avx2(uint8_t *d, const uint8_t *s,
                                                         uint32_t n) {
  uint32_t k = 0;
  while (n - k >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), v);
    if (const unsigned m = unsigned(_mm256_movemask_epi8(v))) return k + unsigned(__builtin_ctz(m));
    k += 32;
  }
  return k + uint32_t(cn::copy_ascii(d + k, s + k, n - k));
}

// Byte b of a single-byte set written at dst + o by its prepared form,
// or, where it is odd with a value of three bytes, by the UTF-8 rule as
// every loop writes it; false, with nothing written, for any other odd
// byte.
template <class N>
__attribute__((always_inline)) inline bool put_form(uint8_t b, const uint8_t *form,
                                                    const uint8_t *odd, const uint8_t *sbm,
                                                    uint8_t *dst, N &o) {
  if (odd[b]) {
    const uint32_t u = im::rd16(sbm + 2u * b);
    if (u < 0x800 || u == 0xFFFD || tlw::cs::is_surr(u)) return false;
    o += tlw::u2t::put_utf8_unit(dst + o, u);
    return true;
  }
  std::memcpy(dst + o, form + 2u * b, 2);
  o += 1u + (b >= 0x80);
  return true;
}

// A single-byte set into AL32UTF8 by the source image's prepared forms of
// its bytes (each byte that is not odd has a form of its own that every
// loop writes, ASCII as itself by ascii_through): a block of 16 bytes is
// stored as it stands and each byte of 0x80 or more is put in its place,
// the rest of the block stored again behind it; a text dense with such
// bytes goes by the converter's blocks of forms first. The bytes taken,
// up to the first odd byte that is not a character of three bytes (sbm:
// the source's map), with written the bytes written; dst has room for
// three bytes a source byte and 32 more.
__attribute__((target("popcnt"))) uint32_t forms_blocks(uint8_t *dst, const uint8_t *p,
                                                        uint32_t n, const uint8_t *form,
                                                        const uint8_t *odd, const uint8_t *sbm,
                                                        uint32_t &written) {
  // A copy of the count that the stores to dst cannot touch.
  uint32_t i = 0, o = 0;
  if (n >= 64) {
    // A text that starts with a quarter or more of such bytes goes by the
    // converter's blocks of forms while they take it.
    unsigned high = 0;
    for (unsigned k = 0; k < 64; k += 16)
      high += unsigned(__builtin_popcount(unsigned(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k))))));
    if (high >= 16) {
      uint64_t w = 0;
      for (;;) {
        i += uint32_t(cn::sb_forms_run(form, odd, p + i, n - i, dst, w));
        if (n - i < 16) break;
        // A block with an odd byte byte by byte.
        for (const uint32_t e = i + 16; i < e; ++i)
          if (!put_form(p[i], form, odd, sbm, dst, w)) {
            written = uint32_t(w);
            return i;
          }
      }
      o = uint32_t(w);
    }
  }
  while (n - i >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    unsigned mask = unsigned(_mm_movemask_epi8(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), v);
    unsigned base = 0;
    while (mask) {
      const unsigned j = unsigned(__builtin_ctz(mask));
      const uint8_t b = p[i + j];
      mask &= mask - 1;
      o += j - base;
      if (!put_form(b, form, odd, sbm, dst, o)) {
        written = o;
        return i + j;
      }
      base = j + 1;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + base)));
    }
    o += 16 - base;
    i += 16;
  }
  while (i < n && put_form(p[i], form, odd, sbm, dst, o)) ++i;
  written = o;
  return i;
}

// A long prefix pays for the look at the maps on its own.
constexpr uint32_t kLongPrefix = 256;

// A prefix of a piece converted apart: its bytes and the bytes written.
struct Prefix {
  uint32_t in = 0, out = 0;
};

// A piece with nothing pending and no limits between AL32UTF8 and a
// single-byte set, with no side set up: one of 32 bytes or more of ASCII
// alone, either way, copied; a single-byte set into AL32UTF8 by its forms.
// True, with the bytes written and the global area left as the engine
// leaves it, where the piece went so; false, with nothing that counts
// done, otherwise. pre: a long prefix of whole characters written at dst
// (none: 0), after which the rest can go as a piece of its own.
bool sb_piece(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs, uint32_t n,
              lxglo *glo, uint32_t &written, Prefix &pre) {
  if (!n || !tlw::cpu_has_avx2()) return false;
  const uint8_t sc = cn::image_class(scs), dc = cn::image_class(dcs);
  const bool to = sc == cn::kAL32 && dc == cn::kSingle, from = sc == cn::kSingle && dc == cn::kAL32;
  if (!to && !from) return false;
  const auto *si = static_cast<const uint8_t *>(scs);
  // The copy goes first: a text that is not all ASCII leaves only bytes
  // past what the call reports written.
  const uint32_t k = n >= 32 ? ascii_copy_avx2(dst, p, n < cap ? n : cap) : 0;
  const bool ascii = k == n;
  if (!ascii && k < kLongPrefix && !from) return false;
  if (!ascii_through(si, static_cast<const uint8_t *>(dcs), dc)) return false;
  uint32_t taken = k, o = k;
  if (!ascii && from) {
    const uint8_t *form, *odd;
    if (cap / 3 < n + 11 || !tlw::cstab::sb_forms(scs, form, odd)) return false;
    taken = forms_blocks(dst, p, n, form, odd, si + im::kCsSbMap, o);
  }
  if (taken < n) {
    // Each byte of a single-byte set is a character of its own, and an
    // ASCII prefix ends on one too.
    if (taken >= kLongPrefix) pre = Prefix{taken, o};
    return false;
  }
  leave_whole(glo, 0, nullptr, 0, sc, dc, route_of(sc, dc, false));
  written = o;
  return true;
}

// The lean ways of a piece without limits, in turn: true, with the piece
// converted and the bytes written, where one took it.
bool lean_ways(uint8_t *dst, lxcshnd dcs, uint32_t cap, const uint8_t *p, lxcshnd scs, uint32_t n,
               int32_t endmode, lxglo *glo, uint32_t &w) {
  return plain_piece(dst, dcs, cap, p, scs, n, endmode, glo, w) ||
         (!(glo->carried_n | glo->src_shift | glo->dst_shift) &&
          lean_piece(dst, dcs, cap, p, scs, n, endmode, glo, w)) ||
         forms_piece(dst, dcs, cap, p, scs, n, endmode, glo, w);
}

}  // namespace

extern "C" TLW_API uint32_t lxgcvpc(uint8_t *dst, lxcshnd dcs, uint32_t *dlen,
                                    uint32_t *dlim, const uint8_t **src,
                                    lxcshnd scs, uint32_t *slen, uint32_t *slim,
                                    int32_t endmode, void *arg10, lxglo *glo) {
  (void)arg10;
  if (!glo) return 0;
  glo->status = 0;
  glo->warning = 0;
  if (!dlen || !slen || !src) {
    glo->status = LXS_BADARG;
    return 0;
  }
  const uint32_t cap = *dlen, n = *slen;
  const uint8_t *p = *src;
  if ((cap && !dst) || (n && !p)) {
    glo->status = LXS_BADARG;
    *dlen = 0;
    *slen = 0;
    return 0;
  }

  if (!dcs || !scs) {
    // No set to convert by: bytes copied unchanged.
    uint64_t m = n < cap ? n : cap;
    if (slim && *slim < m) m = *slim;
    if (dlim && *dlim < m) m = *dlim;
    if (m) std::memcpy(dst, p, m);
    glo->status = LXS_NULLCS;
    *src = p + m;
    *dlen = *slen = uint32_t(m);
    if (slim) *slim = uint32_t(m);
    if (dlim) *dlim = uint32_t(m);
    return uint32_t(m);
  }

  uint32_t w = 0;
  Prefix pre;
  if (!slim && !dlim && scs != dcs &&
      ((!(glo->held_n | glo->carried_n | glo->src_shift | glo->dst_shift) &&
        sb_piece(dst, dcs, cap, p, scs, n, glo, w, pre)) ||
       lean_ways(dst + pre.out, dcs, cap - pre.out, p + pre.in, scs, n - pre.in, endmode, glo,
                 w))) {
    // After a prefix nothing waits: the rest went as a piece alone.
    *src = p + n;
    *dlen = pre.out + w;
    return pre.out + w;
  }

  Side s, d;
  s.init(scs);
  d.init(dcs);
  const bool same = scs == dcs;
  if (!slim && !dlim && !same &&
      whole_piece<false>(dst, cap, p, n, endmode, glo, w,
                         Pair{s.s, d.s, s.cls, d.cls, &s, &d})) {
    *src = p + n;
    *dlen = w;
    return w;
  }
  glo->status = 0;
  glo->warning = 0;

  const uint8_t route = route_of(s.cls, d.cls, same);
  if (glo->src_class != s.cls || glo->dst_class != d.cls ||
      glo->route != route) {
    // A new conversion: nothing of an earlier one may leak into it.
    glo->src_class = s.cls;
    glo->dst_class = d.cls;
    glo->route = route;
    glo->src_shift = glo->dst_shift = 0;
    glo->held_n = glo->carried_n = 0;
  }

  const uint64_t held = glo->held_n > kHeldMax ? kHeldMax : glo->held_n;
  const uint64_t A = slim ? *slim : n + held;
  const uint64_t B = dlim ? *dlim : cap;
  Conv c(s, d, same, endmode, slim || dlim, glo);
  c.run(dst, cap, p, n, A, B);

  *src = p + c.consumed;
  *slen = c.consumed;
  *dlen = c.written;
  if (slim) *slim = uint32_t(*slim - c.a_left);
  if (dlim) *dlim = uint32_t(*dlim - c.b_left);
  if (!glo->held_n && !glo->carried_n && !glo->src_shift && !glo->dst_shift)
    glo->src_class = 0;  // nothing pending: the next call starts afresh
  return c.written;
}
