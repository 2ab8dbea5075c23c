#!/usr/bin/env bash
# The test suite again in a checking build: AddressSanitizer and UndefinedBehaviorSanitizer on
# the shared code, every format and the tests, in Debug, so that jassert and JUCE's leak
# detectors are on (the test runner fails a test on any JUCE assertion). Built into build-asan/;
# CI runs it after ./test.sh. Extra arguments go to ctest, e.g. scripts/test-sanitized.sh -R Helper
#
# Left out here (the plain run has them): the LV2 hosts (lv2info, jalv and Ardour in every test
# that runs them), which are Debian's programs and cannot load a sanitized plug-in (the sanitizers'
# runtime must be the first library of a process), and the format and link checks and the Debian package's checks, which look at files, not at running
# code (and would package the checking build's binaries).
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_ASAN_BUILD_DIR:-$top/build-asan}"

"$top/scripts/install-deps.sh"

# -O1 keeps the checking run's speed within CI's budget; -g keeps the reports readable.
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DRUVO_SANITIZE=address,undefined -DRUVO_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --parallel "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_init_order=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$top/tests/sanitizers/ubsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0}"

cd "$build_dir"
ctest --output-on-failure --timeout 900 -j "${RUVO_TEST_JOBS:-$(nproc)}" \
    -E '^(Hosts\.Lv2Info|.*Jalv.*|.*Ardour.*|Format\.ClangFormat|Build\.PluginsLoadNoWebEngine|App\.PluginsLeaveOutTheWindow|Package\..*)$' "$@"
