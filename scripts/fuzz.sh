#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan, libFuzzer) into build-fuzz/ and runs each target given,
# all in parallel. Targets: the decoder, once per format seed (wav aiff flac ogg mp3; seeds made
# here with sox, flac, oggenc and lame), and what the page and the helper feed the editor:
# page-message (any text through the editor's entry, up to 1 MiB, so deep and huge texts) and
# helper-frames (the helper's event bytes through the frame reader and each frame's decoding),
# update-request ("download-update" payloads through the request check) and pack (scripts of page
# messages into the pack transfers, with the dialog, clock and finishing steps driven too).
#
#   scripts/fuzz.sh                   # 600 s per target: every one named above
#   RUVO_FUZZ_SECONDS=60 scripts/fuzz.sh wav page-message
#   RUVO_FUZZ_JOBS=2                  # libFuzzer fork jobs per target (default 2)
#   RUVO_FUZZ_BUILD_JOBS=8            # compile jobs (default: the number of cores)
#
# Findings land in build-fuzz/fuzz/<target>/findings/ (crash-*, oom-*, timeout-*), logs beside
# them; each one found becomes a row of the regression tables (tests/plugin/PageInputRegressionTests.cpp
# for the page and helper targets, tests/takes/DecoderCrashRegressionTests.cpp for the decoder).
# Exit status 1 when any target produced a finding.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${RUVO_FUZZ_SECONDS:-600}"
jobs="${RUVO_FUZZ_JOBS:-2}"
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(wav aiff flac ogg mp3 page-message helper-frames update-request pack)

source "$top/scripts/configure.sh"

"$top/scripts/install-deps.sh"

# Debian's default clang, which scripts/packages/fuzz.txt installs.
ruvo_configure fuzz "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build_dir" --target RuvoDecodeFuzzer RuvoPageMessageFuzzer RuvoHelperFrameFuzzer RuvoUpdateRequestFuzzer RuvoPackFuzzer \
    --parallel "${RUVO_FUZZ_BUILD_JOBS:-$(nproc)}"

fuzzer_for() # target
{
    case "$1" in
        page-message)  echo "$build_dir/tests/fuzz/RuvoPageMessageFuzzer" ;;
        helper-frames) echo "$build_dir/tests/fuzz/RuvoHelperFrameFuzzer" ;;
        update-request) echo "$build_dir/tests/fuzz/RuvoUpdateRequestFuzzer" ;;
        pack)          echo "$build_dir/tests/fuzz/RuvoPackFuzzer" ;;
        *)             echo "$build_dir/tests/fuzz/RuvoDecodeFuzzer" ;;
    esac
}

# Inputs up to this size; the page's texts need room for deep nesting and long strings.
max_len_for() # target
{
    case "$1" in
        page-message)  echo 1048576 ;;
        helper-frames) echo 262144 ;;
        *)             echo 16384 ;;
    esac
}

# One short tone per format (small seeds keep the executions per second high); messages and
# frames for the page and helper targets.
make_seed() # target folder
{
    local tone=(synth 0.05 sine 440 fade 0 0.05 0.01)
    case "$1" in
        wav)  sox -n -r 8000 -c 2 -b 16 "$2/seed.wav" "${tone[@]}"
              sox -n -r 8000 -c 1 -b 24 -e signed-integer "$2/seed24.wav" "${tone[@]}" ;;
        aiff) sox -n -r 8000 -c 2 -b 16 "$2/seed.aiff" "${tone[@]}" ;;
        flac) sox -n -r 8000 -c 1 -b 16 "$2/tone.wav" "${tone[@]}"
              flac -s -f -o "$2/seed.flac" "$2/tone.wav" && rm "$2/tone.wav" ;;
        ogg)  sox -n -r 8000 -c 1 -b 16 "$2/tone.wav" "${tone[@]}"
              oggenc -Q -q 0 -o "$2/seed.ogg" "$2/tone.wav" && rm "$2/tone.wav" ;;
        mp3)  # mono MPEG 2.5 at 8 kHz, and joint-stereo MPEG 1 at 32 kHz for the stereo paths
              sox -n -r 8000 -c 1 -b 16 "$2/tone.wav" "${tone[@]}"
              lame --quiet -b 8 "$2/tone.wav" "$2/seed.mp3"
              sox -n -r 32000 -c 2 -b 16 "$2/tone.wav" "${tone[@]}"
              lame --quiet -m j -b 32 "$2/tone.wav" "$2/seed-stereo.mp3" && rm "$2/tone.wav" ;;
        page-message)
              # Real requests, and the shapes that broke readers before: deep, long, escaped.
              python3 - "$2" <<'PY'
import json, sys
folder = sys.argv[1]
seeds = {
    "ui-ready": '{"type":"ui-ready"}',
    "export": json.dumps({"type": "export-audio", "payload": {"id": "t1", "url": "https://example.invalid/a.wav",
                          "format": "flac", "edits": {"trimStart": 0.00010204081632653062, "fadeIn": 1.5e-7,
                          "reverse": True, "gain": -3}, "mix": [], "name": "Gr\u00fc\u00dfe \ud83c\udfb5"}}),
    "pack": json.dumps({"type": "save-pack-chunk", "payload": {"id": "p", "index": 0, "data": "QUJD" * 1000}}),
    "deep-array": "[" * 5000,
    "deep-object": '{"a":' * 3000 + "1" + "}" * 3000,
    "trailing": '{"type":"ui-ready"} x',
    "surrogates": '{"type":"reveal","payload":{"path":"\\ud83c\\udfb5\\udc00\\ud800"}}',
    "numbers": "[1e308, -0, 5e-324, 123456789012345678901, 2147483648, 0.1e-6]",
}
for name, text in seeds.items():
    with open(f"{folder}/{name}.json", "w") as out:
        out.write(text)
