#!/usr/bin/env bash
# Builds the decoder fuzzer (clang, ASan + UBSan, libFuzzer) into build-fuzz/ and runs it once per
# format seed, all formats in parallel. Seeds are generated here with sox, flac, oggenc and lame.
#
#   scripts/fuzz.sh                   # 600 s per format: wav aiff flac ogg mp3
#   RUVO_FUZZ_SECONDS=60 scripts/fuzz.sh wav mp3
#   RUVO_FUZZ_JOBS=2                  # libFuzzer fork jobs per format (default 2)
#
# Findings land in build-fuzz/fuzz/<format>/findings/ (crash-*, oom-*, timeout-*), logs beside them.
# Exit status 1 when any format produced a finding.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${RUVO_FUZZ_SECONDS:-600}"
jobs="${RUVO_FUZZ_JOBS:-2}"
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(wav aiff flac ogg mp3)

"$top/scripts/install-deps.sh"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DRUVO_BUILD_FUZZERS=ON -DRUVO_BUILD_TESTS=OFF -DRUVO_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --target RuvoDecodeFuzzer --parallel "$(nproc)"
fuzzer="$build_dir/tests/fuzz/RuvoDecodeFuzzer"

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
        *) echo "Unknown format $1 (wav aiff flac ogg mp3)" >&2; return 1 ;;
    esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$top/tests/fuzz/ubsan.supp}"

pids=()
for format in "${formats[@]}"; do
    work="$build_dir/fuzz/$format"
    mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
    make_seed "$format" "$work/seeds"
    echo "Fuzzing $format for ${seconds}s with $jobs jobs; log: $work/fuzz.log"
    "$fuzzer" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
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
