// The message-file format: the header checks of the opener (a table of
// mutations of one good file), the name code, a file written byte by byte
// by hand against the writer, and the entry search and text extraction
// over hand-built data blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/msb_env.h"
#include "tlwlms.h"
#include "tlwlxg.h"

namespace {

using msbw::Image;
using msbw::Spec;

// A handle ready for lmsapop: zeroed, with the global area and the slot.
struct Opened {
  // Value-initialised because the opener reads fields of the handle before it fills any, and the
  // checks below compare untouched fields with zero.
  lmshnd h{};
  int rc = 0;
  // primary_only picks the slot that lmsapop fills: 1 the primary file's, 0 the fallback's. The
  // four null arguments leave the path as the sole way to name the file; rc is 1 when the file was
  // taken and 0 when it was refused.
  Opened(const std::string &path, bool primary = true) {
    h.glo = &msbt::env().glo;
    h.primary_only = primary ? 1 : 0;
    rc = lmsapop(&h, nullptr, nullptr, nullptr, nullptr, path.c_str());
  }
  // Runs after a refused open as well; lmsatrm closes just the slots that hold a file and leaves
  // the record zeroed.
  ~Opened() { lmsatrm(&h); }
};

// The arguments of texts are first number, step and count. Messages are thus 1, 4, .. 118 and
// comments 4, 9, .. 49, so each low group needs one index block. The mutations rely on these small
// counts being valid before they change them.
Spec good(unsigned version) {
  Spec s;
  s.version = version;
  s.charset = "AL32UTF8";
  s.messages = msbt::texts(1, 3, 40);
  s.comments = msbt::texts(4, 5, 10);
  if (version == 3) {
    // Numbers from 65536 up live in groups of their own, which exist from version 3 on. These are
    // 65536, 65543, .. 65739, plus one comment at 131070.
    auto hi = msbt::texts(65536, 7, 30);
    s.messages.insert(s.messages.end(), hi.begin(), hi.end());
    auto hc = msbt::texts(131070, 1, 1);
    s.comments.insert(s.comments.end(), hc.begin(), hc.end());
  }
  return s;
}

// One edit of a finished image. The lambdas capture nothing, which is what lets them convert to a
// plain function pointer.
struct Mutation {
  const char *what;
  unsigned version;
  void (*apply)(Image &);
};

TEST(MsgHeader, RefusedHeadersCloseTheFileWithStatus4) {
  // Offsets 64 and 68 hold the index and data block counts of the low messages, 248 and 252 those
  // of the low comments, 260 and 264 those of the high messages. An index block describes 256 data
  // blocks, so the index count must be the data count divided by 256 and rounded up: 256 needs 1,
  // 257 needs 2, 65537 needs 257.
  const Mutation cases[] = {
      {"version 4", 2, [](Image &m) { m.set32(msbw::hdr::version, 4); }},
      {"version 0x10003", 3, [](Image &m) { m.set32(msbw::hdr::version, 0x10003); }},
      {"fixed one 0", 2, [](Image &m) { m.set32(msbw::hdr::fixed_one, 0); }},
      {"message master 2", 2, [](Image &m) { m.set32(msbw::hdr::group[0], 2); }},
      {"N1 256 I1 2", 2, [](Image &m) { m.set32(64, 2), m.set32(68, 256); }},
      {"N1 257 I1 1", 2, [](Image &m) { m.set32(64, 1), m.set32(68, 257); }},
      {"N1 65537 I1 257", 2, [](Image &m) { m.set32(64, 257), m.set32(68, 65537); }},
      // Each group alone is in bounds, but the blocks pass 65535.
      {"N1 65536 I1 256", 2, [](Image &m) { m.set32(64, 256), m.set32(68, 65536); }},
      {"sum of groups", 3,
       [](Image &m) {
         // Both pairs agree with themselves, as 32768 / 256 is 128, and each group makes 32896
         // blocks. Together they make 65792, so the check has to add the groups up.
         m.set32(64, 128), m.set32(68, 32768), m.set32(260, 128), m.set32(264, 32768);
       }},
      {"top 0", 2, [](Image &m) { m.set32(msbw::hdr::top, 0); }},
      {"top 131072", 2, [](Image &m) { m.set32(msbw::hdr::top, 131072); }},
      {"comment master 0", 2, [](Image &m) { m.set32(msbw::hdr::group[1], 0); }},
      {"comment index off by one", 2, [](Image &m) { m.set32(248, m.get32(248) + 1); }},
      {"high master 0", 3, [](Image &m) { m.set32(msbw::hdr::group[2], 0); }},
      {"N3 1 I3 0", 3, [](Image &m) { m.set32(260, 0), m.set32(264, 1); }},
      {"high comment master 2", 3, [](Image &m) { m.set32(msbw::hdr::group[3], 2); }},
      {"name without a zero byte", 2, [](Image &m) { std::memset(m.bytes.data(), 'A', 50); }},
      {"name ended by 39 but no zero", 2,
       [](Image &m) {
         // A byte of 39 ends the name when it is decoded, but a zero byte must still occur
         // somewhere in the 50, and here there is none.
         std::memset(m.bytes.data(), 'A', 50);
         m.bytes[8] = 39;
       }},
      {"unknown set", 2,
       [](Image &m) {
         // The field is cleared first so that the name is properly ended and nothing but the
         // lookup of the set can fail.
         std::memset(m.bytes.data(), 0, 50);
         std::memcpy(m.bytes.data(), "NOSUCHCS", 8);
       }},
      {"empty name", 2, [](Image &m) { std::memset(m.bytes.data(), 0, 50); }},
      {"279 bytes", 2, [](Image &m) { m.resize(279); }},
  };
  msbt::TempDir dir;
  for (const Mutation &c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one mutation never carries over into the next.
    Image im = msbt::build(good(c.version));
    c.apply(im);
    std::string path = dir.file("m.msb");
    msbt::save(path, im.bytes);
    // The same refusal is expected for either slot, with both slots' fields checked each time.
    for (bool primary : {true, false}) {
      lmshnd h{};
      h.glo = &msbt::env().glo;
      h.primary_only = primary;
      // Values no header here would give. Finding them again afterwards shows that the opener
      // records counts and sets after its checks have passed, not while it goes through them.
      h.msg_data_count = h.fb_msg_data_count = 77;
      h.file_csid = h.fb_csid = 55;
      EXPECT_EQ(lmsapop(&h, nullptr, nullptr, nullptr, nullptr, path.c_str()), 0);
      EXPECT_EQ(h.status, uint32_t(LMS_READERR));
      // A tag of 0 marks a slot without an open file.
      EXPECT_EQ(h.primary_file.tag, 0u);
      EXPECT_EQ(h.fallback_file.tag, 0u);
      EXPECT_EQ(h.msg_data_count, 77u) << "a refused file leaves the counts alone";
      EXPECT_EQ(h.fb_msg_data_count, 77u);
      EXPECT_EQ(h.file_csid, 55);
      EXPECT_EQ(h.fb_csid, 55);
    }
  }
}

TEST(MsgHeader, AcceptedHeaders) {
  const Mutation cases[] = {
      {"as written, v0", 0, [](Image &) {}},
      {"as written, v1", 1, [](Image &) {}},
      {"as written, v2", 2, [](Image &) {}},
      {"as written, v3", 3, [](Image &) {}},
      {"top 1", 2, [](Image &m) { m.set32(msbw::hdr::top, 1); }},
      {"top 131071", 3, [](Image &m) { m.set32(msbw::hdr::top, 131071); }},
      {"no messages", 2, [](Image &m) { m.set32(64, 0), m.set32(68, 0); }},
      {"256 data blocks claimed", 2, [](Image &m) { m.set32(64, 1), m.set32(68, 256); }},
      {"257 data blocks claimed", 2, [](Image &m) { m.set32(64, 2), m.set32(68, 257); }},
      {"high fields ignored below v3", 2,
       [](Image &m) {
         // Covers the high groups' words, 256 to 279. A version 2 file has to be opened without
         // their being checked or recorded.
         for (size_t o = 256; o < 280; o += 4) m.set32(o, 0xDEADBEEF);
       }},
      {"plain upper-case name", 2,
       [](Image &m) {
         std::memset(m.bytes.data(), 0, 50);
         std::memcpy(m.bytes.data(), "AL32UTF8", 8);
       }},
      {"name ended by 39, junk, then zero", 2,
       [](Image &m) {
         // Eight letters, the end mark 0x27 (39) and four bytes of junk make 13. Were the mark not
         // obeyed, the name looked up would include the junk and no set would be found.
         std::memset(m.bytes.data(), 0, 50);
         std::memcpy(m.bytes.data(), "AL32UTF8\x27JUNK", 13);
       }},
  };
  msbt::TempDir dir;
  // The expected id is looked up by name in the same global area the handle uses, so the test
  // depends on no fixed id.
  const uint16_t utf8 = lxhh2ci(msbt::env().cs("AL32UTF8"), &msbt::env().glo);
  for (const Mutation &c : cases) {
    SCOPED_TRACE(c.what);
    Image im = msbt::build(good(c.version));
    c.apply(im);
    std::string path = dir.file("m.msb");
    msbt::save(path, im.bytes);
    Opened o(path);
    ASSERT_EQ(o.rc, 1);
    EXPECT_EQ(o.h.status, 0u);
    EXPECT_EQ(o.h.primary_file.tag, SLMS_TAG);
    EXPECT_EQ(o.h.file_csid, utf8);
    EXPECT_EQ(o.h.version, im.get32(msbw::hdr::version));
    EXPECT_EQ(o.h.msg_index_count, im.get32(64));
    EXPECT_EQ(o.h.msg_data_count, im.get32(68));
    EXPECT_EQ(o.h.cmt_data_count, im.get32(252));
    // The image cannot be asked below version 3: one case has filled these words with 0xDEADBEEF,
    // and the handle must show 0 all the same.
    uint32_t hi = c.version == 3 ? im.get32(264) : 0;
    EXPECT_EQ(o.h.msg_hi_data_count, hi);
    EXPECT_EQ(o.h.cmt_hi_index_count, c.version == 3 ? im.get32(272) : 0u);
  }
}

TEST(MsgHeader, FallbackSlotRecordsOnlyItsOwnFields) {
  msbt::TempDir dir;
  Image im = msbt::build(good(3));
  msbt::save(dir.file("m.msb"), im.bytes);
  // With false the file goes into the fallback slot, so the fb_ fields are set and their primary
  // counterparts stay as the zeroed handle had them.
  Opened o(dir.file("m.msb"), false);
  ASSERT_EQ(o.rc, 1);
  EXPECT_EQ(o.h.fallback_file.tag, SLMS_TAG);
  EXPECT_EQ(o.h.primary_file.tag, 0u);
  EXPECT_EQ(o.h.fb_version, 3);
  EXPECT_EQ(o.h.version, 0) << "the primary file's version is its own";
  EXPECT_EQ(o.h.fb_msg_data_count, im.get32(68));
  EXPECT_EQ(o.h.fb_msg_hi_data_count, im.get32(264));
  EXPECT_EQ(o.h.msg_data_count, 0u);
  EXPECT_EQ(o.h.file_csid, 0);
  EXPECT_NE(o.h.fb_csid, 0);
}

TEST(MsgHeader, NameCodeSpellsLowerCaseSymbols) {
  // The writer codes every letter, digit, '$' and '_'; the opener decodes
  // them and finds the set whatever its case.
  uint8_t name[50];
  std::string err;
  ASSERT_TRUE(msbw::encode_name("iso-8859-1", false, name, &err)) << err;
  // Letters are 1 to 26 and a digit d is 27 + d, so '8' is 35, '5' is 32 and '1' is 28. The '-'
  // has no code and stands as itself. The last 0 ends the name.
  const uint8_t want[] = {9, 19, 15, '-', 35, 35, 32, 36, '-', 28, 0};
  EXPECT_EQ(0, std::memcmp(name, want, sizeof want));
  ASSERT_TRUE(msbw::encode_name("A$_", false, name, &err));
  // Upper-case 'A' gets the same code as 'a': the coded form does not keep the case.
  EXPECT_EQ(name[0], 1);
  EXPECT_EQ(name[1], 37);
  EXPECT_EQ(name[2], 38);
  EXPECT_FALSE(msbw::encode_name("A B", false, name, &err)) << "a blank cannot be spelled";

  msbt::TempDir dir;
  // The coded and the plain spelling of one name must lead to the same set id.
  for (bool plain : {false, true}) {
    Spec s = good(2);
    s.charset = "ISO-8859-1";
    s.plain_name = plain;
    msbt::save(dir.file("n.msb"), msbt::build(s).bytes);
    Opened o(dir.file("n.msb"));
    ASSERT_EQ(o.rc, 1) << plain;
    EXPECT_EQ(o.h.file_csid, lxhh2ci(msbt::env().cs("ISO-8859-1"), &msbt::env().glo));
  }
}

// A file of version 2 laid out by hand, byte by byte: what the writer must
// produce for two messages and a comment, and what the reader must read.
msbw::Bytes hand_made() {
  // Block n starts at (n - 1) * 512, so these five blocks end at 2560; two more are added below
  // once the message group is done.
  msbw::Bytes b(5 * 512, 0);
  // Words are stored low byte first whatever the machine's own order, and w32 is two such words
  // with the low half first.
  auto w16 = [&](size_t o, uint16_t v) { b[o] = uint8_t(v), b[o + 1] = uint8_t(v >> 8); };
  auto w32 = [&](size_t o, uint32_t v) { w16(o, uint16_t(v)), w16(o + 2, uint16_t(v >> 16)); };
  // The letters by their place in the alphabet and '7' as 27 + 7 = 34.
  const uint8_t name[] = {21, 19, 34, 1, 19, 3, 9, 9};  // us7ascii
  std::memcpy(b.data(), name, sizeof name);
  // One index and one data block for the messages (64, 68) and the same for the comments (248,
  // 252).
  w32(52, 2), w32(56, 1), w32(60, 1), w32(64, 1), w32(68, 1), w32(80, 7);
  w32(244, 1), w32(248, 1), w32(252, 1);
  // Block 2: master index of group 1; block 3: its index block; block 4:
  // its data block. Block 5: master index of group 2 (then index, data).
  w16(512, 7);
  // A slot of an index block holds the highest number in its data block, and a master slot the
  // highest in its index block. With one block of each, both are 7.
  w16(1024, 7);
  size_t d = 1536;
  // A data block is a count, the entries (number, attribute, offset) and one closing entry whose
  // offset ends the last text. Two entries and the closing one take 2 + 3 * 6 = 20 bytes, so the
  // first text starts at 20. Lengths come from neighbouring offsets: 21 - 20 = 1 for "A" and 26 -
  // 21 = 5 for "Hello".
  w16(d, 2);                                    // two texts
  w16(d + 2, 0), w16(d + 4, 9), w16(d + 6, 20);  // 0: attribute 9 at 20
  w16(d + 8, 7), w16(d + 10, 1), w16(d + 12, 21);
  w16(d + 14, 0), w16(d + 16, 0), w16(d + 18, 26);  // closing entry
  std::memcpy(&b[d + 20], "AHello", 6);
  b.resize(7 * 512);
  w16(2048, 7);
  w16(2560, 7);
  size_t c = 3072;
  w16(c, 1);
  // One entry and the closing one end at 2 + 2 * 6 = 14, where the single byte of text lies.
  w16(c + 2, 7), w16(c + 4, 3), w16(c + 6, 14);
  w16(c + 8, 0), w16(c + 10, 0), w16(c + 12, 15);
  b[c + 14] = 'c';
  return b;
}

TEST(MsgHeader, WriterMatchesAFileMadeByHand) {
  Spec s;
  s.charset = "US7ASCII";
  s.messages = {{0, "A", 9}, {7, "Hello", 1}};
  s.comments = {{7, "c", 3}};
  // The whole files are compared, so padding and vacant index slots must be zero too. No version
  // is set on the Spec, so its default has to be 2 for this to hold.
  EXPECT_EQ(msbt::build(s).bytes, hand_made());

  msbt::TempDir dir;
  msbt::save(dir.file("h.msb"), hand_made());
  Opened o(dir.file("h.msb"));
  ASSERT_EQ(o.rc, 1);
  // Block numbers count from 1, with the header as block 1: messages are in block 4, comments in
  // block 7.
  EXPECT_EQ(lmsapbn(&o.h, 7), 4);
  EXPECT_EQ(lmsapcb(&o.h, 7), 7);
  uint8_t block[512];
  ASSERT_EQ(lmsaprb(&o.h, 4, block), 1);
  uint32_t attr = 0, st = 99;
  char out[32];
  // The kind 2 asks for a message, 5 for a comment. EXPECT_STREQ compares contents and not
  // addresses, so this holds whether the call returns out or the handle's text_buf.
  EXPECT_STREQ(lmsapsb(&o.h, 7, nullptr, block, out, sizeof out, 2, nullptr, &attr, &st), out);
  EXPECT_STREQ(out, "Hello");
  EXPECT_EQ(attr, 1u);
  EXPECT_EQ(st, 0u);
}

// ---- Data blocks built by hand ----

struct Blk {
  msbw::Bytes b = msbw::Bytes(512, 0);
  // Size of an entry: version 3 spends two words on the number, earlier versions one.
  unsigned E;
  explicit Blk(unsigned version) : E(version >= 3 ? 8 : 6) {}
  void w16(size_t o, uint16_t v) { b[o] = uint8_t(v), b[o + 1] = uint8_t(v >> 8); }
  // Entry i: number (split in two parts in version 3), attribute, offset.
  void entry(unsigned i, int32_t number, uint16_t attr, uint16_t off) {
    size_t e = 2 + i * E;
    if (E == 8) {
      // The parts are unequal on purpose: 122 becomes 40 and 82, so a reader that takes one part
      // alone finds a wrong number.
      w16(e, uint16_t(number / 3)), w16(e + 2, uint16_t(number - number / 3));
    } else {
      w16(e, uint16_t(number));
    }
    // Attribute and offset are the last two words of an entry in both layouts, so they are placed
    // from its end.
    w16(e + E - 4, attr), w16(e + E - 2, off);
  }
};

// The first text's offset bounds the entries: (offset - 2) / size, less one for the closing entry.
// For 512 this is 510 / 6 - 1 = 84 in version 2 and 510 / 8 - 1 = 62 in version 3; for 26 it is 24
// / 6 - 1 = 3. The search takes the smaller of this and the stored count.
TEST(MsgBlock, EntrySearchConsidersOnlyEntriesThatFit) {
  struct Case {
    const char *what;
    unsigned version;
    uint16_t count, off0;
    int32_t number;
    int want;
  };
  const Case cases[] = {
      {"v2: 100 entries, 84 considered, the last found", 2, 100, 512, 83 * 2, 83},
      {"v2: the 85th is out of reach", 2, 100, 512, 84 * 2, -1},
      {"v3: 62 considered", 3, 100, 512, 61 * 2, 61},
      {"v3: the 63rd is out of reach", 3, 100, 512, 62 * 2, -1},
      {"first text at 26 leaves room for 3 entries", 2, 10, 26, 2 * 2, 2},
      {"the 4th entry overlaps the text", 2, 10, 26, 3 * 2, -1},
      {"first offset 0: nothing", 2, 10, 0, 0, -1},
      {"first offset 1: nothing", 2, 10, 1, 0, -1},
      {"no entries", 2, 0, 512, 0, -1},
      {"a high number is searched as itself less 65536", 2, 100, 512, 65536 + 20, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blk k(c.version);
    k.w16(0, c.count);
    // Writes one entry more than the search may consider, 85 in version 2 and 63 in version 3. The
    // number asked for in the "out of reach" cases is therefore really in the block, and -1 can
    // come from the bound alone.
    for (unsigned i = 0; i < 100 && 2 + (i + 1) * k.E <= 512; ++i)
      k.entry(i, int32_t(2 * i), 0, i == 0 ? c.off0 : 512);
    // The message and the comment search must agree on every case.
    EXPECT_EQ(lmsapnm(k.b.data(), c.number, uint16_t(c.version)), c.want);
    EXPECT_EQ(lmsapnc(k.b.data(), c.number, uint16_t(c.version)), c.want);
  }
  EXPECT_EQ(lmsapnm(nullptr, 0, 2), -1);
}

TEST(MsgBlock, Version3NumbersAreTheSumOfTheirParts) {
  Blk k(3);
  k.w16(0, 1);
  // 4000 + 464 = 4464, which is also 70000 - 65536, so both numbers find this entry.
  k.w16(2, 4000), k.w16(4, 464), k.w16(6, 0), k.w16(8, 30);
  // The closing entry starts at 10, and its offset is the last of its four words, at 16.
  k.w16(16, 31);
  EXPECT_EQ(lmsapnm(k.b.data(), 70000, 3), 0);
  EXPECT_EQ(lmsapnm(k.b.data(), 4464, 3), 0);
  EXPECT_EQ(lmsapnm(k.b.data(), 4000, 3), -1);
  // Read with the older layout, the same bytes mean something else.
  EXPECT_EQ(lmsapnm(k.b.data(), 4464, 2), -1);
}

// A handle with a global area and sets, for extraction without a file.
struct Bare {
  lmshnd h{};
  explicit Bare(const char *client = "US7ASCII", const char *file = "US7ASCII") {
    msbt::Env &e = msbt::env();
    h.glo = &e.glo;
    h.client_csid = lxhh2ci(e.cs(client), &e.glo);
    // Both files get the same set, so switching in_fallback does not change how a text is
    // converted.
    h.file_csid = h.fb_csid = lxhh2ci(e.cs(file), &e.glo);
    h.ascii_csid = 1;
    h.version = h.fb_version = 2;
    // State 2 is what a handle has after a file was opened; without a file it is 1.
    h.msg_state = h.cmt_state = 2;
  }
};

TEST(MsgBlock, ExtractionOfMessagesAndComments) {
  Blk k(2);
  k.w16(0, 4);
  const std::string long40(40, 'c');
  // Five entries of 6 bytes behind the count end at 2 + 30 = 32, just where the first text starts,
  // so all four real entries count as fitting.
  k.entry(0, 10, 100, 32);  // four entries and the closing one end at 32
  k.entry(1, 12, 102, 37);  // 40 bytes
  k.entry(2, 13, 103, 77);  // runs backwards: its successor starts at 70
  k.entry(3, 15, 105, 70);  // ends past the block
  k.entry(4, 0, 0, 513);
  std::memcpy(&k.b[32], "Short", 5);
  std::memcpy(&k.b[37], long40.data(), 40);

  Bare b;
  char out[100];
  uint32_t attr = 7, st = 7;
  // Marks to show that a refused extraction changes neither the handle nor the caller's attribute.
  b.h.status = 9, b.h.attribute = 9;
  EXPECT_EQ(lmsapsb(&b.h, 13, nullptr, k.b.data(), out, 100, 2, nullptr, &attr, &st), nullptr)
      << "offsets that run backwards";
  EXPECT_EQ(b.h.status, 9u);
  EXPECT_EQ(b.h.attribute, 9u);
  EXPECT_EQ(attr, 7u);
  EXPECT_EQ(lmsapsb(&b.h, 15, nullptr, k.b.data(), out, 100, 2, nullptr, &attr, &st), nullptr)
      << "a text that ends past the block";
  // 14 lies between two numbers of the block but has no entry.
  EXPECT_EQ(lmsapsb(&b.h, 14, nullptr, k.b.data(), out, 100, 2, nullptr, &attr, &st), nullptr);

  EXPECT_STREQ(lmsapsb(&b.h, 10, nullptr, k.b.data(), out, 100, 2, nullptr, &attr, &st), out);
  EXPECT_STREQ(out, "Short");
  EXPECT_EQ(attr, 100u);
  EXPECT_EQ(b.h.attribute, 100u);
  EXPECT_EQ(st, 0u);
  // A message taken while in fallback mode is still returned, but with status 3 instead of 0.
  // Without a buffer from the caller it is delivered in text_buf.
  b.h.in_fallback = 1;
  EXPECT_STREQ(lmsapsb(&b.h, 10, nullptr, k.b.data(), nullptr, 0, 2, nullptr, &attr, &st),
               b.h.text_buf);
  EXPECT_STREQ(b.h.text_buf, "Short");
  EXPECT_EQ(st, 3u);
  EXPECT_EQ(b.h.status, 3u);
  b.h.in_fallback = 0;

  // Comments are copied as they are, cut to the buffer, and change
  // neither the status nor the attribute.
  uint16_t cattr = 0;
  char small[10];
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(lmsapsb(&b.h, 12, nullptr, k.b.data(), out, 100, 5, &cattr, nullptr, nullptr), out);
  EXPECT_EQ(std::string(out), long40);
  EXPECT_EQ(cattr, 102);
  // Nine bytes of text and the terminator fill the ten.
  EXPECT_EQ(lmsapsb(&b.h, 12, nullptr, k.b.data(), small, 10, 5, &cattr, nullptr, nullptr),
            small);
  EXPECT_EQ(std::string(small), long40.substr(0, 9));
  EXPECT_EQ(b.h.status, 3u);
  EXPECT_EQ(b.h.attribute, 100u);
  // Unlike a message, a comment has no buffer of the handle to fall back on: without out the
  // result is null.
  EXPECT_EQ(lmsapsb(&b.h, 12, nullptr, k.b.data(), nullptr, 0, 5, &cattr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(lmsapsb(&b.h, 12, nullptr, nullptr, out, 100, 5, &cattr, nullptr, nullptr), nullptr);
  // Kind 3 is neither message nor comment and is refused although the number exists.
  EXPECT_EQ(lmsapsb(&b.h, 12, nullptr, k.b.data(), out, 100, 3, &cattr, nullptr, nullptr), nullptr);
}

TEST(MsgBlock, TextEndingAtTheBlockEndIsTaken) {
  Blk k(2);
  k.w16(0, 1);
  k.entry(0, 5, 0, 500);
  // 500 + 12 = 512 is the largest end allowed; the 513 of the test above is refused.
  k.entry(1, 0, 0, 512);
  std::memset(&k.b[500], 'z', 12);
  Bare b;
  char out[64];
  EXPECT_STREQ(lmsapsb(&b.h, 5, nullptr, k.b.data(), out, 64, 2, nullptr, nullptr, nullptr), out);
  EXPECT_EQ(std::string(out), std::string(12, 'z'));
}

// The expected bytes are strings with a length, since UTF-16 texts contain zero bytes that a C
// string comparison would stop at. An empty want_out means there is nothing to compare in out.
struct TsCase {
  const char *what;
  const char *client;
  size_t len;          // text length
  bool give_out;
  size_t out_size;
  std::string want_out;  // bytes of out up to and with the terminator
  bool returns_out;      // else text_buf
  std::string want_buf;  // text_buf up to and with its terminator
};

TEST(MsgText, BufferedAndDirectPaths) {
  std::string t300(300, 'q');
  for (size_t i = 0; i < t300.size(); ++i) t300[i] = char('a' + i % 26);
  // Built by count because a literal "\0" would give an empty string.
  const std::string z1(1, '\0'), z2(2, '\0');
  const std::string u300 = [&] {  // the same letters as AL16UTF16
    std::string s;
    // High byte first, so the 300 letters become 600 bytes.
    for (char c : t300) s += '\0', s += c;
    return s;
  }();
  // A text that fits text_buf is put there whole and then copied, cut, into out; a longer one goes
  // straight into out and leaves text_buf empty. Cuts keep whole units and room for the
  // terminator: 101 bytes hold 49 units (98 bytes) and two zeros, with the odd byte unused; 201
  // hold 99 units and two zeros.
  const TsCase cases[] = {
      {"50 bytes into 100: through text_buf", "US7ASCII", 50, true, 100,
       t300.substr(0, 50) + z1, false, t300.substr(0, 50) + z1},
      {"300 bytes into 100: straight into out", "US7ASCII", 300, true, 100,
       t300.substr(0, 99) + z1, true, z1},
      {"300 bytes, no out: text_buf holds 255", "US7ASCII", 300, false, 0, "", false,
       t300.substr(0, 255) + z1},
      {"empty text", "US7ASCII", 0, true, 100, z1, false, z1},
      {"out of size 0 is not touched", "US7ASCII", 50, true, 0, "", false, z1},
      {"out of size 1 gets an empty text", "US7ASCII", 50, true, 1, z1, false,
       t300.substr(0, 50) + z1},
      {"UTF-16: 50 units into 101", "AL16UTF16", 100, true, 101, u300.substr(0, 98) + z2, false,
       u300.substr(0, 100) + z2},
      {"UTF-16: empty text gives two zero bytes", "AL16UTF16", 0, true, 100, z2, false, z2},
      {"UTF-16: one byte of room", "AL16UTF16", 100, true, 1, z1, false,
       u300.substr(0, 100) + z2},
      {"UTF-16 little-endian ends with two zero bytes too", "AL16UTF16LE", 100, true, 101,
       u300.substr(0, 98) + z2, false, u300.substr(0, 100) + z2},
      {"UTF-16: 300 units into 201, straight", "AL16UTF16", 600, true, 201,
       u300.substr(0, 198) + z2, true, z2},
  };
  for (const TsCase &c : cases) {
    SCOPED_TRACE(c.what);
    Bare b(c.client, c.client);
    msbt::Env &e = msbt::env();
    lxcshnd cs = e.cs(c.client);
    // The little-endian case uses the same bytes as the big-endian one. Source and target set are
    // equal, so they are copied without regard to what they spell.
    const std::string &src = std::string(c.client) == "US7ASCII" ? t300 : u300;
    std::string text = src.substr(0, c.len);
    char out[256];
    std::memset(out, 'X', sizeof out);
    std::memset(b.h.text_buf, 'Y', sizeof b.h.text_buf);
    const char *r = lmsapts(&b.h, text.data(), text.size(), cs, cs, c.give_out ? out : nullptr,
                            c.out_size);
    EXPECT_EQ(r, c.returns_out ? out : b.h.text_buf);
    if (c.give_out) {
      EXPECT_EQ(std::string(out, c.want_out.size()), c.want_out);
      if (c.out_size == 0) EXPECT_EQ(out[0], 'X');
      // The byte behind the terminator must still be the fill. For UTF-16 into 101 bytes this is
      // out[100], the odd byte that no unit could use.
      if (c.want_out.size() < sizeof out) EXPECT_EQ(out[c.want_out.size()], 'X') << "wrote past";
    }
    EXPECT_EQ(std::string(b.h.text_buf, c.want_buf.size()), c.want_buf);
  }
}

TEST(MsgText, ConversionFollowsIconv) {
  // ISO-8859-1 into AL32UTF8: up to 83 bytes go through text_buf (three
  // bytes may be needed per byte, and four for a last character), from 84
  // on straight into out.
  msbt::Env &e = msbt::env();
  Bare b("AL32UTF8", "ISO-8859-1");
  for (size_t n : {1, 10, 83, 84, 200}) {
    std::string latin;
    // The bytes run from 0xC0 to 0xFB, and each becomes two bytes in UTF-8. 84 of them need just
    // 168, which text_buf could hold, so the path is seen to depend on the worst case and not on
    // the real length.
    for (size_t i = 0; i < n; ++i) latin += char(0xC0 + i % 60);
    std::string want;
    // The expected text comes from iconv, an independent converter.
    ASSERT_TRUE(msbt::iconv_text("ISO-8859-1", "AL32UTF8", latin, &want));
    char out[512];
    const char *r = lmsapts(&b.h, latin.data(), n, e.cs("ISO-8859-1"), e.cs("AL32UTF8"), out,
                            sizeof out);
    EXPECT_EQ(r, n <= 83 ? b.h.text_buf : out) << n;
    EXPECT_EQ(std::string(out), want) << n;
  }
}

TEST(MsgText, NullSetsCopyTheBytes) {
  Bare b;
  char out[16];
  // 0xFF is not valid in UTF-8, so its arrival unchanged shows that no conversion was tried. One
  // missing set, on either side, is enough for that.
  EXPECT_EQ(lmsapts(&b.h, "abc\xFF", 4, nullptr, msbt::env().cs("AL32UTF8"), out, 16),
            b.h.text_buf);
  EXPECT_STREQ(out, "abc\xFF");
  EXPECT_EQ(lmsapts(&b.h, "xyz", 3, msbt::env().cs("AL32UTF8"), nullptr, out, 16), b.h.text_buf);
  EXPECT_STREQ(out, "xyz");
}

TEST(MsgCache, DataRangeFromTheBlock) {
  // Raw storage for an entry's fields and the block behind them, aligned for the pointer the entry
  // holds.
  alignas(8) uint8_t mem[LMS_ENTRY_WHOLE] = {};
  lmscentry *e = reinterpret_cast<lmscentry *>(mem);
  Blk k(2);
  k.w16(0, 3);
  // The first offset of 26 leaves room for 24 / 6 - 1 = 3 entries, exactly the stored count.
  k.entry(0, 40, 0, 26), k.entry(1, 41, 0, 26), k.entry(2, 45, 0, 26), k.entry(3, 0, 0, 26);
  std::memcpy(e->data, k.b.data(), 512);
  e->first = e->last = e->count = e->ordinal = 77;
  // The arguments after the entry are the ordinal, the choice of the high range (1) or the low one
  // (0), and the file version that gives the entry size.
  lmsapfc(e, 9, 1, 2);
  EXPECT_EQ(e->hi_first, 40);
  EXPECT_EQ(e->hi_last, 45);
  EXPECT_EQ(e->hi_count, 3);
  EXPECT_EQ(e->hi_ordinal, 9);
  EXPECT_EQ(e->first + e->last + e->count + e->ordinal, 0) << "the other range is cleared";

  // No entries: count 0, last left as it was, first from entry 0.
  k.w16(0, 0);
  // The entry has its own copy of the block, so each change to k must be copied over before the
  // next call.
  std::memcpy(e->data, k.b.data(), 512);
  e->last = 1234;
  lmsapfc(e, 2, 0, 2);
  EXPECT_EQ(e->count, 0);
  EXPECT_EQ(e->last, 1234);
  EXPECT_EQ(e->first, 40);
  // A first text at 7 leaves room for no entry (-1): the count is 0, not
  // 65535.
  k.w16(0, 3);
  k.entry(0, 40, 0, 7);
  std::memcpy(e->data, k.b.data(), 512);
  lmsapfc(e, 2, 0, 2);
  EXPECT_EQ(e->count, 0);

  // Version 3 keys: the sum of the parts modulo 65536.
  Blk v3(3);
  v3.w16(0, 1);
  // 65535 + 10 = 65545, which is 9 modulo 65536. The offset of 18 leaves room for 16 / 8 - 1 = 1
  // entry.
  v3.w16(2, 65535), v3.w16(4, 10), v3.w16(8, 18), v3.w16(16, 18);
  std::memcpy(e->data, v3.b.data(), 512);
  lmsapfc(e, 1, 0, 3);
  EXPECT_EQ(e->first, 9);
  EXPECT_EQ(e->count, 1);
}

}  // namespace
