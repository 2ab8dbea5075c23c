#!/usr/bin/env bash
# Builds the test runner with ThreadSanitizer into build-tsan/ and runs the tests whose code runs
# on several threads at once: the worker mechanism, file placement and the take flows.
#
#   scripts/tsan.sh                     # the threaded tests
#   scripts/tsan.sh 'SaveFlow.*'        # any other gtest filter
#
# Exit status is the test runner's: non-zero on a failed test or a reported race.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_TSAN_BUILD_DIR:-$top/build-tsan}"
filter="${1:-BackgroundWorkers.*:FilePlacement.*:TakeFlowConcurrency.*:SaveFlow.*:ExportFlow.*:DragFlow.*}"

"$top/scripts/install-deps.sh"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
        -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread -DRUVO_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --target RuvoTests --parallel "${RUVO_TSAN_JOBS:-8}"

# halt_on_error: a race fails the run instead of scrolling past.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build_dir/tests/RuvoTests" --gtest_filter="$filter"
