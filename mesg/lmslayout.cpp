// The caller-owned records of the message runtime are laid out once and for
// all: callers allocate them from the header, and cache areas written by
// one build are read through these offsets.
#include <cstddef>

#include "tlwlms.h"

// Stops the build when a record changes size or a checked field moves, and adds nothing at run
// time. The checks run from the small records to the message handle that embeds some of them, so
// the handle's offsets rest on the sizes proved before it. Growing the 16-byte file record, for
// example, fails here and again in the handle, where the two files sit at 48 and 64.
static_assert(sizeof(slmsfh) == 16 && offsetof(slmsfh, file) == 8);

static_assert(sizeof(lmscentry) == LMS_ENTRY_HDR);
// The low range fills bytes 0 to 7 and the high range 16 to 23, with the list link between them;
// set_range writes one range and clears the other.
static_assert(offsetof(lmscentry, first) == 0 && offsetof(lmscentry, last) == 2 &&
              offsetof(lmscentry, count) == 4 && offsetof(lmscentry, ordinal) == 6 &&
              offsetof(lmscentry, next) == 8 && offsetof(lmscentry, hi_first) == 16 &&
              offsetof(lmscentry, hi_last) == 18 && offsetof(lmscentry, hi_count) == 20 &&
              offsetof(lmscentry, hi_ordinal) == 22 && offsetof(lmscentry, data) == 24);
// A whole entry holds one 512-byte block. A single entry holds a rebuilt one-text block: at most
// 18 bytes of header plus 256 of text make 274, rounded up to 280 to stay a multiple of 8.
static_assert(LMS_ENTRY_WHOLE == LMS_ENTRY_HDR + 512 && LMS_ENTRY_SINGLE == LMS_ENTRY_HDR + 280);
// Entries follow one another in an area: every size keeps pointers aligned.
static_assert(LMS_ENTRY_WHOLE % 8 == 0 && LMS_ENTRY_SINGLE % 8 == 0);

// The offset checks below end with cmt_hi_master_len, so a field added after it that enlarges the
// record is caught only by this size.
static_assert(sizeof(lmscache) == LMS_CACHE_HDR);
// These offsets need 8-byte pointers. Each list keeps its mark and free pointers side by side, and
// list_of hands them out together.
static_assert(offsetof(lmscache, flags) == 0 && offsetof(lmscache, msg_master) == 8 &&
              offsetof(lmscache, cmt_master) == 16 && offsetof(lmscache, msg_master_len) == 24 &&
              offsetof(lmscache, cmt_master_len) == 26 && offsetof(lmscache, msg_data_mark) == 32 &&
              offsetof(lmscache, msg_data_free) == 40 && offsetof(lmscache, msg_index_mark) == 48 &&
              offsetof(lmscache, msg_index_free) == 56 && offsetof(lmscache, cmt_data_mark) == 64 &&
              offsetof(lmscache, cmt_data_free) == 72 && offsetof(lmscache, cmt_index_mark) == 80 &&
              offsetof(lmscache, cmt_index_free) == 88 && offsetof(lmscache, area_size) == 96 &&
              offsetof(lmscache, reserved_size) == 104 && offsetof(lmscache, msg_hi_master) == 112 &&
              offsetof(lmscache, cmt_hi_master) == 120 &&
              offsetof(lmscache, msg_hi_master_len) == 128 &&
              offsetof(lmscache, cmt_hi_master_len) == 130);

static_assert(sizeof(sltsmx) == 48 && sizeof(sltstid) == 8 && sizeof(sltsprw) == 64);
// The owner starts right where the 48-byte mutex ends, and its 8 bytes lead to the depth at 56.
static_assert(sizeof(lmsrmx) == 64 && offsetof(lmsrmx, owner) == 48 &&
              offsetof(lmsrmx, depth) == 56);

// The eight fallback counts run in steps of 4 from 124 to 152, but only the first and last are
// checked, so a swap between them would pass. The locks take 64 bytes each: 200, 264, 328, then
// version at 392.
static_assert(offsetof(lmshnd, product) == 0 && offsetof(lmshnd, facility) == 8 &&
              offsetof(lmshnd, client_csid) == 16 && offsetof(lmshnd, ascii_csid) == 18 &&
              offsetof(lmshnd, file_csid) == 20 && offsetof(lmshnd, glo) == 24 &&
              offsetof(lmshnd, attribute) == 32 && offsetof(lmshnd, status) == 36 &&
              offsetof(lmshnd, msg_state) == 40 && offsetof(lmshnd, cmt_state) == 41 &&
              offsetof(lmshnd, primary_only) == 42 && offsetof(lmshnd, in_fallback) == 43 &&
              offsetof(lmshnd, msg_run) == 44 && offsetof(lmshnd, cmt_run) == 164 &&
              offsetof(lmshnd, primary_file) == 48 && offsetof(lmshnd, fallback_file) == 64 &&
              offsetof(lmshnd, msg_index_count) == 80 && offsetof(lmshnd, msg_data_count) == 84 &&
              offsetof(lmshnd, msg_data_list) == 88 && offsetof(lmshnd, msg_index_list) == 96 &&
              offsetof(lmshnd, cache) == 104 && offsetof(lmshnd, msg_hi_index_count) == 112 &&
              offsetof(lmshnd, msg_hi_data_count) == 116 && offsetof(lmshnd, fb_csid) == 120 &&
              offsetof(lmshnd, fb_version) == 122 && offsetof(lmshnd, fb_msg_index_count) == 124 &&
              offsetof(lmshnd, fb_cmt_hi_data_count) == 152 &&
              offsetof(lmshnd, cmt_index_count) == 156 && offsetof(lmshnd, cmt_data_count) == 160 &&
              offsetof(lmshnd, cmt_data_list) == 168 && offsetof(lmshnd, cmt_index_list) == 176 &&
              offsetof(lmshnd, cmt_hi_index_count) == 184 &&
              offsetof(lmshnd, cmt_hi_data_count) == 188 && offsetof(lmshnd, thread_ctx) == 192 &&
              offsetof(lmshnd, list_mutex) == 200 && offsetof(lmshnd, text_mutex) == 264 &&
              offsetof(lmshnd, lookup_lock) == 328 && offsetof(lmshnd, version) == 392 &&
              offsetof(lmshnd, text_buf) == 394 && sizeof(lmshnd) == 656);
