#!/bin/sh
# Builds the bench preset and runs every benchmark (conversion on real text
# from the machine's message catalogs, messages, comparison, locales), the
# peers interleaved with ours, best of many rounds. Installs what it needs
# from Debian's packages when run as root. Writes build/bench/out/RESULTS.md
# and throughput.png; a full run (no arguments) also updates bench/RESULTS.md
# and bench/throughput.png.
#   bench/run.sh                                  # everything
#   bench/run.sh --benchmark_filter='^short/'     # one group
#   TLW_BENCH_ROUNDS=10 bench/run.sh              # more rounds
set -eu
cd "$(dirname "$0")/.."

# Tools, and the packages whose catalogs make the corpora.
pkgs="cmake ninja-build g++ pkg-config libbenchmark-dev libicu-dev zlib1g-dev gnuplot-nox
  iso-codes xkb-data libglib2.0-data libgtk2.0-common shared-mime-info libc-l10n locales
  coreutils apt dpkg bash gettext tar sed grep diffutils findutils"
need=""
for p in $pkgs; do dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"; done
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
  else
    echo "bench/run.sh: missing packages:$need" >&2
    exit 1
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j3 --target tlwbench
out=build/bench/out
mkdir -p "$out"
load0=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date -u '+%Y-%m-%d %H:%M UTC')
build/bench/bench/tlwbench --benchmark_repetitions="${TLW_BENCH_ROUNDS:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.01 \
  --tlw_out="$out" "$@" >"$out/console.txt"
load1=$(cut -d' ' -f1-3 /proc/loadavg)

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
icu=$(pkg-config --modversion icu-uc)
glibc=$(ldd --version | head -n1 | sed 's/.* //')
{
  echo "# Benchmarks: measured results"
  echo
  echo "\`bench/run.sh\` on $start: $cpu, $(nproc) CPUs; glibc $glibc (iconv), ICU $icu;"
  echo "load average (1, 5, 15 min) $load0 before the run and $load1 after it."
  echo "Every figure is the best of ${TLW_BENCH_ROUNDS:-5} rounds, the rounds of all cases"
  echo "interleaved at random, so ours and each peer see the same machine."
  if [ "$(echo "$load0 $load1" | awk '{print ($1 >= 2 || $4 >= 2)}')" = 1 ]; then
    echo "The machine was busy (load average 2 or more): ratios are steadier than the"
    echo "absolute figures; take final numbers on a quiet machine."
  fi
  echo
  echo "![Throughput against input size](throughput.png)"
  echo
  cat "$out/results.md"
} >"$out/RESULTS.md"

if grep -q '^[0-9]' "$out/sweep.dat" 2>/dev/null; then
  gnuplot <<GP
set terminal pngcairo size 1200,520 font "DejaVu Sans,10"
set output "$out/throughput.png"
set datafile missing "NaN"
set multiplot layout 1,2 title "Mixed-script text from the message catalogs, one call per input"
set logscale xy
set xlabel "input bytes"
set ylabel "MB/s of input"
set key bottom right
set grid
set format x "%.0s%cB"
set title "UTF-8 to UTF-16"
plot for [k=2:6] "$out/sweep.dat" using 1:k with linespoints title word("tlwcore ICU iconv simdutf memcpy", k-1)
set title "UTF-16 to UTF-8"
plot for [k=7:11] "$out/sweep.dat" using 1:k with linespoints title word("tlwcore ICU iconv simdutf memcpy", k-6)
unset multiplot
GP
fi

if [ $# -eq 0 ]; then
  cp "$out/RESULTS.md" bench/RESULTS.md
  [ -f "$out/throughput.png" ] && cp "$out/throughput.png" bench/throughput.png
fi
echo "results: $out/RESULTS.md"
