// Attaching cache areas: how each size lays a part out (data entries alone,
// every index block, master copies and index entries), the preload and
// the states it reaches, and reads that fail at each step of the layout.
// The files are served through the virtual file system here, so that
// every read can be counted and any one of them made to fail.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

struct Reads {
  bool vfs = true;
  int count = 0;
  int fail_at = -1;  // the read that fails, counted from 0
};
Reads rd;

}  // namespace

extern "C" int lfvIsVfsMode(const char *, int, int) { return rd.vfs ? 1 : 0; }
extern "C" int lfvread(lfvhnd h, void *buf, int len, lfvstatus *st, int flag) {
  static auto real = reinterpret_cast<int (*)(lfvhnd, void *, int, lfvstatus *, int)>(
      dlsym(RTLD_NEXT, "lfvread"));
  if (rd.count++ == rd.fail_at) {
    st->oserr = 5;
    return -1;
  }
  return real(h, buf, len, st, flag);
}

namespace {

int length(const lmscentry *e) {
  int n = 0;
  for (; e && n < 100000; e = e->next) ++n;
  return n;
}

// A file with n data blocks of messages and m of comments, in version v.
msbw::Spec sized(unsigned v, int n, int m, int hi = 0) {
  msbw::Spec s;
  s.version = v;
  s.per_block = 1;
  s.messages = msbt::texts(0, 1, n);
  s.comments = msbt::texts(0, 1, m);
  if (hi) {
    auto h = msbt::texts(65536, 1, hi);
    s.messages.insert(s.messages.end(), h.begin(), h.end());
  }
  return s;
}

struct Fixture {
  msbt::TempDir dir;
  msbw::Image im;
  msbt::Walked walk;
  lmshnd h;
  size_t msg = 0, cmt = 0;
  std::vector<uint64_t> mem;

