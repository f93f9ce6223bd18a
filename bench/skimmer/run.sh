#!/usr/bin/env bash
# The whole program under a radio's load (make bench): CPU of the process while the TCI simulator
# streams 48 kHz audio (silence, then ten RTTY stations for the multi-decoder), and while it also
# streams 192 kHz I/Q with 40 stations in a 100 kHz skimmer segment, the program held to two
# processors. Durations: SKIMMER_LOAD_SECONDS (audio, default 20), SKIMMER_IQ_SECONDS (default 60).
set -euo pipefail
BUILD=${1:-build}
TOOL="$BUILD/bench/skimmer/skimmer_program_load"
AUDIO_S=${SKIMMER_LOAD_SECONDS:-20}
IQ_S=${SKIMMER_IQ_SECONDS:-60}
CPUS=$(nproc)
# The program on the last two processors, the simulator on the one before (when there are enough).
PROG="" SIM=""
if [ "$CPUS" -ge 4 ]; then
  PROG="--program-cpus $((CPUS - 2)),$((CPUS - 1))"
  SIM="--sim-cpus $((CPUS - 3))"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$TOOL" --seconds "$AUDIO_S" --page $PROG $SIM
"$TOOL" --seconds "$AUDIO_S" --page --audio-signals 10 $PROG $SIM
"$TOOL" --seconds "$IQ_S" --page --audio-signals 10 --iq-stations 40 $PROG $SIM
