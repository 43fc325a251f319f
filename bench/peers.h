// The converters we measure against, each behind the same small call
// shape as ours: ICU (its UTF-8 string calls for the Unicode forms, ucnv
// for the rest), glibc iconv, and simdutf when the build has it.
#ifndef TLW_BENCH_PEERS_H
#define TLW_BENCH_PEERS_H

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;
inline constexpr size_t kFail = SIZE_MAX;

class Icu {
 public:
  // stop: unmappable input is an error instead of a substitution.
  explicit Icu(const char *name, bool stop = false);
  ~Icu();
  Icu(const Icu &) = delete;
  Icu &operator=(const Icu &) = delete;
  bool ok() const { return cnv_ != nullptr; }
  UConverter *get() const { return cnv_; }
  // Bytes to native UTF-16; returns bytes written or kFail.
  size_t to_u16(const uint8_t *in, size_t n, uint8_t *out, size_t cap);
  // Native UTF-16 (n bytes) to bytes; returns bytes written or kFail.
  size_t from_u16(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

 private:
  UConverter *cnv_ = nullptr;
};

// Set to set through ucnv_convertEx with a caller pivot.
class IcuPair {
 public:
  IcuPair(const char *from, const char *to);
  bool ok() const { return src_.ok() && dst_.ok(); }
  size_t run(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

 private:
  Icu src_, dst_;
  std::vector<UChar> pivot_;
};

class Iconv {
 public:
  Iconv(const char *from, const char *to);
  ~Iconv();
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != iconv_t(-1); }
  size_t run(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

 private:
  iconv_t cd_;
};

// ICU's UTF-8 string calls: u_strFromUTF8 (to native UTF-16) and
// u_strToUTF8 (n bytes of native UTF-16 in).
size_t icu_from_utf8(const uint8_t *in, size_t n, uint8_t *out, size_t cap);
size_t icu_to_utf8(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

// simdutf's validating conversions between UTF-8 and UTF-16 (big-endian
// units when `be`, else little-endian). The output must have room for the
// longest result (two bytes per input byte, three per unit).
bool have_simdutf();
size_t simdutf_from_utf8(bool be, const uint8_t *in, size_t n, uint8_t *out, size_t cap);
size_t simdutf_to_utf8(bool be, const uint8_t *in, size_t n, uint8_t *out, size_t cap);

// Encodes UTF-16 text into a set, or fails (kFail-sized result: empty
// with ok false) when a character does not map.
bool iconv_encode(const char *to, const std::u16string &text, Bytes *out);

}  // namespace bench

#endif
