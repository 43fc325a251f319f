// Language and territory objects from the C library's locale sources: the
// names of each locale's LC_IDENTIFICATION, the language codes of its name
// and LC_ADDRESS, and the message handle's language tables.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "imgbuild/imgcore.h"
#include "nls/env/lximg.h"

// The message handle's language tables, when the library has them: full
// names and abbreviations, index for index.
extern "C" {
__attribute__((weak)) extern const char *const lms_fblang[];
__attribute__((weak)) extern const char *const lms_pmlang[];
__attribute__((weak)) extern const char *const lms_tlw_fblang[];
__attribute__((weak)) extern const char *const lms_tlw_pmlang[];
}

namespace tlwimg {
namespace {

namespace img = tlw::img;

constexpr const char *kLocaleDir = "/usr/share/i18n/locales";
// The built-in locale stands for this one.
constexpr const char *kBuiltinLocale = "en_US";
constexpr const char *kBuiltinLanguage = "AMERICAN", *kBuiltinTerritory = "AMERICA";
constexpr const char *kBuiltinAbbr = "us";

#ifndef TLW_IMG_IDS
#define TLW_IMG_IDS "tools/imgbuild/locale_ids.txt"
#endif

struct Locale {
  std::string file, code, language, territory, lang_ab;
};

// The quoted value of `key` on a line "key <spaces> "value"", with
// <Uxxxx> escapes decoded to code points.
bool value_of(const std::string &line, const char *key, std::vector<uint32_t> &out) {
  size_t k = std::strlen(key);
  if (line.compare(0, k, key) != 0 || line.size() <= k || (line[k] != ' ' && line[k] != '\t'))
    return false;
  size_t i = line.find('"', k);
  if (i == std::string::npos) return false;
  out.clear();
  for (++i; i < line.size() && line[i] != '"';) {
    uint32_t cp;
    if (line[i] == '<' && core::ucs_at(line, i, cp)) {
      out.push_back(cp);
    } else {
      out.push_back(uint8_t(line[i]));
      ++i;
    }
  }
  return true;
}

// An upper-case ASCII name, or "" when a character has no ASCII form.
std::string ascii_upper(const std::vector<uint32_t> &text) {
  std::string r;
  for (uint32_t c : text) {
    char a = core::ascii_for(c);
    if (!a) return "";
    r += (a >= 'a' && a <= 'z') ? char(a - 32) : a;
  }
  return r;
}

std::string plain(const std::vector<uint32_t> &text) {
  std::string r;
  for (uint32_t c : text)
    if (c < 0x80) r += char(c);
  return r;
}

// Reads the fields of one locale file; lang_ab follows a copied LC_ADDRESS.
bool read_locale(const std::string &file, Locale &loc, int depth = 0) {
  std::vector<std::string> lines;
  if (!core::locale_lines(file, lines)) return false;
  std::string section;
  std::vector<uint32_t> v;
  for (std::string line : lines) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line.rfind("LC_", 0) == 0) {
      section = line;
      continue;
    }
    if (line.rfind("END ", 0) == 0) {
      section.clear();
      continue;
    }
    if (section == "LC_IDENTIFICATION") {
      if (value_of(line, "language", v)) loc.language = ascii_upper(v);
      if (value_of(line, "territory", v)) loc.territory = ascii_upper(v);
    } else if (section == "LC_ADDRESS") {
      if (value_of(line, "lang_ab", v)) loc.lang_ab = plain(v);
      if (loc.lang_ab.empty() && depth < 4 && value_of(line, "copy", v)) {
        Locale other;
        if (read_locale(plain(v), other, depth + 1)) loc.lang_ab = other.lang_ab;
      }
    }
  }
  return true;
}

// Every locale file named language_TERRITORY (no modifier), sorted.
std::vector<Locale> locales() {
  std::vector<std::string> files;
  if (DIR *d = opendir(kLocaleDir)) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      size_t u = n.find('_');
      if (u < 2 || u > 3 || n.find('@') != std::string::npos || n.size() != u + 3) continue;
      if (!std::all_of(n.begin(), n.begin() + long(u), ::islower) ||
          !std::all_of(n.begin() + long(u) + 1, n.end(), ::isupper))
        continue;
      files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  // The built-in names stand for the language and territory names of the
  // locale the built-in locale stands for, wherever they occur.
  Locale builtin;
  read_locale(kBuiltinLocale, builtin);
  std::vector<Locale> out;
  for (const std::string &f : files) {
    Locale loc;
    loc.file = f;
    loc.code = f.substr(0, f.find('_'));
    if (!read_locale(f, loc)) continue;
    if (!builtin.language.empty() && loc.language == builtin.language)
      loc.language = kBuiltinLanguage;
    if (!builtin.territory.empty() && loc.territory == builtin.territory)
      loc.territory = kBuiltinTerritory;
    out.push_back(loc);
  }
  return out;
}

bool fits(const std::string &name) {
  return !name.empty() && name.size() < img::kBeNameMax;
}