  explicit Fixture(const msbw::Spec &s) : im(msbt::build(s)), walk(msbt::walk(im.bytes)) {
    msbt::save(dir.file("facus.msb"), im.bytes);
    rd = Reads{};
    reopen();
  }
  ~Fixture() { lmsatrm(&h); }
  void reopen() { msbt::open_handle(&h, dir.path(), "AMERICAN", "US7ASCII", 0, &msg, &cmt); }
  lmscache *area(size_t size, int whole) {
    mem.assign((size + 7) / 8 + 1, 0);
    lmsacin(mem.data(), size, whole);
    return reinterpret_cast<lmscache *>(mem.data());
  }
  uint8_t *part() { return reinterpret_cast<uint8_t *>(mem.data()) + LMS_CACHE_HDR; }
  // Every message and comment of the file is looked up correctly.
  void all_right() {
    for (auto &[n, f] : walk.msg) {
      char buf[600];
      uint32_t st = 9;
      lmsagbcmt(&h, n, buf, sizeof buf, nullptr, nullptr, 0, nullptr, &st);
      ASSERT_EQ(std::string(buf), f.text) << n;
      ASSERT_EQ(st, 0u);
    }
    for (auto &[n, f] : walk.cmt) {
      char buf[600], c[600];
      lmsagbcmt(&h, n, buf, sizeof buf, nullptr, c, sizeof c, nullptr, nullptr);
      ASSERT_EQ(std::string(c), f.text) << n;
    }
    ASSERT_EQ(msbt::lists_fault(&h), "");
  }
};

TEST(MsgAttach, ReportedSizesWithBothPreloads) {
  Fixture f(sized(3, 300, 20, 40));
  ASSERT_EQ(f.msg, (300u + 40) * 536 + 136);
  ASSERT_EQ(f.cmt, 20u * 536);
  lmscache *a = f.area(f.msg + f.cmt, 0);
  rd.count = 0;
  lmsacb(&f.h, a, 1, 1, f.cmt);
  EXPECT_EQ(rd.count, 340 + 20) << "one read per data block, nothing else";
  EXPECT_EQ(f.h.msg_state, 3);
  EXPECT_EQ(f.h.cmt_state, 3);
  EXPECT_EQ(f.h.primary_file.tag, 0u) << "closed";
  EXPECT_EQ(a->flags, LMS_MSG_WHOLE_BLOCKS | LMS_CMT_WHOLE_BLOCKS);
  EXPECT_EQ(a->msg_master, nullptr);
  EXPECT_EQ(f.h.msg_index_list, nullptr);
  EXPECT_EQ(length(f.h.msg_data_list), 340);
  EXPECT_EQ(length(f.h.cmt_data_list), 20);
  EXPECT_EQ(a->msg_data_free, nullptr);
  // Preloaded in file order, so the list holds the last block first.
  EXPECT_EQ(f.h.msg_data_list->hi_last, 39);
  EXPECT_EQ(f.h.msg_data_list->hi_ordinal, 340);
  rd.count = 0;
  f.all_right();
  EXPECT_EQ(rd.count, 0) << "no block read after a full preload";
}

TEST(MsgAttach, MessagePreloadOnly) {
  for (int whole : {0, 1}) {
    Fixture f(sized(2, 30, 10));
    lmscache *a = f.area(f.msg + f.cmt, whole);
    lmsacb(&f.h, a, 1, 0, f.cmt);
    EXPECT_EQ(f.h.msg_state, 3);
    EXPECT_EQ(f.h.cmt_state, 2);
    EXPECT_EQ(f.h.primary_file.tag, SLMS_TAG | SLMS_TAG_VFS) << "still needed for comments";
    EXPECT_EQ(bool(a->flags & LMS_CMT_WHOLE_BLOCKS), whole == 1);
    EXPECT_EQ(bool(a->flags & LMS_CMT_INDEX_ALL), true);
    f.all_right();
  }
}

TEST(MsgAttach, PartShorterThanItsMasterCopyReadsNothing) {
  Fixture f(sized(2, 300, 5));
  // 136 + 8 bytes with a comment part of 1: the message part is 6 bytes,
  // the comment part 0.
  lmscache *a = f.area(144, 1);
  rd.count = 0;
  lmsacb(&f.h, a, 1, 0, 1);
  EXPECT_EQ(rd.count, 0);
  EXPECT_EQ(f.h.cache, a);
  EXPECT_EQ(a->flags & LMS_MSG_WHOLE_BLOCKS, 0);
  EXPECT_EQ(a->msg_data_free, nullptr);
  EXPECT_EQ(f.h.msg_state, 2);
  f.all_right();
}

TEST(MsgAttach, EveryIndexBlockAndTheDataBehindThem) {
  for (unsigned v : {2u, 3u}) {
    SCOPED_TRACE(v);
    // Groups 1 and 3 with 300 and 10 data blocks: index blocks of 256, 44
    // and 10 words.
    Fixture f(sized(v, 300, 0, v == 3 ? 10 : 0));
    const int64_t need = 536 + (24 + 88) + (v == 3 ? (24 + 24) : 0);  // rounded to 8 already
    const int64_t len = 5000;
    lmscache *a = f.area(136 + len, 1);
    lmsacbn(&f.h, a, 0);
    EXPECT_TRUE(a->flags & LMS_MSG_INDEX_ALL);
    EXPECT_EQ(a->msg_master, nullptr);
    ASSERT_EQ(length(f.h.msg_index_list), v == 3 ? 3 : 2);
    // The list holds the index blocks in reverse order.
    const lmscentry *e = f.h.msg_index_list;
    if (v == 3) {
      EXPECT_EQ(e->hi_first, 0);
      EXPECT_EQ(e->hi_last, 9);
      EXPECT_EQ(e->hi_count, 10);
      EXPECT_EQ(e->hi_ordinal, 1);
      EXPECT_EQ(e->count, 0);
      e = e->next;
    }
    EXPECT_EQ(e->first, 256);
    EXPECT_EQ(e->last, 299);
    EXPECT_EQ(e->count, 44);
    EXPECT_EQ(e->ordinal, 2);
    EXPECT_EQ(e->next->first, 0);
    EXPECT_EQ(e->next->last, 255);
    EXPECT_EQ(e->next->count, 256);
    const int64_t data = len - need - 536;
    const uint8_t *want = v == 3 ? f.part() + len - data : f.part() + need;
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(a->msg_data_free), want);
    EXPECT_EQ(length(a->msg_data_free), int(data / 536));
    rd.count = 0;
    char buf[64];
    lmsagbf(&f.h, 299, buf, sizeof buf);
    EXPECT_EQ(rd.count, 1) << "only the data block";
    EXPECT_STREQ(buf, "text 299");
    f.all_right();
  }
}