PY
              ;;
        helper-frames)
              python3 - "$2" <<'PY'
import struct, sys
folder = sys.argv[1]
def frame(kind, body):
    return struct.pack("<IB", len(body), ord(kind)) + body
envelope = b'{"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","params":["{\\"type\\":\\"ui-ready\\"}"],"resultId":1}}'
seeds = {
    "session": b"\x07" + frame("W", b"12345") + frame("P", b"http://127.0.0.1:1/") + frame("M", envelope),
    "result": b"\x00" + frame("R", struct.pack("<I", 7) + b"\x01" + b'{"a":[1,2.5,"x"]}') +
              frame("R", struct.pack("<I", 8) + b"\x00" + b"ReferenceError"),
    "deep-result": b"\xff" + frame("R", struct.pack("<I", 9) + b"\x01" + b"[" * 20000),
    "broken": b"\x02" + frame("M", b"{}") + b"\xff\xff\xff\xff?",
}
for name, data in seeds.items():
    with open(f"{folder}/{name}.bin", "wb") as out:
        out.write(data)
PY
              ;;
        update-request)
              python3 - "$2" <<'PY'
import json, sys
folder = sys.argv[1]
good = {"url": "https://releases.ruvo.example/storage/v1/object/public/releases/3.6.0/Ruvo-Linux-x86_64.deb",
        "sha256": "a" * 64, "filename": "Ruvo-Linux-x86_64.deb", "size": 1000}
seeds = {
    "good": good,
    "loopback": dict(good, url="http://127.0.0.1:8443/storage/v1/object/public/releases/Ruvo-Linux-x86_64.deb"),
    "dots": dict(good, url=good["url"].replace("3.6.0", "..")),
    "huge": dict(good, size=536870913),
    "types": {"url": 1, "sha256": [], "filename": None, "size": "12"},
}
for name, payload in seeds.items():
    with open(f"{folder}/{name}.json", "w") as out:
        json.dump(payload, out)
PY
              ;;
        pack) make_pack_seeds "$2" ;;
        *) echo "Unknown target $1 (wav aiff flac ogg mp3 page-message helper-frames update-request pack)" >&2; return 1 ;;
    esac
}

# Scripts for the pack fuzzer (see tests/fuzz/PackFuzzer.cpp): a whole transfer, one cancelled, one
# aborted mid-way, two under one id, and one to a folder; and the words the messages are made of.
make_pack_seeds() # folder
{
    local begin='{"type":"save-pack-begin","payload":{"id":"p1","size":6,"filename":"Kit"}}'
    local chunk0='{"type":"save-pack-chunk","payload":{"id":"p1","seq":0,"data":"UEsD"}}'
    local chunk1='{"type":"save-pack-chunk","payload":{"id":"p1","seq":1,"data":"BAoA"}}'
    local end='{"type":"save-pack-end","payload":{"id":"p1"}}'
    printf '%s\n' "$begin" "$chunk0" "$chunk1" "$end" "choose Kit.zip" finish settle >"$1/whole"
    printf '%s\n' "$begin" "$chunk0" cancel "$chunk1" "$end" settle >"$1/cancelled"
    printf '%s\n' "$begin" "choose a.zip" "$chunk0" '{"type":"save-pack-abort","payload":{"id":"p1"}}' settle \
        "tick 400000" "$begin" "$chunk0" "$chunk1" "$end" "choose a.zip" finish >"$1/aborted"
    printf '%s\n' "$begin" "$begin" "choose b" "$chunk0" "$chunk1" "$end" "choose b" finish settle >"$1/twice"
    printf '%s\n' "$begin" "$chunk0" "$chunk1" "$end" "choose folder.zip" finish settle >"$1/folder"
    printf '%s\n' '"save-pack-begin"' '"save-pack-chunk"' '"save-pack-end"' '"save-pack-abort"' '"id"' \
        '"size"' '"seq"' '"data"' '"filename"' '"payload"' '"type"' '"choose "' '"cancel"' '"tick "' \
        '"settle"' '"finish"' '"link.zip"' '"folder.zip"' '"4294967296"' '"1e308"' '"-1"' '"=="' \
        >"$build_dir/fuzz/pack.dict"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$top/tests/fuzz/ubsan.supp}"

pids=()
for format in "${formats[@]}"; do
    work="$build_dir/fuzz/$format"
    mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
    make_seed "$format" "$work/seeds"
    echo "Fuzzing $format for ${seconds}s with $jobs jobs; log: $work/fuzz.log"
    dictionary=()
    case "$format" in
        page-message|update-request) dictionary=(-dict="$top/tests/fuzz/json.dict") ;;
        pack) dictionary=(-dict="$build_dir/fuzz/pack.dict") ;;
    esac
    "$(fuzzer_for "$format")" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -timeout=10 -max_len="$(max_len_for "$format")" -rss_limit_mb=2048 \
        "${dictionary[@]}" -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 &
    pids+=($!)
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for format in "${formats[@]}"; do
    work="$build_dir/fuzz/$format"
    findings=$(find "$work/findings" -type f | wc -l)
    last=$(grep -a -E '^#[0-9]+' "$work/fuzz.log" | tail -n 1 || true)
    echo "$format: $findings finding(s); last status: ${last:-none}"
    [ "$findings" -eq 0 ] || status=1
done
exit "$status"
