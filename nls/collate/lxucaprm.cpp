// UCA collation parameters: the name grammar's tokens, their place in the
// modifier word, and the pseudo collations resolved against a handle.
#include <cstring>

#include "nls/collate/ucaparm.h"
#include "tlwlx.h"

namespace {

using namespace tlw::ucap;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool valid_mod(uint32_t mod) {
  if (mod & ~kModBits) return false;
  if ((mod & (LXCOLL_AI | LXCOLL_CI)) == (LXCOLL_AI | LXCOLL_CI)) return false;
  return ((mod & LXUCA_STRENGTH_MASK) >> LXUCA_STRENGTH_SHIFT) <= 4;
}

// Writes s at out[*n], when it fits within room less the NUL's byte.
bool put(char *out, size_t room, size_t *n, const char *s) {
  size_t k = std::strlen(s);
  if (room == 0 || k > room - 1 - *n) return false;
  std::memcpy(out + *n, s, k);
  *n += k;
  return true;
}

}  // namespace

namespace tlw::ucap {

bool is_uca_name(const char *name, size_t n) {
  return name && n > 8 && lxpmclo(name, "UCA", 3) == 0;
}

bool parse(const char *p, size_t n, uint32_t *mod, uint32_t *uca2) {
  uint32_t m = 0, w = 0;
  bool seen_s = false, seen_v = false;
  size_t i = 0;
  while (i < n) {
    // Each token is "_" and two characters.
    if (n - i < 3 || p[i] != '_') return false;
    char a = upper(p[i + 1]), b = upper(p[i + 2]);
    if (a == 'S' && b >= '1' && b <= '4' && !seen_s) {
      w |= uint32_t(b - '0');
      seen_s = true;
    } else if (a == 'V' && b == 'S' && !seen_v) {
      w |= kW2Shifted;
      seen_v = true;
    } else if (b == 'I' && (a == 'C' || a == 'A') && !(m & (LXCOLL_AI | LXCOLL_CI))) {
      m |= a == 'C' ? LXCOLL_CI : LXCOLL_AI;
    } else {
      return false;
    }
    i += 3;
  }
  *mod = m;
  *uca2 = w;
  return true;
}

}  // namespace tlw::ucap

extern "C" {

TLW_API uint32_t lxucaMergeCollationParameters(uint32_t mod, uint32_t uca2) {
  uint32_t m = mod & ~(LXUCA_STRENGTH_MASK | LXUCA_SHIFTED);
  m |= (uca2 & kW2Strength) << LXUCA_STRENGTH_SHIFT;
  if (uca2 & kW2Shifted) m |= LXUCA_SHIFTED;
  return m;
}

TLW_API int lxucaValidateParameter(uint32_t mod, int one, const char *text, size_t len) {
  // The sort's own name goes on after its eighth character.
  if (!text || len == 0) return 0;
  return valid_mod(mod & LXCOLL_MODS) && (mod & ~LXCOLL_MODS) == 0 ? 1 : 0;
}

TLW_API size_t lxucaToParameterString(char *out, size_t room, uint32_t mod, uint32_t aux,
                                      uint32_t opt, uint32_t *err) {
  uint32_t e = 0;
  size_t n = 0;
  mod &= LXCOLL_MODS;
  if (!valid_mod(mod)) {
    e = LXS_COLL;
  } else if (!out && room) {
    e = LXS_FULL;
  } else {
    static constexpr const char *kStrength[5] = {"", "_S1", "_S2", "_S3", "_S4"};
    unsigned s = (mod & LXUCA_STRENGTH_MASK) >> LXUCA_STRENGTH_SHIFT;
    bool ok = put(out, room, &n, kStrength[s]);
    if (ok && (mod & LXUCA_SHIFTED)) ok = put(out, room, &n, "_VS");
    if (ok && (mod & LXCOLL_CI)) ok = put(out, room, &n, "_CI");
    if (ok && (mod & LXCOLL_AI)) ok = put(out, room, &n, "_AI");
    if (!ok || room == 0) e = LXS_FULL;
  }
  if (err) *err = e;
  return e ? 0 : n;
}

TLW_API CollationID lxpPseudoToNamedCollation(CollationID named, CollationID comp,
                                              CollationID var1, const lxhnd *hnd,
                                              CollationID pseudo, uint32_t opt, lxglo *glo) {
  const uint32_t both = LXCOLL_AI | LXCOLL_CI;
  CollationID sort = named;
  switch (pseudo) {
    case LXCOLL_NLS_COMP: return comp;
    case LXCOLL_NLS_SORT: return named;
    case LXCOLL_NLS_SORT_CI: return (named & ~both) | LXCOLL_CI;
    case LXCOLL_NLS_SORT_AI: return (named & ~both) | LXCOLL_AI;
    case LXCOLL_NLS_SORT_CS: return named & ~both;
    case LXCOLL_NLS_SORT_VAR1:
    case LXCOLL_NLS_SORT_VAR1_CI:
    case LXCOLL_NLS_SORT_VAR1_AI:
    case LXCOLL_NLS_SORT_VAR1_CS:
      if (var1) sort = var1;
      if (pseudo == LXCOLL_NLS_SORT_VAR1) return sort;
      if (pseudo == LXCOLL_NLS_SORT_VAR1_CI) return (sort & ~both) | LXCOLL_CI;
      if (pseudo == LXCOLL_NLS_SORT_VAR1_AI) return (sort & ~both) | LXCOLL_AI;
      return sort & ~both;
    default:
      if (glo) glo->status = LXS_COLL;
      return 0;
  }
}

}  // extern "C"
