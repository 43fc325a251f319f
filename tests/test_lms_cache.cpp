// The block cache's area and lists, over entries built by hand: the size
// rules of the area, the search and its mark, the insertion of a free entry
// or of the list's last one, and relinks that a stale mark must not break.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tlwlms.h"

namespace {

TEST(MsgCacheArea, Initialisation) {
  struct {
    uint64_t size, reserved;
    int whole;
    bool usable;
    uint8_t flags;
  } cases[] = {
      {136, 0, 0, true, 0},      {135, 0, 0, false, 'X'}, {200, 100, 0, false, 'X'},
      {236, 100, 0, true, 0},    {100, 200, 0, false, 'X'}, {1000, 0, 1, true, 0x0A},
      {1000, 0, 2, true, 0},     {1000, 864, 1, true, 0x0A}, {1000, ~0ull, 0, false, 'X'},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.reserved));
    // Exactly the given size, so that a write past it is caught.
    std::unique_ptr<uint64_t[]> mem(new uint64_t[(c.size + 7) / 8]);
    uint8_t *p = reinterpret_cast<uint8_t *>(mem.get());
    std::memset(p, 0xEE, c.size);
    lmsaci1(p, c.size, c.reserved, c.whole);
    EXPECT_EQ(p[0], c.flags);
    if (c.usable) {
      const lmscache *a = reinterpret_cast<const lmscache *>(p);
      EXPECT_EQ(a->area_size, c.size);
      EXPECT_EQ(a->reserved_size, c.reserved);
      EXPECT_EQ(a->msg_data_free, nullptr);
      EXPECT_EQ(p[c.size - 1], 0) << "the whole area is cleared";
    } else {
      for (uint64_t i = 1; i < c.size; ++i) ASSERT_EQ(p[i], 0xEE) << "nothing else is written";
    }
  }
  lmsaci1(nullptr, 1000, 0, 1);
  uint8_t one = 0xEE;
  lmsacin(&one, 0, 1);
  EXPECT_EQ(one, 0xEE) << "an area of no bytes gets no mark";
  alignas(8) uint8_t odd[300];
  std::memset(odd, 0xEE, sizeof odd);
  lmsacin(odd + 1, 299, 0);
  EXPECT_EQ(odd[1], 'X') << "an area its pointers could not be aligned in";
}

// A handle with a cache of n data entries, each holding a low range.
struct Lists {
  alignas(8) uint8_t mem[136 + 8 * 304] = {};
  lmshnd h{};
  lmscache *c = reinterpret_cast<lmscache *>(mem);
  lmscentry *e[8];

  explicit Lists(int n) {
    lmsacin(mem, sizeof mem, 0);
    h.cache = c;
    for (int i = 0; i < 8; ++i) {
      e[i] = reinterpret_cast<lmscentry *>(mem + 136 + 304 * i);
      e[i]->first = uint16_t(100 * i);
      e[i]->last = uint16_t(100 * i + 50);
      e[i]->count = 1;
    }
    for (int i = 0; i < n; ++i) e[i]->next = i + 1 < n ? e[i + 1] : nullptr;
    c->msg_data_free = n ? e[0] : nullptr;
  }
  // The list as entry indexes, most recent first.
  std::string order(lmscentry *head) const {
    std::string s;
    int guard = 0;
    for (lmscentry *p = head; p && guard < 20; p = p->next, ++guard)
      for (int i = 0; i < 8; ++i)
        if (p == e[i]) s += char('0' + i);
    return s;
  }
  std::string list() const { return order(h.msg_data_list); }
  std::string free() const { return order(c->msg_data_free); }
  // Fills the list from the free list: entries 0.. end up most recent last.
  void fill(int n) {
    for (int i = 0; i < n; ++i) lmsapic(&h, c->msg_data_free, 2);
  }
};

TEST(MsgCacheList, FreeHeadGoesToTheHead) {
  Lists l(4);
  l.fill(3);
  EXPECT_EQ(l.list(), "210");
  EXPECT_EQ(l.free(), "3");
}

TEST(MsgCacheList, SearchAndMark) {
  Lists l(4);
  l.fill(4);  // 3 2 1 0
  EXPECT_EQ(lmsapsc(&l.h, 150, 2), l.e[1]);
  EXPECT_EQ(l.c->msg_data_mark, l.e[2]) << "the hit's predecessor";
  EXPECT_EQ(lmsapsc(&l.h, 300, 2), l.e[3]);
  EXPECT_EQ(l.c->msg_data_mark, nullptr) << "the hit is the head";
  EXPECT_EQ(lmsapsc(&l.h, 51, 2), nullptr);
  EXPECT_EQ(l.c->msg_data_mark, l.e[0]) << "a miss leaves the last entry";
  EXPECT_EQ(lmsapsc(&l.h, -1, 2), nullptr) << "a negative number matches nothing";
  EXPECT_EQ(lmsapsc(&l.h, 0, 3), nullptr);
  EXPECT_EQ(lmsapsc(&l.h, 0, 1), nullptr) << "another list, empty";
  EXPECT_EQ(l.c->msg_data_mark, l.e[0]) << "an empty list keeps the mark";
  EXPECT_EQ(l.list(), "3210") << "a search moves nothing";
}

