#!/usr/bin/env bash
# A plug-in binary must never pull GTK or WebKit into a host's process: the web engine
# lives in its own helper process. Checks the libraries each binary needs, recursively.
set -euo pipefail

status=0
for binary in "$@"; do
    [ -f "$binary" ] || { echo "missing: $binary"; status=1; continue; }
    if ldd "$binary" | grep -E 'libgtk|libgdk|libwebkit|libjavascriptcore|libsoup'; then
        echo "FAIL: $binary links a GUI toolkit or web engine"
        status=1
    else
        echo "ok: $binary"
    fi
done
exit $status
