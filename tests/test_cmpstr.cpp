// The comparison dispatcher's own compares: bytes (with the fold map),
// NUL-terminated, and the two-level monolingual compare over key lists,
// with the fallbacks for collations that name no usable sort.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "nls/collate/collate.h"
#include "support/coll_fixture.h"

namespace {

using tlwimg::Key;

constexpr uint32_t kLing = LXCMP_LINGUISTIC, kFold = LXCMP_FOLD;

// US7ASCII with three bytes whose values have a high byte: 0x80 and 0x82
// without a level-2 key, 0x81 with one.
collfix::Bytes synthetic_set() {
  collfix::Bytes b = collfix::charset("US7ASCII");
  lxfix::set16(b, 0x5C, 3999);
  lxfix::set16(b, 0x48C + 2 * 0x80, 0x0405);
  lxfix::set16(b, 0x48C + 2 * 0x81, 0x0406);
  lxfix::set16(b, 0x48C + 2 * 0x82, 0x0404);
  return b;
}

struct CmpStr : ::testing::Test {
  collfix::World w{
      {"US7ASCII", "AL32UTF8", "AL16UTF16"},
      {{"MONO", 10,
        collfix::sort_of("MONO", 10, 0, {{'a', 1}, {'A', 1}, {'b', 2}, {'B', 2}, {'c', 3}},
                         {{'A', 5}})},
       {"MONO1", 11, collfix::sort_of("MONO1", 11, 0, {{'a', 1}, {'A', 1}, {'b', 2}, {'B', 2}}, {})},
       {"SYN", 12,
        collfix::sort_of("SYN", 12, 0, {{0x0404, 1}, {0x0405, 1}, {0x0406, 1}, {'a', 2}},
                         {{0x0406, 4}})},
       {"ACC", 13,
        collfix::sort_of("ACC", 13, 0, {{'e', 5}, {0xE9, 5}, {0xC9, 5}, {'u', 7}, {0xFC, 7}},
                         {{'e', 1}, {0xE9, 2}, {0xC9, 3}, {'u', 1}, {0xFC, 2}})},
       {"SPECIAL0", 14, collfix::sort_of("SPECIAL0", 14, 0, {}, {}, 0x20, 0)},
       {"SPECIAL11", 15, collfix::sort_of("SPECIAL11", 15, 0, {}, {}, 0x20, 11)},
       {"EMPTY", 16, {}}},
      {{"SYNTH", synthetic_set()}}};

