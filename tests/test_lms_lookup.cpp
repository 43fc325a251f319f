// The message lookup over a French primary file and an American fallback
// file in another character set: texts, statuses, attributes and comments
// held against a plain walk of both files, the same answers in every cache
// mode, the not-found texts byte for byte, and the edges of numbers and
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "support/msb_env.h"
#include "tlwlms.h"
#include "tlwlxg.h"

namespace {

using msbt::Answer;

std::string letters(size_t n, char first) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = char(first + i % 26);
  return s;
}

msbw::Spec primary(unsigned version) {
  msbw::Spec s;
  s.version = version;
  s.charset = "AL32UTF8";
  s.messages = {{1, "un", 11},
                {2, "deux", 12},
                {5, "cinq \xC2\xAB" "caf\xC3\xA9\xC2\xBB", 15},
                {20, letters(255, 'a'), 20},
                {21, letters(256, 'b'), 21},
                {22, letters(257, 'c'), 22},
                {23, letters(300, 'd'), 23},
                {30, "", 30},
                {65535, "max", 9}};
  for (int i = 100; i < 400; i += 3) s.messages.push_back({i, "msg " + std::to_string(i), 7});
  // Two texts a block from here on: more than 256 data blocks, two index
  // blocks.
  for (int i = 1000; i < 2200; i += 2) s.messages.push_back({i, letters(150, 'm'), uint16_t(i)});
  s.comments = {{1, "c-un", 21}, {5, "c-cinq", 25}, {7, "c-sept", 27}, {40, letters(40, 'k'), 40}};
  if (version == 3) {
    s.messages.push_back({65536, "haut zero", 1});
    s.messages.push_back({131070, "le dernier", 2});
    s.comments.push_back({65536, "c-haut", 3});
  }
  return s;
}

msbw::Spec fallback(unsigned version) {
  msbw::Spec s;
  s.version = version;
  s.charset = "ISO-8859-1";
  s.messages = {{1, "one", 31}, {3, "three", 33}, {4, "caf\xE9", 34}, {8, "eight", 38}};
  for (int i = 101; i < 400; i += 3) s.messages.push_back({i, "us " + std::to_string(i), 8});
  for (int i = 1001; i < 2200; i += 4) s.messages.push_back({i, letters(400, 'u'), uint16_t(i)});
  s.comments = {{1, "c-one", 41}, {3, "c-three", 43}, {101, "c-101", 44}};
  if (version == 3) {
    s.messages.push_back({70000, "high in American", 5});
    s.comments.push_back({70000, "c-high", 6});
  }
  return s;
}

// The files, the plain walks of both and the answers a lookup must give.
struct Pair {
  msbt::TempDir dir;
  msbt::Walked p, u;
  std::string client;

  Pair(unsigned pv, unsigned uv, const std::string &client_set = "AL32UTF8")
      : client(client_set) {
    msbw::Spec ps = primary(pv);
    ps.per_block = 2;
    msbw::Image pi = msbt::build(ps), ui = msbt::build(fallback(uv));
    msbt::save(dir.file("facf.msb"), pi.bytes);
    msbt::save(dir.file("facus.msb"), ui.bytes);
    p = msbt::walk(pi.bytes);
    u = msbt::walk(ui.bytes);
  }

  bool utf16() const { return client.find("UTF16") != std::string::npos; }

  std::string conv(const std::string &from, const std::string &text) const {
    msbt::Env &e = msbt::env();
    std::string out(text.size() * 4 + 4, '\0');
    size_t n = lxgcnv(out.data(), e.cs(client), out.size(), text.data(), e.cs(from), text.size(),
                      &e.glo);
    out.resize(n);
    return out;
  }

  std::string not_found(int32_t n) const {
    return conv("US7ASCII", "Message " + std::to_string(n) + " not found;  product=p; facility=fac\n");
  }

