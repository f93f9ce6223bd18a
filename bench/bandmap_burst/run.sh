#!/usr/bin/env bash
# What a burst of DX-cluster spots and a sustained 200 spots a second cost the program and each of
# its native windows (make bench); ZUV_BURST_BENCH_SECONDS: see bandmap_burst.mjs.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
export ZUV_BUILD_DIR="$PWD/$BUILD"
exec node --experimental-websocket --no-warnings bench/bandmap_burst/bandmap_burst.mjs
