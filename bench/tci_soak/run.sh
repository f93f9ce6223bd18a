#!/usr/bin/env bash
# The radio link soaked for 10 minutes under a hostile radio (make bench). ZUV_SOAK_SECONDS=60
# runs it short.
set -euo pipefail
BUILD=${1:-build}
exec "$BUILD/bench/tci_soak/tci_soak" --seconds "${ZUV_SOAK_SECONDS:-600}"