TEST(MsgAttach, MasterCopiesAndIndexEntriesRefilled) {
  // Three index blocks, room for two entries: one lookup on an index block
  // that is not cached reads it and its data block.
  Fixture f(sized(2, 700, 0));
  lmscache *a = f.area(136 + 8 + 2 * 536 + 100, 1);
  lmsacbn(&f.h, a, 0);
  ASSERT_NE(a->msg_master, nullptr);
  EXPECT_EQ(a->msg_master_len, 3);
  EXPECT_EQ(a->msg_master[2], 699);
  EXPECT_EQ(a->flags & LMS_MSG_INDEX_ALL, 0);
  EXPECT_EQ(length(a->msg_index_free), 2);
  for (int32_t n : {10, 300, 600, 20, 650}) {
    rd.count = 0;
    char buf[64];
    lmsagbf(&f.h, n, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "text " + std::to_string(n));
    EXPECT_LE(rd.count, 2) << n;
  }
  EXPECT_EQ(length(f.h.msg_index_list), 2);
  f.all_right();
}

TEST(MsgAttach, MasterCopyWithoutIndexEntries) {
  Fixture f(sized(2, 700, 0));
  lmscache *a = f.area(136 + 8 + 500, 1);
  lmsacbn(&f.h, a, 0);
  ASSERT_NE(a->msg_master, nullptr);
  EXPECT_EQ(a->msg_index_free, nullptr);
  EXPECT_EQ(a->msg_index_mark, nullptr);
  f.all_right();
}

TEST(MsgAttach, SmallAreas) {
  Fixture f(sized(2, 5, 5));
  lmscache *a = f.area(137, 1);
  lmsacbn(&f.h, a, 1);
  EXPECT_EQ(f.h.cache, a) << "m 1, p 7: attached with no entries";
  EXPECT_EQ(a->msg_data_free, nullptr);
  EXPECT_EQ(a->flags & LMS_CMT_WHOLE_BLOCKS, 0) << "the comment part of lmsacbn is empty";
  f.all_right();

  Fixture g(sized(2, 5, 5));
  a = g.area(1000, 0);
  lmsacb(&g.h, a, 0, 0, 900);
  EXPECT_EQ(a->flags, LMS_CACHE_UNUSABLE) << "the comment part does not fit";
  EXPECT_EQ(g.h.cache, nullptr);
  lmsacb(&g.h, a, 0, 0, 0);
  EXPECT_EQ(g.h.cache, nullptr) << "an unusable area stays unusable";
}

TEST(MsgAttach, KindWithoutDataBlocks) {
  for (size_t cmt_part : {536u, 535u}) {
    Fixture f(sized(2, 5, 0));
    lmscache *a = f.area(f.msg + cmt_part, 0);
    lmsacb(&f.h, a, 1, 1, cmt_part);
    EXPECT_EQ(f.h.msg_state, 3);
    EXPECT_EQ(f.h.cmt_state, cmt_part >= 536 ? 3 : 2) << cmt_part;
  }
}