  Answer expect(int32_t n) const {
    Answer a;
    auto pm = p.msg.find(n), um = u.msg.find(n);
    bool in_range = uint32_t(n) <= 131070;
    if (in_range && pm != p.msg.end()) {
      a.text = conv("AL32UTF8", pm->second.text);
      a.attr = pm->second.attr;
      a.status = 0;
    } else if (um != u.msg.end()) {
      a.text = conv("ISO-8859-1", um->second.text);
      a.attr = um->second.attr;
      a.status = 3;
    } else {
      a.text = not_found(n);
      a.status = 2;
    }
    // The comment follows the message's file: the fallback's for a
    // fallback text, else the primary's.
    const auto &cm = a.status == 3 ? u.cmt : p.cmt;
    auto c = cm.find(n);
    if (c != cm.end() && in_range) {
      a.has_cmt = true;
      a.cmt = c->second.text;
      a.cattr = c->second.attr;
    }
    return a;
  }

  std::vector<int32_t> numbers() const {
    std::vector<int32_t> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 30, 40, 65535, 65536,
                              65537, 70000, 131070, 131071, -1, INT_MIN, INT_MAX};
    for (int i = 99; i < 402; ++i) v.push_back(i);
    for (int i = 998; i < 2202; ++i) v.push_back(i);
    return v;
  }

  void open(lmshnd *h, const char *language = "FRENCH", uint8_t ts = 0, size_t *msg = nullptr,
            size_t *cmt = nullptr) {
    msbt::open_handle(h, dir.path(), language, client.c_str(), ts, msg, cmt);
  }
};

