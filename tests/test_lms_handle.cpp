// Opening and closing message handles: the language order (the handle's
// language, its substitute, American alone), the American fallback, the
// cache sizes, the language taken from locales of other sets, and the
// files a closed handle leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>

#include "support/msb_env.h"
#include "tlwlms.h"
#include "tlwlxs.h"

namespace {

// Each language's file has its own number of data blocks, so the counts a
// handle records say which file it opened.
const std::map<std::string, uint32_t> kBlocks = {
    {"us", 1}, {"f", 2}, {"frc", 3}, {"gb", 4}, {"d", 5}, {"xx", 6}};

std::string lang_of(uint32_t blocks) {
  for (auto &[l, n] : kBlocks)
    if (n == blocks) return l;
  return "?" + std::to_string(blocks);
}

void put(const msbt::TempDir &dir, const std::string &lang, bool corrupt = false) {
  msbw::Spec s;
  s.version = 2;
  s.per_block = 1;
  s.messages = msbt::texts(1, 1, int(kBlocks.at(lang)));
  s.comments = msbt::texts(1, 1, 3);
  msbw::Image im = msbt::build(s);
  if (corrupt) im.set32(msbw::hdr::fixed_one, 2);
  msbt::save(dir.file("fac" + lang + ".msb"), im.bytes);
}

struct Handle {
  lmshnd h;
  size_t msg = 99, cmt = 99;
  Handle(const std::string &dir, const char *language, const char *path = nullptr) {
    msbt::Env &e = msbt::env();
    lxhnd lx = e.locale(language, "US7ASCII");
    std::memset(&h, 0xCD, sizeof h);
    EXPECT_EQ(lmsaicmt(&h, dir.c_str(), "prod", "fac", nullptr, &lx, &e.glo, &msg, &cmt, path, 0,
                       nullptr),
              &h);
  }
  ~Handle() { lmsatrm(&h); }
  std::string primary() const {
    return h.primary_file.tag ? lang_of(h.msg_data_count) : std::string("none");
  }
  std::string fallback() const {
    return h.fallback_file.tag ? lang_of(h.fb_msg_data_count) : std::string("none");
  }
};

struct LangCase {
  const char *language;  // locale language name
  const char *files;     // present files, blank-separated; "!x" a corrupt x
  const char *primary, *fallback;
  uint8_t primary_only;
  uint32_t status;
};

TEST(MsgHandle, LanguageOrder) {
  const LangCase cases[] = {
      {"AMERICAN", "us f", "us", "none", 1, 0},
      {"YANKEE", "us f", "us", "none", 1, 0},  // "US": American in any case
      {"FRENCH", "f us", "f", "us", 0, 0},
      {"FRENCH", "f", "f", "none", 1, 0},
      {"CANADIAN FRENCH", "frc us", "frc", "us", 0, 0},
      {"CANADIAN FRENCH", "f us", "f", "us", 0, 0},
      {"CANADIAN FRENCH", "us", "us", "none", 1, 0},
      {"ENGLISH", "us", "us", "none", 1, 0},
      {"ENGLISH", "gb us", "gb", "us", 0, 0},
      {"KLINGON", "us f", "us", "none", 1, 0},
      {"FRENCH", "f !us", "f", "none", 1, 4},
      {"CANADIAN FRENCH", "!frc f us", "f", "us", 0, 4},
      {"CANADIAN FRENCH", "!frc !f us", "us", "none", 1, 4},
      {"GERMAN", "d us", "d", "us", 0, 0},
  };
  for (const LangCase &c : cases) {
    SCOPED_TRACE(std::string(c.language) + " with " + c.files);
    msbt::TempDir dir;
    for (const char *p = c.files; *p;) {
      while (*p == ' ') ++p;
      const char *q = p;
      while (*q && *q != ' ') ++q;
      bool bad = *p == '!';
      put(dir, std::string(p + bad, q), bad);
      p = q;
    }
    Handle o(dir.path(), c.language);
    EXPECT_EQ(o.primary(), c.primary);
    EXPECT_EQ(o.fallback(), c.fallback);
    EXPECT_EQ(o.h.primary_only, c.primary_only);
    EXPECT_EQ(o.h.status, c.status);
    EXPECT_EQ(o.h.msg_state, 2);
    EXPECT_EQ(o.h.cmt_state, 2);
    EXPECT_EQ(o.h.in_fallback, 0);
    EXPECT_EQ(o.h.thread_ctx, nullptr);
    EXPECT_EQ(o.h.cache, nullptr);
    EXPECT_EQ(o.h.msg_data_list, nullptr);
    EXPECT_EQ(o.msg, size_t(kBlocks.at(c.primary)) * 536 + 136);
    EXPECT_EQ(o.cmt, 3u * 536);
  }
}

TEST(MsgHandle, NoFile) {
  msbt::TempDir dir;
  Handle o(dir.path(), "FRENCH");
  EXPECT_EQ(o.h.status, uint32_t(LMS_NOFILE));
  EXPECT_EQ(o.h.msg_state, 1);
  EXPECT_EQ(o.h.cmt_state, 1);
  EXPECT_EQ(o.msg, 0u);
  EXPECT_EQ(o.cmt, 0u);
  EXPECT_EQ(o.h.file_csid, o.h.client_csid);
  EXPECT_EQ(o.h.primary_file.tag, 0u);
  EXPECT_EQ(std::string(o.h.product), "prod");
  // Closing it closes nothing and leaves a zeroed record, twice over.
  lmsatrm(&o.h);
  lmshnd zero{};
  EXPECT_EQ(std::memcmp(&o.h, &zero, sizeof zero), 0);
  lmsatrm(&o.h);
  EXPECT_EQ(std::memcmp(&o.h, &zero, sizeof zero), 0);
}

TEST(MsgHandle, PathGivenForTheFirstAttempt) {
  msbt::TempDir dir;
  put(dir, "d");
  put(dir, "f");
  put(dir, "us");
  // The path takes the place of the composed name; when it cannot be
  // opened the order goes on with the substitute and the American file.
  Handle given(dir.path(), "FRENCH", dir.file("facd.msb").c_str());
  EXPECT_EQ(given.primary(), "d");
  EXPECT_EQ(given.fallback(), "us");
  Handle missing(dir.path(), "FRENCH", dir.file("nosuch.msb").c_str());
  EXPECT_EQ(missing.primary(), "us");
  EXPECT_EQ(missing.fallback(), "none");
  Handle sub(dir.path(), "CANADIAN FRENCH", dir.file("nosuch.msb").c_str());
  EXPECT_EQ(sub.primary(), "f");
  EXPECT_EQ(sub.fallback(), "us");
}

TEST(MsgHandle, CacheSizesCountBothMessageGroups) {
  msbt::TempDir dir;
  msbw::Spec s;
  s.version = 3;
  s.per_block = 1;
  s.messages = msbt::texts(1, 1, 3);
  auto hi = msbt::texts(70000, 1, 2);
  s.messages.insert(s.messages.end(), hi.begin(), hi.end());
  s.comments = msbt::texts(1, 1, 4);
  auto hc = msbt::texts(65536, 1, 1);
  s.comments.insert(s.comments.end(), hc.begin(), hc.end());
  msbt::save(dir.file("facus.msb"), msbt::build(s).bytes);
  Handle o(dir.path(), "AMERICAN");
  EXPECT_EQ(o.msg, 5u * 536 + 136);
  EXPECT_EQ(o.cmt, 5u * 536);
  // Without a place for the comment size only the message size is written.
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("AMERICAN", "US7ASCII");
  lmshnd h;
  size_t msg = 0;
  lmsaicmt(&h, dir.path().c_str(), "prod", "fac", nullptr, &lx, &e.glo, &msg, nullptr, nullptr,
           2, nullptr);
  EXPECT_EQ(msg, 5u * 536 + 136);
  lmsatrm(&h);
}

TEST(MsgHandle, ThreadSafeOptionOnlyWithOne) {
  msbt::TempDir dir;
  put(dir, "us");
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("AMERICAN", "US7ASCII");
  for (uint8_t opt : {0, 2, 255}) {
    lmshnd h;
    size_t msg;
    uint8_t failed = 77;
    lmsaicmt(&h, dir.path().c_str(), "p", "fac", nullptr, &lx, &e.glo, &msg, nullptr, nullptr,
             opt, &failed);
    EXPECT_EQ(h.thread_ctx, nullptr);
    EXPECT_EQ(failed, 77) << "written only for a thread-safe request";
    lmsatrm(&h);
  }
  lmshnd h;
  size_t msg;
  uint8_t failed = 77;
  lmsaicmt(&h, dir.path().c_str(), "p", "fac", nullptr, &lx, &e.glo, &msg, nullptr, nullptr, 1,
           &failed);
  EXPECT_NE(h.thread_ctx, nullptr);
  EXPECT_EQ(failed, 0);
  lmsatrm(&h);
  EXPECT_EQ(h.thread_ctx, nullptr);
}

TEST(MsgHandle, LanguageOfALocaleInAnotherSet) {
  // The abbreviation comes in the locale's set and is converted to ASCII
  // before it names a file; the name operation composes the same name.
  msbt::TempDir dir;
  put(dir, "f");
  put(dir, "us");
  msbt::Env &e = msbt::env();
  for (const char *set : {"AL16UTF16", "AL16UTF16LE", "AL32UTF8", "KOI8-R", "US7ASCII"}) {
    SCOPED_TRACE(set);
    lxhnd lx = e.locale("FRENCH", set);
    lmshnd h;
    size_t msg;
    lmsaicmt(&h, dir.path().c_str(), "p", "fac", nullptr, &lx, &e.glo, &msg, nullptr, nullptr, 0,
             nullptr);
    EXPECT_EQ(h.msg_data_count, kBlocks.at("f"));
    EXPECT_EQ(h.fb_msg_data_count, kBlocks.at("us"));
    EXPECT_EQ(h.client_csid, lxhh2ci(e.cs(set), &e.glo));
    EXPECT_EQ(h.ascii_csid, 1);
    lmsatrm(&h);
    char path[256];
    ASSERT_GT(lmsatd(dir.path().c_str(), "p", "fac", &lx, &e.glo, path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), dir.file("facf.msb"));
  }
}

TEST(MsgHandle, UnitLength) {
  // Bytes before the first zero unit, at any address; a zero byte inside a
  // unit does not end the text.
  const char text[] = "x\0f\0r\0c\0\0\0";
  EXPECT_EQ(lxsulen(text + 1), 6u);
  EXPECT_EQ(lxsulen("\0\0"), 0u);
  EXPECT_EQ(lxsulen("a\0\0\0"), 2u);
  EXPECT_EQ(lxsulen(nullptr), 0u);
}

TEST(MsgHandle, HomeDirectoryRule) {
  // The generated files lie below a home laid out as the path rule wants.
  const char *old = std::getenv("TALLOW_HOME");
  std::string saved = old ? old : "";
  setenv("TALLOW_HOME", msbt::mesg_home().c_str(), 1);
  msbt::Env &e = msbt::env();
  lxhnd lx = e.locale("FRENCH", "AL32UTF8");
  lmshnd h;
  size_t msg;
  lmsaicmt(&h, nullptr, "tlwdemo", "DMO", nullptr, &lx, &e.glo, &msg, nullptr, nullptr, 0,
           nullptr);
  EXPECT_EQ(h.primary_file.tag, SLMS_TAG);
  EXPECT_EQ(h.fallback_file.tag, SLMS_TAG);
  EXPECT_EQ(h.version, 3) << "dmof is a version-3 file";
  EXPECT_EQ(h.fb_version, 2) << "dmous a version-2 one";
  char path[256];
  EXPECT_EQ(lmsatp("tlwdemo", "DMO", &lx, &e.glo, path, sizeof path),
            msbt::mesg_home().size() + std::strlen("/tlwdemo/mesg/dmof.msb"));
  EXPECT_EQ(std::string(path), msbt::mesg_home() + "/tlwdemo/mesg/dmof.msb");
  lmsatrm(&h);
  if (old)
    setenv("TALLOW_HOME", saved.c_str(), 1);
  else
    unsetenv("TALLOW_HOME");
}

TEST(MsgHandle, ClosingClosesBothFiles) {
  msbt::TempDir dir;
  put(dir, "f");
  put(dir, "us");
  lmshnd h;
  msbt::open_handle(&h, dir.path(), "FRENCH", "US7ASCII", 1);
  int fd1 = h.primary_file.file.fd, fd2 = h.fallback_file.file.fd;
  ASSERT_GE(fcntl(fd1, F_GETFD), 0);
  ASSERT_GE(fcntl(fd2, F_GETFD), 0);
  lmsatrm(&h);
  EXPECT_EQ(fcntl(fd1, F_GETFD), -1);
  EXPECT_EQ(fcntl(fd2, F_GETFD), -1);
  lmshnd zero{};
  EXPECT_EQ(std::memcmp(&h, &zero, sizeof zero), 0);
}

TEST(MsgHandle, SubstituteTables) {
  // The tables pair each language with its substitute and end with null.
  const char *fb[] = {"eg", "frc", "din", "esa", "esm", "ptb", "gb"};
  const char *pm[] = {"ar", "f", "d", "e", "e", "pt", "us"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_STREQ(lms_fblang[i], fb[i]);
    EXPECT_STREQ(lms_pmlang[i], pm[i]);
  }
  EXPECT_EQ(lms_fblang[7], nullptr);
  EXPECT_STREQ(lms_tlw_fblang[1], "canadian french");
  EXPECT_STREQ(lms_tlw_pmlang[6], "american");
  EXPECT_EQ(lms_tlw_fblang[7], nullptr);
}

}  // namespace
