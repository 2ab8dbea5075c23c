"""The Debian package as scripts/package.sh builds it from this build: its files, its control
fields and metadata, and lintian's verdict (the script fails on any error or warning).

Package.PackageTests.test_build makes it once into the build folder; the other cases read that package.
Run one case by hand: RUVO_BUILD_DIR=build python3 tests/package/package_test.py PackageTests.test_build"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from ruvo_testenv import BUILD_DIR, LV2_URI, SOURCE_DIR, VERSION  # noqa: E402

HERE = Path(__file__).resolve().parent
PACKAGE_DIR = BUILD_DIR / "package-test"
DEB = PACKAGE_DIR / "Ruvo-Linux-x86_64.deb"
TARBALL = PACKAGE_DIR / "Ruvo-Linux-x86_64.tar.gz"
APP_ID = "example.ruvo.Ruvo"


def run(*args, **options):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **options)


def file_list(deb) -> list:
    """(mode, path[, -> target]) of every entry but the root, as dpkg-deb lists them, sorted by path."""
    rows = []
    for line in run("dpkg-deb", "-c", str(deb)).stdout.splitlines():
        fields = line.split()
        if fields[5] != "./":
            rows.append(" ".join([fields[0], *fields[5:]]))
    return sorted(rows, key=lambda row: row.split()[1])


class PackageTests(unittest.TestCase):
    def test_build(self):
        """The script builds the package from the built tree, and lintian finds nothing to report."""
        PACKAGE_DIR.mkdir(exist_ok=True)
        done = run(str(SOURCE_DIR / "scripts" / "package.sh"), "--no-build",
                   env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "RUVO_BUILD_DIR": str(BUILD_DIR),
                        "RUVO_PACKAGE_DIR": str(PACKAGE_DIR)})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("lintian: clean", done.stdout)
        self.assertTrue(DEB.is_file())
        self.assertTrue(TARBALL.is_file())

    def test_files(self):
        """Exactly the expected files with their modes: every format with its helper beside its
        binary, `ruvo` on PATH, and the desktop's files. A file more or less is a change to review."""
        self.assertTrue(DEB.is_file(), "Package.PackageTests.test_build made no package")
        expected = (HERE / "expected-files.txt").read_text().splitlines()
        self.assertEqual(file_list(DEB), expected)

    def test_control_and_metadata(self):
        self.assertTrue(DEB.is_file(), "Package.PackageTests.test_build made no package")
        field = lambda name: run("dpkg-deb", "-f", str(DEB), name).stdout.strip()  # noqa: E731
        self.assertEqual(field("Package"), "ruvo")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), "amd64")
        self.assertEqual(field("Recommends"), "xdg-utils, zenity")
        # Debian 13 names some libraries' packages with a "t64" (64-bit time), and provides the old names.
        depends = {entry.split()[0].removesuffix("t64") for entry in field("Depends").split(", ")}
        # From the binaries: the helper's web engine and the framework's own libraries.
        self.assertLessEqual({"libc6", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libogg0"}, depends)
        # libFLAC is inside the binaries: its package's name differs between Debian releases.
        self.assertEqual([name for name in depends if name.startswith("libflac")], [])

        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run("dpkg-deb", "-x", str(DEB), folder).returncode, 0)
            root = Path(folder)
            metainfo = root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
            self.assertIn(f'<release version="{VERSION}"', metainfo.read_text())
            checks = [("appstreamcli", "validate", "--no-net", str(metainfo)),
                      ("desktop-file-validate", str(root / f"usr/share/applications/{APP_ID}.desktop"))]
            for check in checks:
                with self.subTest(check=check[0]):
                    done = run(*check)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            png = (root / f"usr/share/icons/hicolor/512x512/apps/{APP_ID}.png").read_bytes()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (512, 512))

    def test_binaries_carry_their_flac_code(self):
        """No binary needs libFLAC (libflac12 on Debian 12, libflac14 on Debian 13), and none
        exports the FLAC code it carries: a host that loads its own libFLAC must neither call
        ours nor lend us its."""
        self.assertTrue(DEB.is_file(), "Package.Build made no package")
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run("dpkg-deb", "-x", str(DEB), folder).returncode, 0)
            binaries = [path for path in sorted(Path(folder).rglob("*"))
                        if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF"]
            self.assertEqual(len(binaries), 9)
            for binary in binaries:
                with self.subTest(binary=binary.name, folder=binary.parent.name):
                    dynamic = run("readelf", "--dynamic", "--wide", str(binary)).stdout
                    self.assertNotIn("libFLAC", dynamic)
                    exported = run("nm", "--dynamic", "--defined-only", str(binary)).stdout
                    self.assertEqual([line for line in exported.splitlines() if " FLAC__" in line], [])
            # The code is there all the same: the encoder's vendor text, which FLAC files carry.
            for name in ("Ruvo", "Ruvo.so", "libRuvo.so"):
                with self.subTest(binary=name):
                    binary = next(path for path in binaries if path.name == name)
                    self.assertIn("reference libFLAC", run("strings", str(binary)).stdout)

    def test_readme_names_every_library(self):
        """Every library a packaged binary needs is named in the README, for users of other
        distributions (libc's own and the loader aside)."""
        self.assertTrue(DEB.is_file(), "Package.Build made no package")
        readme = (SOURCE_DIR / "README.md").read_text()
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run("dpkg-deb", "-x", str(DEB), folder).returncode, 0)
            needed = set()
            for path in Path(folder).rglob("*"):
                if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
                    for line in run("readelf", "--dynamic", "--wide", str(path)).stdout.splitlines():
                        if "(NEEDED)" in line:
                            needed.add(line.split("[", 1)[1].rstrip("]"))
        system = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
        self.assertGreater(len(needed - system), 10)
        self.assertEqual(sorted(name for name in needed - system if f"`{name}`" not in readme), [])

    def test_user_local_install(self):
        """The tarball's install.sh as a user without root: the app with its helper and check command
        in ~/.local/bin, the bundles in ~/.vst3 and ~/.lv2 (where lv2ls finds the plug-in), the
        menu entry naming the app in full; an update leaves nothing of the older files; --uninstall
        leaves the home as it was; as root it refuses."""
        self.assertTrue(TARBALL.is_file(), "Package.Build made no tarball")
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            home = folder / "home"
            home.mkdir()
            (home / "notes.txt").write_text("the user's own\n")
            self.assertEqual(run("tar", "-xzf", str(TARBALL), "-C", str(folder)).returncode, 0)
            install = folder / "Ruvo-Linux-x86_64" / "install.sh"
            as_user = []
            if os.geteuid() == 0:
                # A user of their own, as install.sh refuses root.
                os.chmod(folder, 0o755)
                os.chown(home, 65534, 65534)
                (home / "notes.txt").chmod(0o644)
                as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                refused = run(str(install), env={"PATH": "/usr/bin:/bin", "HOME": str(home)})
                self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
                self.assertIn("without sudo or root", refused.stderr)
            env = {"PATH": "/usr/bin:/bin", "HOME": str(home)}
            before = tree(home)

            done = run(*as_user, str(install), env=env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn(f"Ruvo is installed: {home}/.local/bin/ruvo", done.stdout)
            self.assertIn(".local/bin is not on your PATH", done.stdout)
            installed = tree(home)
            for path, mode in [(".local/bin/ruvo", "755"), (".local/bin/ruvo-webview", "755"),
                               (".local/bin/ruvo-webview-check", "755"),
                               (".vst3/Ruvo.vst3/Contents/x86_64-linux/Ruvo.so", "644"),
                               (".vst3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview", "755"),
                               (".vst3/Ruvo.vst3/Contents/x86_64-linux/ruvo-webview-check", "755"),
                               (".lv2/Ruvo.lv2/libRuvo.so", "644"), (".lv2/Ruvo.lv2/manifest.ttl", "644"),
                               (".lv2/Ruvo.lv2/ruvo-webview", "755"), (".lv2/Ruvo.lv2/ruvo-webview-check", "755"),
                               (f".local/share/applications/{APP_ID}.desktop", "644"),
                               (f".local/share/icons/hicolor/scalable/apps/{APP_ID}.svg", "644"),
                               (f".local/share/icons/hicolor/512x512/apps/{APP_ID}.png", "644")]:
                self.assertEqual(installed.get(path), mode, path)
            entry = (home / f".local/share/applications/{APP_ID}.desktop").read_text()
            self.assertIn(f"\nExec={home}/.local/bin/ruvo\n", entry)
            listed = run("lv2ls", env={"PATH": "/usr/bin:/bin", "HOME": str(home)}).stdout.split()
            self.assertIn(LV2_URI, listed)

            # An update: whatever an older version left in a bundle goes.
            stale = home / ".lv2/Ruvo.lv2/old.ttl"
            run(*as_user, "touch", str(stale), env=env)
            done = run(*as_user, str(install), env=env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertFalse(stale.exists())
            self.assertEqual(tree(home), installed)

            done = run(*as_user, str(install), "--uninstall", env=env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(tree(home), before)
            self.assertNotIn(LV2_URI, run("lv2ls", env={"PATH": "/usr/bin:/bin", "HOME": str(home)}).stdout.split())


def tree(folder: Path) -> dict:
    """Every path under the folder, relative, with its permission bits in octal."""
    return {str(path.relative_to(folder)): oct(path.lstat().st_mode & 0o777)[2:] for path in folder.rglob("*")}


if __name__ == "__main__":
    unittest.main(verbosity=2)
