#!/usr/bin/env bash
# What the noise blanker and the automatic notch buy the decoders (make bench).
set -euo pipefail
BUILD=${1:-build}
exec "$BUILD/bench/rx_chain/stage_gain" --chars 300 --seeds 2
