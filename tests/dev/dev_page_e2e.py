"""The development page (dev/) in the standalone app under Xvfb, as ./run.sh shows it: opened
with #demo it greets the native side, runs the sections' demos and reports; at the editor's
smallest and largest sizes it still fits the window, with its log and connection status in view.

Run one case: RUVO_BUILD_DIR=build python3 tests/dev/dev_page_e2e.py DevPage.test_demo_and_every_size"""

import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "webview"))
from webview_harness import Session, quit_app  # noqa: E402  (first: finds ruvo_testenv)
import ruvo_testenv  # noqa: E402

DEV = ruvo_testenv.SOURCE_DIR / "dev"
# The editor's size limits and its first size; the window keeps the editor's proportion.
SIZES = [(660, 420), (2200, 1400), (1100, 700)]


class PageCase(unittest.TestCase):
    sections = None  # a folder of stand-in section scripts, or the page's own

    def setUp(self):
        folders = {"/": DEV, **({"/sections/": self.sections} if self.sections else {})}
        self.session = Session(folders, screen=(2400, 1600))
        self.addCleanup(self.session.close)
        self.server = self.session.server

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.session.display.display),
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def assert_fits(self, layout):
        self.assertFalse(layout["overflows"], layout)
        self.assertTrue(layout["logInView"], layout)
        self.assertTrue(layout["statusInView"], layout)
        # Room for several lines of the log at any size.
        self.assertGreaterEqual(layout["logHeight"], 100, layout)


class DevPage(PageCase):
    def test_demo_and_every_size(self):
        app = self.session.start(ruvo_testenv.STANDALONE, "index.html#demo")
        finished = self.server.wait_for(lambda r: r.get("kind") == "demos-finished", timeout=120)
        self.assertIsNotNone(finished, f"no report from the page; got {self.server.reports}")
        self.assertTrue(finished["connected"], finished)
        self.assertEqual([d for d in finished["demos"] if not d["ok"]], [])
        # At least "ui-ready" out and "connected" in, each in the log.
        self.assertGreaterEqual(finished["messages"]["out"], 1)
        self.assertGreaterEqual(finished["messages"]["in"], 1)
        self.assertEqual((finished["layout"]["width"], finished["layout"]["height"]), (1100, 700))
        self.assert_fits(finished["layout"])

        window = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--pid", str(app.pid)).split(), 10)[-1]
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.xdotool("windowsize", window, str(width), str(height))
                layout = self.server.wait_for(lambda r, w=width, h=height: r.get("kind") == "layout"
                                              and (r["width"], r["height"]) == (w, h), timeout=20)
                self.assertIsNotNone(layout, [r for r in self.server.reports if r.get("kind") == "layout"])
                self.assert_fits(layout)
        self.assertEqual(quit_app(app), 0)


class DemoRunner(PageCase):
    """The page with stand-in sections (tests/dev/sections): their demos run in order, one
    failing or unanswered demo does not stop the next, and the log holds every message."""

    sections = Path(__file__).resolve().parent / "sections"

    def test_demos_run_in_order_past_failures(self):
        app = self.session.start(ruvo_testenv.STANDALONE, "index.html#demo")
        finished = self.server.wait_for(lambda r: r.get("kind") == "demos-finished", timeout=60)
        self.assertIsNotNone(finished, f"no report from the page; got {self.server.reports}")
        self.assertTrue(finished["connected"])
        self.assertEqual([(d["name"], d["ok"]) for d in finished["demos"]],
                         [("handshakeAgain", True), ("fails", False), ("afterTheFailure", True), ("unanswered", False)])
        self.assertEqual(finished["demos"][1]["error"], "on purpose")
        self.assertIn("no-such-reply", finished["demos"][3]["error"])
        # Two greetings out, two answers in.
        self.assertEqual(finished["messages"], {"out": 2, "in": 2})
        self.assert_fits(finished["layout"])
        self.assertEqual(quit_app(app), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
