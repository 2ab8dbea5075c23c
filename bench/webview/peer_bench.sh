#!/usr/bin/env bash
# The editor against a bare WebKitGTK view:
#   bench/webview/peer_bench.sh <build folder> [runs, default 3] [groups: one,bridge,editors; default all]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUVO_BUILD_DIR="$(cd "$1" && pwd)" exec /usr/bin/python3 "$here/peer_bench.py" "${@:2}"
