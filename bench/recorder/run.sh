#!/usr/bin/env bash
# A recording of MP3 + 192 kHz I/Q beside the receive chain: CPU of each part and the longest time
# a recorder call held the radio link's thread; then the writer's throughput (make bench).
set -euo pipefail
BUILD=${1:-build}
exec "$BUILD/bench/recorder/recorder_load" --seconds "${RECORDER_BENCH_SECONDS:-20}"
