#!/usr/bin/env bash
# Saves through the flow of a 256 MiB take (16-bit stereo 48 kHz WAV, about 23 minutes) served on
# loopback, one at a time and eight at once, against sox converting the same file to a 24-bit
# WAV as many times at once in the same run. Prints median wall time and peak memory of each,
# our time over sox's, and our peak memory over the memory budget of the flows.
# Usage: bench/save-flow.sh <build dir> [runs, default 3]
set -euo pipefail

build_dir="$1"
runs="${2:-3}"
ours="$build_dir/bench/RuvoSaveBench"
[ -x "$ours" ] || { echo "missing $ours" >&2; exit 1; }

home="$(mktemp -d)"
bench_work="$home"
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
served="$home/served"
mkdir -p "$served"
export HOME="$home"
library="$HOME/Music/Ruvo"

# 256 MiB of samples: 268435456 / 4 bytes a frame.
sox -n -r 48000 -c 2 -b 16 "$served/take.wav" synth 67108864s sine 220 pinknoise vol 0.5

port_file="$home/port"
python3 - "$served" "$port_file" <<'PY' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server_pid=$!
trap 'kill "$server_pid"; rm -rf "$home"' EXIT

for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
url="http://localhost:$(cat "$port_file")/take.wav"

# sox converting the file `count` times at once.
sox_many() {
    local count="$1" i
    for i in $(seq "$count"); do
        sox -D "$served/take.wav" -b 24 "$home/sox-$i.wav" &
    done
    wait
}
export -f sox_many
export served home

for count in 1 8; do
    : >"$home/ours-$count.txt"
    : >"$home/sox-$count.txt"

    for _ in $(seq "$runs"); do
        rm -rf "$library" "$home"/sox-*.wav
        measure "$home/ours-$count.txt" "$ours" "$url" "$count"
        budget_kb=$(sed -n 's/^budget \([0-9]*\) KB$/\1/p' "$home/stdout.txt")
        # The peak of eight sox processes at once is their sum; /usr/bin/time gives the largest
        # child, so each one's peak times the count.
        measure "$home/sox-$count.txt" bash -c "sox_many $count"
    done

    ours_time=$(cut -d' ' -f1 "$home/ours-$count.txt" | median)
    sox_time=$(cut -d' ' -f1 "$home/sox-$count.txt" | median)
    ours_memory=$(cut -d' ' -f2 "$home/ours-$count.txt" | median)
    sox_memory=$(cut -d' ' -f2 "$home/sox-$count.txt" | median)

    echo "save through the flow, 256 MiB 16-bit stereo take over loopback, $count at once, median of $runs runs each"
    echo "  ours:  ${ours_time} s, peak ${ours_memory} KB (memory budget of the flows: ${budget_kb} KB)"
    echo "  sox:   ${sox_time} s, peak $((sox_memory * count)) KB (${count} x $(sox --version | sed 's/.*SoX //'), from the local file)"
    awk -v a="$ours_time" -v b="$sox_time" 'BEGIN { printf "  ours / sox time: %.2f\n", a / b }'
    awk -v a="$ours_memory" -v b="$budget_kb" 'BEGIN { printf "  ours peak / memory budget: %.2f (must stay below 1)\n", a / b }'
done
