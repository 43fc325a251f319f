// Writes the era tables of the era-counted calendars (Japanese Imperial,
// Republic of China, Thai Buddhist) from the `era` definitions of the C
// library's locale sources, so the library carries no era data typed in.
//
//   lxcalgen <locale source directory> <output file>
//
// Only forward-counting eras are kept, and not the lines that count years as
// the Gregorian calendar does (the sources fall back to the Western era
// before their first era). Lines of one era name merge into one era, which
// starts at its earliest line; every line must agree on its year numbering.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Line {
  int y, m, d;  // start, astronomical year
  int first;    // era year at the start
  std::string name;
};

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "lxcalgen: %s\n", what.c_str());
  std::exit(1);
}

std::vector<std::string> read_lines(const std::string &path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.pop_back();
  return s;
}

// The logical `era` line of LC_TIME, continuation lines joined.
std::string era_statement(const std::vector<std::string> &lines, char esc,
                          char comment, const std::string &path) {
  bool in_time = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string s = rtrim(lines[i]);
    if (s == "LC_TIME") in_time = true;
    if (s == "END LC_TIME") break;
    if (!in_time || s.compare(0, 3, "era") != 0 || s.size() < 4 ||
        (s[3] != ' ' && s[3] != '\t'))
      continue;
    // A line that ends in the escape character goes on in the next one.
    std::string out;
    for (;;) {
      bool more = !s.empty() && s.back() == esc &&
                  (s.size() < 2 || s[s.size() - 2] != esc);
      if (s.empty() || s[0] != comment) out += more ? s.substr(0, s.size() - 1) : s;
      if (!more || ++i == lines.size()) return out.substr(3);
      s = rtrim(lines[i]);
    }
  }
  fail("no era in LC_TIME of " + path);
}

// The quoted strings of a statement, escapes resolved.
std::vector<std::string> quoted(const std::string &s, char esc) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '"') continue;
    std::string v;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == esc && i + 1 < s.size()) ++i;
      v += s[i];
    }
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> split(const std::string &s, char c) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string f; std::getline(in, f, c);) out.push_back(f);
  if (!s.empty() && s.back() == c) out.push_back("");
  return out;
}

int number(const std::string &s, const std::string &ctx) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < -32768 || v > 32767) fail("bad number in " + ctx);
  return int(v);
}

void date_of(const std::string &s, const std::string &path, int *y, int *m,
             int *d) {
  std::vector<std::string> f = split(s, '/');
  if (f.size() != 3) fail("bad era date \"" + s + "\" in " + path);
  *y = number(f[0], path);
  *m = number(f[1], path);
  *d = number(f[2], path);
  if (*y == 0 || *m < 1 || *m > 12 || *d < 1 || *d > 31)
    fail("bad era date \"" + s + "\" in " + path);
}

std::vector<Line> eras_of(const std::string &path) {
  std::vector<std::string> lines = read_lines(path);
  char esc = '\\', comment = '#';
  for (const std::string &s : lines) {
    if (s.compare(0, 12, "escape_char ") == 0 && s.size() > 12) esc = s[12];
    if (s.compare(0, 13, "comment_char ") == 0 && s.size() > 13) comment = s[13];
  }
  std::vector<Line> kept;
  for (const std::string &def : quoted(era_statement(lines, esc, comment, path), esc)) {
    std::vector<std::string> f = split(def, ':');
    if (f.size() != 6) fail("bad era \"" + def + "\" in " + path);
    if (f[0] != "+" && f[0] != "-") fail("bad era \"" + def + "\" in " + path);
    int year, m, d;
    date_of(f[2], path, &year, &m, &d);
    // Years run forward in time when the era ends after its start, unless
    // the direction says they count down.
    bool later = f[3] == "+*";
    if (!later && f[3] != "-*") {
      int ey, em, ed;
      date_of(f[3], path, &ey, &em, &ed);
      later = ey != year ? ey > year : em != m ? em > m : ed >= d;
    }
    if (later != (f[0] == "+")) continue;
    Line l;
    l.m = m;
    l.d = d;
    l.first = number(f[1], path);
    // The sources count years before 1 without a year 0.
    l.y = year < 0 ? year + 1 : year;
    l.name = f[4];
    if (year > 0 && l.first == year) continue;  // the Western era itself
    kept.push_back(l);
  }
  std::sort(kept.begin(), kept.end(), [](const Line &a, const Line &b) {
    return a.y != b.y ? a.y < b.y : a.m != b.m ? a.m < b.m : a.d < b.d;
  });
  std::vector<Line> eras;
  for (const Line &l : kept) {
    auto same = std::find_if(eras.begin(), eras.end(),
                             [&](const Line &e) { return e.name == l.name; });
    if (same == eras.end()) {
      eras.push_back(l);
    } else if (same->first + (l.y - same->y) != l.first) {
      fail("era " + l.name + " of " + path + " numbers its years two ways");
    }
  }
  if (eras.empty()) fail("no forward era in " + path);
  return eras;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) fail("usage: lxcalgen <locale source directory> <output file>");
  const std::string dir = argv[1];
  struct Cal {
    const char *var, *locale;
  } cals[] = {{"kErasJi", "ja_JP"}, {"kErasCo", "zh_TW"}, {"kErasTb", "th_TH"}};
  std::ostringstream out;
  out << "// Generated by lxcalgen from the era definitions of the C library's\n"
         "// locale sources; do not edit. {start year, month, day, era year at\n"
         "// the start}, in order of start.\n";
  for (const Cal &c : cals) {
    out << "// " << c.locale << "\ninline constexpr Era " << c.var << "[] = {\n";
    for (const Line &e : eras_of(dir + "/" + c.locale))
      out << "    {" << e.y << ", " << e.m << ", " << e.d << ", " << e.first << "},\n";
    out << "};\n";
  }
  std::ofstream f(argv[2]);
  f << out.str();
  if (!f.flush()) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
