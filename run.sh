#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone app on the bundled
# development page. Without a display it runs under Xvfb and saves a screenshot.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "$top/scripts/run-standalone.sh" "$@"
