#!/usr/bin/env bash
# Starts the built standalone app on the development page in dev/, served on loopback.
# With no display it runs under Xvfb with the page's walk-through (#demo: every section's demo,
# in order), saves a screenshot once the page reports the demos done, says where, and stops;
# set RUVO_KEEP_RUNNING=1 to keep it running instead.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${RUVO_BUILD_DIR:-$top/build}"
app="$build_dir/Ruvo_artefacts/Release/Standalone/Ruvo"
port="${RUVO_DEV_PORT:-5173}"

[ -x "$app" ] || { echo "No standalone app at $app; run ./run.sh" >&2; exit 1; }

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

reports="$(mktemp "${TMPDIR:-/tmp}/ruvo-dev-reports.XXXXXX")"
trap 'cleanup; rm -f "$reports"' EXIT
python3 "$top/scripts/dev-server.py" "$port" "$top/dev" "$reports" &
pids+=($!)
export RUVO_APP_URL="http://localhost:$port/"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    "$app" &
    pids+=($!)
    wait "${pids[-1]}"
    exit 0
fi

# No display: a virtual one, picked by Xvfb itself.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 display_number <&"$displayfd"
export DISPLAY=":$display_number"

[ "${RUVO_KEEP_RUNNING:-0}" = "1" ] || export RUVO_APP_URL="${RUVO_APP_URL}#demo"
"$app" &
app_pid=$!
pids+=($app_pid)

if [ "${RUVO_KEEP_RUNNING:-0}" = "1" ]; then
    echo "Ruvo runs on DISPLAY=$DISPLAY (Ctrl+C to stop)."
    wait "$app_pid"
    exit 0
fi

# The window itself, not the whole (black) screen: found by its owner's process id.
window=""
for _ in $(seq 100); do
    window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Ruvo$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || ! kill -0 "$app_pid" 2>/dev/null || { sleep 0.2; continue; }
    break
done
[ -n "$window" ] || { echo "The standalone app showed no window." >&2; exit 1; }

# The page posts its demos' outcome when they are done; the picture waits for it (bounded).
finished=""
for _ in $(seq "$(( ${RUVO_DEMO_TIMEOUT:-120} * 5 ))"); do
    finished=$(grep -m 1 '"kind": "demos-finished"' "$reports" || true)
    [ -z "$finished" ] && kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$app_pid" 2>/dev/null || { echo "The standalone app ended before the screenshot." >&2; exit 1; }
if [ -n "$finished" ]; then
    python3 -c 'import json, sys
report = json.loads(sys.argv[1])
print("Connected:", "yes" if report["connected"] else "no")
for demo in report["demos"]:
    print("Demo", demo["name"] + ":", "ran through" if demo["ok"] else "failed: " + demo.get("error", ""))
print("Demos run:", len(report["demos"]))' "$finished"
else
    echo "The page reported no finished demos within ${RUVO_DEMO_TIMEOUT:-120} s; the screenshot shows it as it is." >&2
fi

shots="$build_dir/screenshots"
mkdir -p "$shots"
import -display "$DISPLAY" -window "$window" "$shots/standalone.png"
echo "Screenshot of the standalone window: $shots/standalone.png"
