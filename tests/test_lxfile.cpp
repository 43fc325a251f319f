// Locale data file access over plain files: path forms, reading, writing
// through a temporary file, the directory from the environment and the boot
// file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tlwlx.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a new directory of its own under /tmp, removed with all its contents afterwards.
// put and get work on full paths, mostly built with at, and bypass the code under test. write_all
// uses the descriptor that slxcfot opened, so the text lands wherever the open put it, target or
// temporary file.
class LxFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tlw_lxfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string at(const std::string &name) const { return dir + "/" + name; }
  static void put(const std::string &path, const std::string &text) {
    // The unnamed stream is closed at the end of the statement, so the file is complete when put
    // returns.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string get(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write_all(slxcfile *f, const std::string &text) {
    // A failed ASSERT_EQ returns from this helper alone; the calling test goes on.
    ASSERT_EQ(write(f->file.fd, text.data(), text.size()), ssize_t(text.size()));
  }

  std::string dir;
};

TEST_F(LxFile, PathForms) {
  put(at("lx1boot.nlb"), "boot");
  // The null, empty and "." cases give relative paths, which find the file only from inside the
  // test directory.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  struct Case {
    const char *dir;  // "@" stands for the test directory
    const char *want;
  } cases[] = {
      {"@", "@/lx1boot.nlb"},
      {"@/", "@/lx1boot.nlb"},  // no doubled slash
      {nullptr, "lx1boot.nlb"},
      {"", "lx1boot.nlb"},
      {".", "./lx1boot.nlb"},
  };
  for (const Case &c : cases) {
    auto expand = [&](const char *s) {
      std::string r = s;
      if (r[0] == '@') r = dir + r.substr(1);
      return r;
    };
    std::string d = c.dir ? expand(c.dir) : "";
    // Null and empty directories are passed as different arguments, though d is empty for both, so
    // each form is tested.
    slxcfile *f = slxcfot(c.dir ? d.c_str() : nullptr, "lx1boot", ".nlb", "r");
    ASSERT_NE(f, nullptr) << (c.dir ? c.dir : "null");
    EXPECT_EQ(std::string(f->path), expand(c.want));
    EXPECT_EQ(f->renaming, 0);
    EXPECT_EQ(f->temp_path, nullptr);
    EXPECT_EQ(f->kind, SLXCF_PLAIN);
    char buf[8] = {};
    // Eight bytes are asked for and the file has four; the zeroed rest of buf terminates the
    // string for the next check.
    EXPECT_EQ(read(f->file.fd, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "boot");
    EXPECT_EQ(slxcfct(f), 0);
  }
}

TEST_F(LxFile, RefusedArguments) {
  EXPECT_EQ(slxcfot(dir.c_str(), nullptr, ".nlb", "r"), nullptr);
  EXPECT_EQ(slxcfot(dir.c_str(), "x", nullptr, "r"), nullptr);
  EXPECT_EQ(slxcfot(dir.c_str(), "x", ".nlb", nullptr), nullptr);
  EXPECT_EQ(slxcfot(dir.c_str(), "missing", ".nlb", "r"), nullptr);
  EXPECT_EQ(slxcfct(nullptr), 0);
}

TEST_F(LxFile, ExistingTargetIsReplacedAtClose) {
  put(at("lx1boot.nlb"), "old content");
  slxcfile *f = slxcfot(dir.c_str(), "lx1boot", ".nlb", "w");
  ASSERT_NE(f, nullptr);
  // An existing target makes "w" write beside it: the extension is replaced, so lx1boot.nlb gives
  // lx1boot.tmp.
  EXPECT_EQ(f->renaming, 1);
  EXPECT_EQ(std::string(f->temp_path), at("lx1boot.tmp"));
  write_all(f, "new");
  // Until the close the old file is whole.
  EXPECT_EQ(get(at("lx1boot.nlb")), "old content");
  EXPECT_TRUE(fs::exists(at("lx1boot.tmp")));
  EXPECT_EQ(slxcfct(f), 0);
  EXPECT_EQ(get(at("lx1boot.nlb")), "new");
  EXPECT_FALSE(fs::exists(at("lx1boot.tmp")));
}

