// UTF-16 texts of a few units into AL32UTF8 and UTF8, where the entries
// take short ways of their own (the length, the room and what the units
// are decide which): every text here, whichever way it takes, must give
// what the general way gives. Native units through lxgu2t, held to the
// same call marked as a continuation (which no short way takes); the two
// stored forms through lxgcnvc, held to the same call with limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "support/cnv_run.h"
#include "support/u2t_run.h"

namespace {

using u2ttest::Units;

// What may stand at a place: every class of unit the short ways tell
// apart, and the edges around the surrogates and U+FFFD.
struct Odd {
  const char *what;
  Units units;
};
const Odd kOdds[] = {
    {"ASCII", {0x41}},
    {"two bytes", {0xE9}},
    {"last of two bytes", {0x7FF}},
    {"three bytes", {0x65E5}},
    {"before the surrogates", {0xD7FF}},
    {"after the surrogates", {0xE000}},
    {"before U+FFFD", {0xFFFC}},
    {"U+FFFD", {0xFFFD}},
    {"last unit", {0xFFFF}},
    {"pair", {0xD83D, 0xDE00}},
    {"lone high", {0xD83D}},
    {"lone low", {0xDE00}},
    {"reversed pair", {0xDE00, 0xD83D}},
};

// Texts of n units (1 to 12: across the short ways' bounds) in one
// script, the odd units put in at unit `at`.
Units text(const Units &script, size_t n, size_t at, const Units &odd) {
  Units t;
  for (size_t k = 0; t.size() < n; ++k) t.push_back(script[k % script.size()]);
  t.insert(t.begin() + long(at), odd.begin(), odd.end());
  t.resize(n);  // an odd pair may be cut at the end
  return t;
}

const Units kScripts[] = {{'a', 'b', ' '}, {0x41C, 0x438, ' '}, {0x65E5, 0x672C, 0x8A9E}};

// Every room from one byte to past the four bytes a unit that any text
// of n units needs: so each short way's room test is crossed.
std::vector<uint32_t> rooms(size_t n) {
  std::vector<uint32_t> r;
  for (uint32_t k = 1; k <= 4 * n + 2; ++k) r.push_back(k);
  return r;
}

template <class F>
void each_text(F f) {
  for (const Units &sc : kScripts)
    for (const Odd &o : kOdds)
      for (size_t n = 1; n <= 12; ++n)
        for (size_t at = 0; at < n; ++at)
          f(text(sc, n, at, o.units),
            std::string(o.what) + " at " + std::to_string(at) + " of " + std::to_string(n));
}

TEST(U2tShort, NativeUnitsAsTheGeneralWay) {
  const u2ttest::Bytes sets[] = {tlwimg::owncodec(873), tlwimg::owncodec(871)};
  for (const auto &im : sets) {
    ASSERT_FALSE(im.empty());
    each_text([&](const Units &t, const std::string &what) {
      for (uint32_t room : rooms(t.size())) {
        for (uint16_t flags : {uint16_t(0), uint16_t(0x1000)}) {
          // A continuation keeps the counters it finds: zero, as a fresh
          // call leaves them.
          const u2ttest::Outcome a = u2ttest::run(im.data(), room, t, flags);
          const u2ttest::Outcome b = u2ttest::run(im.data(), room, t, uint16_t(flags | 0x100));
          const std::string at = what + " room " + std::to_string(room) + " flags " +
                                 std::to_string(flags);
          ASSERT_EQ(a.out, b.out) << at;
          ASSERT_EQ(a.ret, b.ret) << at;
          ASSERT_EQ(a.g.status, b.g.status) << at;
          ASSERT_EQ(a.g.warning, b.g.warning) << at;
          ASSERT_EQ(a.g.consumed, b.g.consumed) << at;
          ASSERT_EQ(a.g.chars, b.g.chars) << at;
          ASSERT_EQ(a.g.units16, b.g.units16) << at;
          ASSERT_EQ(a.carried(), b.carried()) << at;
          ASSERT_EQ(a.g.dst_shift, b.g.dst_shift) << at;
        }
      }
    });
  }
}

TEST(U2tShort, StoredFormsAsTheGeneralWay) {
  const cnvfix::Bytes al32 = tlwimg::owncodec(873);
  const cnvfix::Bytes forms[] = {tlwimg::owncodec(2000), tlwimg::owncodec(2002)};
  for (const cnvfix::Bytes &form : forms) {
    const bool be = &form == &forms[0];
    each_text([&](const Units &t, const std::string &what) {
      cnvfix::Bytes src;
      for (uint16_t u : t) {
        src.push_back(uint8_t(be ? u >> 8 : u));
        src.push_back(uint8_t(be ? u : u >> 8));
      }
      for (uint32_t room : rooms(t.size()))
        for (unsigned off : {0u, 1u}) {
          // The same text one byte longer (a cut unit) too.
          for (bool cut : {false, true}) {
            cnvfix::Bytes s = src;
            if (cut) s.push_back(0x41);
            const cnvfix::Res a = cnvfix::run(al32.data(), form.data(), s, room, {}, {}, off);
            const cnvfix::Res b = cnvfix::run(al32.data(), form.data(), s, room,
                                              uint64_t(1) << 40, uint64_t(1) << 40, off);
            const std::string at = what + (be ? " BE" : " LE") + " room " +
                                   std::to_string(room) + (off ? " odd address" : "") +
                                   (cut ? " cut" : "");
            ASSERT_EQ(a.out, b.out) << at;
            ASSERT_EQ(a.r, b.r) << at;
            ASSERT_EQ(a.dlen, b.dlen) << at;
            ASSERT_EQ(a.slen, b.slen) << at;
            ASSERT_EQ(a.status, b.status) << at;
            ASSERT_EQ(a.warning, b.warning) << at;
          }
        }
    });
  }
}

}  // namespace
