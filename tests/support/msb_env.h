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
// RUSSIAN ru, ENGLISH gb, KLINGON xx, YANKEE US. Sets: US7ASCII, AL32UTF8, UTF8,
// AL16UTF16, AL16UTF16LE, ISO-8859-1, ISO-8859-15, KOI8-R, CP1251, CP1252.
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

// ---- Lookups ----

// Opens h on the files in dir (product "p", facility "fac" unless given)
// for a locale of language and set; the cache sizes go to msg and cmt.
void open_handle(lmshnd *h, const std::string &dir, const char *language,
                 const char *set = "US7ASCII", uint8_t thread_safe = 0, size_t *msg = nullptr,
                 size_t *cmt = nullptr, const char *product = "p", const char *facility = "fac");

// What a lookup hands out for one number.
struct Answer {
  std::string text;         // up to its terminator (two zero bytes for UTF-16)
  uint32_t status = 0, attr = 0;
  bool has_cmt = false;
  std::string cmt;
  uint16_t cattr = 0;
  bool operator==(const Answer &o) const {
    return text == o.text && status == o.status && attr == o.attr && has_cmt == o.has_cmt &&
           cmt == o.cmt && cattr == o.cattr;
  }
};
// lmsagbcmt with buffers of size bytes (comment buffer too when cmt).
Answer ask(lmshnd *h, int32_t number, bool cmt = true, size_t size = 2048, bool utf16 = false);
std::string show(const Answer &a);

// A cache configuration, from none to a full preload of both kinds.
struct CacheMode {
  const char *name;
  int whole;                 // lmsacin's whole_blocks
  int msg_pre, cmt_pre;
  // Area and comment part in eighths of the sizes the opener reports (the
  // message part less its descriptor); 0 for the area: no cache.
  int msg_eighths, cmt_eighths;
  size_t extra = 0;          // bytes added to the message part
};
const std::vector<CacheMode> &cache_modes();

// A cache area attached to a handle, kept alive with it.
class Cache {
 public:
  Cache(lmshnd *h, const CacheMode &m, size_t msg_size, size_t cmt_size);
  lmscache *area() { return mem_.empty() ? nullptr : reinterpret_cast<lmscache *>(mem_.data()); }
  size_t size() const { return size_; }

 private:
  std::vector<uint64_t> mem_;
  size_t size_ = 0;
};

// Whether the handle's lists and the area's free lists are sound: every
// entry inside the area, on one chain only, every chain ending.
std::string lists_fault(const lmshnd *h);

// ---- Files generated at build time ----

// <build>/mesghome: TALLOW_HOME of the generated files.
std::string mesg_home();
// Where the machine's message catalogs are.
std::string locale_dir();
// The catalogs the gnu/cu files were made from (French f, Russian ru, and
// the originals), numbered as the generator numbered them.
const msbw::CatalogSet &catalogs();
// Index of a language of catalogs() by its abbreviation, -1 for "us".
int catalog_lang(const std::string &abbr);
// What a lookup of entry e must give on a handle in language lang (with
// the American fallback) whose client set is client: the translation, or
// the original with status 3, converted; the original (or the plural
// form) as the comment. Language -1: a handle on the American file alone.
Answer catalog_answer(const msbw::CatalogSet::Entry &e, int lang, const std::string &client);

// Converts text from one set of env() into another with iconv, by the
// public names; false when iconv cannot convert it exactly.
bool iconv_text(const std::string &from, const std::string &to, const std::string &in,
                std::string *out);

}  // namespace msbt

#endif
