#!/usr/bin/env bash
# Measures where the build's time goes: a clean build of every target in a folder of its own,
# without ccache, with the CPU time (user + sys) of every compile and link recorded. CPU time
# hardly depends on what else the machine runs, so the figures can be compared between runs;
# the wall time on N cores is estimated from them.
#
#   scripts/build-times.sh [build folder] [jobs]      (default: build-times, nproc)
#   scripts/build-times.sh --report <build folder>    prints the report of an earlier run again
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--report" ]; then
  exec python3 scripts/build-times-report.py "$2/build-times.log"
fi
BUILD=${1:-build-times}
JOBS=${2:-$(nproc)}
rm -rf "$BUILD"
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
LOG="$BUILD/build-times.log"
: >"$LOG"
# The page is built the same way as `make build` does it; its time is taken apart from the C++.
ui_start=$(date +%s.%N)
bash scripts/build-ui.sh >/dev/null
ui_end=$(date +%s.%N)
echo "ui - $(echo "$ui_end - $ui_start" | bc) 0 0" >>"$LOG"
export CCACHE_DISABLE=1 ZUV_BUILD_TIMES_LOG="$LOG"
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/build-times-launcher.sh" \
  -DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/build-times-launcher.sh" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$PWD/scripts/build-times-launcher.sh" >/dev/null
start=$(date +%s.%N)
cmake --build "$BUILD" -j "$JOBS" >"$BUILD/build-output.log" 2>&1 || { tail -30 "$BUILD/build-output.log"; exit 1; }
end=$(date +%s.%N)
echo "wall - $(echo "$end - $start" | bc) 0 0" >>"$LOG"
python3 scripts/build-times-report.py "$LOG" "$JOBS"
