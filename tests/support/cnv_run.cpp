/*
 * Drives the converter for tests and packs what it reports into plain structs. A single conversion
 * runs between guarded buffers, and chain repeats it over the rest of the source while the status
 * stays 6. halves takes a source through UTF-16 in two calls, which gives a test something to
 * compare the direct conversion with. Each helper that calls the library itself uses a local
 * lxglo, so no state passes between helpers or between the rounds of a chain.
 */
#include "support/cnv_run.h"

#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"

namespace cnvfix {

// dlen and slen go in as capacity and source length and come back as the bytes written and read.
Res run(lxcshnd dcs, lxcshnd scs, const Bytes &src, uint64_t cap,
        std::optional<uint64_t> dlim, std::optional<uint64_t> slim,
        unsigned src_off, unsigned dst_off) {
  // Aligned storage with a guard zone behind the capacity.
  std::vector<uint64_t> sbuf(src.size() / 8 + 4), dbuf(cap / 8 + 8);
  auto *s = reinterpret_cast<uint8_t *>(sbuf.data()) + src_off;
  // dbuf holds at least cap + 57 bytes; with 16 taken by the guard, dst_off can be at most 41.
  auto *d = reinterpret_cast<uint8_t *>(dbuf.data()) + dst_off;
  if (!src.empty()) std::memcpy(s, src.data(), src.size());
  std::memset(d, 0xAA, cap + 16);
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  // Nonzero marks show whether the call really sets both fields: an untouched status comes back as
  // 12345.
  glo.status = 12345;
  glo.warning = 4321;
  Res r;
  r.dlen = cap;
  r.slen = src.size();
  r.dlim = dlim.value_or(0);
  r.slim = slim.value_or(0);
  r.r = lxgcnvc(d, dcs, &r.dlen, dlim ? &r.dlim : nullptr, s, scs, &r.slen,
                slim ? &r.slim : nullptr, 0, nullptr, &glo);
  // Clamped so that a reported length above cap cannot make the copy run past the buffer.
  uint64_t n = r.dlen <= cap ? r.dlen : cap;
  r.out.assign(d, d + n);
  for (uint64_t i = cap; i < cap + 16; ++i)
    if (d[i] != 0xAA) r.status = 0xDEAD;  // wrote past the capacity
  // An overrun mark takes precedence over whatever status the library reported.
  if (r.status != 0xDEAD) r.status = glo.status;
  r.warning = glo.warning;
  r.consumed = glo.consumed;
  return r;
}

Bytes encode(lxcshnd cs, const std::u16string &t) {
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  Bytes out(t.size() * 8 + 8);
  uint32_t n = lxgu2t(out.data(), cs, uint32_t(out.size()),
                      reinterpret_cast<const uint16_t *>(t.data()), uint32_t(t.size()), 0, &glo);
  out.resize(n);
  return out;
}

Bytes chain(lxcshnd dcs, lxcshnd scs, const Bytes &src, uint64_t room) {
  Bytes out;
  size_t at = 0;
  // A round with status 6 that reads nothing leaves at unchanged, so the guard count is what ends
  // such a loop.
  for (int guard = 0; at < src.size() && guard < 1000000; ++guard) {
    Res r = run(dcs, scs, Bytes(src.begin() + at, src.end()), room);
    out.insert(out.end(), r.out.begin(), r.out.end());
    at += r.slen;
    if (r.status != 6) break;
  }
  return out;
}

Bytes image(const std::string &n) {
  if (n == "AL32UTF8") return tlwimg::owncodec(873);
  if (n == "UTF8") return tlwimg::owncodec(871);
  if (n == "AL16UTF16") return tlwimg::owncodec(2000);
  if (n == "AL16UTF16LE") return tlwimg::owncodec(2002);
  if (n == "SHIFT_TEST") return tlwimg::shift_test_set();
  return tlwimg::charmap(n);
}

Halves halves(lxcshnd dcs, lxcshnd scs, const Bytes &src) {
  Halves h;
  lxglo glo;
  std::memset(&glo, 0, sizeof glo);
  std::vector<uint16_t> u(src.size() * 2 + 4);
  h.units = lxgt2u(u.data(), uint32_t(u.size()), src.data(), scs,
                   uint32_t(src.size()), 0, &glo);
  h.t2u_status = glo.status;
  h.t2u_consumed = glo.consumed;
  uint16_t w = glo.warning;
  std::vector<uint8_t> out(h.units * 8 + 16);
  // With no units the second half is skipped: out stays empty and the u2t fields stay 0.
  if (h.units) {
    uint32_t n = lxgu2t(out.data(), dcs, uint32_t(out.size()), u.data(),
                        uint32_t(h.units), 0, &glo);
    h.u2t_status = glo.status;
    h.u2t_consumed = glo.consumed;
    h.out.assign(out.begin(), out.begin() + n);
    // The second half's warning replaces the first only when it is nonzero.
    if (glo.warning) w = glo.warning;
  }
  h.warning = w;
  return h;
}

}  // namespace cnvfix
