#!/usr/bin/env bash
# Render and write a 10-minute stereo 48 kHz take, against sox doing the same chain on the same
# file in the same run. Prints the median wall time and peak memory of each, and our time over
# sox's. Usage: bench/render-and-write.sh <build dir> [runs, default 5]
#
# The chain: trim 1 s to 599 s, reverse, 2 s quarter-sine fades, mono, speed 1.5, gain 0.8,
# 24-bit WAV. sox's effects for it: trim 1 =599, reverse, fade q 2 0 2, remix 1v0.5,2v0.5,
# speed 1.5 with rate -q 48000 (its cubic interpolator, the nearest to our 5-point Lagrange),
# vol 0.8; -D (no dither, as we do not dither). sox's default resampler is timed once as well.
set -euo pipefail

build_dir="$1"
runs="${2:-5}"
ours="$build_dir/bench/RuvoRenderBench"
[ -x "$ours" ] || { echo "missing $ours" >&2; exit 1; }

home="$(mktemp -d)"
bench_work="$home"
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
library="$HOME/Music/Ruvo"
mkdir -p "$library"
take="$library/bench-take.wav"

sox -n -r 48000 -c 2 -b 24 "$take" synth 600 sine 220 pinknoise vol 0.5
sox_chain=(trim 1 =599 reverse fade q 2 0 2 remix 1v0.5,2v0.5 speed 1.5 rate -q 48000 vol 0.8)

: >"$home/ours.txt"
: >"$home/sox.txt"

# Alternate the two, so that both see the same machine state.
for _ in $(seq "$runs"); do
    rm -f "$home/ours.wav" "$home/sox.wav"
    measure "$home/ours.txt" "$ours" "$take" "$home/ours.wav"
    phases=$(cat "$home/stderr.txt")
    measure "$home/sox.txt" sox -D --temp "$home" "$take" -b 24 "$home/sox.wav" "${sox_chain[@]}"
done

rm -f "$home/sox-hq.wav"
measure "$home/sox-hq.txt" sox -D --temp "$home" "$take" -b 24 "$home/sox-hq.wav" \
    trim 1 =599 reverse fade q 2 0 2 remix 1v0.5,2v0.5 speed 1.5 vol 0.8

ours_time=$(cut -d' ' -f1 "$home/ours.txt" | median)
sox_time=$(cut -d' ' -f1 "$home/sox.txt" | median)
ours_memory=$(cut -d' ' -f2 "$home/ours.txt" | median)
sox_memory=$(cut -d' ' -f2 "$home/sox.txt" | median)
ours_cpu=$(cut -d' ' -f3 "$home/ours.txt" | median)
sox_cpu=$(cut -d' ' -f3 "$home/sox.txt" | median)

echo "render and write, 10 min stereo 48 kHz 24-bit take, median of $runs runs each"
echo "  ours:  $(soxi -s "$home/ours.wav") samples out, ${ours_time} s (cpu ${ours_cpu} s), peak ${ours_memory} KB"
echo "         last run: $phases"
echo "  sox:   $(soxi -s "$home/sox.wav") samples out, ${sox_time} s (cpu ${sox_cpu} s), peak ${sox_memory} KB ($(sox --version | sed 's/.*SoX //'), rate -q)"
echo "  sox with its default resampler, one run: $(cut -d' ' -f1 "$home/sox-hq.txt") s, peak $(cut -d' ' -f2 "$home/sox-hq.txt") KB"
awk -v a="$ours_time" -v b="$sox_time" 'BEGIN { printf "  ours / sox time: %.2f (aim: at most 0.50)\n", a / b }'
