#!/usr/bin/env bash
# Runs all tests: C++ (ctest), front-end unit tests (Vitest) and browser end-to-end tests (Playwright).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
export ZUV_BUILD_DIR="$PWD/$BUILD"
# Every process the tests start inherits this mark; at the end none may still run.
export ZUV_TEST_RUN="zuv-test-$$-$(date +%s%N)"
# Every temporary folder of the run (the tests' HOMEs, browser profiles, servers' files) lies in a
# folder of its own: a process that lost the mark is still found by its HOME there.
# Open to every user as /tmp is (a test builds the package as another user).
RUN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zuv-test-run-XXXXXX")
chmod 1777 "$RUN_TMP"
export TMPDIR="$RUN_TMP"

# Windows and function keys are tested on a virtual display when no real one is there.
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in 99 98 97 96; do
    if [ ! -e /tmp/.X11-unix/X$n ]; then
      Xvfb :$n -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=:$n
      for _ in $(seq 100); do
        [ -e /tmp/.X11-unix/X$n ] && break
        sleep 0.1
      done
      break
    fi
  done
fi
stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  fi
}
trap 'stop_xvfb; rm -rf "$RUN_TMP"' EXIT

status=0
# When each part began, so a slow run shows where its time went.
phase() { echo "== $1 ($(date -u +%H:%M:%S))"; }
phase "C++ tests"
# As many tests as cores: more at once leave the timing checks (the radio's 20 ms text pacing)
# measuring the machine's scheduling instead of the program.
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1

# The parsers of outside input under libFuzzer, a few seconds each.
phase "fuzzers"
bash scripts/fuzz.sh "$BUILD-fuzz" || status=1

if [ -f ui/package.json ]; then
  phase "front-end unit tests"
  (cd ui && npx vitest run) || status=1
  if [ -d tests/e2e ] && ls tests/e2e/*.e2e.mjs >/dev/null 2>&1; then
    phase "browser tests"
    (cd ui && node ../tests/e2e/run.mjs) || status=1
  fi
fi
# The native windows of the real program, each test on a virtual screen of its own, side by side
# (they wait for windows more than they compute), at most three at once on a machine of up to three
# cores (each starts a program with four web views); each one's output is shown whole.
phase "native window tests"
native_logs=$(mktemp -d)
native_tests=(frame log rtty keys second_start session)
native_at_once=$(( $(nproc) > 3 ? $(nproc) : 3 ))
running=0
for t in "${native_tests[@]}"; do
  if [ "$running" -ge "$native_at_once" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  node --experimental-websocket --no-warnings "tests/native/$t.native.mjs" >"$native_logs/$t.log" 2>&1 &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for t in "${native_tests[@]}"; do cat "$native_logs/$t.log"; done
rm -rf "$native_logs"
# The hidden-window test counts a page's timer ticks: it runs by itself.
node --experimental-websocket --no-warnings tests/native/hidden.native.mjs || status=1

# While the virtual display still runs: a process of the tests that depends on it would end with it
# unseen (a bus started for the display lives exactly as long).
leftover_args=(--home-under "$RUN_TMP")
if [ -n "$XVFB_PID" ]; then leftover_args+=(--ignore "$XVFB_PID" --display "$DISPLAY"); fi
phase "leftover processes"
python3 scripts/leftover-processes.py 15 "${leftover_args[@]}" || status=1
stop_xvfb
phase "done"
exit $status
