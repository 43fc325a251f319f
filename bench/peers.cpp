/*
 * Puts ICU and iconv conversions behind calls that take input and output sizes in bytes and return
 * the bytes written or kFail. A converter or descriptor is opened in a constructor and closed in
 * the destructor. A failed open shows only through ok(), so callers check that before converting.
 * The two-converter path goes through a UTF-16 pivot buffer kept between runs, and iconv_encode is
 * a one-shot use of the iconv wrapper.
 */
#include "peers.h"

#include <cerrno>

#include <unicode/ustring.h>

namespace bench {

Icu::Icu(const char *name, bool stop) {
  UErrorCode err = U_ZERO_ERROR;
  cnv_ = ucnv_open(name, &err);
  if (U_FAILURE(err)) {
    cnv_ = nullptr;
    return;
  }
  // ICU substitutes unmappable input by default. Stopping in both directions turns it into an
  // error code, which to_u16 and from_u16 return as kFail.
  if (stop) {
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &err);
  }
}

Icu::~Icu() {
  if (cnv_) ucnv_close(cnv_);
}

size_t Icu::to_u16(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  UErrorCode err = U_ZERO_ERROR;
  // ICU counts UTF-16 units here, so capacity is halved going in and the length doubled coming
  // out.
  int32_t len = ucnv_toUChars(cnv_, reinterpret_cast<UChar *>(out), int32_t(cap / 2),
                              reinterpret_cast<const char *>(in), int32_t(n), &err);
  // Too small a buffer is a failure code too, while a result that fits exactly without its
  // terminator is only a warning and passes.
  if (U_FAILURE(err)) return kFail;
  return size_t(len) * 2;
}

size_t Icu::from_u16(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(cnv_, reinterpret_cast<char *>(out), int32_t(cap),
                                reinterpret_cast<const UChar *>(in), int32_t(n / 2), &err);
  if (U_FAILURE(err)) return kFail;
  return size_t(len);
}

size_t icu_from_utf8(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(reinterpret_cast<UChar *>(out), int32_t(cap / 2), &len,
                reinterpret_cast<const char *>(in), int32_t(n), &err);
  if (U_FAILURE(err)) return kFail;
  return size_t(len) * 2;
}

size_t icu_to_utf8(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = 0;
  u_strToUTF8(reinterpret_cast<char *>(out), int32_t(cap), &len,
              reinterpret_cast<const UChar *>(in), int32_t(n / 2), &err);
  if (U_FAILURE(err)) return kFail;
  return size_t(len);
}

IcuPair::IcuPair(const char *from, const char *to) : src_(from), dst_(to), pivot_(4096) {}

size_t IcuPair::run(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  UErrorCode err = U_ZERO_ERROR;
  char *t = reinterpret_cast<char *>(out);
  const char *s = reinterpret_cast<const char *>(in);
  UChar *ps = pivot_.data(), *pt = pivot_.data();
  // Both pivot pointers start at the buffer's beginning, meaning it is empty. The two true
  // arguments reset the converters and mark the input as complete, so a character cut off at the
  // end is an error.
  ucnv_convertEx(dst_.get(), src_.get(), &t, t + cap, &s, s + n, pivot_.data(), &ps, &pt,
                 pivot_.data() + pivot_.size(), true, true, &err);
  if (U_FAILURE(err)) return kFail;
  return size_t(t - reinterpret_cast<char *>(out));
}

// iconv_open takes the target first, the reverse of this constructor's order.
Iconv::Iconv(const char *from, const char *to) : cd_(iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (ok()) iconv_close(cd_);
}

size_t Iconv::run(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  // Returns the descriptor to its initial shift state, which an earlier failed run may have left
  // changed.
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char *ip = const_cast<char *>(reinterpret_cast<const char *>(in));
  char *op = reinterpret_cast<char *>(out);
  size_t il = n, ol = cap;
  if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1)) return kFail;
  // Stateful encodings may need a closing shift sequence. Writing it lowers ol, so the returned
  // size includes it.
  if (iconv(cd_, nullptr, nullptr, &op, &ol) == size_t(-1)) return kFail;
  return cap - ol;
}

bool iconv_encode(const char *to, const std::u16string &text, Bytes *out) {
  Iconv cv("UTF-16LE", to);
  if (!cv.ok()) return false;
  out->assign(text.size() * 4 + 16, 0);
  size_t n = cv.run(reinterpret_cast<const uint8_t *>(text.data()), text.size() * 2,
                    out->data(), out->size());
  if (n == kFail) return false;
  out->resize(n);
  return true;
}

}  // namespace bench
