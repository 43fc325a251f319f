// Per-character encoders of the sets with a codec of their own.
#include "nls/conv/u2t_enc.h"

using namespace tlw;

namespace {

// The warning is only ever set here, not cleared, so it outlasts later characters that encode
// exactly; with a null glo the replacement goes unreported but the byte count still returns.
inline uint16_t note(lxglo *glo, unsigned n, bool repl) {
  if (repl && glo) glo->warning = LXW_REPL;
  return uint16_t(n);
}

}  // namespace

extern "C" {

// The set handle and source width are unnamed because the codec is fixed; they keep the signature
// that the Enc pointer type requires.
TLW_API uint16_t lxcsu2mAL32UTF8(lxcshnd, uint8_t *out, lxcsuval v, uint32_t,
                                 lxglo *glo) {
  bool r = false;
  unsigned n = u2t::enc_al32utf8(out, v, r);
  return note(glo, n, r);
}

TLW_API uint16_t lxcsu2mUTF8(lxcshnd, uint8_t *out, lxcsuval v, uint32_t,
                             lxglo *glo) {
  bool r = false;
  unsigned n = u2t::enc_utf8(out, v, r);
  return note(glo, n, r);
}

TLW_API uint16_t lxcsu2mAL16UTF16(lxcshnd, uint8_t *out, lxcsuval v, uint32_t,
                                  lxglo *glo) {
  bool r = false;
  // True selects high byte first: U+0041 gives 00 41.
  unsigned n = u2t::enc_utf16<true>(out, v, r);
  return note(glo, n, r);
}

TLW_API uint16_t lxcsu2mAL16UTF16LE(lxcshnd, uint8_t *out, lxcsuval v,
                                    uint32_t, lxglo *glo) {
  bool r = false;
  // Low byte first: U+0041 gives 41 00.
  unsigned n = u2t::enc_utf16<false>(out, v, r);
  return note(glo, n, r);
}

TLW_API uint16_t lxcsu2mUTFE(lxcshnd, uint8_t *out, lxcsuval v, uint32_t,
                             lxglo *glo) {
  bool r = false;
  // No capacity is passed, so out must already have room for the longest form.
  unsigned n = u2t::enc_utfe(out, v, r);
  return note(glo, n, r);
}

}  // extern "C"
