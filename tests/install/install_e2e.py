"""End to end: the standalone app on a page that asks for the plug-in status and installation,
under a private Xvfb with the real web view. The outcome dialog must show above the window
(whose web view is another process's X window embedded in it), take the keys typed while it
is open, and open the download page through xdg-open (a stand-in first on PATH).

Run one case: RUVO_BUILD_DIR=build python3 tests/install/install_e2e.py InstallDialog.test_return_opens_download_page"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "webview"))
from webview_harness import Session, kind, quit_app  # noqa: E402  (first: it finds ruvo_testenv)
import ruvo_testenv  # noqa: E402

DIALOG_TITLE = "The plugin wasn't installed"
STATUS = {"bundled": False, "version": "", "vst3": False, "au": False, "installedVersion": "", "upToDate": False}
INSTALLED = {"type": "plugins-installed",
             "payload": {"ok": False, "error": "Plugins are installed by the Ruvo installer on this system.",
                         "status": STATUS}}
BACKGROUND = "1B1A19"
PAGE_WHITE = "FFFFFF"


def download_page():
    """The address the build was configured with, read from CMake's cache like the build does."""
    cache = (ruvo_testenv.BUILD_DIR / "CMakeCache.txt").read_text()
    host = next(line.split("=", 1)[1] for line in cache.splitlines()
                if line.startswith("RUVO_DOWNLOAD_PAGE_HOST:"))
    return f"https://{host}/download#other"


