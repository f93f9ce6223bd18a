#!/usr/bin/env bash
# Builds the front end into ui/dist (compiled into the program afterwards).
set -euo pipefail
cd "$(dirname "$0")/../ui" 2>/dev/null || exit 0
[ -f package.json ] || exit 0
npm run build --silent
