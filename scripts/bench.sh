#!/usr/bin/env bash
# Runs the benchmarks on demand (they are not tests): installs what is missing, builds, then runs
# bench/<name>/run_bench.py for every benchmark, or only those named: scripts/bench.sh webview
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export RUVO_BUILD_DIR="${RUVO_BUILD_DIR:-$top/build}"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for script in "$top"/bench/*/run_bench.py; do names+=("$(basename "$(dirname "$script")")"); done
fi

for name in "${names[@]}"; do
    /usr/bin/python3 "$top/bench/$name/run_bench.py"
done
