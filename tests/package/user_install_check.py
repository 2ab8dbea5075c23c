"""Runs inside a brand-new Debian root (scripts/check-package.sh copies it there with the
tarball): a normal user unpacks Ruvo-Linux-x86_64.tar.gz and runs its install.sh, as on another
distribution. Before the system has the libraries, ruvo-webview-check says what is missing; with
them, the installed app answers a page and saves and exports (read back by sox), lv2ls finds the
plug-in in ~/.lv2 and the VST3 host loads ~/.vst3/Ruvo.vst3; --uninstall leaves the home as it was.
Prints one line per check and exits with the number of failures.

  python3 user_install_check.py <tarball> <package.deb> <VST3 host> <LV2 URI> <version>"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from check_support import check, check_answers, drive_app, finish, run, start_display

TARBALL, DEB, VST3_HOST, LV2_URI, VERSION = sys.argv[1:6]
USER = "listener"


def tree(folder: Path) -> dict:
    return {str(path.relative_to(folder)): oct(path.lstat().st_mode & 0o7777) for path in folder.rglob("*")}


run("useradd", "--create-home", "--shell", "/bin/sh", USER)
home = Path(f"/home/{USER}")
as_user = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--init-groups"]
user_env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "USER": USER}
shutil.copy(TARBALL, home)
shutil.chown(home / Path(TARBALL).name, USER, USER)
unpacked = run(*as_user, "tar", "-xzf", str(home / Path(TARBALL).name), "-C", str(home), env=user_env)
check(unpacked.returncode == 0, "the user unpacks the tarball", unpacked.stderr)
install = home / "Ruvo-Linux-x86_64" / "install.sh"
before = tree(home)

done = run(*as_user, str(install), env=user_env)
check(done.returncode == 0, "install.sh as the user", done.stdout + done.stderr)
print("      " + done.stdout.replace("\n", "\n      ").rstrip())
bin_folder = home / ".local" / "bin"
for path in (bin_folder / "ruvo", bin_folder / "ruvo-webview", bin_folder / "ruvo-webview-check",
             home / ".vst3/Ruvo.vst3/Contents/x86_64-linux/Ruvo.so", home / ".lv2/Ruvo.lv2/libRuvo.so",
             home / ".lv2/Ruvo.lv2/ruvo-webview-check"):
    check(path.is_file() and path.stat().st_uid != 0, f"{path} installed, the user's own")
check(run("id", "-u").stdout.strip() == "0" and "without sudo or root" in run(str(install), env=user_env).stderr,
      "install.sh refuses root")

# What the README tells a user of another distribution: the check command names what is missing.
said = run(*as_user, str(bin_folder / "ruvo-webview-check"), env=user_env)
check(said.returncode != 0 and "Install libwebkit2gtk-4.1-0" in said.stdout,
      "without WebKitGTK, ruvo-webview-check says to install it", said.stdout + said.stderr)
print("      " + said.stdout.strip().replace("\n", "\n      "))

# The libraries, as this distribution names them (the Debian package's dependencies).
depends = run("dpkg-deb", "-f", DEB, "Depends").stdout
names = [entry.split("|")[0].split()[0] for entry in depends.split(",") if entry.strip()]
done = run("apt-get", "install", "-y", "-q", "--no-install-recommends", *names,
           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
check(done.returncode == 0, "the libraries installed", done.stdout[-2000:] + done.stderr[-2000:])

xvfb, display = start_display()
scratch = Path(tempfile.mkdtemp(prefix="check-user-"))
shutil.chown(scratch, USER, USER)
try:
    # The app's own files (settings, takes, the web view's profile, the GL caches of the engine)
    # go to a home of their own, so that the user's home shows what install.sh did and nothing else.
    # Mesa finds its cache by the password entry, not HOME: its folder is named as well.
    app_env = dict(user_env, HOME=str(scratch), XDG_CACHE_HOME=str(scratch / ".cache"))
    said = run(*as_user, str(bin_folder / "ruvo-webview-check"), env=dict(app_env, DISPLAY=display))
    check(said.returncode == 0, "ruvo-webview-check finds nothing missing", said.stdout + said.stderr)
    # An update with everything in place (install.sh's own check starts the engine then).
    done = run(*as_user, str(install), env=dict(user_env, DISPLAY=display))
    check(done.returncode == 0 and "cannot show its page" not in done.stdout, "install.sh again, as an update",
          done.stdout + done.stderr)
    reports, code = drive_app([str(bin_folder / "ruvo")], display, app_env, as_user)
    check_answers(reports, code, VERSION)
    host = run(*as_user, VST3_HOST, str(home / ".vst3/Ruvo.vst3"), timeout=120, env=dict(app_env, DISPLAY=display))
    check(host.returncode == 0, "the VST3 host loads ~/.vst3/Ruvo.vst3", host.stdout + host.stderr)
finally:
    xvfb.terminate()
    shutil.rmtree(scratch, ignore_errors=True)

check(LV2_URI in run(*as_user, "lv2ls", env=user_env).stdout.split(), f"lv2ls lists {LV2_URI} from ~/.lv2")

done = run(*as_user, str(install), "--uninstall", env=user_env)
check(done.returncode == 0, "install.sh --uninstall", done.stdout + done.stderr)
after = tree(home)
check(after == before, "the home as it was before the install",
      {"left": sorted(set(after) - set(before)), "gone": sorted(set(before) - set(after))})
check(LV2_URI not in run(*as_user, "lv2ls", env=user_env).stdout.split(), "lv2ls lists it no more")

finish()
