#!/bin/sh
# Configures the bench preset, builds it and runs every conversion
# benchmark; extra arguments go to the benchmark program, e.g.
#   bench/run.sh --benchmark_filter='cnv/'
set -eu
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j8 --target tlwbench
# Best of five short repetitions: the summary takes the fastest of each,
# which keeps the ratios steady on a busy machine.
exec build/bench/bench/tlwbench --benchmark_repetitions=5 --benchmark_min_time=0.2 "$@"
