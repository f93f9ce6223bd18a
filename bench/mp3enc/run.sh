#!/usr/bin/env bash
# Our MP3 encoder against LAME (lame -b 96 --cbr -m m) on the same RTTY-like signal in one run:
# real-time factor of each command-line encoder (audio seconds per CPU second, best of 3) and
# the SNR of each after decoding with ffmpeg, aligned by cross-correlation.
set -uo pipefail
BUILD=${1:-build}
HELPER="$BUILD/bench/mp3enc/bench_mp3enc"
OURS="$BUILD/tools/mp3enc/zuv-mp3enc"
SECONDS_OF_AUDIO=${MP3ENC_BENCH_SECONDS:-60}

for exe in "$HELPER" "$OURS"; do
  [ -x "$exe" ] || { echo "mp3enc bench: $exe not built"; exit 1; }
done
for tool in lame ffmpeg; do
  command -v "$tool" >/dev/null || { echo "mp3enc bench: $tool not installed"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$HELPER" signal "$work/rtty.wav" "$SECONDS_OF_AUDIO" || exit 1

# CPU seconds (user + system) of the fastest of three runs.
cpu_seconds() {
  local best=""
  for _ in 1 2 3; do
    local t
    /usr/bin/time -o "$work/time.txt" -f "%U %S" "$@" >/dev/null 2>&1 || return 1
    t=$(awk '{print $1 + $2}' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

ours_cpu=$(cpu_seconds "$OURS" "$work/rtty.wav" "$work/ours.mp3") || { echo "mp3enc bench: our encoder failed"; exit 1; }
lame_cpu=$(cpu_seconds lame --quiet -b 96 --cbr -m m "$work/rtty.wav" "$work/lame.mp3") || { echo "mp3enc bench: lame failed"; exit 1; }

decode() { ffmpeg -nostdin -y -v error -i "$1" -f f32le -ac 1 -ar 48000 "$2"; }
decode "$work/ours.mp3" "$work/ours.f32" || exit 1
decode "$work/lame.mp3" "$work/lame.f32" || exit 1
read -r ours_snr ours_level ours_lag < <("$HELPER" snr "$work/rtty.wav" "$work/ours.f32")
read -r lame_snr lame_level lame_lag < <("$HELPER" snr "$work/rtty.wav" "$work/lame.f32")

rtf() { awk -v s="$SECONDS_OF_AUDIO" -v t="$1" 'BEGIN{ if (t <= 0) t = 0.001; printf "%.0f", s / t }'; }
echo "MP3 encoders on ${SECONDS_OF_AUDIO} s of RTTY in 300-3000 Hz noise (48 kHz mono, 96 kbit/s CBR):"
printf "  %-10s %8s %10s %10s %8s %6s\n" encoder "cpu s" "x realtime" "SNR dB" level lag
printf "  %-10s %8.3f %10s %10s %8s %6s\n" ours "$ours_cpu" "$(rtf "$ours_cpu")" "$ours_snr" "$ours_level" "$ours_lag"
printf "  %-10s %8.3f %10s %10s %8s %6s\n" lame "$lame_cpu" "$(rtf "$lame_cpu")" "$lame_snr" "$lame_level" "$lame_lag"
awk -v o="$ours_cpu" -v l="$lame_cpu" 'BEGIN{ if (o > 0) printf "  speed ours / lame: %.2f\n", l / o }'
