#!/usr/bin/env bash
# The standalone window and its framework parts live in the shared code, for the tests; the
# plug-in binaries must not carry them (nothing there refers to them, so the linker drops them).
# Nor the desktop's scale: it sets the framework's global factor, and a plug-in follows its host.
set -euo pipefail

status=0
for binary in "$@"; do
    [ -f "$binary" ] || { echo "missing: $binary"; status=1; continue; }
    found=$(nm -C "$binary" | grep -E 'RuvoStandaloneWindow|RuvoMenu|StandaloneFilterWindow|StandalonePluginHolder|initialWindowBounds|DesktopScale(Follower)?::' || true)
    if [ -n "$found" ]; then
        echo "FAIL: $binary carries the standalone window:"
        echo "$found" | head -5
        status=1
    else
        echo "ok: $binary"
    fi
done
exit $status
