#!/usr/bin/env bash
# Runs every benchmark executable, then each area's own bench script (short versions).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
export ZUV_BUILD_DIR="$PWD/$BUILD"
status=0
for exe in $(find "$BUILD/bench" -maxdepth 3 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.2 || status=1
done
for script in $(find bench -mindepth 2 -maxdepth 2 -name run.sh | sort); do
  echo "== $script"
  bash "$script" "$BUILD" || status=1
done
exit $status
