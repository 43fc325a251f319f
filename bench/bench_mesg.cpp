// Message lookups side by side with the C library's dgettext on the same
// catalog: the message files made at build time from the machine's French
// coreutils and libc catalogs, the same messages in the same random order.
//   mesg/warm/...      a fully preloaded cache (no file is read)
//   mesg/cold/...      no cache; the reads counter gives block reads per
//                      lookup (read calls of the process, from /proc)
//   mesg/open_preload  opening a handle and attaching a full preload; the
//                      counter gives the time per 1,000 messages of the file
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <libintl.h>
#include <random>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "msbwrite/msbwrite.h"
#include "tlwlms.h"

namespace {

struct MesgBench {
  tlwimg::Table table;
  lxglo glo{};
  lxhnd fr{};
  std::string dir = std::string(TLW_MESG_HOME) + "/gnu/mesg";
  msbw::CatalogSet cat;
  // Translated messages in a random order: number, domain, original.
  struct Pick {
    int32_t number;
    const char *domain;
    std::string id;
  };
  std::vector<Pick> picks;
  size_t messages = 0;
  bool ok = false;

  MesgBench() {
    table.add("AL32UTF8", tlwimg::owncodec(873));
    table.add_language("FRENCH", "f");
    table.init(&glo);
    if (!lxhLaToId("FRENCH_AMERICA.AL32UTF8", 0, &fr, 0, &glo)) return;
    std::string err;
    if (!cat.load(TLW_LOCALE_DIR, {{"coreutils", 0}, {"libc", 65536}}, {"fr", "ru"},
                  msbw::max_text(3), &err))
      return;
    std::vector<Pick> all;
    for (const auto &e : cat.entries())
      if (!e.str[0].empty()) all.push_back({e.number, e.number > 65536 ? "libc" : "coreutils", e.id});
    messages = cat.entries().size();
    std::mt19937 rng(2026);
    for (int i = 0; i < 4096; ++i) picks.push_back(all[rng() % all.size()]);
    // The C library reads the same catalogs.
    setenv("LANGUAGE", "fr", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("coreutils", TLW_LOCALE_DIR);
    bindtextdomain("libc", TLW_LOCALE_DIR);
    ok = true;
  }

  bool open(lmshnd *h, size_t *msg, size_t *cmt, uint8_t ts = 0) {
    lmsaicmt(h, dir.c_str(), "gnu", "cu", nullptr, &fr, &glo, msg, cmt, nullptr, ts, nullptr);
    return h->msg_state == 2;
  }
  // A handle for a benchmark, or the reason it cannot run.
  bool start(benchmark::State &st, lmshnd *h, size_t *msg, size_t *cmt, uint8_t ts = 0) {
    if (ok && open(h, msg, cmt, ts)) return true;
    st.SkipWithError("no message files or catalogs");
    return false;
  }
};

MesgBench &mb() {
  static MesgBench b;
  return b;
}

long read_calls() {
  std::ifstream f("/proc/self/io");
  std::string k;
  long v;
  while (f >> k >> v)
    if (k == "syscr:") return v;
  return 0;
}

void warm(benchmark::State &st, uint8_t ts) {
  MesgBench &b = mb();
  lmshnd h;
  size_t msg, cmt;
  if (!b.start(st, &h, &msg, &cmt, ts)) return;
  std::vector<uint64_t> area((msg + cmt) / 8 + 1);
  lmsacin(area.data(), msg + cmt, 0);
  lmsacb(&h, reinterpret_cast<lmscache *>(area.data()), 1, 1, cmt);
  if (h.msg_state != 3) st.SkipWithError("not fully preloaded");
  char buf[2048];
  size_t i = 0;
  for (auto _ : st) {
    const char *t = lmsagbf(&h, b.picks[i++ & 4095].number, buf, sizeof buf);
    benchmark::DoNotOptimize(t);
  }
  lmsatrm(&h);
}

void BM_warm_lmsagbf(benchmark::State &st) { warm(st, 0); }
void BM_warm_lmsagbf_threadsafe(benchmark::State &st) { warm(st, 1); }

void BM_warm_dgettext(benchmark::State &st) {
  MesgBench &b = mb();
  if (!b.ok) {
    st.SkipWithError("no catalogs");
    return;
  }
  size_t i = 0;
  for (auto _ : st) {
    const MesgBench::Pick &p = b.picks[i++ & 4095];
    const char *t = dgettext(p.domain, p.id.c_str());
    benchmark::DoNotOptimize(t);
  }
}

void BM_cold_lmsagbf(benchmark::State &st) {
  MesgBench &b = mb();
  lmshnd h;
  size_t msg, cmt;
  if (!b.start(st, &h, &msg, &cmt)) return;
  char buf[2048];
  size_t i = 0;
  // The counter's own reads are counted once, outside the loop.
  long r0 = read_calls();
  for (auto _ : st) {
    const char *t = lmsagbf(&h, b.picks[i++ & 4095].number, buf, sizeof buf);
    benchmark::DoNotOptimize(t);
  }
  long reads = read_calls() - r0 - 1;
  st.counters["reads"] = benchmark::Counter(double(reads) / double(st.iterations()));
  lmsatrm(&h);
}

void BM_open_preload(benchmark::State &st) {
  MesgBench &b = mb();
  lmshnd h;
  size_t msg, cmt;
  if (!b.start(st, &h, &msg, &cmt)) return;
  lmsatrm(&h);
  std::vector<uint64_t> area((msg + cmt) / 8 + 1);
  for (auto _ : st) {
    b.open(&h, &msg, &cmt);
    lmsacin(area.data(), msg + cmt, 0);
    lmsacb(&h, reinterpret_cast<lmscache *>(area.data()), 1, 1, cmt);
    benchmark::DoNotOptimize(h.msg_state);
    lmsatrm(&h);
  }
  // Seconds per 1,000 messages of the file.
  st.counters["per_1000_msgs"] =
      benchmark::Counter(double(b.messages) / 1000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_warm_lmsagbf)->Name("mesg/warm/random/lmsagbf");
BENCHMARK(BM_warm_lmsagbf_threadsafe)->Name("mesg/warm/random/lmsagbf_threadsafe");
BENCHMARK(BM_warm_dgettext)->Name("mesg/warm/random/dgettext");
BENCHMARK(BM_cold_lmsagbf)->Name("mesg/cold/random/lmsagbf");
BENCHMARK(BM_open_preload)->Name("mesg/open_preload")->Unit(benchmark::kMicrosecond);
