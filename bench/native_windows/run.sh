#!/usr/bin/env bash
# What the native windows cost while receiving (make bench): CPU of the program, its web processes
# and its network process, with the main window's frame rates, on a virtual 1366×768 screen.
# ZUV_NATIVE_BENCH_SECONDS and ZUV_NATIVE_BENCH_PATHS: see native_windows.mjs.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
export ZUV_BUILD_DIR="$PWD/$BUILD"
exec node --experimental-websocket --no-warnings bench/native_windows/native_windows.mjs
