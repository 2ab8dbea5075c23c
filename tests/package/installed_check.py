"""Runs inside a brand-new Debian 12 root (scripts/check-package.sh copies it there with the
package): installs the package as a user would, checks the installed app, plug-ins and
helpers, purges it and looks for anything of ours left behind. Prints one line per check and
exits with the number of failures. Standard library only: Debian's python3 is all it needs.

  python3 installed_check.py <package.deb> <VST3 host> <LV2 URI> <version>"""

import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

DEB, VST3_HOST, LV2_URI, VERSION = sys.argv[1:5]
OURS = ["/usr/bin/ruvo", "/usr/lib/ruvo", "/usr/lib/vst3/Ruvo.vst3", "/usr/lib/lv2/Ruvo.lv2",
        "/usr/share/applications/example.ruvo.Ruvo.desktop", "/usr/share/metainfo/example.ruvo.Ruvo.metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/example.ruvo.Ruvo.svg",
        "/usr/share/icons/hicolor/512x512/apps/example.ruvo.Ruvo.png", "/usr/share/doc/ruvo",
        "/usr/share/man/man1/ruvo.1.gz", "/usr/share/lintian/overrides/ruvo"]
SKIP = ("/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp", "/root/package-check")
failures = 0

# A page that greets the native side as the web app does and posts every answer back here.
PAGE = b"""<!doctype html><meta charset="utf-8"><title>check</title><script>
window.__onPluginMessage = (text) => fetch('/report', { method: 'POST', body: text });
function greet() {
  const juce = window.__JUCE__;
  if (!juce || !juce.backend) return setTimeout(greet, 50);
  juce.backend.emitEvent('__juce__invoke',
    { name: 'sendToPlugin', params: [JSON.stringify({ type: 'ui-ready', payload: {} })], resultId: 1 });
}
greet();
</script>"""


def check(condition, what, detail=""):
    global failures
    print(("ok    " if condition else "FAIL  ") + what + ("" if condition or not detail else f"\n      {detail}"),
          flush=True)
    failures += 0 if condition else 1
    return condition


def run(*args, timeout=600, **options):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **options)


def paths_of_ours():
    """Every path on the system whose name carries ours, outside the check's own folders."""
    found = []
    for top, folders, files in os.walk("/"):
        folders[:] = [f for f in folders if os.path.join(top, f) not in SKIP]
        found += [os.path.join(top, name) for name in folders + files if "ruvo" in name.lower()]
    return sorted(found)


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return xvfb, ":" + pipe.readline().strip()


def app_connects(display):
    """Starts the installed `ruvo` on a local page; its answer to "ui-ready", or None."""
    reports = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(PAGE)

        def do_POST(self):
            reports.append(self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode())
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    home = tempfile.mkdtemp(prefix="check-home-")
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display,
           "RUVO_APP_URL": f"http://127.0.0.1:{server.server_address[1]}/"}
    log = open(Path(home) / "app.log", "w")
    app = subprocess.Popen(["ruvo"], env=env, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 60
    while not reports and app.poll() is None and time.monotonic() < deadline:
        time.sleep(0.2)
    app.terminate()
    code = app.wait(20)
    server.shutdown()
    log.close()
    print((Path(home) / "app.log").read_text()[-2000:], end="") if not reports else None
    subprocess.run(["rm", "-rf", home])
    return (json.loads(reports[0]) if reports else None), code


before = paths_of_ours()
check(not before, "nothing of ours on the fresh system", before)

done = run("apt-get", "install", "-y", "-q", DEB, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
check(done.returncode == 0, f"apt-get install {DEB}", done.stdout[-3000:] + done.stderr[-3000:])
listed = run("dpkg-query", "-W", "-f=${Status} ${Version}", "ruvo").stdout
check(listed == f"install ok installed {VERSION}", f"ruvo {VERSION} installed", listed)
for package in ("xdg-utils", "zenity"):
    check(run("dpkg-query", "-W", "-f=${Status}", package).stdout == "install ok installed",
          f"{package} installed as recommended")
check(run("which", "ruvo").stdout.strip() == "/usr/bin/ruvo", "ruvo on PATH")
for helper in ("/usr/lib/ruvo/ruvo-webview", "/usr/lib/lv2/Ruvo.lv2/ruvo-webview",
               "/usr/lib/vst3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview"):
    check(os.access(helper, os.X_OK), f"helper {helper}")
missing = run("sh", "-c", "ldd /usr/lib/ruvo/* /usr/lib/lv2/Ruvo.lv2/*.so /usr/lib/vst3/Ruvo.vst3/Contents/x86_64-linux/*"
          " | grep 'not found'").stdout
check(not missing, "every library the binaries need is installed", missing)

xvfb, display = start_display()
try:
    answer, code = app_connects(display)
    check(answer is not None and answer.get("type") == "connected", "the installed app answers \"ui-ready\"",
          f"no answer; exit code {code}")
    if answer:
        payload = answer.get("payload", {})
        check(payload.get("version") == VERSION and payload.get("format") == "standalone",
              f"\"connected\" names version {VERSION} and the standalone format", json.dumps(payload))
        print("      " + json.dumps(answer))
    host = run(VST3_HOST, "/usr/lib/vst3/Ruvo.vst3", timeout=120, env=dict(os.environ, DISPLAY=display))
    check(host.returncode == 0, "the VST3 host loads /usr/lib/vst3/Ruvo.vst3", host.stdout + host.stderr)
finally:
    xvfb.terminate()

check(LV2_URI in run("lv2ls").stdout.split(), f"lv2ls lists {LV2_URI}")

done = run("apt-get", "purge", "-y", "-q", "ruvo", env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
check(done.returncode == 0, "apt-get purge ruvo", done.stdout[-2000:] + done.stderr[-2000:])
left = paths_of_ours() + [p for p in OURS if os.path.lexists(p)]
check(not left, "nothing of ours left after the purge", left)
check(run("dpkg-query", "-W", "ruvo").returncode != 0, "dpkg knows no ruvo any more")
check(LV2_URI not in run("lv2ls").stdout.split(), "lv2ls lists it no more")

print(f"{failures} failure(s)")
sys.exit(min(failures, 100))
