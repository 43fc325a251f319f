// A Big5 table set both ways through lxgcnvc, against ICU (ucnv_convertEx)
// and iconv, on the machine's Traditional Chinese catalogs (zh_TW): the
// strings that all three give the same bytes for, joined to about 1 MiB.
// One iteration is one whole text; the ratio is ours over the peer's time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "imgbuild/tlwimg.h"
#include "peers.h"
#include "tlwlxg.h"

namespace {

constexpr size_t kBytes = size_t(1) << 20;

struct Big5 {
  tlwimg::Table table;
  lxglo glo{};
  lxcshnd u8 = nullptr, b5 = nullptr;
  bench::IcuPair icu_to{"UTF-8", "Big5"}, icu_from{"Big5", "UTF-8"};
  bench::Iconv iconv_to{"UTF-8", "BIG5"}, iconv_from{"BIG5", "UTF-8"};
  std::string text, coded;  // UTF-8, and the same in Big5
  bench::Bytes out;

  // Ours into `to`; bytes written, or kFail short of one whole call.
  size_t ours(lxcshnd from, lxcshnd to, const std::string &in, uint8_t *o, size_t cap) {
    uint64_t dl = cap, sl = in.size();
    uint64_t w = lxgcnvc(o, to, &dl, nullptr, in.data(), from, &sl, nullptr, 0, nullptr, &glo);
    return glo.status || glo.warning || sl != in.size() ? bench::kFail : size_t(w);
  }
  static std::string as_string(const bench::Bytes &b, size_t n) {
    return n == bench::kFail ? std::string() : std::string(b.begin(), b.begin() + long(n));
  }
  // The bytes each of the three gives for s, when they agree.
  bool held(const std::string &s, std::string &b) {
    bench::Bytes o(4 * s.size() + 16);
    auto in = reinterpret_cast<const uint8_t *>(s.data());
    b = as_string(o, ours(u8, b5, s, o.data(), o.size()));
    if (b.empty()) return false;
    if (as_string(o, icu_to.run(in, s.size(), o.data(), o.size())) != b) return false;
    if (as_string(o, iconv_to.run(in, s.size(), o.data(), o.size())) != b) return false;
    return as_string(o, ours(b5, u8, b, o.data(), o.size())) == s;
  }

  Big5() {
    tlwimg::Bytes ia = tlwimg::owncodec(873), ib = tlwimg::charmap("BIG5");
    if (ia.empty() || ib.empty() || !icu_to.ok() || !iconv_to.ok()) return;
    u8 = table.add("AL32UTF8", std::move(ia));
    b5 = table.add("BIG5", std::move(ib));
    table.init(&glo, 0);
    std::vector<std::string> keep;
    std::string dir = "/usr/share/locale/zh_TW/LC_MESSAGES/";
    for (const std::string &d : bench::catalog_domains())
      for (const std::string &s : bench::mo_strings(dir + d + ".mo")) {
        std::string b;
        if (!s.empty() && held(s, b)) keep.push_back(s);
      }
    if (keep.empty()) return;
    text = bench::fill(keep, kBytes);
    std::string b;
    if (!held(text, b)) {
      text.clear();
      return;
    }
    coded = b;
    out.resize(4 * text.size() + 64);
  }
};

Big5 &big5() {
  static Big5 b;
  return b;
}

enum Who { kOurs, kIcu, kIconv };

void run(benchmark::State &st, bool to_big5, Who who) {
  Big5 &b = big5();
  if (b.text.empty()) {
    st.SkipWithError("no Traditional Chinese catalogs or no Big5 converter");
    return;
  }
  const std::string &in = to_big5 ? b.text : b.coded;
  auto p = reinterpret_cast<const uint8_t *>(in.data());
  for (auto _ : st) {
    size_t n;
    if (who == kOurs)
      n = to_big5 ? b.ours(b.u8, b.b5, in, b.out.data(), b.out.size())
                  : b.ours(b.b5, b.u8, in, b.out.data(), b.out.size());
    else if (who == kIcu)
      n = (to_big5 ? b.icu_to : b.icu_from).run(p, in.size(), b.out.data(), b.out.size());
    else
      n = (to_big5 ? b.iconv_to : b.iconv_from).run(p, in.size(), b.out.data(), b.out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}

}  // namespace

BENCHMARK_CAPTURE(run, ours, true, kOurs)->Name("big5/AL32UTF8_>_BIG5/ours");
BENCHMARK_CAPTURE(run, icu, true, kIcu)->Name("big5/AL32UTF8_>_BIG5/icu");
BENCHMARK_CAPTURE(run, iconv, true, kIconv)->Name("big5/AL32UTF8_>_BIG5/iconv");
BENCHMARK_CAPTURE(run, ours, false, kOurs)->Name("big5/BIG5_>_AL32UTF8/ours");
BENCHMARK_CAPTURE(run, icu, false, kIcu)->Name("big5/BIG5_>_AL32UTF8/icu");
BENCHMARK_CAPTURE(run, iconv, false, kIconv)->Name("big5/BIG5_>_AL32UTF8/iconv");
