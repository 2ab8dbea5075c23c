#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan, libFuzzer) into build-fuzz/ and runs them, all targets
# in parallel: the decoder fuzzer once per format seed (seeds generated here with sox, flac, oggenc
# and lame), and the pack fuzzer ("pack": page messages into the pack transfers) on scripts of
# messages written here.
#
#   scripts/fuzz.sh                   # 600 s per target: wav aiff flac ogg mp3 pack
#   RUVO_FUZZ_SECONDS=60 scripts/fuzz.sh wav mp3
#   RUVO_FUZZ_JOBS=2                  # libFuzzer fork jobs per target (default 2)
#   RUVO_FUZZ_BUILD_JOBS=8            # compile jobs (default: the number of cores)
#
# Findings land in build-fuzz/fuzz/<target>/findings/ (crash-*, oom-*, timeout-*), logs beside them.
# Exit status 1 when any target produced a finding.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${RUVO_FUZZ_SECONDS:-600}"
jobs="${RUVO_FUZZ_JOBS:-2}"
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(wav aiff flac ogg mp3 pack)

"$top/scripts/install-deps.sh"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DRUVO_BUILD_FUZZERS=ON -DRUVO_BUILD_TESTS=OFF -DRUVO_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --target RuvoDecodeFuzzer RuvoPackFuzzer --parallel "${RUVO_FUZZ_BUILD_JOBS:-$(nproc)}"

# One short tone per format: small seeds keep the executions per second high.
make_seed() # format folder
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
        pack) make_pack_seeds "$2" ;;
        *) echo "Unknown target $1 (wav aiff flac ogg mp3 pack)" >&2; return 1 ;;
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
    if [ "$format" = pack ]; then
        fuzzer="$build_dir/tests/fuzz/RuvoPackFuzzer" extra=(-dict="$build_dir/fuzz/pack.dict")
    else
        fuzzer="$build_dir/tests/fuzz/RuvoDecodeFuzzer" extra=()
    fi
    "$fuzzer" "${extra[@]}" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -timeout=10 -max_len=16384 -rss_limit_mb=2048 \
        -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 &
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
