#!/usr/bin/env bash
# An export through the flow (request in, file written under a temporary name and placed, reply
# out) of a 10-minute stereo 48 kHz 24-bit take with the full edit chain, against sox doing the
# same chain on the same file in the same run. Prints median wall time and peak memory of each,
# our time over sox's, and our peak memory over the decoded take's float size.
# Usage: bench/export-flow.sh <build dir> [runs, default 5]
#
# The chain (as bench/render-and-write.sh): trim 1 s to 599 s, reverse, 2 s quarter-sine fades,
# mono, speed 1.5, gain 0.8, 24-bit WAV; sox: trim 1 =599 reverse fade q 2 0 2
# remix 1v0.5,2v0.5 speed 1.5 rate -q 48000 vol 0.8, -D.
set -euo pipefail

build_dir="$1"
runs="${2:-5}"
ours="$build_dir/bench/RuvoExportBench"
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
payload='{"id":"bench","path":"'"$take"'","filename":"Bench export","title":"Benchmark take",
  "edits":{"start":1,"end":599,"reverse":true,"fadeIn":2,"fadeOut":2},"mono":true,"rate":1.5,"gain":0.8,
  "format":"wav","bitDepth":24}'

: >"$home/ours.txt"
: >"$home/sox.txt"

for _ in $(seq "$runs"); do
    rm -f "$library/Bench export.wav" "$home/sox.wav"
    measure "$home/ours.txt" "$ours" "$payload"
    reply=$(cat "$home/stdout.txt")
    measure "$home/sox.txt" sox -D --temp "$home" "$take" -b 24 "$home/sox.wav" "${sox_chain[@]}"
done

ours_time=$(cut -d' ' -f1 "$home/ours.txt" | median)
sox_time=$(cut -d' ' -f1 "$home/sox.txt" | median)
ours_memory=$(cut -d' ' -f2 "$home/ours.txt" | median)
sox_memory=$(cut -d' ' -f2 "$home/sox.txt" | median)
# The decoded take: 600 s x 48000 x 2 channels x 4 bytes, in KB.
float_kb=$((600 * 48000 * 2 * 4 / 1024))

echo "export through the flow, 10 min stereo 48 kHz 24-bit take, full edit chain, median of $runs runs each"
echo "  ours:  $(soxi -s "$library/Bench export.wav") samples out, ${ours_time} s, peak ${ours_memory} KB"
echo "         reply: $reply"
echo "  sox:   $(soxi -s "$home/sox.wav") samples out, ${sox_time} s, peak ${sox_memory} KB ($(sox --version | sed 's/.*SoX //'), rate -q)"
awk -v a="$ours_time" -v b="$sox_time" 'BEGIN { printf "  ours / sox time: %.2f (aim: at most 0.40)\n", a / b }'
awk -v a="$ours_memory" -v b="$float_kb" 'BEGIN { printf "  ours peak / decoded take float size (%d KB): %.2f (aim: at most 1.30)\n", b, a / b }'
