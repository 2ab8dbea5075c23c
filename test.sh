#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless (end-to-end tests start
# their own virtual X servers). Extra arguments go to ctest, e.g. ./test.sh -R Processor
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

cd "${RUVO_BUILD_DIR:-$top/build}"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
