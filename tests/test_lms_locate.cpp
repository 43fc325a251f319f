// Finding a number's data block: the master index and index block searches
// over files with more than 256 data blocks, the high groups, the fallback
// file's own counts, the block reads each step costs, and the index entries
// of a cache (refilled, reused, and left whole by a read that fails).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/msb_env.h"
#include "tlwlms.h"

namespace {

// Read calls made by this process so far (every block read is one pread),
// less those that reading the count itself makes.
long raw_reads() {
  std::ifstream f("/proc/self/io");
  std::string k;
  long v;
  while (f >> k >> v)
    if (k == "syscr:") return v;
  return -1;
}
long reads() {
  static const long own = [] {
    long a = raw_reads();
    return raw_reads() - a;
  }();
  static long calls = 0;
  return raw_reads() - own * ++calls;
}

// One text per data block: message i is number 2 * i in data block i.
msbw::Spec big(unsigned version, int n) {
  msbw::Spec s;
  s.version = version;
  s.per_block = 1;
  s.messages = msbt::texts(0, 2, n);
  return s;
}

struct Open {
  lmshnd h{};
  Open(const std::string &path, const std::string &fb = "") {
    h.glo = &msbt::env().glo;
    h.primary_only = 1;
    EXPECT_EQ(lmsapop(&h, nullptr, nullptr, nullptr, nullptr, path.c_str()), 1);
    if (!fb.empty()) {
      h.primary_only = 0;
      EXPECT_EQ(lmsapop(&h, nullptr, nullptr, nullptr, nullptr, fb.c_str()), 1);
    }
    h.msg_state = h.cmt_state = 2;
  }
  ~Open() { lmsatrm(&h); }
};

TEST(MsgLocate, TwoIndexBlocks) {
  msbt::TempDir dir;
  msbt::save(dir.file("b.msb"), msbt::build(big(2, 300)).bytes);
  Open o(dir.file("b.msb"));
  ASSERT_EQ(o.h.msg_index_count, 2u);
  ASSERT_EQ(o.h.msg_data_count, 300u);
  const int D = 2 + 3;  // first data block: behind the master and two index blocks
  struct {
    int32_t number;
    int index, block;
    long reads;
  } cases[] = {
      {0, 0, D, 2},
      {1, 0, D + 1, 2},          // between two blocks: the next one must hold it
      {510, 0, D + 255, 2},      // the master entry of index block 0
      {511, 1, D + 256, 2},      // one above: the next index block
      {598, 1, D + 299, 2},      // the last number
      {599, -1, -1, 1},          // above every master entry: no index block read
      {-5, 0, D, 2},             // negative: the lowest block, where it is not found
      {65536, -1, -1, 0},        // version 2 has no high groups: nothing read
      {131070, -1, -1, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.number);
    o.h.status = 0;
    EXPECT_EQ(lmsapmn(&o.h, c.number, 2), c.index);
    long r0 = reads();
    EXPECT_EQ(lmsapbn(&o.h, c.number), c.block);
    EXPECT_EQ(reads() - r0, c.reads);
    EXPECT_EQ(o.h.status, 0u);
  }
  // The data block found holds the text.
  uint8_t block[512];
  ASSERT_EQ(lmsaprb(&o.h, lmsapbn(&o.h, 510), block), 1);
  char out[64];
  EXPECT_STREQ(lmsapsb(&o.h, 510, nullptr, block, out, 64, 2, nullptr, nullptr, nullptr),
               "text 510");
}

TEST(MsgLocate, IndexBlockSearch) {
  lmshnd h{};
  h.glo = &msbt::env().glo;
  uint16_t w[256] = {};
  for (int i = 0; i < 10; ++i) w[i] = uint16_t(100 + 10 * i);  // 100 .. 190, then vacant
  struct {
    int32_t number, count;
    int slot;
  } cases[] = {
      {0, 10, 0},   {100, 10, 0},  {101, 10, 1},  {190, 10, 9},
      {191, 10, -1}, {191, 256, -1},  // vacant entries past the last one
      {150, 0, -1},  {150, 300, 5},   // a count above 256 reads 256 words
  };
  for (auto &c : cases)
    EXPECT_EQ(lmsapni(&h, nullptr, w, c.count, c.number, 2), c.slot) << c.number << " " << c.count;
  // A high index block that begins with 65535 describes nothing.
  uint16_t empty[256] = {65535};
  EXPECT_EQ(lmsapni(&h, nullptr, empty, 256, 65536, 2), -1);
  EXPECT_EQ(lmsapni(&h, nullptr, empty, 256, 5, 2), 0);
  EXPECT_EQ(lmsapni(&h, nullptr, nullptr, 10, 5, 2), -1);
  EXPECT_EQ(lmsapni(&h, nullptr, w, 10, 5, 3), -1) << "only kinds 2 and 5";
}

TEST(MsgLocate, HighGroupsAndComments) {
  msbt::TempDir dir;
  msbw::Spec s;
  s.version = 3;
  s.per_block = 1;
  s.messages = msbt::texts(10, 1, 3);
  auto hi = msbt::texts(65536, 1000, 40);  // 65536 .. 104536
  s.messages.insert(s.messages.end(), hi.begin(), hi.end());
  s.comments = msbt::texts(0, 1, 300);  // more index blocks than the messages
  auto hc = msbt::texts(131070, 1, 1);
  s.comments.insert(s.comments.end(), hc.begin(), hc.end());
  msbw::Image im = msbt::build(s);
  msbt::save(dir.file("h.msb"), im.bytes);
  Open o(dir.file("h.msb"));
  ASSERT_EQ(o.h.cmt_index_count, 2u);
  const uint32_t g3 = im.groups[2].first_data, g2 = im.groups[1].first_data,
                 g4 = im.groups[3].first_data;
  EXPECT_EQ(lmsapbn(&o.h, 65535), -1) << "group 1 ends at 12";
  EXPECT_EQ(lmsapbn(&o.h, 65536), int(g3)) << "stored as 0";
  EXPECT_EQ(lmsapbn(&o.h, 65536 + 39000), int(g3 + 39));
  EXPECT_EQ(lmsapbn(&o.h, 65536 + 39001), -1);
  EXPECT_EQ(lmsapcb(&o.h, 299), int(g2 + 299)) << "a full class index block is searched whole";
  EXPECT_EQ(lmsapcb(&o.h, 256), int(g2 + 256));
  EXPECT_EQ(lmsapcb(&o.h, 131070), int(g4));
  uint8_t block[512];
  ASSERT_EQ(lmsaprb(&o.h, int32_t(g3 + 39), block), 1);
  char out[64];
  EXPECT_STREQ(lmsapsb(&o.h, 65536 + 39000, nullptr, block, out, 64, 2, nullptr, nullptr,
                       nullptr),
               "text 104536");
}

TEST(MsgLocate, FallbackFileUsesItsOwnCountsAndLayout) {
  // A version-2 primary and a version-3 fallback of other sizes: in
  // fallback mode every position and entry comes from the fallback's own
  // header.
  msbt::TempDir dir;
  msbt::save(dir.file("p.msb"), msbt::build(big(2, 40)).bytes);
  msbw::Spec f;
  f.version = 3;
  f.per_block = 2;
  f.messages = msbt::texts(1, 1, 700);
  auto hi = msbt::texts(70000, 3, 20);
  f.messages.insert(f.messages.end(), hi.begin(), hi.end());
  msbw::Image fim = msbt::build(f);
  msbt::save(dir.file("u.msb"), fim.bytes);
  Open o(dir.file("p.msb"), dir.file("u.msb"));
  EXPECT_EQ(o.h.version, 2);
  EXPECT_EQ(o.h.fb_version, 3);
  uint8_t block[512];
  char out[64];
  o.h.in_fallback = 1;
  int b = lmsapbn(&o.h, 70006);
  EXPECT_EQ(b, int(fim.groups[2].first_data + 1));
  ASSERT_EQ(lmsaprb(&o.h, b, block), 1);
  EXPECT_STREQ(lmsapsb(&o.h, 70006, nullptr, block, out, 64, 2, nullptr, nullptr, nullptr),
               "text 70006");
  b = lmsapbn(&o.h, 651);
  EXPECT_EQ(b, int(fim.groups[0].first_data + 325));
  o.h.in_fallback = 0;
  b = lmsapbn(&o.h, 60);
  EXPECT_EQ(b, 4 + 30);  // one index block in the primary file
  ASSERT_EQ(lmsaprb(&o.h, b, block), 1);
  EXPECT_STREQ(lmsapsb(&o.h, 60, nullptr, block, out, 64, 2, nullptr, nullptr, nullptr),
               "text 60");
  EXPECT_EQ(lmsapbn(&o.h, 70006), -1);
}

TEST(MsgLocate, BlockNumbersOutsideAFileAreReadFailures) {
  msbt::TempDir dir;
  msbt::save(dir.file("b.msb"), msbt::build(big(2, 3)).bytes);
  Open o(dir.file("b.msb"));
  uint8_t block[512];
  for (int32_t n : {0, -1, 65536, 5000000, 2147483647, int32_t(0x80000000)}) {
    o.h.status = 0;
    std::memset(block, 'x', sizeof block);
    EXPECT_EQ(lmsaprb(&o.h, n, block), 0) << n;
    EXPECT_EQ(o.h.status, uint32_t(LMS_READERR));
    EXPECT_EQ(block[0], 0) << "the buffer is cleared first";
  }
  o.h.status = 0;
  EXPECT_EQ(lmsaprb(&o.h, 8, block), 0) << "past the end of the file";
  EXPECT_EQ(o.h.status, uint32_t(LMS_READERR));
}

// A cache area with a copy of group 1's master index and n free index
// entries, attached by hand.
struct Area {
  alignas(8) uint8_t mem[136 + 8 + 4 * 536] = {};
  lmscache *c = reinterpret_cast<lmscache *>(mem);
  lmscentry *e[4];
  Area(lmshnd &h, const msbw::Image &im, int n) {
    lmsacin(mem, sizeof mem, 0);
    uint16_t *copy = reinterpret_cast<uint16_t *>(mem + 136);
    copy[0] = im.get16(im.master(0));
    copy[1] = im.get16(im.master(0) + 2);
    c->msg_master = copy;
    c->msg_master_len = 2;
    for (int i = 0; i < 4; ++i) e[i] = reinterpret_cast<lmscentry *>(mem + 144 + 536 * i);
    for (int i = 0; i < n; ++i) e[i]->next = i + 1 < n ? e[i + 1] : nullptr;
    c->msg_index_free = n ? e[0] : nullptr;
    h.cache = c;
  }
};

TEST(MsgLocate, IndexEntriesAreFilledAndReused) {
  msbt::TempDir dir;
  msbw::Image im = msbt::build(big(2, 300));
  msbt::save(dir.file("b.msb"), im.bytes);
  Open o(dir.file("b.msb"));
  Area a(o.h, im, 1);
  long r0 = reads();
  EXPECT_EQ(lmsapbn(&o.h, 0), 5);
  EXPECT_EQ(reads() - r0, 1) << "the master copy spares its read";
  ASSERT_EQ(o.h.msg_index_list, a.e[0]);
  EXPECT_EQ(a.c->msg_index_free, nullptr);
  EXPECT_EQ(a.e[0]->first, 0);
  EXPECT_EQ(a.e[0]->last, 510);
  EXPECT_EQ(a.e[0]->count, 256);
  EXPECT_EQ(a.e[0]->ordinal, 1);
  r0 = reads();
  EXPECT_EQ(lmsapbn(&o.h, 400), 5 + 200);
  EXPECT_EQ(reads() - r0, 0) << "a cached index block reads nothing";
  // A number of the other index block reuses the only entry.
  EXPECT_EQ(lmsapbn(&o.h, 598), 5 + 299);
  EXPECT_EQ(o.h.msg_index_list, a.e[0]);
  EXPECT_EQ(a.e[0]->next, nullptr);
  EXPECT_EQ(a.e[0]->first, 511);
  EXPECT_EQ(a.e[0]->last, 598);
  EXPECT_EQ(a.e[0]->count, 300 - 256);
  EXPECT_EQ(a.e[0]->ordinal, 2);
  EXPECT_EQ(a.e[0]->hi_count, 0);
  EXPECT_EQ(lmsapbn(&o.h, 599), -1);
}

TEST(MsgLocate, NoFreeEntryAndNoMarkReadsAside) {
  // A cache whose index lists have no entry at all: blocks are read into
  // the caller's stack, never through a null entry.
  msbt::TempDir dir;
  msbw::Image im = msbt::build(big(2, 300));
  msbt::save(dir.file("b.msb"), im.bytes);
  Open o(dir.file("b.msb"));
  Area a(o.h, im, 0);
  EXPECT_EQ(lmsapbn(&o.h, 598), 5 + 299);
  EXPECT_EQ(o.h.msg_index_list, nullptr);
}

TEST(MsgLocate, FailedReadLeavesTheReusedEntryWhole) {
  msbt::TempDir dir;
  msbw::Image im = msbt::build(big(2, 300));
  const std::string path = dir.file("b.msb");
  msbt::save(path, im.bytes);
  Open o(path);
  Area a(o.h, im, 1);
  ASSERT_EQ(lmsapbn(&o.h, 10), 5 + 5);
  // Index block 1 (block 4) is cut off: its read fails while the only
  // entry, which holds index block 0, is the one it would refill.
  ASSERT_EQ(truncate(path.c_str(), 3 * 512), 0);
  EXPECT_EQ(lmsapbn(&o.h, 598), -1);
  EXPECT_EQ(o.h.status, uint32_t(LMS_READERR));
  EXPECT_EQ(a.e[0]->first, 0);
  EXPECT_EQ(a.e[0]->last, 510);
  long r0 = reads();
  EXPECT_EQ(lmsapbn(&o.h, 300), 5 + 150) << "the entry still holds index block 0";
  EXPECT_EQ(reads() - r0, 0);
  msbt::save(path, im.bytes);
  EXPECT_EQ(lmsapbn(&o.h, 598), 5 + 299);
}

}  // namespace
