#!/usr/bin/env bash
# The web view benchmark: bench/webview/run.sh <build folder> [runs of each kind, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUVO_BUILD_DIR="$(cd "$1" && pwd)" exec /usr/bin/python3 "$here/run_bench.py" "${@:2}"
