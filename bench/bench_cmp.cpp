// String comparison: the dispatcher's byte compare against memcmp on long
// strings that differ only at the end, and against strcmp on the words of
// the machine's translated catalogs (the western corpus), in the built-in
// US7ASCII locale; and the UCA root sort through the dispatcher against the
// engine's own UTF-8 entry on the same words. Rates are bytes of the first
// string per second; the ratio is read from the two rows of a case.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/collate/uca.h"
#include "corpus.h"
#include "tlwlxc.h"

namespace {

struct Env {
  lxglo glo;
  lxhnd hnd;
  Env() {
    lxlinit(&glo, nullptr, 0, nullptr, 0);
    lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &hnd, 0, &glo);
  }
};

Env &env() {
  static Env e;
  return e;
}

// Two equal long strings but for their last byte.
struct Long {
  std::string a, b;
  explicit Long(size_t n) : a(n, 'x'), b(n, 'x') {
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = char('a' + (i * 7) % 26);
    b[n - 1] = 'z';
  }
};

// Words of translated messages in Latin scripts, in catalog order, each
// compared with the next.
const std::vector<std::string> &words() {
  static std::vector<std::string> w = [] {
    std::vector<std::string> v;
    for (const bench::Corpus &c : bench::load_corpora("/usr/share/locale", "/usr/include")) {
      if (c.name != "western") continue;
      for (const std::string &s : c.strings) {
        std::string cur;
        for (char ch : s + " ") {
          bool letter = (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
          if (letter || (ch & 0x80)) {
            cur += ch;
          } else {
            if (cur.size() >= 2) v.push_back(cur);
            cur.clear();
          }
        }
        if (v.size() > 20000) break;
      }
    }
    return v;
  }();
  return w;
}

void long_ours(benchmark::State &st, uint32_t flags) {
  Long s(size_t(st.range(0)));
  Env &e = env();
  for (auto _ : st)
    benchmark::DoNotOptimize(lxCmpStr(s.a.data(), s.b.data(), s.a.size(), s.b.size(), flags,
                                      &e.hnd, &e.glo));
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

void long_memcmp(benchmark::State &st) {
  Long s(size_t(st.range(0)));
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.a.data());
    benchmark::DoNotOptimize(std::memcmp(s.a.data(), s.b.data(), s.a.size()));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

template <class F>
void short_run(benchmark::State &st, F f) {
  const std::vector<std::string> &w = words();
  int64_t bytes = 0;
  for (size_t i = 0; i + 1 < w.size(); ++i) bytes += int64_t(w[i].size());
  for (auto _ : st)
    for (size_t i = 0; i + 1 < w.size(); ++i) benchmark::DoNotOptimize(f(w[i], w[i + 1]));
  st.SetBytesProcessed(int64_t(st.iterations()) * bytes);
}

void short_ours(benchmark::State &st) {
  Env &e = env();
  short_run(st, [&](const std::string &a, const std::string &b) {
    return lxCmpStr(a.data(), b.data(), a.size(), b.size(), 0, &e.hnd, &e.glo);
  });
}

// The NUL-terminated way (linguistic bit with the binary collation).
void short_ours_nul(benchmark::State &st) {
  Env &e = env();
  short_run(st, [&](const std::string &a, const std::string &b) {
    return lxCmpStr(a.c_str(), b.c_str(), a.size(), b.size(), LXCMP_LINGUISTIC, &e.hnd, &e.glo);
  });
}

void short_strcmp(benchmark::State &st) {
  short_run(st, [](const std::string &a, const std::string &b) {
    benchmark::DoNotOptimize(a.c_str());
    return std::strcmp(a.c_str(), b.c_str());
  });
}

// The same words in AL32UTF8 under the UCA root sort: the
// dispatcher and its iterators against the engine's own UTF-8 entry.
struct Uca {
  tlwimg::Table table;
  lxglo glo;
  lxhnd hnd;
  std::vector<std::string> words;
  Uca() {
    table.add("AL32UTF8", tlwimg::owncodec(873));
    tlwimg::add_sorts(table);
    table.init(&glo);
    lxhLaToId("AMERICAN_AMERICA.AL32UTF8", 0, &hnd, 0, &glo);
    int err = 1;
    hnd.sort_slot = uint16_t(lxpbget("UCA1400_ROOT", 12, *glo.objref, &err));
    words = ::words();
  }
};

Uca &uca() {
  static Uca u;
  return u;
}

template <class F>
void uca_run(benchmark::State &st, F f) {
  Uca &u = uca();
  int64_t bytes = 0;
  for (size_t i = 0; i + 1 < u.words.size(); ++i) bytes += int64_t(u.words[i].size());
  for (auto _ : st)
    for (size_t i = 0; i + 1 < u.words.size(); ++i) benchmark::DoNotOptimize(f(u, u.words[i], u.words[i + 1]));
  st.SetBytesProcessed(int64_t(st.iterations()) * bytes);
}

void uca_ours(benchmark::State &st) {
  uca_run(st, [](Uca &u, const std::string &a, const std::string &b) {
    return lxCmpStr(a.data(), b.data(), a.size(), b.size(), LXCMP_LINGUISTIC, &u.hnd, &u.glo);
  });
}

void uca_engine(benchmark::State &st) {
  uca_run(st, [](Uca &, const std::string &a, const std::string &b) {
    return tlw::uca::compare_utf8(reinterpret_cast<const uint8_t *>(a.data()), a.size(),
                                  reinterpret_cast<const uint8_t *>(b.data()), b.size(), {});
  });
}

BENCHMARK(uca_ours)->Name("cmp/uca/ours");
BENCHMARK(uca_engine)->Name("cmp/uca/engine_utf8");
BENCHMARK_CAPTURE(long_ours, bytes, 0u)->Name("cmp/long/ours")->Arg(1 << 16);
BENCHMARK_CAPTURE(long_ours, folded, LXCMP_FOLD)->Name("cmp/long/ours_folded")->Arg(1 << 16);
BENCHMARK(long_memcmp)->Name("cmp/long/memcmp")->Arg(1 << 16);
BENCHMARK(short_ours)->Name("cmp/short/ours");
BENCHMARK(short_ours_nul)->Name("cmp/short/ours_nul");
BENCHMARK(short_strcmp)->Name("cmp/short/strcmp");

}  // namespace
