#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, address and undefined-behaviour sanitizers) and
# runs each for a bounded time from a copy of its seed corpus. Any crash, leak, time-out or memory
# blow-up fails the run. Usage: scripts/fuzz.sh [build folder] [seconds per target]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-${ZUV_FUZZ_SECONDS:-15}}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found" >&2
  exit 1
fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 1
cmake --build "$BUILD" --target zuv_all_fuzzers -j "$(nproc)" >/dev/null || {
  cmake --build "$BUILD" --target zuv_all_fuzzers -j 1 2>&1 | tail -40
  exit 1
}
# One fuzzer per core at a time: each runs for a fixed time, so the targets side by side take
# that time once per core instead of once per target.
run_one() {
  local exe=$1 name seeds work
  name=$(basename "$exe")
  seeds=$(cat "$(dirname "$exe")/corpus_dir.txt")
  work=$(mktemp -d)
  cp -r "$seeds"/. "$work"/ 2>/dev/null
  if "$exe" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$BUILD/$name-" "$work" >"$BUILD/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/$name.log" | grep -o '[0-9]*$') runs)"
    rm -rf "$work"
  else
    echo "fuzz: $name FAILED (log: $BUILD/$name.log)"
    tail -40 "$BUILD/$name.log"
    rm -rf "$work"
    return 1
  fi
}
status=0
jobs_at_once=$(nproc)
pids=()
for exe in $(find "$BUILD/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort); do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do sleep 0.2; done
  run_one "$exe" &
  pids+=($!)
done
# bash keeps the exit status of every background job until it is asked for it.
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
