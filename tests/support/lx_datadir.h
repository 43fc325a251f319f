// Locale data directories for the loader's tests: a small directory written
// by the object-image builder into a temporary folder, and the environment
// variables that choose the directory.
#ifndef TLW_TESTS_SUPPORT_LX_DATADIR_H
#define TLW_TESTS_SUPPORT_LX_DATADIR_H

#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"

namespace lxdata {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  // The path with a trailing slash.
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A small set of objects: languages AMERICAN and FRENCH, territories
// AMERICA and FRANCE, character sets US7ASCII, ISO-8859-1, SHIFT_JIS and
// GB18030, and the superset mapping over them.
const std::vector<tlwimg::Object> &small_objects();
// The object of that name in a list (it must be there).
tlwimg::Object &named(std::vector<tlwimg::Object> &objs, const std::string &name);

// Sets (or, for null, unsets) the data-directory variables for the life of
// the guard.
class Env {
 public:
  Env(const char *nls10, const char *home);
  ~Env();
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

 private:
  std::string old_[2];
  bool had_[2];
};

// The data directory the build writes beside the library (test programs
// know the build tree).
#ifdef TLW_BINARY_DIR
inline std::string built_data_dir() { return std::string(TLW_BINARY_DIR) + "/tlwcore/nls/data/"; }
#endif

}  // namespace lxdata

#endif