TEST_F(LxFile, NewTargetIsCreatedDirectly) {
  // "rb" is a write mode too: only "r" reads.
  for (const char *mode : {"w", "rb"}) {
    // Without this the file left by the "w" round would make the "rb" round take the route through
    // a temporary file.
    fs::remove(at("lx20001.nlb"));
    slxcfile *f = slxcfot(dir.c_str(), "lx20001", ".nlb", mode);
    ASSERT_NE(f, nullptr) << mode;
    EXPECT_EQ(f->renaming, 0);
    EXPECT_EQ(f->temp_path, nullptr);
    write_all(f, "abc");
    EXPECT_EQ(get(at("lx20001.nlb")), "abc");
    EXPECT_EQ(slxcfct(f), 0);
    EXPECT_EQ(get(at("lx20001.nlb")), "abc");
    EXPECT_FALSE(fs::exists(at("lx20001.tmp")));
  }
}

TEST_F(LxFile, TemporaryNameIsNeverFollowedThroughALink) {
  put(at("victim"), "keep me");
  put(at("lx1boot.nlb"), "old");
  // The existing target sends "w" to lx1boot.tmp, a name that already links to victim. The open
  // must fail, since following the link would put the new data into victim.
  fs::create_symlink(at("victim"), at("lx1boot.tmp"));
  EXPECT_EQ(slxcfot(dir.c_str(), "lx1boot", ".nlb", "w"), nullptr);
  EXPECT_EQ(get(at("victim")), "keep me");
  EXPECT_EQ(get(at("lx1boot.nlb")), "old");
}

TEST_F(LxFile, FailedRenameLeavesTheTemporaryFile) {
  put(at("lx1boot.nlb"), "old");
  slxcfile *f = slxcfot(dir.c_str(), "lx1boot", ".nlb", "w");
  ASSERT_NE(f, nullptr);
  write_all(f, "new");
  // The target turns into a non-empty directory: rename cannot replace it.
  fs::remove(at("lx1boot.nlb"));
  fs::create_directory(at("lx1boot.nlb"));
  put(at("lx1boot.nlb/inside"), "x");
  EXPECT_EQ(slxcfct(f), -1);
  // A failed close must not throw away what was written: the data stays under the temporary name.
  EXPECT_EQ(get(at("lx1boot.tmp")), "new");
}

TEST_F(LxFile, DirectoryFromTheEnvironment) {
  struct Case {
    const char *value;  // null: unset
    // The size counts the terminator, the result does not. "/opt/nls" has 8 characters, the added
    // slash makes 9 and the terminator 10, so 10 is the smallest size that works. Empty and unset
    // values both give 0.
    int32_t size;
    int want;
    const char *text;   // the buffer afterwards, when want > 0
  } cases[] = {
      {"/opt/nls", 10, 9, "/opt/nls/"},
      {"/opt/nls", 9, -1, nullptr},     // slash fits, terminator does not
      {"/opt/nls/", 10, 9, "/opt/nls/"},  // no second slash
      {"/opt/nls/", 9, -1, nullptr},    // the value alone fills the buffer
      {"/opt/nls", 8, -1, nullptr},
      {"/", 2, 1, "/"},
      {"", 10, 0, nullptr},
      {nullptr, 10, 0, nullptr},
      {"/opt/nls", 0, -1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " size " + std::to_string(c.size));
    if (c.value) setenv("TLW_TEST_NLSDIR", c.value, 1);
    else unsetenv("TLW_TEST_NLSDIR");
    char buf[16];
    // The filler makes a missing terminator show up as extra characters in the comparison.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(slxldgnv("TLW_TEST_NLSDIR", buf, c.size), c.want);
    if (c.want > 0) EXPECT_STREQ(buf, c.text);
  }
  EXPECT_LE(slxldgnv(nullptr, nullptr, 10), 0);
}

TEST_F(LxFile, BootFileName) {
  struct Case {
    uint16_t number;
    const char *want;
  } cases[] = {{0, "lx0boot"}, {1, "lx1boot"}, {12, "lx12boot"}, {65535, "lx65535boot"}};
  for (const Case &c : cases) {
    // The longest name, lx65535boot, has 11 characters and fills these 12 bytes exactly with its
    // terminator.
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(lxfgnb(c.number, buf), int(std::strlen(c.want)));
    EXPECT_STREQ(buf, c.want);
  }
}

}  // namespace
