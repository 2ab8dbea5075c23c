#!/usr/bin/env bash
# Configures (once) and builds everything into build/. Incremental on later runs.
# RUVO_PRESET names another configure preset (CMakePresets.json; CI's is "ci"); extra arguments go
# to the first configure.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"
source "$top/scripts/configure.sh"

ruvo_configure "${RUVO_PRESET:-release}" "$build_dir" "$@"

# Linking the plug-in formats is memory-hungry; one job per core is plenty (RUVO_BUILD_JOBS for fewer).
cmake --build "$build_dir" --parallel "${RUVO_BUILD_JOBS:-$(nproc)}"
