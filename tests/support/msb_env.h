// Shared ground of the message-file tests: an object table with the
// languages and character sets they use, temporary directories with files
// made by the writer, a plain walk of a message file that the lookups are
// held against, and the message files generated at build time.
#ifndef TLW_TESTS_SUPPORT_MSB_ENV_H
#define TLW_TESTS_SUPPORT_MSB_ENV_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "msbwrite/msbwrite.h"
#include "tlwlms.h"

namespace msbt {

// Languages: AMERICAN us, FRENCH f, CANADIAN FRENCH frc, GERMAN d,
// RUSSIAN ru, ENGLISH gb, KLINGON xx. Sets: US7ASCII, AL32UTF8, UTF8,
// AL16UTF16, AL16UTF16LE, ISO-8859-1, ISO-8859-15, KOI8-R, CP1251.
class Env {
 public:
  Env();
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  lxglo glo{};
  tlwimg::Table table;

  // A handle for "<language>_AMERICA.<set>"; the test fails when the locale
  // cannot be made.
  lxhnd locale(const std::string &language, const std::string &set);
  lxcshnd cs(const std::string &name);
};
// One per process: images are large and never change.
Env &env();

// A fresh directory under the system's temporary directory, removed with
// what it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The writer's image of spec; the test fails on a writer error.
msbw::Image build(const msbw::Spec &spec);
// Writes bytes to path.
void save(const std::string &path, const msbw::Bytes &bytes);
msbw::Bytes load(const std::string &path);

// Texts of n messages numbered from first by step, each its number in words
// with pad bytes to length len (0: short), attribute number % 65536.
std::vector<msbw::Text> texts(int32_t first, int32_t step, int n, size_t len = 0);

// ---- The plain walk ----

struct Found {
  std::string text;
  uint16_t attr = 0;
  bool operator==(const Found &o) const { return text == o.text && attr == o.attr; }
};
struct Walked {
  bool ok = false;  // the header was readable
  unsigned version = 0;
  std::string charset;
  std::map<int32_t, Found> msg, cmt;
};
// Every text of every data block of every group, read block by block with
// nothing but the layout: what a correct lookup of a valid file finds.
Walked walk(const msbw::Bytes &file);

// ---- Files generated at build time ----

// <build>/mesghome: TALLOW_HOME of the generated files.
std::string mesg_home();
// The catalogs the gnu/cu files were made from (French f, Russian ru, and
// the originals), numbered as the generator numbered them.
const msbw::CatalogSet &catalogs();
// Index of a language of catalogs() by its abbreviation, -1 for "us".
int catalog_lang(const std::string &abbr);

// Converts text from one set of env() into another with iconv, by the
// public names; false when iconv cannot convert it exactly.
bool iconv_text(const std::string &from, const std::string &to, const std::string &in,
                std::string *out);

}  // namespace msbt

#endif
