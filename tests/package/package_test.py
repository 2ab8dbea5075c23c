"""The Debian package as scripts/package.sh builds it from this build: its files, its control
fields and metadata, and lintian's verdict (the script fails on any error or warning).

Package.PackageTests.test_build makes it once into the build folder; the other cases read that package.
Run one case by hand: RUVO_BUILD_DIR=build python3 tests/package/package_test.py PackageTests.test_build"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from ruvo_testenv import BUILD_DIR, SOURCE_DIR, VERSION  # noqa: E402

HERE = Path(__file__).resolve().parent
PACKAGE_DIR = BUILD_DIR / "package-test"
DEB = PACKAGE_DIR / "Ruvo-Linux-x86_64.deb"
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
        depends = {entry.split()[0] for entry in field("Depends").split(", ")}
        # From the binaries: the helper's web engine and the framework's own libraries.
        self.assertLessEqual({"libc6", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libflac12"}, depends)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
