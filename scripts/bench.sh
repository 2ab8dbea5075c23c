#!/usr/bin/env bash
# Builds and runs every benchmark. Each prints its figures against a named peer measured in the
# same run. Extra arguments go to every benchmark (e.g. the number of runs).
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"

# One line per benchmark: the script under bench/ and the build targets it needs.
benchmarks=(
    "render-and-write.sh RuvoRenderBench"
    "export-flow.sh RuvoExportBench"
    "save-flow.sh RuvoSaveBench"
    "ui-ready-under-exports.sh RuvoUiReadyBench"
    "webview/run.sh RuvoWebViewProbe_WebViewHelper Ruvo_Standalone_WebViewHelper"
    "packs/run.sh RuvoPackIngestBench Ruvo_Standalone_WebViewHelper RuvoWebViewProbe_WebViewHelper"
    "webview/peer_bench.sh RuvoBareWebView RuvoEmptyJuceWindow Ruvo_Standalone_WebViewHelper RuvoWebViewProbe_WebViewHelper Ruvo_VST3_WebViewHelper RuvoVst3Host RuvoEmptyEditor_VST3"
    "update.sh RuvoUpdateBench"
)

source "$top/scripts/configure.sh"

"$top/scripts/install-deps.sh"

ruvo_configure "${RUVO_PRESET:-release}" "$build_dir"

for entry in "${benchmarks[@]}"; do
    read -r script targets <<<"$entry"
    # shellcheck disable=SC2086 # targets is a list
    cmake --build "$build_dir" --target $targets
    "$top/bench/$script" "$build_dir" "$@"
done
