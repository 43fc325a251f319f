#!/usr/bin/env bash
# Builds the fuzz preset (clang, ASan+UBSan) and runs every fuzz target for
# a bounded time, starting from the seeds under fuzz/corpus/<target>/.
# TLW_FUZZ_SECONDS sets the time per target (default 45); TLW_FUZZ_JOBS how
# many targets run at once (default half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${TLW_FUZZ_SECONDS:-45}
cores=$(nproc)
jobs=${TLW_FUZZ_JOBS:-$(( cores > 1 ? cores / 2 : 1 ))}

# TLW_MKDATA: a data-directory writer of an optimised build of these sources.
cmake --preset fuzz ${TLW_MKDATA:+-DTLW_MKDATA="$TLW_MKDATA"} >/dev/null
cmake --build --preset fuzz -j"$cores"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its log goes to build/fuzz/logs/<target>.log.
run_one() {
  local exe=$1 name work arts dirs
  name=$(basename "$exe")
  work=build/fuzz/corpus/$name      # grows during the run, not committed
  arts=build/fuzz/artifacts/$name
  mkdir -p "$work" "$arts"
  dirs=("$work")
  [[ -d fuzz/corpus/$name ]] && dirs+=("fuzz/corpus/$name")
  "$exe" -max_total_time="$secs" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$arts/" "${dirs[@]}" \
         >"build/fuzz/logs/$name.log" 2>&1
}

mkdir -p build/fuzz/logs
targets=()
for exe in build/fuzz/fuzz/fuzz_*; do
  [[ -f $exe && -x $exe ]] && targets+=("$exe")
done
((${#targets[@]})) || { echo "no fuzz targets built"; exit 1; }
echo "-- ${#targets[@]} targets, ${secs}s each, $jobs at a time"

# Every target runs even when one fails; the failures are listed last.
declare -A pid_of=()
failed=()
reap() {
  local name=$1
  if wait "${pid_of[$name]}"; then
    echo "-- $name: $(grep -m1 -E '^stat::number_of_executed_units' "build/fuzz/logs/$name.log" || echo done)"
  else
    failed+=("$name")
    echo "-- $name FAILED:"
    tail -n 40 "build/fuzz/logs/$name.log"
  fi
  unset "pid_of[$name]"
}
running=()
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  run_one "$exe" &
  pid_of[$name]=$!
  running+=("$name")
  if ((${#running[@]} >= jobs)); then
    reap "${running[0]}"
    running=("${running[@]:1}")
  fi
done
for name in "${running[@]}"; do reap "$name"; done

if ((${#failed[@]})); then
  echo "fuzzing FAILED: ${failed[*]} (inputs under build/fuzz/artifacts/, logs under build/fuzz/logs/)"
  exit 1
fi
echo "fuzzing passed"
