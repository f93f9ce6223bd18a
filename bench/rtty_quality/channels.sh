#!/usr/bin/env bash
# Decoder quality on the harness's other channels, at two SNR points (the README's second table).
#   bench/rtty_quality/channels.sh <build dir> [chars]
set -euo pipefail
BUILD=${1:-build}
CHARS=${2:-2000}
CER="$BUILD/bench/rtty_quality/rtty_cer"
row() {
  local name=$1
  shift
  "$CER" --from -6 --to 3 --step 9 --chars "$CHARS" --jobs 2 "$@" | tail -n 2 |
    sed "s/^| /| $name | /"
}
echo "| channel | SNR (dB) | STANDARD | STANDARD sq65 | DX NOISE FILTER | DX NOISE FILTER sq65 | minimodem | ideal NCFSK |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
row "noise only, 1.5 stop bits"
row "1 stop bit" --stop 1.0
row "2 stop bits" --stop 2.0
row "baud 0.5 % fast" --baud-error 0.005
row "baud 1 % slow" --baud-error -0.01
row "tones 10 Hz high" --offset 10
row "tones 30 Hz high" --offset 30
row "clicks, 5 per second at 10x" --clicks 5
row "carrier at the centre, -6 dB" --carrier -6
row "reversed shift" --reverse
