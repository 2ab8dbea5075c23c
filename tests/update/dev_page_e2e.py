"""The development page's update section in the built standalone app: the real web view loads
dev/ from a loopback server, fetches and hashes the stand-in installer itself, asks for it, and
the app downloads it from the page's own server into ~/Downloads and starts it through xdg-open
(a stand-in first on PATH that records its arguments).

Run one case: RUVO_BUILD_DIR=build python3 tests/update/dev_page_e2e.py DevPageUpdate.test_correct_sha256"""

import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from ruvo_testenv import STANDALONE, TempHome, Xvfb, stop_process, wait_until  # noqa: E402

DEV = Path(__file__).resolve().parents[2] / "dev"
INSTALLER = "Ruvo-Linux-x86_64.deb"
SERVED = DEV / "storage" / "v1" / "object" / "public" / "releases" / INSTALLER


class DevPageUpdate(unittest.TestCase):
    def setUp(self):
        self.assertTrue(STANDALONE.exists(), f"no standalone app at {STANDALONE}")
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.home = TempHome()
        self.addCleanup(self.home.cleanup)

        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(DEV))
        handler.log_message = lambda *args: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

        self.bin = Path(tempfile.mkdtemp(prefix="ruvo-standins-"))
        self.record = self.bin / "xdg-open.args"
        stand_in = self.bin / "xdg-open"
        stand_in.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{self.record}.part' && mv '{self.record}.part' '{self.record}'\n")
        stand_in.chmod(0o755)
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(self.bin)]))

    def start(self, kind):
        url = f"http://localhost:{self.server.server_address[1]}/index.html#update-{kind}"
        env = self.home.env(DISPLAY=self.xvfb.display, RUVO_APP_URL=url,
                            PATH=f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        process = subprocess.Popen([str(STANDALONE)], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop_process, process)
        return process

    def test_correct_sha256(self):
        self.start("correct")
        self.assertTrue(wait_until(self.record.exists, 60), "the installer was not started")
        saved = self.home.root / "Downloads" / INSTALLER
        self.assertEqual(self.record.read_text(), f"{saved}\n")
        self.assertEqual(saved.read_bytes(), SERVED.read_bytes())
        self.assertEqual(sorted(p.name for p in saved.parent.iterdir()), [INSTALLER])


if __name__ == "__main__":
    unittest.main()
