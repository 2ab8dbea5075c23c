"""End to end: the standalone app under a private Xvfb with the real web view, on a page that uses
the page-side library from npm, saving, exporting and dragging takes. Outputs are read back by
sox, soxi and metaflac; the drag is a real pointer press and movement (xdotool) dropped on a
drop target window of the test's own."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "webview"))
from webview_harness import Session, kind, quit_app  # noqa: E402  (first: finds ruvo_testenv)
import ruvo_testenv  # noqa: E402

PAGES = Path(__file__).resolve().parent / "pages"
DROP_TARGET = ruvo_testenv.BUILD_DIR / "tests" / "takes" / "ruvo-drop-target"


def tool(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30, check=True).stdout.strip()


class TakesTests(unittest.TestCase):
    def setUp(self):
        self.audio = Path(tempfile.mkdtemp(prefix="ruvo-takes-audio-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(self.audio)]))
        # One second of stereo, a different tone per channel, 44.1 kHz 16-bit.
        tool("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", str(self.audio / "tone.wav"),
             "synth", "1", "sine", "440", "sine", "660", "vol", "0.5")
        self.session = Session({"/takes/": PAGES, "/audio/": self.audio})
        self.addCleanup(self.session.close)
        self.server = self.session.server
        self.library = self.session.home.music / "Ruvo"

    def start(self, mode):
        # The page comes from 127.0.0.1; take audio only from localhost, which the native side allows.
        audio = f"http://localhost:{self.server.port}/audio/tone.wav"
        query = urllib.parse.urlencode({"mode": mode, "audio": audio})
        return self.session.start(ruvo_testenv.STANDALONE, f"takes/takes.html?{query}")

    def reply(self, type_, what, timeout=40.0):
        report = self.server.wait_for(lambda r: r.get("kind") == "message" and r["message"]["type"] == type_, timeout)
        self.assertIsNotNone(report, f"no {type_}: {what}; got {self.server.reports}")
        return report["message"]["payload"]

    def test_save_and_export_read_back_by_independent_decoders(self):
        app = self.start("save-export")

        saved = self.reply("audio-saved", "the save")
        self.assertEqual(saved, {"id": "s1", "path": str(self.library / "E2E Save.wav")})
        path = saved["path"]
        self.assertEqual(tool("soxi", "-b", path), "24")
        self.assertEqual(tool("soxi", "-r", path), "44100")
        self.assertEqual(tool("soxi", "-s", path), "44100")
        probe = tool("ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path)
        self.assertIn("TAG:title=Night", probe)
        self.assertIn("TAG:GENR=Test", probe)  # ffprobe knows no common name for IGNR/GENR
        self.assertIn("TAG:encoder=Ruvo", probe)

        exported = self.reply("take-ready", "the export")
        take = self.library / ".takes" / "e2e-1.flac"
        self.assertEqual(exported, {"id": "e1", "take": "e2e-1", "path": str(take)})
        self.assertEqual(tool("soxi", "-b", str(take)), "16")
        self.assertEqual(tool("soxi", "-c", str(take)), "1")
        self.assertEqual(tool("soxi", "-s", str(take)), str(round(0.6 * 44100) - round(0.1 * 44100)))
        self.assertIn("TITLE=Exported", tool("metaflac", "--export-tags-to=-", str(take)))
        # The fade-in starts from silence.
        first = tool("sox", str(take), "-t", "dat", "-", "trim", "0", "1s").splitlines()[-1].split()
        self.assertEqual(float(first[1]), 0.0)

        self.assertEqual(sorted(p.name for p in self.library.iterdir()), [".takes", "E2E Save.wav"])
        self.assertEqual(quit_app(app), 0)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.session.display.display),
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def test_a_take_dragged_out_of_the_page_arrives_as_its_named_copy(self):
        app = self.start("drag")
        take = Path(self.reply("take-ready", "the take to drag")["path"])
        self.server.wait_for(kind("ready"), 20)

        received = self.audio / "dropped.txt"
        target = subprocess.Popen([str(DROP_TARGET), str(received), "1500", "300", "300", "300"],
                                  env=dict(os.environ, DISPLAY=self.session.display.display),
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(ruvo_testenv.stop_process, target)
        self.assertEqual(target.stdout.readline().strip(), "ready")

        windows = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--pid", str(app.pid)).split(), timeout=10)
        self.assertTrue(windows)
        window = windows[-1]

        # Press on the take in the page, move a little (the page asks for the drag), then carry it
        # over the drop target in steps, as a hand would, and let go there.
        self.xdotool("mousemove", "--window", window, "100", "60")
        time.sleep(0.3)
        self.xdotool("mousedown", "1")
        time.sleep(0.2)
        for step in range(1, 6):
            self.xdotool("mousemove_relative", "--", str(4), str(2))
            time.sleep(0.05)
        self.assertIsNotNone(self.server.wait_for(kind("drag-asked"), 10), "the page did not ask for the drag")
        time.sleep(0.3)
        for x in range(300, 1651, 150):
            self.xdotool("mousemove", str(x), "420")
            time.sleep(0.08)
        time.sleep(0.3)
        self.xdotool("mousemove", "1655", "425")
        time.sleep(0.3)
        self.xdotool("mouseup", "1")

        self.assertTrue(ruvo_testenv.wait_until(received.exists, timeout=15), "nothing was dropped")
        target.wait(10)
        uris = received.read_text().split()
        copy = self.library / "Kick 808.wav"
        self.assertEqual(uris, [copy.as_uri()])
        self.assertEqual(copy.read_bytes(), take.read_bytes())
        self.assertTrue(take.exists())
        self.assertEqual(quit_app(app), 0)


if __name__ == "__main__":
    unittest.main()
