#!/usr/bin/env bash
# Short version of the decoder quality table (make bench). The full table and the command that
# made it are in README.md.
set -euo pipefail
BUILD=${1:-build}
exec "$BUILD/bench/rtty_quality/rtty_cer" --from -12 --to 0 --step 3 --chars 600 --jobs 3