TEST(MsgCacheList, RangesOfBothHalves) {
  Lists l(3);
  l.e[0]->first = 65000, l.e[0]->last = 65535;
  l.e[1]->count = 0, l.e[1]->first = 0, l.e[1]->last = 65535;  // no low range
  l.e[1]->hi_first = 0, l.e[1]->hi_last = 10, l.e[1]->hi_count = 3;
  l.e[2]->count = 0, l.e[2]->hi_count = 0, l.e[2]->hi_first = 0, l.e[2]->hi_last = 65535;
  l.fill(3);
  EXPECT_EQ(lmsapsc(&l.h, 65535, 2), l.e[0]);
  EXPECT_EQ(lmsapsc(&l.h, 65536, 2), l.e[1]) << "stored 0";
  EXPECT_EQ(lmsapsc(&l.h, 65546, 2), l.e[1]);
  EXPECT_EQ(lmsapsc(&l.h, 65547, 2), nullptr) << "an entry whose count is 0 holds nothing";
  EXPECT_EQ(lmsapsc(&l.h, 100, 2), nullptr);
}

TEST(MsgCacheList, LastEntryIsReusedAfterAMiss) {
  Lists l(3);
  l.fill(3);  // 2 1 0
  ASSERT_EQ(lmsapsc(&l.h, 999, 2), nullptr);
  lmsapic(&l.h, l.c->msg_data_mark, 2);
  EXPECT_EQ(l.list(), "021");
  EXPECT_EQ(l.c->msg_data_mark, nullptr);
  // One entry alone: it is head, last and mark at once.
  Lists one(1);
  one.fill(1);
  ASSERT_EQ(lmsapsc(&one.h, 999, 2), nullptr);
  lmsapic(&one.h, one.c->msg_data_mark, 2);
  EXPECT_EQ(one.list(), "0");
  EXPECT_EQ(one.e[0]->next, nullptr);
}

TEST(MsgCacheList, StaleMarksChangeNothing) {
  // A hit at the second place leaves the head as the mark; putting that
  // entry at the head through the mark would cut the list there.
  Lists l(3);
  l.fill(2);  // 1 0, free 2
  ASSERT_EQ(lmsapsc(&l.h, 10, 2), l.e[0]);
  ASSERT_EQ(l.c->msg_data_mark, l.e[1]);
  lmsapic(&l.h, l.e[1], 2);
  EXPECT_EQ(l.list(), "10");
  EXPECT_EQ(l.free(), "2");
  // An entry that is neither the free head nor the list's last.
  lmsapic(&l.h, l.e[5], 2);
  EXPECT_EQ(l.list(), "10");
  lmsapic(&l.h, nullptr, 2);
  lmsapic(&l.h, l.e[2], 7);
  EXPECT_EQ(l.free(), "2");
  // A hit taken through a mark that does not precede it stays put: e[1]
  // is the head, and relinking through e[0] would make a cycle.
  uint16_t w[] = {1, 120, 0, 14, 0, 0, 15};
  std::memcpy(l.e[1]->data, w, sizeof w);
  l.e[1]->data[14] = 'x';
  l.c->msg_data_mark = l.e[0];
  char out[8];
  EXPECT_STREQ(lmsapsb(&l.h, 120, l.e[1], nullptr, out, 8, 2, nullptr, nullptr, nullptr), "x");
  EXPECT_EQ(l.list(), "10");
}

TEST(MsgCacheList, HitsMoveToTheHeadWhenTaken) {
  // A data entry holding a one-text block moves to the head when its text
  // is taken.
  Lists l(3);
  for (int i = 0; i < 3; ++i) {
    uint8_t *d = l.e[i]->data;
    uint16_t w[] = {1, uint16_t(100 * i), 0, 14, 0, 0, 15};
    std::memcpy(d, w, sizeof w);
    d[14] = char('a' + i);
  }
  l.fill(3);  // 2 1 0
  char out[8];
  lmscentry *hit = lmsapsc(&l.h, 0, 5);
  EXPECT_EQ(hit, nullptr) << "the comment list is empty";
  l.h.cmt_data_list = l.h.msg_data_list;
  l.h.msg_data_list = nullptr;
  hit = lmsapsc(&l.h, 0, 5);
  ASSERT_EQ(hit, l.e[0]);
  l.h.version = 2;
  EXPECT_STREQ(lmsapsb(&l.h, 0, hit, nullptr, out, sizeof out, 5, nullptr, nullptr, nullptr),
               "a");
  EXPECT_EQ(l.order(l.h.cmt_data_list), "021");
}

}  // namespace