  int cmp(const std::string &a, const std::string &b, uint32_t flags, const std::string &set,
          const std::string &sort = "", uint32_t mods = 0) {
    lxhnd h = w.hnd(set, sort, mods);
    return lxCmpStr(a.data(), b.data(), a.size(), b.size(), flags, &h, &w.glo);
  }
  int icmp(const char *a, size_t na, const char *b, size_t nb, uint32_t flags, uint32_t icoll) {
    lxhnd h = w.hnd("US7ASCII");
    return lxpCmpStr(a, b, na, nb, flags, &h, icoll, &w.glo);
  }
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(CmpStr, ByteCompare) {
  struct Case {
    std::string a, b;
    uint32_t flags;
    int want;
  } cases[] = {
      {"abc", "abd", 0, -1},
      {"a", "c", 0, -2},
      {"ab", "abc", 0, -1},
      {"abc", "ab", 0, 1},
      {"ABC", "abc", kFold, 0},
      {"ABC", "abc", 0, 'A' - 'a'},
      {std::string("ab\0x", 4), std::string("ab\0y", 4), 0, 0},
      {"", "", 0, 0},
      {"\x80", "\x7F", 0, 1},
      {std::string("a\0", 2), "a", 0, 0},
      {std::string(40, 'x') + "a", std::string(40, 'x') + "b", 0, -1},
      {std::string(20, 'x') + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + "q",
       std::string(20, 'x') + "abcdefghijklmnopqrstuvwxyz" + "r", kFold, -1},
      {std::string(33, 'x') + std::string("\0a", 2), std::string(33, 'x') + std::string("\0b", 2), 0, 0},
      {std::string(33, 'x'), std::string(33, 'x') + std::string("\0b", 2), 0, 0},
      {std::string(33, 'x') + "y", std::string(33, 'x') + std::string("\0b", 2), 0, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cmp(c.a, c.b, c.flags, "US7ASCII", "MONO"), c.want) << c.a << " / " << c.b;
  // A length of 0 over bytes that are there.
  EXPECT_EQ(icmp("abc", 0, "xyz", 0, 0, 0), 0);
  // The case-fold bit and the _CI/_AI bits fold; other bits do not.
  EXPECT_EQ(icmp("ABC", 3, "abc", 3, LXCMP_BINARY | kLing, 0x20000), 0);
  EXPECT_NE(icmp("ABC", 3, "abc", 3, 0, 0x40000), 0);
}

// The vector steps of the byte compare against the plain walk.
TEST_F(CmpStr, ByteCompareMatchesThePlainWalk) {
  const uint8_t *fold = static_cast<const uint8_t *>(static_cast<const void *>(&lxdlchr)) + 0x38C;
  auto plain = [&](const std::string &a, const std::string &b, bool f) {
    for (size_t i = 0;; ++i) {
      bool e1 = i == a.size() || a[i] == 0, e2 = i == b.size() || b[i] == 0;
      if (e1 || e2) return e1 == e2 ? 0 : e1 ? -1 : 1;
      int x = uint8_t(a[i]), y = uint8_t(b[i]);
      if (f) x = fold[x], y = fold[y];
      if (x != y) return x - y;
    }
  };
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'A', 'b', 'B', '\0', '\x80', '\xFF'};
  for (int round = 0; round < 20000; ++round) {
    std::string a(rng() % 70, 'a');
    for (char &ch : a) ch = rng() % 8 ? 'a' : alphabet[rng() % 7];
    std::string b = a.substr(0, rng() % (a.size() + 1));
    while (b.size() < a.size() + rng() % 3) b += 'a';
    if (!b.empty() && rng() % 2) b[rng() % b.size()] = alphabet[rng() % 7];
    bool f = rng() % 2;
    ASSERT_EQ(cmp(a, b, f ? kFold : 0, "US7ASCII"), plain(a, b, f)) << a << " / " << b;
  }
}

// Strings that end where readable memory ends: the compares look at
// blocks of bytes, and must never reach into the page that follows.
TEST_F(CmpStr, StringsAtTheEndOfMemory) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto *mem = static_cast<uint8_t *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
  uint8_t *end = mem + page;
  lxhnd h = w.hnd("US7ASCII");
  for (size_t n = 0; n <= 40; ++n) {
    // Both strings end at the last readable byte; the second is one longer.
    uint8_t *a = end - n, *b = mem + page / 2;
    std::memset(a, 'q', n);
    std::memset(b, 'q', n + 1);
    EXPECT_EQ(lxpCmpStr(a, b, n, n + 1, 0, &h, 0, &w.glo), -1) << n;
    EXPECT_EQ(lxpCmpStr(b, a, n + 1, n, LXCMP_FOLD, &h, 0, &w.glo), 1) << n;
    EXPECT_EQ(lxpCmpStr(a, a, n, n, 0, &h, 0, &w.glo), 0) << n;
    if (n) {
      // NUL-terminated: the terminator is the last readable byte.
      a[n - 1] = 0;
      b[n - 1] = 0;
      EXPECT_EQ(lxpCmpStr(a, b, 0, 0, kLing, &h, 0, &w.glo), 0) << n;
      EXPECT_EQ(lxpCmpStr(a, end - 1, 0, 0, kLing, &h, 0, &w.glo), n > 1 ? 1 : 0) << n;
    }
  }
  munmap(mem, 2 * page);
}

TEST_F(CmpStr, NulTerminatedCompareReadsNoLength) {
  EXPECT_EQ(icmp("abc", 1, "abd", 1, kLing, 0), -1);
  EXPECT_EQ(icmp("\xE9", 1, "\x65", 1, kLing, 0), 1);
  EXPECT_EQ(icmp("a", 1, "c", 1, kLing, 0), -1);
  EXPECT_EQ(icmp("abc", 3, "abc", 3, kLing, 0), 0);
  // Folded by lstclo: ASCII letters only.
  EXPECT_EQ(icmp("ABC", 0, "abc", 0, kLing | kFold, 0), 0);
  EXPECT_LT(icmp("ABC", 0, "abd", 0, kLing | kFold, 0), 0);
  EXPECT_NE(icmp("\xC9", 0, "\xE9", 0, kLing | kFold, 0), 0);
}

TEST_F(CmpStr, MonolingualLevels) {
  struct Case {
    std::string a, b;
    const char *sort;
    uint32_t flags;
    int want;  // sign
  } cases[] = {
      {"ab", "AB", "MONO", kLing, -1},        // 'a' gives 0x00 0x61, 'A' its key 5
      {"a-b", "ab", "MONO", kLing, -1},       // equal at level 1; '-' against 'b' at level 2
      {"--a", "a", "MONO", kLing, -1},
      {"ac", "ab", "MONO", kLing, 1},
      {std::string("ab\0", 3), "ab", "MONO", kLing, 1},  // the NUL is not consumed
      {"", std::string("\0", 1), "MONO", kLing, -1},
      {"ab", "ab--", "MONO", kLing, -1},      // keyless characters left over decide
      {"aB", "Ab", "MONO1", kLing, 0},        // no second level
      {std::string("a\0x", 3), std::string("A\0y", 3), "MONO1", kLing, 0},
      {"A", "a", "MONO", kLing, 1},
      {"A", "a", "MONO", kLing | kFold, 0},
      {"ab", "ab", "MONO", kLing, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sign(cmp(c.a, c.b, c.flags, "US7ASCII", c.sort)), c.want)
        << c.a << " / " << c.b << " " << c.sort;
}

// Level 2 compares the characters' element sequences in lock step; a
// character may give one element or two, so the steps keep a second
// element over. An element still waiting when both strings end decides.
TEST_F(CmpStr, MonolingualPendingElements) {
  EXPECT_EQ(sign(cmp("\x81", "\x82", kLing, "SYNTH", "SYN")), -1);  // [4] against [4 4]
  EXPECT_EQ(sign(cmp("\x82", "\x81", kLing, "SYNTH", "SYN")), 1);
  EXPECT_EQ(sign(cmp("\x81\x80", "\x80\x81", kLing, "SYNTH", "SYN")), -1);
  EXPECT_EQ(sign(cmp("\x81\x81", "\x82\x81", kLing, "SYNTH", "SYN")), -1);

  // The end is a matter of characters: when one string has no character
  // left, the one with more left sorts after, whatever its elements.
  EXPECT_EQ(sign(cmp("\x82\x81\x81", "\x81\x81\x80", kLing, "SYNTH", "SYN")), 1);
  // Equal only where the element sequences are.
  auto elems = [](const std::string &s) {
    std::vector<int> e;
    for (unsigned char c : s) {
      e.push_back(4);
      if (c != 0x81) e.push_back(c == 0x80 ? 5 : 4);
    }
    return e;
  };
  std::mt19937 rng(11);
  for (int round = 0; round < 5000; ++round) {
    size_t n = 1 + rng() % 6;
    std::string a, b;
    for (size_t i = 0; i < n; ++i) a += char(0x80 + rng() % 3), b += char(0x80 + rng() % 3);
    int ab = sign(cmp(a, b, kLing, "SYNTH", "SYN")), ba = sign(cmp(b, a, kLing, "SYNTH", "SYN"));
    ASSERT_EQ(ab, -ba) << round;
    ASSERT_TRUE(ab != 0 || elems(a) == elems(b)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
  }
}

// Under a multibyte set the monolingual compare reads characters.
TEST_F(CmpStr, MonolingualOverMultibyteSets) {
  const std::string e8 = "\xC3\xA9", u8 = "\xC3\xBC", E8 = "\xC3\x89";
  EXPECT_LT(cmp(e8, u8, kLing, "AL32UTF8", "ACC"), 0);
  EXPECT_LT(cmp("e", e8, kLing, "AL32UTF8", "ACC"), 0);
  EXPECT_GT(cmp(e8 + "u", "e" + u8, kLing, "AL32UTF8", "ACC"), 0);  // accents from the left
  EXPECT_GT(cmp(E8, e8, kLing, "AL32UTF8", "ACC"), 0);
  EXPECT_EQ(cmp(E8, e8, kLing | kFold, "AL32UTF8", "ACC"), 0);
  EXPECT_EQ(cmp(e8, e8, kLing, "AL32UTF8", "ACC"), 0);
  const std::string e16("\x00\xE9", 2), u16("\x00\xFC", 2);
  EXPECT_LT(cmp(e16, u16, kLing, "AL16UTF16", "ACC"), 0);
  EXPECT_GT(cmp(u16 + e16, u16, kLing, "AL16UTF16", "ACC"), 0);
}

TEST_F(CmpStr, CollationsWithoutAUsableSortCompareBytes) {
  // "a" against "c" is -2 only by bytes.
  const uint32_t empty = w.slot("EMPTY"), s0 = w.slot("SPECIAL0"), s11 = w.slot("SPECIAL11");
  for (uint32_t icoll : {empty, s0, s11, uint32_t(w.slot("US7ASCII")), 9999u, 0x40000u, 0x30000u})
    EXPECT_EQ(icmp("a", 1, "c", 1, kLing, icoll), -2) << icoll;
  // No character set: bytes as they are, nothing folded.
  lxhnd h = w.hnd("US7ASCII");
  h.cs_slot = 0;
  EXPECT_EQ(lxpCmpStr("A", "a", 1, 1, kFold, &h, 0, &w.glo), 'A' - 'a');
  h.cs_slot = 5000;
  EXPECT_EQ(lxpCmpStr("A", "a", 1, 1, kFold, &h, 0, &w.glo), 'A' - 'a');
  EXPECT_EQ(lxpCmpStr("a", "c", 1, 1, kLing, nullptr, w.slot("MONO"), &w.glo), -2);
}

TEST_F(CmpStr, LengthDifferencesSaturate) {
  using tlw::coll::diff;
  EXPECT_EQ(diff(5, 3), 2);
  EXPECT_EQ(diff(3, 5), -2);
  EXPECT_EQ(diff(0, size_t(1) << 32), -INT_MAX);
  EXPECT_EQ(diff(size_t(1) << 32, 0), INT_MAX);
  EXPECT_EQ(diff(0, (size_t(1) << 31) + 1), -INT_MAX);
  EXPECT_EQ(diff(SIZE_MAX, 0), INT_MAX);
}

TEST_F(CmpStr, KeyLookUp) {
  collfix::Bytes img =
      collfix::sort_of("K", 1, 0, {{0x0000, 9}, {0x0041, 1}, {0x00E9, 2}, {0xFFFF, 3}}, {});
  const uint8_t *list = img.data() + 0x160 + lxfix::get32(img.data(), 0xB0);
  EXPECT_EQ(lxligkey(list, 4, 0x0000), 9);
  EXPECT_EQ(lxligkey(list, 4, 0x0041), 1);
  EXPECT_EQ(lxligkey(list, 4, 0x00E9), 2);
  EXPECT_EQ(lxligkey(list, 4, 0xFFFF), 3);
  EXPECT_EQ(lxligkey(list, 4, 0x0042), 0);
  EXPECT_EQ(lxligkey(list, 3, 0xFFFF), 0);
  EXPECT_EQ(lxligkey(nullptr, 4, 0x41), 0);
}

}  // namespace
