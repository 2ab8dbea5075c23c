#!/usr/bin/env bash
# Configures (once) and builds everything into build/. Incremental on later runs.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi

# Linking the plug-in formats is memory-hungry; one job per core is plenty (RUVO_BUILD_JOBS for fewer).
cmake --build "$build_dir" --parallel "${RUVO_BUILD_JOBS:-$(nproc)}"