// The registry: kind letter, id, name.
struct Registry {
  std::map<std::string, uint16_t> id[2];  // languages, territories
  uint16_t max[2] = {1, 1};
  Registry() {
    std::ifstream in(TLW_IMG_IDS);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 5 || line[0] == '#') continue;
      int k = line[0] == 'L' ? 0 : line[0] == 'T' ? 1 : -1;
      size_t sp = line.find(' ', 2);
      if (k < 0 || sp == std::string::npos) continue;
      uint16_t v = uint16_t(std::stoul(line.substr(2, sp - 2)));
      id[k][line.substr(sp + 1)] = v;
      max[k] = std::max(max[k], v);
    }
  }
  // Ids of the names, the registry's first; new names take the next free
  // ids in name order.
  std::map<std::string, uint16_t> assign(int k, const std::set<std::string> &names) const {
    std::map<std::string, uint16_t> r;
    uint16_t next = max[k];
    for (const std::string &n : names) {
      auto it = id[k].find(n);
      if (it != id[k].end()) r[n] = it->second;
    }
    for (const std::string &n : names)
      if (!r.count(n)) r[n] = n == (k ? kBuiltinTerritory : kBuiltinLanguage) ? 1 : ++next;
    return r;
  }
};

// Abbreviations the message handle's language tables give, by lower-case
// full name.
std::map<std::string, std::string> message_abbreviations() {
  std::map<std::string, std::string> m;
  auto add = [&](const char *const *names, const char *const *abbr) {
    if (!names || !abbr) return;
    for (int i = 0; i < 64 && names[i] && abbr[i]; ++i) m.emplace(names[i], abbr[i]);
  };
  add(lms_tlw_fblang, lms_fblang);
  add(lms_tlw_pmlang, lms_pmlang);
  return m;
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

Object language_object(const std::string &name, uint16_t id, const std::string &abbr) {
  core::Img im;
  core::header(im, LXOTLANG, name);
  im.grow(LXDLAN_SIZE);
  im.w16(img::kLanId, id);
  im.text(img::kLanName, name, img::kLanNameLen - 1);
  im.text(img::kLanAbbr, abbr, img::kLanAbbrLen - 1);
  return {LXOTLANG, id, name, core::finish(im)};
}

Object territory_object(const std::string &name, uint16_t id) {
  core::Img im;
  core::header(im, LXOTTERR, name);
  im.grow(LXDTER_SIZE);
  im.w16(img::kTerId, id);
  im.text(img::kTerName, name, img::kTerNameLen - 1);
  return {LXOTTERR, id, name, core::finish(im)};
}

struct Names {
  std::map<std::string, std::string> language_abbr;  // name -> abbreviation
  std::set<std::string> languages, territories;
};

Names gather() {
  Names n;
  std::map<std::string, std::string> tables = message_abbreviations();
  for (const Locale &l : locales()) {
    if (fits(l.language) && !n.languages.count(l.language)) {
      n.languages.insert(l.language);
      std::string abbr = l.lang_ab.size() == 2 ? l.lang_ab : l.code;
      auto t = tables.find(lower(l.language));
      if (t != tables.end()) abbr = t->second;
      if (l.language == kBuiltinLanguage) abbr = kBuiltinAbbr;
      n.language_abbr[l.language] = abbr;
    }
    if (fits(l.territory)) n.territories.insert(l.territory);
  }
  return n;
}

const Names &names() {
  static const Names n = gather();
  return n;
}

}  // namespace

std::vector<Object> languages() {
  const Names &n = names();
  std::map<std::string, uint16_t> ids = Registry().assign(0, n.languages);
  std::vector<Object> out;
  for (const std::string &name : n.languages)
    out.push_back(language_object(name, ids[name], n.language_abbr.at(name)));
  std::sort(out.begin(), out.end(), [](const Object &a, const Object &b) { return a.id < b.id; });
  return out;
}

std::vector<Object> territories() {
  const Names &n = names();
  std::map<std::string, uint16_t> ids = Registry().assign(1, n.territories);
  std::vector<Object> out;
  for (const std::string &name : n.territories) out.push_back(territory_object(name, ids[name]));
  std::sort(out.begin(), out.end(), [](const Object &a, const Object &b) { return a.id < b.id; });
  return out;
}

std::string locale_ids() {
  std::ostringstream os;
  os << "# Stable ids of the languages (L) and territories (T) of the locale data\n"
        "# directory, by name. Generated by tlwmkdata --ids; new names are added\n"
        "# at the end of their kind and no id is ever reused.\n";
  const Names &n = names();
  Registry reg;
  for (int k = 0; k < 2; ++k) {
    std::map<std::string, uint16_t> ids = reg.assign(k, k ? n.territories : n.languages);
    // Names gone from the sources keep their ids.
    for (const auto &[name, id] : reg.id[k]) ids.emplace(name, id);
    std::vector<std::pair<uint16_t, std::string>> byid;
    for (const auto &[name, id] : ids) byid.push_back({id, name});
    std::sort(byid.begin(), byid.end());
    for (const auto &[id, name] : byid) os << (k ? 'T' : 'L') << ' ' << id << ' ' << name << '\n';
  }
  return os.str();
}

}  // namespace tlwimg
