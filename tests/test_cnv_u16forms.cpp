// AL32UTF8 to and from AL16UTF16 and AL16UTF16LE through lxgcnvc. A call
// without limits takes the text by blocks and hands the rest, from the
// first character they leave, to the general way; a call with limits goes
// the general way all through. Both must give the same bytes, counts,
// status and warning wherever the odd character lies, whatever the room
// and however the buffers are aligned; and real text must come out as
// iconv writes it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "support/cnv_run.h"
#include "support/mo_words.h"

using namespace cnvfix;

namespace {

struct Sets {
  Bytes al32 = tlwimg::owncodec(873), be = tlwimg::owncodec(2000), le = tlwimg::owncodec(2002);
};
const Sets &S() {
  static Sets s;
  return s;
}

// iconv's bytes for a text, or empty where it cannot convert it.
Bytes by_iconv(const char *to, const char *from, const Bytes &in) {
  // One descriptor per pair, reset before each text.
  static struct Open {
    std::map<std::pair<std::string, std::string>, iconv_t> cds;
    ~Open() {
      for (auto &[k, cd] : cds)
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
  } open;
  auto at = open.cds.find({to, from});
  if (at == open.cds.end()) at = open.cds.emplace(std::pair{to, from}, iconv_open(to, from)).first;
  const iconv_t cd = at->second;
  if (cd == iconv_t(-1)) return {};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  Bytes out(4 * in.size() + 16);
  char *ip = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
  char *op = reinterpret_cast<char *>(out.data());
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r == size_t(-1) || il) return {};
  out.resize(out.size() - ol);
  return out;
}

// The call without limits as the call with them; where iconv takes the
// whole text (iconv names of the two sets given) and the room holds it,
// its bytes too: the blocks serve both calls, so only iconv checks them.
void same(const char *to, const char *from, lxcshnd dcs, lxcshnd scs, const Bytes &src,
          uint64_t cap, unsigned so, unsigned doff, const std::string &what) {
  const Res a = run(dcs, scs, src, cap, {}, {}, so, doff);
  const Res b = run(dcs, scs, src, cap, uint64_t(1) << 40, uint64_t(1) << 40, so, doff);
  ASSERT_TRUE(a.out == b.out) << what << "\n" << hex(a.out) << "\n" << hex(b.out);
  ASSERT_EQ(a.r, b.r) << what;
  ASSERT_EQ(a.dlen, b.dlen) << what;
  ASSERT_EQ(a.slen, b.slen) << what;
  ASSERT_EQ(a.status, b.status) << what;
  ASSERT_EQ(a.warning, b.warning) << what;
  const Bytes want = by_iconv(to, from, src);
  if (!src.empty() && !want.empty() && want.size() <= cap)
    ASSERT_TRUE(a.out == want) << what << "\n" << hex(a.out) << "\n" << hex(want);
}

// Text of n bytes of one script's characters (a whole number of them,
// padded with ASCII), with `odd` put in at byte `at`.
Bytes utf8_text(const std::string &script, size_t n, size_t at, const Bytes &odd) {
  Bytes t;
  while (t.size() + script.size() <= n) t.insert(t.end(), script.begin(), script.end());
  while (t.size() < n) t.push_back('x');
  // At the nearest character start at or before at.
  size_t p = at < t.size() ? at : t.size();
  while (p > 0 && p < t.size() && (t[p] & 0xC0) == 0x80) --p;
  t.insert(t.begin() + long(p), odd.begin(), odd.end());
  return t;
}

// Positions and lengths around the block sizes: 16 and 32 bytes, windows
// of 64 with 96 left, stretches of 2048 units.
const size_t kLengths[] = {1, 2, 15, 17, 33, 100, 200, 9000};
const size_t kAt[] = {0, 1, 16, 31, 62, 97, 150, 4094, 4097, 8190};

TEST(CnvU16Forms, FromUtf8AsTheGeneralWay) {
  const struct {
    const char *what;
    Bytes odd;
  } odds[] = {
      {"nothing", B({})},
      {"replacement character", B({0xEF, 0xBF, 0xBD})},
      {"bad byte", B({0xFF})},
      {"bad tail", B({0xE4, 'a'})},
      {"surrogate", B({0xED, 0xA0, 0x80})},
      {"overlong", B({0xC0, 0xAF})},
      {"supplementary", B({0xF0, 0x9F, 0x98, 0x80})},
      {"cut", B({0xE4, 0xB8})},
      // The edges of each lead's second byte, well-formed and not.
      {"lowest two-byte", B({0xC2, 0x80})},
      {"overlong three-byte", B({0xE0, 0x9F, 0xBF})},
      {"lowest three-byte after E0", B({0xE0, 0xA0, 0x80})},
      {"last before the surrogates", B({0xED, 0x9F, 0xBF})},
      {"overlong four-byte", B({0xF0, 0x8F, 0xBF, 0xBF})},
      {"last character", B({0xF4, 0x8F, 0xBF, 0xBF})},
      {"past the last character", B({0xF4, 0x90, 0x80, 0x80})},
      {"lead F5", B({0xF5, 0x80, 0x80, 0x80})},
  };
  const std::string scripts[] = {"abc ", "\xC3\xA9t\xC3\xA9 ", "\xD0\x9C\xD0\xB8\xD1\x80 ",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
  for (const Bytes *dst : {&S().be, &S().le})
    for (const std::string &sc : scripts)
      for (const auto &o : odds)
        for (size_t n : kLengths)
          for (size_t at : kAt) {
            if (at > n) continue;
            const Bytes t = utf8_text(sc, n, at, o.odd);
            const char *to = dst == &S().be ? "UTF-16BE" : "UTF-16LE";
            const std::string what = std::string(o.what) + " at " + std::to_string(at) + " of " +
                                     std::to_string(t.size()) + (dst == &S().be ? " BE" : " LE");
            // Room for all, too little for all, just short of a unit a byte;
            // aligned and not.
            const uint64_t n2 = 2 * t.size();
            for (uint64_t cap : {n2 + 8, uint64_t(t.size()), n2 - 2})
              same(to, "UTF-8", h(*dst), h(S().al32), t, cap, 0, 0, what + " room " + std::to_string(cap));
            same(to, "UTF-8", h(*dst), h(S().al32), t, n2 + 8, 1, 1, what + " odd addresses");
          }
}

// The units of u in AL16UTF16 (be) or AL16UTF16LE.
Bytes stored(const std::u16string &u, bool be) {
  Bytes t;
  for (char16_t c : u) {
    t.push_back(uint8_t(be ? c >> 8 : c));
    t.push_back(uint8_t(be ? c : c >> 8));
  }
  return t;
}

TEST(CnvU16Forms, ToUtf8AsTheGeneralWay) {
  const struct {
    const char *what;
    std::u16string odd;
  } odds[] = {
      {"nothing", u""},
      {"replacement character", u"\uFFFD"},
      {"lone high", std::u16string(1, char16_t(0xD83D))},
      {"lone low", std::u16string(1, char16_t(0xDE00))},
      {"pair", u"\U0001F600"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
  };
  const std::u16string scripts[] = {u"abc ", u"\u00E9t\u00E9 ", u"\u041C\u0438\u0440 ",
                                    u"\u65E5\u672C\u8A9E"};
  for (bool be : {true, false})
    for (const std::u16string &sc : scripts)
      for (const auto &o : odds)
        for (size_t n : kLengths)
          for (size_t at : kAt) {
            const size_t units = n / 2 + 1;
            if (at / 2 > units) continue;
            std::u16string u;
            while (u.size() < units) u += sc;
            u.resize(units);
            u.insert(at / 2, o.odd);
            const Bytes t = stored(u, be);
            const lxcshnd src = h(be ? S().be : S().le);
            const char *from = be ? "UTF-16BE" : "UTF-16LE";
            const std::string what = std::string(o.what) + " at unit " + std::to_string(at / 2) +
                                     " of " + std::to_string(u.size()) + (be ? " BE" : " LE");
            for (uint64_t cap : {uint64_t(2 * t.size() + 8), uint64_t(t.size() / 2 + 1)})
              same("UTF-8", from, h(S().al32), src, t, cap, 0, 0, what + " room " + std::to_string(cap));
            same("UTF-8", from, h(S().al32), src, t, 2 * t.size() + 8, 1, 0, what + " odd address");
            Bytes cut = t;
            cut.push_back(0x41);
            same("UTF-8", from, h(S().al32), src, cut, 2 * cut.size() + 8, 0, 0, what + " odd length");
          }
}

TEST(CnvU16Forms, RealTextAsIconvWritesIt) {
  const std::vector<std::string> words = mowords::words(20000);
  if (words.empty()) GTEST_SKIP() << "no message catalogs on this machine";
  // Whole texts, and the words one by one: short calls take the blocks too.
  Bytes all;
  for (const std::string &w : words) {
    all.insert(all.end(), w.begin(), w.end());
    all.push_back(' ');
  }
  std::vector<Bytes> texts{all};
  for (size_t k = 0; k < words.size(); k += 97) texts.emplace_back(words[k].begin(), words[k].end());
  for (const auto &[form, name] : {std::pair{&S().be, "UTF-16BE"}, std::pair{&S().le, "UTF-16LE"}})
    for (const Bytes &t : texts) {
      const Bytes want = by_iconv(name, "UTF-8", t);
      ASSERT_FALSE(want.empty()) << name;
      const Res to = run(h(*form), h(S().al32), t, 2 * t.size() + 8);
      ASSERT_EQ(to.status, 0u) << name;
      ASSERT_EQ(to.slen, t.size()) << name;
      ASSERT_TRUE(to.out == want) << name << " " << t.size() << " bytes";
      const Res back = run(h(S().al32), h(*form), want, 2 * want.size() + 8);
      ASSERT_EQ(back.status, 0u) << name;
      ASSERT_TRUE(back.out == t) << name << " " << t.size() << " bytes back";
    }
}

// Every room, smallest to more than enough, for texts that mix one-, two-
// and three-byte characters inside each block of 8 units: a block's
// stores must stay inside a room that ends before the text does.
TEST(CnvU16Forms, ToUtf8InEveryRoom) {
  const std::u16string mixes[] = {u"a\u00E9\u65E5b\u041C\u672Cc\u8A9E",
                                  u"\u65E5\u672Cab\u00E9\u00E9xy",
                                  u"\u0915a\u0916\u00E9\u0917b\u0918c"};
  for (bool be : {true, false})
    for (const std::u16string &mix : mixes)
      for (size_t units : {40, 64, 100}) {
        std::u16string u;
        while (u.size() < units) u += mix;
        u.resize(units);
        const Bytes t = stored(u, be);
        const lxcshnd src = h(be ? S().be : S().le);
        const char *from = be ? "UTF-16BE" : "UTF-16LE";
        for (uint64_t cap = 0; cap <= 3 * units + 1; ++cap)
          same("UTF-8", from, h(S().al32), src, t, cap, 0, 0,
               std::to_string(units) + (be ? " BE" : " LE") + " room " + std::to_string(cap));
      }
}

}  // namespace
