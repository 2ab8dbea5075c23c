"""Runs inside a brand-new Debian root (scripts/check-package.sh copies it there with the
package): installs the package as a user would, checks the installed app (its answers to a page,
a save and an export read back by sox), plug-ins and helpers, purges it and looks for anything of
ours left behind. Prints one line per check and exits with the number of failures. Standard
library only: Debian's python3 is all it needs.

  python3 installed_check.py <package.deb> <VST3 host> <LV2 URI> <version>"""

import os
import subprocess
import sys
import tempfile

from check_support import check, check_answers, drive_app, finish, run, start_display

DEB, VST3_HOST, LV2_URI, VERSION = sys.argv[1:5]
OURS = ["/usr/bin/ruvo", "/usr/lib/ruvo", "/usr/lib/vst3/Ruvo.vst3", "/usr/lib/lv2/Ruvo.lv2",
        "/usr/share/applications/example.ruvo.Ruvo.desktop", "/usr/share/metainfo/example.ruvo.Ruvo.metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/example.ruvo.Ruvo.svg",
        "/usr/share/icons/hicolor/512x512/apps/example.ruvo.Ruvo.png", "/usr/share/doc/ruvo",
        "/usr/share/man/man1/ruvo.1.gz", "/usr/share/lintian/overrides/ruvo"]
SKIP = ("/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp", "/root/package-check")


def paths_of_ours():
    """Every path on the system whose name carries ours, outside the check's own folders."""
    found = []
    for top, folders, files in os.walk("/"):
        folders[:] = [f for f in folders if os.path.join(top, f) not in SKIP]
        found += [os.path.join(top, name) for name in folders + files if "ruvo" in name.lower()]
    return sorted(found)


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
    home = tempfile.mkdtemp(prefix="check-home-")
    reports, code = drive_app(["ruvo"], display, {"PATH": "/usr/bin:/bin", "HOME": home})
    check_answers(reports, code, VERSION)
    subprocess.run(["rm", "-rf", home])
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

finish()
