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
  const uint16_t csid = lxhh2ci(cs, hnd->glo);
  const msb::Counts &c = h.counts;
  // Each file keeps its own format version, so each is read with its own
  // entry layout.
  if (primary) {
    hnd->file_csid = csid;
    hnd->msg_index_count = c.index[0], hnd->msg_data_count = c.data[0];
    hnd->cmt_index_count = c.index[1], hnd->cmt_data_count = c.data[1];
    hnd->msg_hi_index_count = c.index[2], hnd->msg_hi_data_count = c.data[2];
    hnd->cmt_hi_index_count = c.index[3], hnd->cmt_hi_data_count = c.data[3];
    hnd->version = uint16_t(h.version);
  } else {
    hnd->fb_csid = csid;
    hnd->fb_msg_index_count = c.index[0], hnd->fb_msg_data_count = c.data[0];
    hnd->fb_cmt_index_count = c.index[1], hnd->fb_cmt_data_count = c.data[1];
    hnd->fb_msg_hi_index_count = c.index[2], hnd->fb_msg_hi_data_count = c.data[2];
    hnd->fb_cmt_hi_index_count = c.index[3], hnd->fb_cmt_hi_data_count = c.data[3];
    hnd->fb_version = uint16_t(h.version);
  }
  return 1;
}
