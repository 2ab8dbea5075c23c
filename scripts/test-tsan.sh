#!/usr/bin/env bash
# On demand: the tests of the threaded code under ThreadSanitizer (the web view helper's I/O
# thread and reaper, the background workers, the take, pack, update and install flows, the fetch,
# the editor's entries), in a Debug build in build-tsan/. Extra arguments go to the test runner, e.g. --gtest_repeat=5.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_TSAN_BUILD_DIR:-$top/build-tsan}"
source "$top/scripts/configure.sh"

"$top/scripts/install-deps.sh"

ruvo_configure tsan "$build_dir" -DRUVO_TEST_HOSTS_FROM="${RUVO_BUILD_DIR:-$top/build}"
cmake --build "$build_dir" --target RuvoTests --parallel "$(nproc)"

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp}"
filter="${RUVO_TSAN_FILTER:-BackgroundWorkers*:FlowServices*:FilePlacement*:TakeFlowConcurrency*:SaveFlow*:ExportFlow*:DragFlow*:Pack*:UpdateDownload*:FollowingSha256*:UpdateEditor*:InstallFlow*:HelperProcess*:WebBrowserComponent*:Dispatcher*:PageInputRegressions*:AudioFetching*:TakeMixes*:TakeLocalFiles*:LocalWavFiles*:DesktopLauncher*:DesktopRequests*:Processor*}"
"$build_dir/tests/RuvoTests" --gtest_filter="$filter" "$@"
