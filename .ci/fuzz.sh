#!/usr/bin/env bash
# Builds the fuzz preset (clang, ASan+UBSan) and runs every fuzz target for
# a bounded time, starting from the seeds under fuzz/corpus/<target>/.
# TLW_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${TLW_FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
found=0
failed=()
for exe in build/fuzz/fuzz/fuzz_*; do
  [[ -f $exe && -x $exe ]] || continue
  found=1
  name=$(basename "$exe")
  work=build/fuzz/corpus/$name      # grows during the run, not committed
  arts=build/fuzz/artifacts/$name
  mkdir -p "$work" "$arts"
  dirs=("$work")
  [[ -d fuzz/corpus/$name ]] && dirs+=("fuzz/corpus/$name")
  echo "-- $name: ${secs}s"
  # Every target runs even when one fails; the failures are listed last.
  if ! "$exe" -max_total_time="$secs" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$arts/" "${dirs[@]}"; then
    failed+=("$name")
  fi
done
((found)) || { echo "no fuzz targets built"; exit 1; }
if ((${#failed[@]})); then
  echo "fuzzing FAILED: ${failed[*]} (inputs under build/fuzz/artifacts/)"
  exit 1
fi
echo "fuzzing passed"
