#!/usr/bin/env bash
# A log of 250 000 QSOs imported, copied and exported through the page against the real program:
# each step's time, the peak memory of the program and of each renderer, the script heaps and long
# tasks of the log and main windows (ZUV_ADIF_BENCH_QSOS changes the count).
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
export ZUV_BUILD_DIR="$PWD/$BUILD"
cd ui && ZUV_ADIF_BENCH=1 node ../tests/e2e/run.mjs adif-bench
