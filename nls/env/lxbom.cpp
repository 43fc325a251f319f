// Byte-order-mark detection: the length of the mark at the start of a text,
// and the character-set id it settles or corrects. Works on ids alone, so
// it needs no locale data.
#include <cstring>

#include "tlwlx.h"

namespace {

constexpr uint16_t kUtf8 = 871, kUtfe = 872, kAl32utf8 = 873, kUtf16 = 1000,
                   kUtf16be = 2000, kUtf16le = 2002;

constexpr uint8_t kBomUtf8[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kBomUtfe[] = {0xDD, 0x73, 0x66, 0x73};
constexpr uint8_t kBomBe[] = {0xFE, 0xFF};
constexpr uint8_t kBomLe[] = {0xFF, 0xFE};

template <size_t N>
bool starts(const uint8_t *t, uint64_t n, const uint8_t (&mark)[N]) {
  return n >= N && std::memcmp(t, mark, N) == 0;
}

}  // namespace

extern "C" TLW_API int lxBomDetect(const uint8_t *text, uint64_t avail, uint16_t *csid,
                                   lxglo *glo) {
  if (glo) glo->warning = 0;
  if (!csid || !text) return 0;
  const bool be = starts(text, avail, kBomBe), le = starts(text, avail, kBomLe);
  switch (*csid) {
    case kUtf8:
    case kAl32utf8:
      return starts(text, avail, kBomUtf8) ? 3 : 0;
    case kUtfe:
      return starts(text, avail, kBomUtfe) ? 4 : 0;
    case kUtf16:
    case kUtf16be:
    case kUtf16le:
      if (!be && !le) return 0;
      // A declared byte order that the mark contradicts is switched.
      if (*csid != kUtf16 && (*csid == kUtf16be) != be && glo) glo->warning = LXW_BOM;
      *csid = be ? kUtf16be : kUtf16le;
      return 2;
    case 0:
      if (be || le) {
        *csid = be ? kUtf16be : kUtf16le;
        return 2;
      }
      if (starts(text, avail, kBomUtf8)) {
        *csid = kAl32utf8;
        return 3;
      }
      if (starts(text, avail, kBomUtfe)) {
        *csid = kUtfe;
        return 4;
      }
      return 0;
    default:
      return 0;
  }
}
