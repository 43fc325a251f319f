// Room for one character is enough: given at least the character room of
// the target (its maximum character width, plus the shift-out and the
// closing shift-in of a shift-in/shift-out set), every converter writes or
// consumes something on each call, so a caller that refills the room and
// resumes where the counts say always gets to the end. Over every set the
// builder makes, with its widest characters and supplementary ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "nls/env/lximg.h"
#include "support/cs_chars.h"
#include "support/pc_sets.h"
#include "tlwlxg.h"
#include "tools/imgbuild/tlwimg.h"

namespace im = tlw::img;
using Bytes = std::vector<uint8_t>;

namespace {

std::vector<std::string> all_names() {
  std::vector<std::string> v = {"UTF8",      "UTFE",        "AL32UTF8",   "GB18030", "UTF16",
                                "AL16UTF16", "AL16UTF16LE", "SHIFT_TEST", "US7ASCII"};
  for (const std::string &n : tlwimg::charmap_names())
    if (n != "GB18030") v.push_back(n);
  return v;
}

const Bytes &image(const std::string &name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, pcfix::named(name)).first;
  return it->second;
}

uint16_t id_of(lxcshnd cs) { return im::View::of(cs).u16(im::kCsId); }

unsigned char_room(lxcshnd cs) {
  const im::View v = im::View::of(cs);
  return v.u8(im::kCsMaxW) + ((v.u32(im::kCsFlags) & LXCSF_SHIFT) ? 2u : 0u);
}

void put_units(std::u16string &u, uint32_t cp) {
  if (cp < 0x10000) {
    u.push_back(char16_t(cp));
  } else {
    cp -= 0x10000;
    u.push_back(char16_t(0xD800 + (cp >> 10)));
    u.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  }
}

// Characters of the target, its widest first, and a few that every set
// meets: supplementary ones (a pair), a two-byte GB18030 code above U+FFFF,
// and U+FFFD.
std::u16string text_for(const Bytes &target) {
  std::vector<cstest::Char> cs = cstest::chars_of(target);
  std::stable_sort(cs.begin(), cs.end(), [](const cstest::Char &a, const cstest::Char &b) {
    return a.bytes.size() > b.bytes.size();
  });
  std::u16string u;
  std::map<size_t, int> per_len;
  for (size_t i = 0; i < cs.size(); i += 1 + cs.size() / 4096) {
    if (per_len[cs[i].bytes.size()]++ >= 6) continue;
    put_units(u, cs[i].cp);
  }
  for (uint32_t cp : {0x1F600u, 0x41u, 0x20087u, 0xE9u, 0xFFFDu, 0x10FFFFu, 0x3000u, 0x20ACu})
    put_units(u, cp);
  return u;
}

// The text in a set, as the encoding half writes it.
Bytes encode(lxcshnd cs, const std::u16string &u) {
  if (id_of(cs) == 1000)
    return Bytes(reinterpret_cast<const uint8_t *>(u.data()),
                 reinterpret_cast<const uint8_t *>(u.data() + u.size()));
  Bytes out(u.size() * 8 + 8);
  lxglo g{};
  const uint32_t n = lxgu2t(out.data(), cs, uint32_t(out.size()),
                            reinterpret_cast<const uint16_t *>(u.data()), uint32_t(u.size()), 0, &g);
  out.resize(n);
  return out;
}

const char *const kSources[] = {"AL32UTF8", "UTF8",   "AL16UTF16",   "AL16UTF16LE",
                                "UTF16",    "GB18030", "UTFE",       "SHIFT_TEST",
                                "BIG5-HKSCS", "ISO-8859-1"};

// Refills a room of exactly `room` bytes, resuming at the consumed count.
void class_pair(lxcshnd dcs, lxcshnd scs, const Bytes &src, unsigned room,
                const std::string &what) {
  std::vector<uint16_t> buf(room / 2 + 2);  // aligned for native UTF-16
  size_t pos = 0;
  for (size_t calls = 0; pos < src.size(); ++calls) {
    ASSERT_LE(calls, src.size()) << what;
    uint64_t dl = room, sl = src.size() - pos;
    lxglo g{};
    lxgcnvc(buf.data(), dcs, &dl, nullptr, src.data() + pos, scs, &sl, nullptr, 0, nullptr, &g);
    ASSERT_TRUE(g.status == 0 || g.status == LXS_FULL) << what << " status " << g.status;
    ASSERT_TRUE(dl > 0 || sl > 0) << what << ": nothing done at byte " << pos << " of "
                                  << src.size() << ", status " << g.status;
    ASSERT_LE(dl, room);
    pos += sl;
  }
}

