// Collation benchmarks: our UCA comparison side by side with ICU's root
// collator (created once, the same strength and alternate handling) on
// words of the machine's translated catalogs in many scripts, in UTF-16
// (ucol_strcoll) and UTF-8 (ucol_strcollUTF8). Pairs are either random or
// neighbours in sorted order (long common prefixes, decided late).
//
// Before timing, every pair must give the same sign in both (pairs decided
// between two Han ideographs, which ICU orders by radical and stroke, are
// left out of the inputs). The cases register themselves; their summary
// (comparisons per second, best of the repetitions, and the ratio to ICU)
// prints when the program ends.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nls/collate/uca.h"
#include "corpus.h"
#include "support/mo_words.h"

namespace {

constexpr size_t kPairs = 4096;

struct Pair {
  std::string a8, b8;
  std::u16string a16, b16;
};

int sign(int r) { return (r > 0) - (r < 0); }

struct Setting {
  const char *name;
  tlw::uca::Params p;
  UColAttributeValue strength, alternate;
};
const Setting kSettings[] = {{"tertiary", {3, false}, UCOL_TERTIARY, UCOL_NON_IGNORABLE},
                             {"shifted", {3, true}, UCOL_TERTIARY, UCOL_SHIFTED},
                             {"primary", {1, false}, UCOL_PRIMARY, UCOL_NON_IGNORABLE}};

UCollator *open_icu(const Setting &s) {
  UErrorCode st = U_ZERO_ERROR;
  UCollator *c = ucol_open("", &st);
  if (U_FAILURE(st)) return nullptr;
  ucol_setStrength(c, s.strength);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, s.alternate, &st);
  return U_SUCCESS(st) ? c : nullptr;
}

// Han ideographs are where the two orders part: a pair with one in each
// word at the same place is left out.
bool han(char16_t u) { return (u >= 0x3400 && u < 0xA000) || (u >= 0xF900 && u < 0xFB00); }
bool both_han_somewhere(const std::u16string &a, const std::u16string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return han(a[i]) && han(b[i]);
  return false;
}

struct Case {
  std::string name;
  const Setting *setting;
  bool utf8;
  std::vector<Pair> pairs;
  UCollator *icu = nullptr;
};

std::vector<std::unique_ptr<Case>> &cases() {
  static std::vector<std::unique_ptr<Case>> v;
  return v;
}
std::map<std::string, double> &best() {  // benchmark name -> comparisons per second
  static std::map<std::string, double> m;
  return m;
}

int ours(const Case &c, const Pair &p) {
  if (c.utf8)
    return tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(p.a8.data()), p.a8.size(),
                                  reinterpret_cast<const uint8_t *>(p.b8.data()), p.b8.size(),
                                  c.setting->p);
  return tlw::uca::compare_utf16(p.a16.data(), p.a16.size(), p.b16.data(), p.b16.size(), c.setting->p);
}
int icu(const Case &c, const Pair &p) {
  if (c.utf8) {
    UErrorCode st = U_ZERO_ERROR;
    return ucol_strcollUTF8(c.icu, p.a8.data(), int32_t(p.a8.size()), p.b8.data(), int32_t(p.b8.size()),
                            &st);
  }
  return ucol_strcoll(c.icu, reinterpret_cast<const UChar *>(p.a16.data()), int32_t(p.a16.size()),
                      reinterpret_cast<const UChar *>(p.b16.data()), int32_t(p.b16.size()));
}

template <bool kOurs>
void run(benchmark::State &st, const Case *c) {
  auto t0 = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : st) {
    int acc = 0;
    for (const Pair &p : c->pairs) acc += kOurs ? ours(*c, p) : icu(*c, p);
    benchmark::DoNotOptimize(acc);
    n += int64_t(c->pairs.size());
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  st.SetItemsProcessed(n);
  if (secs > 0.01) {
    double &b = best()[c->name + (kOurs ? "/ours" : "/icu")];
    b = std::max(b, double(n) / secs);
  }
}

struct Summary {
  Summary() {  // the tables it prints outlive it
    best();
    cases();
  }
  ~Summary() {
    if (best().empty()) return;
    std::printf("\nCollation summary: comparisons per second (best of the repetitions);\n"
                "ratio = ours / ICU.\n\n%-28s %12s %12s %7s  %s\n", "case", "ours", "icu", "ratio",
                "target");
    for (const auto &c : cases()) {
      double o = best()[c->name + "/ours"], i = best()[c->name + "/icu"];
      if (o <= 0 || i <= 0) continue;
      std::printf("%-28s %12.0f %12.0f %7.2f  >= 2x %s  %s\n", c->name.c_str(), o, i, o / i,
                  c->utf8 ? "ucol_strcollUTF8" : "ucol_strcoll", o / i >= 2 ? "met" : "NOT met");
    }
  }
};

struct Register {
  Register() {
    std::vector<std::string> words = mowords::words(20000);
    if (words.size() < 100) {
      std::fprintf(stderr, "collation benchmarks refused: too few catalogs under /usr/share/locale\n");
      return;
    }
    std::vector<std::string> sorted = words;
    for (const Setting &s : kSettings) {
      UCollator *coll = open_icu(s);
      if (!coll) continue;
      std::sort(sorted.begin(), sorted.end(), [&](const std::string &a, const std::string &b) {
        UErrorCode st = U_ZERO_ERROR;
        return ucol_strcollUTF8(coll, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &st) < 0;
      });
      for (const char *order : {"random", "neighbours"}) {
        std::mt19937 rng(7);
        std::vector<Pair> pairs;
        for (size_t i = 0; pairs.size() < kPairs && i < 4 * kPairs; ++i) {
          Pair p;
          if (order[0] == 'r') {
            p.a8 = words[rng() % words.size()];
            p.b8 = words[rng() % words.size()];
          } else {
            size_t k = 1 + rng() % (sorted.size() - 1);
            p.a8 = sorted[k - 1];
            p.b8 = sorted[k];
          }
          p.a16 = bench::utf8_to_utf16(p.a8);
          p.b16 = bench::utf8_to_utf16(p.b8);
          if (!both_han_somewhere(p.a16, p.b16)) pairs.push_back(std::move(p));
        }
        for (bool utf8 : {false, true}) {
          auto c = std::make_unique<Case>();
          c->name = std::string("uca/") + s.name + "/" + order + (utf8 ? "/utf8" : "/utf16");
          c->setting = &s;
          c->utf8 = utf8;
          c->pairs = pairs;
          c->icu = coll;
          size_t differ = 0;
          for (const Pair &p : c->pairs) differ += sign(ours(*c, p)) != sign(icu(*c, p));
          if (differ) {
            std::fprintf(stderr, "refused %s: %zu pairs differ from ICU\n", c->name.c_str(), differ);
            continue;
          }
          const Case *cp = c.get();
          benchmark::RegisterBenchmark((c->name + "/ours").c_str(), run<true>, cp);
          benchmark::RegisterBenchmark((c->name + "/icu").c_str(), run<false>, cp);
          cases().push_back(std::move(c));
        }
      }
    }
  }
};

Summary g_summary;    // prints after the run
Register g_register;  // before main registers the conversion cases

}  // namespace
