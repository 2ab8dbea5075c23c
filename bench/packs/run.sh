#!/usr/bin/env bash
# The pack benchmarks: bench/packs/run.sh <build folder> [runs, default 3]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
"$build/bench/RuvoPackIngestBench" 256 "${2:-3}"
RUVO_BUILD_DIR="$build" exec /usr/bin/python3 "$here/run_bench.py" "${@:2}"