class InstallDialog(unittest.TestCase):
    def setUp(self):
        self.session = Session({"/install/": HERE / "pages"})
        self.addCleanup(self.session.close)
        self.display = self.session.display.display
        self.stand_ins = Path(tempfile.mkdtemp(prefix="ruvo-xdg-open-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(self.stand_ins)]))
        script = self.stand_ins / "xdg-open"
        script.write_text('#!/bin/sh\nprintf "%s\\n" "$@" >> "$(dirname "$0")/calls"\n')
        script.chmod(0o755)

    def start(self, requests, ping=False):
        """Starts the app; once the page has its status, types "i" into the page's field, which
        sends the installation requests while the web view has the keyboard. With ping, the page
        then times "ui-ready" round trips (see pings)."""
        page = f"install/install.html?requests={requests}" + ("&ping" if ping else "")
        app = self.session.start(ruvo_testenv.STANDALONE, page,
                                 PATH=f"{self.stand_ins}:{os.environ['PATH']}")
        self.addCleanup(ruvo_testenv.stop_process, app)
        status = {"type": "plugins-status", "payload": STATUS}
        self.assertTrue(ruvo_testenv.wait_until(lambda: status in self.messages(), 40), self.messages())
        main = ruvo_testenv.windows_of(self.display, app.pid, "Ruvo")
        self.assertEqual(len(main), 1)
        # Into the field (20, 20, 400 x 40 in the page, which fills the window).
        self.x("xdotool", "mousemove", "--window", str(main[0]), "100", "40", "click", "1")
        time.sleep(0.5)
        self.x("xdotool", "type", "i")
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.keys() == ["i"], 15), self.keys())
        return app

    def keys(self):
        return [r["key"] for r in self.session.server.matching(kind("key"))]

    def pings(self):
        return self.session.server.matching(kind("ping"))

    def x(self, *args):
        return ruvo_testenv.x_tool(self.display, *args).strip()

    def messages(self):
        return [json.loads(r["text"]) for r in self.session.server.matching(kind("message"))]

    def wait_for_dialogs(self, app, count):
        found = ruvo_testenv.wait_until(
            lambda: (lambda w: w if len(w) >= count else [])(
                ruvo_testenv.windows_of(self.display, app.pid, DIALOG_TITLE)), timeout=40)
        self.assertEqual(len(found), count, f"dialogs on screen; page got {self.messages()}")
        return found

    def stacking(self):
        """The root's children, bottom to top (xwininfo lists the top one first)."""
        lines = self.x("xwininfo", "-root", "-children").splitlines()
        return [int(line.split()[0], 16) for line in lines if line.strip().startswith("0x")][::-1]

    def pixel(self, shot, x, y):
        return subprocess.run(["convert", str(shot), "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                              capture_output=True, text=True, timeout=20).stdout.strip()[:6]

    def opened(self):
        calls = self.stand_ins / "calls"
        return calls.read_text().splitlines() if calls.exists() else []

    def check_dialog_on_top_with_focus(self, app, dialog):
        main = ruvo_testenv.windows_of(self.display, app.pid, "Ruvo")
        self.assertEqual(len(main), 1)
        order = self.stacking()
        self.assertGreater(order.index(dialog), order.index(main[0]), "the dialog is stacked below the window")
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.x("xdotool", "getwindowfocus") == str(dialog), 10),
                        f"focus is on {self.x('xdotool', 'getwindowfocus')}, not the dialog {dialog}")

        # On screen: the dialog's own near-black inside it, the page's white around it.
        self.x("xdotool", "mousemove", "1", "1")
        time.sleep(0.5)
        dx, dy, dw, dh = ruvo_testenv.window_geometry(self.display, dialog)
        mx, my, mw, mh = ruvo_testenv.window_geometry(self.display, main[0])
        self.assertTrue(mx < dx and dx + dw < mx + mw and my < dy and dy + dh < my + mh, "dialog over the window")
        shot = self.stand_ins / "screen.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(shot)], check=True, timeout=20)
        self.assertEqual(self.pixel(shot, dx + 6, dy + dh // 2), BACKGROUND)
        self.assertEqual(self.pixel(shot, dx + dw // 2, dy + 8), BACKGROUND)
        self.assertEqual(self.pixel(shot, mx + mw - 20, my + mh - 20), PAGE_WHITE, "the page is not on screen")

    def test_return_opens_download_page(self):
        app = self.start(requests=1)
        dialog = self.wait_for_dialogs(app, 1)[0]
        self.assertTrue(ruvo_testenv.wait_until(lambda: INSTALLED in self.messages(), 20), self.messages())
        self.check_dialog_on_top_with_focus(app, dialog)

        self.x("xdotool", "key", "Return")
        self.assertTrue(ruvo_testenv.wait_until(self.opened, 15), "xdg-open was not called")
        self.assertEqual(self.opened(), [download_page()])
        self.assertTrue(ruvo_testenv.wait_until(lambda: not ruvo_testenv.windows_of(self.display, app.pid,
                                                                                     DIALOG_TITLE), 10))
        # The keys were the dialog's: none reached the page's field after the "i".
        self.assertEqual(self.keys(), ["i"])
        self.assertIsNone(app.poll())

    def test_repeated_requests_one_dialog_every_reply(self):
        """A second request while the dialog is open brings that dialog to the front and is
        answered as well; after Escape closes it, the next request opens a new one."""
        app = self.start(requests=2)
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.messages().count(INSTALLED) == 2, 20))
        dialogs = self.wait_for_dialogs(app, 1)
        time.sleep(1)
        self.assertEqual(len(ruvo_testenv.windows_of(self.display, app.pid, DIALOG_TITLE)), 1)
        self.check_dialog_on_top_with_focus(app, dialogs[0])

        self.x("xdotool", "key", "Escape")
        self.assertTrue(ruvo_testenv.wait_until(lambda: not ruvo_testenv.windows_of(self.display, app.pid,
                                                                                     DIALOG_TITLE), 10))
        time.sleep(1)
        self.assertEqual(self.opened(), [])
        self.assertEqual(self.keys(), ["i"])
        self.assertIsNone(app.poll())

    def use_window_manager(self):
        """Openbox on the display, as every desktop has a window manager; returns once it manages."""
        wm = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.display},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.kill(), wm.wait()))
        self.assertTrue(ruvo_testenv.wait_until(
            lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 15), "openbox did not start")

    def test_flood_of_requests_then_escape_leaves_the_app_responsive(self):
        """100 requests and one Escape under a window manager: 100 replies, one dialog, and the
        message thread answers "ui-ready" within seconds (with a dialog per request the app
        left it unanswered for minutes)."""
        self.use_window_manager()
        app = self.start(requests=100, ping=True)
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.messages().count(INSTALLED) == 100, 60),
                        f"{self.messages().count(INSTALLED)} of 100 replies")
        dialogs = self.wait_for_dialogs(app, 1)
        time.sleep(1)
        self.assertEqual(len(ruvo_testenv.windows_of(self.display, app.pid, DIALOG_TITLE)), 1)
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.x("xdotool", "getwindowfocus") == str(dialogs[0]), 10),
                        "the dialog does not have the keys")

        escaped = time.time() * 1000
        self.x("xdotool", "key", "Escape")
        self.assertTrue(ruvo_testenv.wait_until(lambda: not ruvo_testenv.windows_of(self.display, app.pid,
                                                                                     DIALOG_TITLE), 15))
        after = lambda: [p for p in self.pings() if p["sent"] >= escaped]
        # Generous for a loaded machine: the fault took minutes.
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(after()) >= 3, 30), self.pings())
        slowest = max(p["received"] - p["sent"] for p in after())
        self.assertLess(slowest, 5000, f"a ui-ready round trip took {slowest} ms")
        self.assertEqual(self.opened(), [])
        self.assertIsNone(app.poll())

    def test_quit_with_dialog_open(self):
        """Quitting while the dialog shows ends the app cleanly, the dialog with it."""
        app = self.start(requests=1)
        self.wait_for_dialogs(app, 1)
        self.assertEqual(quit_app(app), 0)
        self.assertEqual(self.opened(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
