// The whole conversion between two sets, and the hand-offs of the
// class-pair converter to and from native UTF-16 and for GB18030.
#include <cstdint>
#include <cstring>

#include "nls/conv/lxgcls.h"
#include "tlwlxg.h"

using namespace tlw;
using namespace tlw::cnv;

namespace {


inline uint16_t unit(const uint16_t *p, uint64_t i) {
  uint16_t u;
  std::memcpy(&u, p + i, 2);
  return u;
}

}  // namespace

extern "C" {

TLW_API size_t lxgcnv(void *dst, lxcshnd dcs, size_t room, const void *src,
                      lxcshnd scs, size_t srclen, lxglo *glo) {
  uint64_t dl = room, sl = srclen;
  lxgcnvc(dst, dcs, &dl, nullptr, src, scs, &sl, nullptr, 0, nullptr, glo);
  return size_t(dl);
}

// Any set into native UTF-16. The source budget picks a prefix of whole
// characters; the destination budget counts units. A character cut by the
// end of the source is left unconsumed with status 34.
TLW_API uint32_t lxgt2uc(uint16_t *dst, uint32_t *dlen, uint32_t *dlim,
                         const uint8_t *src, lxcshnd scs, uint32_t *slen,
                         uint32_t *slim, uint32_t cls, lxglo *glo) {
  lxglo local;
  glo = area_or(glo, local);
  const uint64_t D = *dlen, S = *slen;
  const uint64_t B = dlim ? *dlim : D, A = slim ? *slim : S;
  glo->status = 0;
  glo->warning = 0;
  uint64_t written = 0, used = 0, chars = 0;
  if (!scs) {
    glo->status = LXS_BADARG;
  } else {
    Side s;
    s.init(scs);
    const uint64_t room = min2(D / 2, B);
    if (s.cls == kNative) {
      // Native to native: a unit copy.
      uint64_t n = min2(min2(S / 2, A), room);
      std::memmove(dst, src, 2 * n);
      written = n;
      used = 2 * n;
      chars = n;
      if (n == S / 2 && (S & 1)) glo->status = LXS_CUT;
      glo->consumed = used;
    } else {
      Walk p = walk(s, src, S, A);
      uint64_t P = p.bytes;
      // A cut character at the very end goes to the decoder, which reports
      // it; a prefix cut by the budget ends on a whole character.
      if (p.cut) P = S;
      if (room && P) {
        written = lxgt2u(dst, uint32_t(room), src, scs, uint32_t(P), 0, glo);
        used = glo->consumed;
        if (used > P) used = P;
        if (!glo->status && used < P) glo->status = LXS_FULL;
      } else {
        glo->consumed = 0;
        if (P) glo->status = LXS_FULL;
      }
      // Only the cut character left: 34 even when the room ran out just
      // before it, as in the converting loops, if decoding reads those bytes
      // as a cut character too (a bad UTF-8 sequence is replaced instead).
      if (p.cut && used == p.bytes && glo->status == LXS_FULL) {
        uint16_t rest[8];
        lxglo t;
        std::memset(&t, 0, sizeof t);
        lxgt2u(rest, 8, src + used, scs, uint32_t(S - used), 0, &t);
        if (t.status == LXS_CUT && t.consumed == 0) glo->status = LXS_CUT;
      }
      chars = walk(s, src, used, UINT64_MAX).chars;
    }
    if (!glo->status && used < S && chars < A) glo->status = LXS_FULL;
  }
  *dlen = uint32_t(2 * written);
  if (dlim) *dlim = uint32_t(written);
  *slen = uint32_t(used);
  if (slim) *slim = uint32_t(chars);
  return uint32_t(written);
}

// Native UTF-16 into any set. Both budgets bound the units handed on, a
// surrogate pair is never divided, and the consumed count of glo is left in
// units. An odd trailing byte is left unconsumed with status 34.
TLW_API uint32_t lxgu2tc(uint8_t *dst, lxcshnd dcs, uint32_t *dlen,
                         uint32_t *dlim, const uint16_t *src, uint32_t *slen,
                         uint32_t *slim, uint32_t cls, lxglo *glo) {
  lxglo local;
  glo = area_or(glo, local);
  const uint64_t D = *dlen, S = *slen;
  const uint64_t B = dlim ? *dlim : D, A = slim ? *slim : S;
  glo->status = 0;
  glo->warning = 0;
  const uint64_t U = S / 2;
  uint64_t written = 0, used = 0, dchars = 0;
  if (!dcs) {
    glo->status = LXS_BADARG;
    glo->consumed = 0;
  } else {
    Side d;
    d.init(dcs);
    uint64_t lim = min2(U, min2(A, B));
    // A single-byte set takes each unit of a pair as a character of its own
    // (as from the 16-bit sets), so a pair may end the call there.
    if (lim && lim < U && d.cls != kSingle && cs::is_high(unit(src, lim - 1)) &&
        cs::is_low(unit(src, lim)))
      --lim;
    if (d.cls == kNative) {
      uint64_t n = min2(lim, D / 2);
      std::memmove(dst, src, 2 * n);
      written = 2 * n;
      used = dchars = n;
      glo->consumed = n;
    } else if (D && lim) {
      written = lxgu2t(dst, dcs, uint32_t(D), src, uint32_t(lim), 0, glo);
      used = glo->consumed;
      if (used > lim) used = lim;
      const bool units = d.utf16form() || d.s.id == cs::kAL16UTF16 ||
                         d.s.id == cs::kAL16UTF16LE;
      // A copy of units may end between the two halves of a pair.
      if (units && written >= 2 && used && used < U &&
          cs::is_high(unit(src, used - 1)) && cs::is_low(unit(src, used))) {
        written -= 2;
        --used;
        glo->consumed = used;
      }
      dchars = units ? written / 2 : glo->chars;
    } else {
      glo->consumed = 0;
    }
    if (glo->status == 0 || glo->status == LXS_FULL) {
      if (used == U && (S & 1))
        glo->status = LXS_CUT;
      else if (used < U && used < A)
        glo->status = LXS_FULL;
    }
  }
  *dlen = uint32_t(written);
  if (dlim) *dlim = uint32_t(dchars);
  *slen = uint32_t(2 * used);
  if (slim) *slim = uint32_t(used);
  return uint32_t(written);
}

// One side GB18030, the other not native UTF-16: the pair-aware loop, or
// the shift-aware loop when either side is of the shift class, with the
// GB18030 width rule.
TLW_API uint64_t lxgbcnv(void *dst, lxcshnd dcs, uint64_t *dlen,
                         uint64_t *dlim, const void *src, lxcshnd scs,
                         uint64_t *slen, uint64_t *slim, int32_t zero,
                         lxglo *glo) {
  lxglo local;
  glo = area_or(glo, local);
  Side sp, dp;
  if (scs) sp.init(scs);
  if (dcs) dp.init(dcs);
  if (!scs || !dcs || scs == dcs || (sp.cls != kGB && dp.cls != kGB) ||
      sp.cls == kNative || dp.cls == kNative)
    return lxgcnvc(dst, dcs, dlen, dlim, src, scs, slen, slim, zero, nullptr,
                   glo);
  const uint64_t S = *slen, D = *dlen;
  const uint64_t A = min2(slim ? *slim : S, S), B = min2(dlim ? *dlim : D, D);
  glo->status = 0;
  glo->warning = 0;
  if (!S || !D || !A || !B) {
    if (S && A) glo->status = LXS_FULL;
    *dlen = *slen = 0;
    if (dlim) *dlim = 0;
    if (slim) *slim = 0;
    return 0;
  }
  Job j;
  j.dst = static_cast<uint8_t *>(dst);
  j.D = D;
  j.src = static_cast<const uint8_t *>(src);
  j.S = (sp.cls == kAL16 || sp.cls == kAL16LE) ? (S & ~uint64_t(1)) : S;
  j.A = A;
  j.B = B;
  j.m = min2(min2(A, B), j.S);
  j.sp = &sp;
  j.dp = &dp;
  j.glo = glo;
  if (sp.cls == kShift || dp.cls == kShift)
    loop_shift(j);
  else
    loop_pair(j);
  return account(j, S, A, B, dlen, dlim, slen, slim);
}

}  // extern "C"
