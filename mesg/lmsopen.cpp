// Opening one message file for a handle: its name, the header check and
// what the lookups need of it, recorded in the primary or the fallback
// slot of the handle.
#include <cstring>

#include "mesg/lmsint.h"

using namespace tlw;

extern "C" TLW_API int lmsapop(lmshnd *hnd, const char *directory, const char *product,
                               const char *facility, const char *language,
                               const char *path) {
  if (!hnd || !hnd->glo) return 0;
  const bool primary = hnd->primary_only != 0;
  slmsfh *fh = primary ? &hnd->primary_file : &hnd->fallback_file;
  sloserr err;
  char name[256];
  if (!path) {
    if (directory)
      slmsbdf(&err, name, sizeof name, directory, facility, language);
    else
      slmsbfn(&err, name, sizeof name, product, facility, language);
    if (err.code) return 0;
    path = name;
  }
  slmsop(&err, fh, path);
  if (err.code) return 0;

  uint8_t raw[msb::kHeaderLen];
  msb::Header h;
  lxcshnd cs = nullptr;
  slmsrd(&err, fh, 0, raw, nullptr, sizeof raw);
  if (err.code == 0 && msb::parse_header(raw, &h))
    cs = lxhchtoid(h.name, h.name_len, hnd->glo);
  if (!cs) {
    hnd->status = LMS_READERR;
    slmscl(&err, fh);
    return 0;
  }
  // The counts, the set and the format version go to the file's own slot:
  // each file is read with its own entry layout.
  const tlw::lms::Slot slot = tlw::lms::slot_of(hnd, !primary);
  for (int g = 0; g < 4; ++g) {
    *slot.index[g] = h.counts.index[g];
    *slot.data[g] = h.counts.data[g];
  }
  *slot.csid = lxhh2ci(cs, hnd->glo);
  *slot.version = uint16_t(h.version);
  return 1;
}