TEST(MsgLookup, EveryNumberInEveryCacheMode) {
  struct Files {
    unsigned pv, uv;
    const char *client;
  } files[] = {{2, 2, "AL32UTF8"}, {3, 3, "AL32UTF8"}, {3, 2, "AL32UTF8"},
               {2, 3, "AL16UTF16"}, {0, 1, "ISO-8859-15"}};
  for (const Files &f : files) {
    Pair pair(f.pv, f.uv, f.client);
    for (const msbt::CacheMode &mode : msbt::cache_modes()) {
      SCOPED_TRACE(std::string(f.client) + " v" + std::to_string(f.pv) + "/v" +
                   std::to_string(f.uv) + ", " + mode.name);
      lmshnd h;
      size_t msg = 0, cmt = 0;
      pair.open(&h, "FRENCH", 0, &msg, &cmt);
      ASSERT_EQ(h.primary_only, 0);
      msbt::Cache cache(&h, mode, msg, cmt);
      std::vector<int32_t> order = pair.numbers();
      // Twice over, the second time in another order: entries are filled,
      // then reused.
      for (int pass = 0; pass < 2; ++pass) {
        for (int32_t n : order) {
          Answer want = pair.expect(n), got = msbt::ask(&h, n, true, 2048, pair.utf16());
          ASSERT_TRUE(got == want) << n << ": " << msbt::show(got) << " want " << msbt::show(want);
          ASSERT_EQ(h.status, want.status);
          ASSERT_EQ(h.attribute, want.attr);
          ASSERT_EQ(h.in_fallback, 0);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
      }
      EXPECT_EQ(msbt::lists_fault(&h), "");
      lmsatrm(&h);
    }
  }
}

TEST(MsgLookup, FullPreloadClosesThePrimaryFile) {
  Pair pair(3, 2);
  lmshnd h;
  size_t msg, cmt;
  pair.open(&h, "FRENCH", 0, &msg, &cmt);
  msbt::Cache cache(&h, msbt::cache_modes()[1], msg, cmt);
  EXPECT_EQ(h.msg_state, 3);
  EXPECT_EQ(h.cmt_state, 3);
  EXPECT_EQ(h.primary_file.tag, 0u);
  EXPECT_EQ(h.fallback_file.tag, SLMS_TAG) << "the fallback file stays open";
  // Cache-only: found from the cache; a message missing there goes to the
  // fallback file, its comment too.
  EXPECT_TRUE(msbt::ask(&h, 1) == pair.expect(1));
  EXPECT_TRUE(msbt::ask(&h, 3) == pair.expect(3));
  EXPECT_EQ(msbt::ask(&h, 3).cmt, "c-three");
  EXPECT_TRUE(msbt::ask(&h, 7) == pair.expect(7));
  lmsatrm(&h);
}

TEST(MsgLookup, NotFoundTexts) {
  Pair pair(2, 2);
  lmshnd h;
  pair.open(&h, "AMERICAN");  // the American file alone: no fallback
  ASSERT_EQ(h.primary_only, 1);
  struct {
    int32_t number;
    const char *text;
  } found_nowhere[] = {
      {2, "Message 2 not found;  product=p; facility=fac\n"},
      {-1, "Message -1 not found;  product=p; facility=fac\n"},
      {INT_MIN, "Message -2147483648 not found;  product=p; facility=fac\n"},
      {131071, "Message 131071 not found;  product=p; facility=fac\n"},
  };
  for (auto &c : found_nowhere) {
    char buf[300];
    uint32_t st = 99, attr = 99;
    EXPECT_EQ(lmsagbcmt(&h, c.number, buf, sizeof buf, nullptr, nullptr, 0, &attr, &st), buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(st, 2u);
    EXPECT_EQ(attr, 0u);
  }
  lmsatrm(&h);

  // No file at all; a zeroed handle.
  msbt::TempDir empty;
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("FRENCH", "AL32UTF8");
  size_t m;
  lmsaicmt(&h, empty.path().c_str(), "p", "fac", nullptr, &lx, &e.glo, &m, nullptr, nullptr, 1,
           nullptr);
  EXPECT_STREQ(lmsagbf(&h, 12, nullptr, 0),
               "Message 12 not found; No message file for product=p, facility=fac");
  EXPECT_EQ(h.status, 2u) << "status 1 of the opener is replaced at the first lookup";
  lmsatrm(&h);
  lmshnd zero{};
  char buf[100];
  EXPECT_STREQ(lmsagbf(&zero, 5, buf, sizeof buf),
               "message 5 not found; message handle not initialized\n");
  EXPECT_EQ(zero.status, 2u);
}

TEST(MsgLookup, NotFoundTextsAreCutAndNeverReadAsTemplates) {
  msbt::TempDir empty;
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("FRENCH", "AL32UTF8");
  const std::string product(300, 'P'), odd = "a%1b%";
  lmshnd h;
  size_t m;
  lmsaicmt(&h, empty.path().c_str(), product.c_str(), odd.c_str(), nullptr, &lx, &e.glo, &m,
           nullptr, nullptr, 0, nullptr);
  char buf[400];
  std::memset(buf, 'x', sizeof buf);
  lmsagbf(&h, 7, buf, sizeof buf);
  std::string want = "Message 7 not found; No message file for product=" + product;
  EXPECT_EQ(std::string(buf), want.substr(0, 255));
  lmsatrm(&h);
  lmsaicmt(&h, empty.path().c_str(), "p%2", odd.c_str(), nullptr, &lx, &e.glo, &m, nullptr,
           nullptr, 0, nullptr);
  lmsagbf(&h, 7, buf, sizeof buf);
  EXPECT_STREQ(buf, "Message 7 not found; No message file for product=p%2, facility=a%1b%");
  lmsatrm(&h);
  // Converted like any text: into UTF-16 for a UTF-16 client.
  lxhnd lx16 = e.locale("FRENCH", "AL16UTF16");
  lmsaicmt(&h, empty.path().c_str(), "p", "f", nullptr, &lx16, &e.glo, &m, nullptr, nullptr, 0,
           nullptr);
  lmsagbf(&h, 3, buf, sizeof buf);
  const char *t = "Message 3 not found; No message file for product=p, facility=f";
  for (size_t i = 0; t[i]; ++i) {
    ASSERT_EQ(buf[2 * i], 0) << i;
    ASSERT_EQ(buf[2 * i + 1], t[i]) << i;
  }
  EXPECT_EQ(buf[2 * std::strlen(t)], 0);
  EXPECT_EQ(buf[2 * std::strlen(t) + 1], 0);
  lmsatrm(&h);
}

TEST(MsgLookup, BuffersAndStatusOutputs) {
  Pair pair(2, 2);
  lmshnd h;
  pair.open(&h);
  // No buffer: text_buf; a buffer of size 0: returned untouched.
  EXPECT_EQ(lmsagbf(&h, 1, nullptr, 0), h.text_buf);
  EXPECT_STREQ(h.text_buf, "un");
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(lmsagbf(&h, 2, buf, 0), buf);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(lmsagbf(&h, 7, nullptr, 0), h.text_buf);
  EXPECT_STREQ(h.text_buf, "Message 7 not found;  product=p; facility=fac\n");
  // A comment into 0 and 1 bytes; a comment that is not there leaves the
  // buffer alone and gives attribute 0.
  char c[8];
  uint16_t ca = 99;
  std::memset(c, 'x', sizeof c);
  lmsagbcmt(&h, 40, buf, sizeof buf, &ca, c, 0, nullptr, nullptr);
  EXPECT_EQ(ca, 40);
  EXPECT_EQ(c[0], 'x');
  lmsagbcmt(&h, 40, buf, sizeof buf, &ca, c, 1, nullptr, nullptr);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 'x');
  lmsagbcmt(&h, 40, buf, sizeof buf, &ca, c, 8, nullptr, nullptr);
  EXPECT_EQ(std::string(c), letters(7, 'k'));
  std::memset(c, 'x', sizeof c);
  lmsagbcmt(&h, 2, buf, sizeof buf, &ca, c, 8, nullptr, nullptr);
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(c[0], 'x');
  // Attributes and a comment are left alone when not asked for.
  ca = 5;
  lmsagbcmt(&h, 1, buf, sizeof buf, &ca, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(ca, 5);
  // The inner lookup: kind 5 needs a buffer and answers null when nothing
  // is found; kinds other than 2 and 5 are refused.
  EXPECT_EQ(lmsagb1(&h, 5, 1, nullptr, 0, &ca, nullptr, nullptr), nullptr);
  EXPECT_EQ(lmsagb1(&h, 5, 1, c, sizeof c, &ca, nullptr, nullptr), c);
  EXPECT_STREQ(c, "c-un");
  EXPECT_EQ(lmsagb1(&h, 5, 2, c, sizeof c, &ca, nullptr, nullptr), nullptr);
  EXPECT_EQ(lmsagb1(&h, 3, 1, c, sizeof c, &ca, nullptr, nullptr), nullptr);
  lmsatrm(&h);
}

TEST(MsgLookup, CommentAfterAFallbackMessage) {
  // A comment lookup started in primary mode after a fallback message
  // turns to the fallback file itself, whatever cache the handle has.
  Pair pair(2, 2);
  for (const msbt::CacheMode &mode : msbt::cache_modes()) {
    SCOPED_TRACE(mode.name);
    lmshnd h;
    size_t msg, cmt;
    pair.open(&h, "FRENCH", 0, &msg, &cmt);
    msbt::Cache cache(&h, mode, msg, cmt);
    for (int pass = 0; pass < 2; ++pass) {
      char c[16];
      uint16_t ca = 0;
      ASSERT_EQ(msbt::ask(&h, 3, false).status, 3u);
      EXPECT_EQ(lmsagb1(&h, 5, 3, c, sizeof c, &ca, nullptr, nullptr), c);
      EXPECT_STREQ(c, "c-three");
      EXPECT_EQ(ca, 43);
      EXPECT_EQ(h.in_fallback, 0);
      ASSERT_EQ(msbt::ask(&h, 8, false).status, 3u);
      EXPECT_EQ(lmsagb1(&h, 5, 8, c, sizeof c, &ca, nullptr, nullptr), nullptr);
    }
    lmsatrm(&h);
  }
}

TEST(MsgLookup, ReadErrorThenAnOutOfRangeNumber) {
  // A read error gives its own text and status 4; the next lookup, even of
  // a number out of range, starts afresh.
  msbt::TempDir dir;
  msbw::Spec s;
  s.per_block = 1;
  s.messages = msbt::texts(1, 1, 20);
  msbw::Image im = msbt::build(s);
  msbt::save(dir.file("facus.msb"), im.bytes);
  lmshnd h;
  msbt::open_handle(&h, dir.path(), "AMERICAN");
  ASSERT_EQ(truncate(dir.file("facus.msb").c_str(), off_t(im.data(0, 10))), 0);
  char buf[200];
  uint32_t st = 0;
  EXPECT_STREQ(lmsagbcmt(&h, 15, buf, sizeof buf, nullptr, nullptr, 0, nullptr, &st),
               "Message 15 not found; Error in reading message file for product=p, "
               "facility=fac\n");
  EXPECT_EQ(st, 4u);
  EXPECT_EQ(h.status, 4u);
  EXPECT_STREQ(lmsagbcmt(&h, 5, buf, sizeof buf, nullptr, nullptr, 0, nullptr, &st), "text 5");
  EXPECT_EQ(st, 0u);
  lmsagbcmt(&h, 15, buf, sizeof buf, nullptr, nullptr, 0, nullptr, &st);
  st = 4;
  EXPECT_STREQ(lmsagbcmt(&h, -7, buf, sizeof buf, nullptr, nullptr, 0, nullptr, &st),
               "Message -7 not found;  product=p; facility=fac\n");
  EXPECT_EQ(st, 2u);
  EXPECT_EQ(h.status, 2u);
  lmsatrm(&h);
}

TEST(MsgLookup, SingleTextsUpTo256BytesAreKept) {
  Pair pair(2, 2);
  lmshnd h;
  size_t msg, cmt;
  pair.open(&h, "FRENCH", 0, &msg, &cmt);
  // Every index block, and more single-text entries than the texts used.
  msbt::CacheMode mode = {"single", 0, 0, 0, 0, 0, 8 + 3 * 536 + 6 * 304};
  msbt::Cache cache(&h, mode, msg, cmt);
  ASSERT_NE(h.cache, nullptr);
  auto length = [&] {
    int n = 0;
    for (lmscentry *e = h.msg_data_list; e; e = e->next) ++n;
    return n;
  };
  msbt::ask(&h, 20, false);
  EXPECT_EQ(length(), 1);
  msbt::ask(&h, 21, false);
  EXPECT_EQ(length(), 2) << "256 bytes are kept";
  msbt::ask(&h, 22, false);
  EXPECT_EQ(length(), 2) << "257 are not";
  msbt::ask(&h, 3, false);
  EXPECT_EQ(length(), 2) << "a fallback text never enters the cache";
  EXPECT_TRUE(msbt::ask(&h, 21) == pair.expect(21));
  lmsatrm(&h);
}

TEST(MsgLookup, FallbackPartChangesNoCacheEntry) {
  Pair pair(2, 2);
  lmshnd h;
  size_t msg, cmt;
  pair.open(&h, "FRENCH", 0, &msg, &cmt);
  msbt::Cache cache(&h, msbt::cache_modes()[5], msg, cmt);  // half, whole blocks
  msbt::ask(&h, 3);  // the primary part fills an entry with the block 3 would be in
  std::vector<uint8_t> before(cache.size() - LMS_CACHE_HDR);
  const uint8_t *entries = reinterpret_cast<const uint8_t *>(h.cache) + LMS_CACHE_HDR;
  std::memcpy(before.data(), entries, before.size());
  lmscentry *heads[] = {h.msg_data_list, h.msg_index_list, h.cmt_data_list, h.cmt_index_list};
  EXPECT_TRUE(msbt::ask(&h, 3) == pair.expect(3));
  EXPECT_EQ(std::memcmp(before.data(), entries, before.size()), 0);
  lmscentry *after[] = {h.msg_data_list, h.msg_index_list, h.cmt_data_list, h.cmt_index_list};
  EXPECT_EQ(std::memcmp(heads, after, sizeof heads), 0);
  lmsatrm(&h);
}

}  // namespace
