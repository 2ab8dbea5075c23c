"""End to end: a pack streamed by a page in the standalone app, through the real web view
(WebKitGTK under a private Xvfb) and the page-side library from npm, into the place a zenity
stand-in chose.

Run one case: RUVO_BUILD_DIR=build python3 tests/packs/packs_e2e.py PackE2E.test_pack_arrives_byte_for_byte"""

import hashlib
import os
import stat
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "webview"))
from webview_harness import Session, kind, quit_app  # noqa: E402  first: finds ruvo_testenv
import ruvo_testenv  # noqa: E402

MIB = 1024 * 1024


def zenity_stand_in(folder: Path, answer: Path) -> Path:
    """A zenity first on PATH that answers the save dialog with `answer` at once (and
    `zenity --version`, which JUCE 8 asks first, as Debian 12's zenity)."""
    bin_folder = folder / "bin"
    bin_folder.mkdir()
    script = bin_folder / "zenity"
    script.write_text(f"#!/bin/sh\n[ \"$1\" = --version ] && {{ echo 3.44.0; exit 0; }}\nprintf '%s\\n' '{answer}'\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return bin_folder


class PackE2E(unittest.TestCase):
    def setUp(self):
        self.session = Session({"/packs/": HERE / "pages"})
        self.addCleanup(self.session.close)
        self.temporary = Path(tempfile.mkdtemp(prefix="ruvo-pack-e2e-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(self.temporary, ignore_errors=True))

    def test_pack_arrives_byte_for_byte(self):
        packs = self.session.home.root / "Packs"
        packs.mkdir()
        destination = packs / "Stream Test.zip"
        bin_folder = zenity_stand_in(self.temporary, destination)
        tmp = self.temporary / "tmp"
        tmp.mkdir()

        app = self.session.start(ruvo_testenv.STANDALONE,
                                 f"packs/pack.html?size={64 * MIB}&chunk={MIB}&window=1&hash=1&name=Stream Test",
                                 PATH=f"{bin_folder}:{os.environ['PATH']}", TMPDIR=tmp)
        done = self.session.server.wait_for(kind("done"), timeout=120)
        self.assertIsNotNone(done, f"no outcome; reports: {self.session.server.reports}")

        self.assertEqual(done["outcome"], {"id": done["outcome"]["id"], "ok": True, "path": str(destination)})
        self.assertEqual(hashlib.sha256(destination.read_bytes()).hexdigest(), done["sha256"])
        self.assertEqual(destination.stat().st_size, 64 * MIB)
        self.assertEqual(list(packs.glob("*.partial")), [])
        self.assertEqual(list(tmp.iterdir()), [])
        self.assertEqual((self.session.home.app_data / "last-pack-folder.txt").read_text(), str(packs))
        self.assertEqual(quit_app(app), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
