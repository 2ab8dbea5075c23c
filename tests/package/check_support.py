"""What the checks in a brand-new Debian root share (scripts/check-package.sh copies this beside
them): one line per check, a virtual display, and the installed app driven by a local page as
the web app drives it: "ui-ready", then a save and a FLAC export of a take it serves, each file
read back by sox. Standard library only: Debian's python3 is all it needs."""

import http.server
import io
import json
import math
import os
import struct
import subprocess
import tempfile
import threading
import time
import wave
from pathlib import Path

failures = 0

# A page that greets the native side as the web app does, then saves and exports the take this
# server serves, and posts every answer back here.
PAGE = b"""<!doctype html><meta charset="utf-8"><title>check</title><script>
const send = (type, payload) => window.__JUCE__.backend.emitEvent('__juce__invoke',
  { name: 'sendToPlugin', params: [JSON.stringify({ type, payload })], resultId: 1 });
window.__onPluginMessage = (text) => {
  fetch('/report', { method: 'POST', body: text });
  if (JSON.parse(text).type !== 'connected') return;
  const url = 'http://localhost:' + location.port + '/take.wav';
  send('save-audio', { id: 'saved', url, filename: 'check save', title: 'Check' });
  send('export-audio', { id: 'exported', url, filename: 'check export', format: 'flac', bitDepth: 16 });
};
function greet() {
  if (!window.__JUCE__ || !window.__JUCE__.backend) return setTimeout(greet, 50);
  send('ui-ready', {});
}
greet();
</script>"""

TAKE_RATE, TAKE_SECONDS = 44100, 1.5


def take_wav() -> bytes:
    """1.5 s of a 440 Hz tone at half scale, 16-bit stereo."""
    frames = int(TAKE_RATE * TAKE_SECONDS)
    samples = (int(16384 * math.sin(2 * math.pi * 440 * i / TAKE_RATE)) for i in range(frames))
    data = b"".join(struct.pack("<hh", s, s) for s in samples)
    out = io.BytesIO()
    with wave.open(out, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(TAKE_RATE)
        file.writeframes(data)
    return out.getvalue()


def check(condition, what, detail=""):
    global failures
    print(("ok    " if condition else "FAIL  ") + what + ("" if condition or not detail else f"\n      {detail}"),
          flush=True)
    failures += 0 if condition else 1
    return condition


def run(*args, timeout=600, **options):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **options)


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return xvfb, ":" + pipe.readline().strip()


def drive_app(command, display, env=None, user=()):
    """Starts the app (`command`, as `user` if given) on the local page; every message it sent the
    page, in order (the "connected" answer, then the save's and the export's)."""
    reports = []
    take = take_wav()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body, kind = (take, "audio/wav") if self.path == "/take.wav" else (PAGE, "text/html")
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            reports.append(json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    log_path = Path(tempfile.mkdtemp(prefix="check-log-")) / "app.log"
    environment = dict(env or {}, DISPLAY=display, RUVO_APP_URL=f"http://localhost:{server.server_address[1]}/")
    with open(log_path, "w") as log:
        app = subprocess.Popen([*user, *command], env=environment, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 90
        while len(reports) < 3 and app.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        app.terminate()
        code = app.wait(20)
    server.shutdown()
    if len(reports) < 3:
        print(log_path.read_text()[-2000:], end="")
    return reports, code


def check_answers(reports, code, version):
    """The app's answers to the page: "connected" for this version and platform, then a save and
    a FLAC export whose files sox reads back as the take."""
    by_type = {report.get("type"): report.get("payload", {}) for report in reports}
    connected = by_type.get("connected")
    check(connected is not None, "the app answers \"ui-ready\" with \"connected\"", f"answers {reports}; exit code {code}")
    if connected is not None:
        check(connected.get("version") == version and connected.get("format") == "standalone"
              and connected.get("platform") == "linux" and connected.get("arch") == "x86_64",
              f"\"connected\" names version {version}, the standalone, linux and x86_64", json.dumps(connected))
    for kind, wanted in (("audio-saved", ("wav", "24")), ("audio-exported", ("flac", "16"))):
        payload = by_type.get(kind)
        if not check(payload is not None and payload.get("path"), f"\"{kind}\" with the written file", json.dumps(reports)):
            continue
        path = payload["path"]
        info = {key: run("sox", "--info", flag, path).stdout.strip()
                for key, flag in (("type", "-t"), ("rate", "-r"), ("channels", "-c"), ("bits", "-b"), ("samples", "-s"))}
        expected = {"type": wanted[0], "rate": str(TAKE_RATE), "channels": "2", "bits": wanted[1],
                    "samples": str(int(TAKE_RATE * TAKE_SECONDS))}
        check(info == expected, f"sox reads {Path(path).name} back as the take ({wanted[0]}, {wanted[1]} bits)",
              f"{info} != {expected}")
        stats = run("sox", path, "-n", "stat").stderr
        peak = next((float(line.split(":")[1]) for line in stats.splitlines() if line.startswith("Maximum amplitude")), 0)
        check(abs(peak - 0.5) < 0.01, f"{Path(path).name} holds the take's tone at half scale", stats)


def finish():
    print(f"{failures} failure(s)")
    raise SystemExit(min(failures, 100))