void piecewise(lxcshnd dcs, lxcshnd scs, const Bytes &src, unsigned room,
               const std::string &what) {
  std::vector<uint8_t> buf(room);
  lxglo g{};
  size_t pos = 0;
  bool closed = false;
  for (size_t calls = 0; !closed; ++calls) {
    ASSERT_LE(calls, src.size() + 8) << what;
    const bool last = pos == src.size();
    uint32_t dl = room, sl = uint32_t(src.size() - pos);
    const uint8_t *p = src.data() + pos;
    lxgcvpc(buf.data(), dcs, &dl, nullptr, &p, scs, &sl, nullptr,
            last ? LXGCVPC_LAST : LXGCVPC_MORE, nullptr, &g);
    ASSERT_TRUE(g.status == 0 || g.status == LXS_FULL) << what << " status " << g.status;
    if (!last || g.status == LXS_FULL)
      ASSERT_TRUE(dl > 0 || sl > 0) << what << ": nothing done at byte " << pos;
    pos += sl;
    closed = last && g.status == 0;
  }
}

void from_units(lxcshnd dcs, const std::u16string &u, unsigned room, const std::string &what) {
  std::vector<uint8_t> buf(room);
  size_t pos = 0;
  for (size_t calls = 0; pos < u.size(); ++calls) {
    ASSERT_LE(calls, u.size()) << what;
    lxglo g{};
    const uint32_t n = lxgu2t(buf.data(), dcs, room, reinterpret_cast<const uint16_t *>(u.data()) + pos,
                              uint32_t(u.size() - pos), 0, &g);
    ASSERT_TRUE(g.status == 0 || g.status == LXS_FULL) << what << " status " << g.status;
    ASSERT_TRUE(n > 0 || g.consumed > 0) << what << ": nothing done at unit " << pos;
    pos += g.consumed;
  }
}

}  // namespace

TEST(Progress, RoomForOneCharacterAlwaysMovesOn) {
  for (const std::string &tn : all_names()) {
    const Bytes &ti = image(tn);
    ASSERT_FALSE(ti.empty()) << tn;
    lxcshnd dcs = ti.data();
    const unsigned room = char_room(dcs);
    const std::u16string text = text_for(ti);
    std::vector<std::string> sources(std::begin(kSources), std::end(kSources));
    sources.push_back(tn);  // the same object on both sides
    for (const std::string &sn : sources) {
      lxcshnd scs = image(sn).data();
      const Bytes src = encode(scs, text);
      ASSERT_FALSE(src.empty()) << sn;
      const std::string what = sn + " -> " + tn + " in " + std::to_string(room) + " bytes";
      class_pair(dcs, scs, src, room, what);
      piecewise(dcs, scs, src, room, what);
    }
    if (id_of(dcs) != 1000) from_units(dcs, text, room, "UTF-16 -> " + tn);
  }
}

// Into UTF-16, two units hold any character.
TEST(Progress, TwoUnitsHoldAnyCharacter) {
  std::u16string text;
  for (uint32_t cp : {0x41u, 0x1F600u, 0x20087u, 0xFFFDu, 0x4E00u}) put_units(text, cp);
  for (const std::string &sn : all_names()) {
    lxcshnd scs = image(sn).data();
    if (id_of(scs) == 1000) continue;
    const Bytes src = encode(scs, text + text_for(image(sn)));
    size_t pos = 0;
    for (size_t calls = 0; pos < src.size(); ++calls) {
      ASSERT_LE(calls, src.size()) << sn;
      uint16_t out[2];
      lxglo g{};
      const uint32_t n = lxgt2u(out, 2, src.data() + pos, scs, uint32_t(src.size() - pos), 0, &g);
      ASSERT_TRUE(g.status == 0 || g.status == LXS_FULL) << sn << " status " << g.status;
      ASSERT_TRUE(n > 0 || g.consumed > 0) << sn << ": nothing done at byte " << pos;
      pos += g.consumed;
    }
  }
}
