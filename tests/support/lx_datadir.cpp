/*
 * Supplies a temporary directory, a small list of locale objects and a guard for the variables
 * that choose the data directory. TempDir and Env undo their work in their destructors, while the
 * object list is built at the first call and shared afterwards. It is const, so a test that wants
 * to change an object through named needs a copy of the list.
 */
#include "support/lx_datadir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace lxdata {

namespace {
const char *const kVars[2] = {"TLW_NLS10", "TALLOW_HOME"};
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/tlw_lxdata_XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = std::string(tmpl) + "/";
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

const std::vector<tlwimg::Object> &small_objects() {
  static const std::vector<tlwimg::Object> objs = [] {
    std::vector<tlwimg::Object> v;
    for (tlwimg::Object &o : tlwimg::languages())
      if (o.name == "AMERICAN" || o.name == "FRENCH") v.push_back(o);
    for (tlwimg::Object &o : tlwimg::territories())
      if (o.name == "AMERICA" || o.name == "FRANCE") v.push_back(o);
    v.push_back({LXOTCS, 1, "US7ASCII", tlwimg::us7ascii()});
    for (const char *name : {"ISO-8859-1", "GB18030", "SHIFT_JIS"})
      v.push_back({LXOTCS, tlwimg::charmap_id(name), name, tlwimg::charmap(name)});
    // The mapping is computed from the objects gathered so far, so it has to come last.
    v.push_back(tlwimg::superset_mapping(tlwimg::superset_pairs(v)));
    return v;
  }();
  return objs;
}

tlwimg::Object &named(std::vector<tlwimg::Object> &objs, const std::string &name) {
  for (tlwimg::Object &o : objs)
    if (o.name == name) return o;
  throw std::runtime_error("no object " + name);
}

Env::Env(const char *nls10, const char *home) {
  const char *want[2] = {nls10, home};
  for (int i = 0; i < 2; ++i) {
    const char *v = std::getenv(kVars[i]);
    // had_ tells a variable that was unset from one set to an empty string; the value is copied
    // because setenv may invalidate the pointer.
    had_[i] = v != nullptr;
    if (v) old_[i] = v;
    if (want[i]) setenv(kVars[i], want[i], 1);
    else unsetenv(kVars[i]);
  }
}

Env::~Env() {
  for (int i = 0; i < 2; ++i) {
    if (had_[i]) setenv(kVars[i], old_[i].c_str(), 1);
    else unsetenv(kVars[i]);
  }
}

}  // namespace lxdata
