#!/usr/bin/env bash
# The message thread stays free: the median "ui-ready" round trip while 8 exports of a 10-minute
# stereo 48 kHz 24-bit take run, against its own idle median in the same run.
# Usage: bench/ui-ready-under-exports.sh <build dir>   (RUVO_BENCH_TAKE_MINUTES: take length, default 10)
set -euo pipefail

build_dir="$1"
minutes="${RUVO_BENCH_TAKE_MINUTES:-10}"
ours="$build_dir/bench/RuvoUiReadyBench"
[ -x "$ours" ] || { echo "missing $ours" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
mkdir -p "$HOME/Music/Ruvo"
take="$HOME/Music/Ruvo/bench-take.wav"
sox -n -r 48000 -c 2 -b 24 "$take" synth "$((minutes * 60))" sine 220 pinknoise vol 0.5

/usr/bin/time -f "  whole run: %e s, peak %M KB" "$ours" "$take"
