#!/usr/bin/env bash
# The test suite again in a checking build: AddressSanitizer and UndefinedBehaviorSanitizer on
# the shared code, every format and the tests, in Debug, so that jassert and JUCE's leak
# detectors are on (the test runner fails a test on any JUCE assertion). Built into build-asan/;
# CI runs it after ./test.sh. Extra arguments go to ctest, e.g. scripts/test-sanitized.sh -R Helper
#
# The hosts run the sanitized plug-ins too: the project's VST3 host (the release build's, built
# once for every build type) and Debian's jalv and lv2info, each with the sanitizers' runtime
# preloaded (tests/TestHosts.cmake). Left out here (the plain run has them): Ardour's cases
# (Ardour cannot load a sanitized plug-in), jalv.gtk3's cases
# (WebView.NativeWindow.Jalv*), because with AddressSanitizer's runtime in it, GTK's start hangs
# in glibc's gettext lock before the plug-in is loaded; and the format and link checks and the
# Debian package's checks, which look at files, not at running code (and would package the
# checking build's binaries).
# RUVO_ASAN_PRESET names another configure preset (CMakePresets.json; CI's is "ci-asan").
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_ASAN_BUILD_DIR:-$top/build-asan}"
hosts_dir="${RUVO_BUILD_DIR:-$top/build}"
source "$top/scripts/configure.sh"

"$top/scripts/install-deps.sh"

# The test hosts come from the release build (after ./test.sh there is nothing left to build).
ruvo_configure "${RUVO_PRESET:-release}" "$hosts_dir"
cmake --build "$hosts_dir" --target RuvoVst3Host --parallel "$(nproc)"

ruvo_configure "${RUVO_ASAN_PRESET:-asan}" "$build_dir" -DRUVO_TEST_HOSTS_FROM="$hosts_dir"
cmake --build "$build_dir" --parallel "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_init_order=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$top/tests/sanitizers/ubsan.supp}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0}"

cd "$build_dir"
ctest --output-on-failure --timeout 900 -j "${RUVO_TEST_JOBS:-$(nproc)}" \
    -E '^(WebView\.NativeWindow\.Jalv.*|.*Ardour.*|Format\.ClangFormat|Build\.PluginsLoadNoWebEngine|App\.PluginsLeaveOutTheWindow|Package\..*)$' "$@"