TEST(MsgAttach, EmptyHighGroupIsNotLoaded) {
  msbw::Spec s = sized(3, 20, 0, 30);
  msbw::Image im = msbt::build(s);
  im.set16(im.master(2), 65535);  // the high master index says "empty"
  Fixture f(s);
  msbt::save(f.dir.file("facus.msb"), im.bytes);
  lmsatrm(&f.h);
  f.reopen();
  lmscache *a = f.area(136 + 4000, 0);
  lmsacbn(&f.h, a, 0);
  EXPECT_EQ(length(f.h.msg_index_list), 1) << "the low group's only";
  EXPECT_EQ(length(a->msg_index_free), 1) << "the high group's entry stays free";
}

TEST(MsgAttach, FailedReadsWhileLayingOut) {
  // Reads of a preload attach: 0 the master index, 1 and 2 the index
  // blocks, then the data blocks; the message part first.
  struct {
    const char *what;
    size_t msg_part;
    int msg_pre, cmt_pre;
    int fail_at;
    bool cache_kept;
  } cases[] = {
      {"message master index", 5000, 0, 0, 0, false},
      {"message index block", 5000, 0, 0, 1, false},
      {"second message index block", 5000, 0, 0, 2, false},
      {"message preload, first block", 0, 1, 0, 0, false},
      {"message preload, 100th block", 0, 1, 0, 99, false},
      {"comment index block", 5000, 0, 0, 4, true},
      {"comment preload", 0, 1, 1, 300 + 5, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(sized(2, 300, 20));
    size_t msg_part = c.msg_part ? c.msg_part : f.msg - 136;
    size_t cmt_part = c.msg_part ? 3000 : f.cmt;
    lmscache *a = f.area(136 + msg_part + cmt_part, 0);
    rd.count = 0;
    rd.fail_at = c.fail_at;
    lmsacb(&f.h, a, c.msg_pre, c.cmt_pre, cmt_part);
    rd.fail_at = -1;
    EXPECT_EQ(f.h.status, uint32_t(LMS_READERR));
    EXPECT_EQ(f.h.cache != nullptr, c.cache_kept);
    if (!c.cache_kept) {
      EXPECT_EQ(f.h.msg_data_list, nullptr);
      EXPECT_EQ(f.h.msg_index_list, nullptr);
      EXPECT_EQ(f.h.cmt_data_list, nullptr);
    } else {
      EXPECT_EQ(a->flags & LMS_CMT_INDEX_ALL, 0) << "set only once every index block is in";
    }
    if (!c.cache_kept) EXPECT_EQ(f.h.msg_state, 2);
    EXPECT_EQ(f.h.cmt_state, 2);
    f.all_right();
  }
}

TEST(MsgAttach, SecondAttachIsRefused) {
  Fixture f(sized(2, 40, 4));
  lmscache *a = f.area(f.msg + f.cmt, 0);
  lmsacb(&f.h, a, 0, 0, f.cmt);
  std::vector<uint64_t> other((f.msg + f.cmt) / 8 + 1);
  lmsacin(other.data(), f.msg + f.cmt, 0);
  lmscentry *heads[] = {f.h.msg_data_list, f.h.msg_index_list};
  lmsacb(&f.h, reinterpret_cast<lmscache *>(other.data()), 1, 1, f.cmt);
  EXPECT_EQ(f.h.cache, a);
  EXPECT_EQ(f.h.msg_data_list, heads[0]);
  EXPECT_EQ(f.h.msg_index_list, heads[1]);
  f.all_right();
}

TEST(MsgAttach, ClosingHandsEveryEntryBack) {
  Fixture f(sized(2, 300, 20));
  lmscache *a = f.area(136 + 8000 + 3000, 1);
  lmsacb(&f.h, a, 0, 0, 3000);
  f.all_right();
  const int data = length(f.h.msg_data_list) + length(a->msg_data_free);
  const int index = length(f.h.msg_index_list) + length(a->msg_index_free);
  lmsatrm(&f.h);
  EXPECT_EQ(length(a->msg_data_free), data);
  EXPECT_EQ(length(a->msg_index_free), index);
  // The area serves another handle after it.
  f.reopen();
  lmsacb(&f.h, a, 0, 0, 3000);
  EXPECT_EQ(f.h.cache, a);
  f.all_right();
}

}  // namespace
