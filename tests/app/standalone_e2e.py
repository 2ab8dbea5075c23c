"""The built standalone application, run as a user would run it: its own Xvfb display, a
throw-away HOME, and the window closed as a window manager closes it or quit by a signal.

Run one case: RUVO_BUILD_DIR=build python3 tests/app/standalone_e2e.py StandaloneApp.test_two_instances"""

import os
import signal
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from ruvo_testenv import (STANDALONE, TempHome, WindowManagerStandIn, Xvfb, stop_process,  # noqa: E402
                          wait_until, window_geometry, windows_of, x_tool)

START_TIMEOUT = 30.0
QUIT_TIMEOUT = 20.0
WIDTH, HEIGHT = 1100, 700


class StandaloneApp(unittest.TestCase):
    def setUp(self):
        self.assertTrue(STANDALONE.exists(), f"no standalone app at {STANDALONE}")
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        self.wm = WindowManagerStandIn(self.xvfb.display)
        self.addCleanup(self.wm.close)
        self.home = self.new_home()

    def new_home(self) -> TempHome:
        home = TempHome()
        self.addCleanup(home.cleanup)
        return home

    def start(self, home=None):
        """Starts the app; returns its process and its window once that is on screen."""
        home = home or self.home
        log = open(home.root / f"ruvo-{len(os.listdir(home.root))}.log", "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen([str(STANDALONE)], env=home.env(DISPLAY=self.xvfb.display),
                                   stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(stop_process, process)
        windows = wait_until(lambda: process.poll() is None and windows_of(self.xvfb.display, process.pid),
                             START_TIMEOUT)
        self.assertTrue(windows, f"no window (exit code {process.poll()})")
        self.assertEqual(len(windows), 1, "one window per instance")
        return process, windows[0]

    def geometry(self, window):
        return window_geometry(self.xvfb.display, window)

    def wait_for_exit(self, process) -> int:
        try:
            return process.wait(QUIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the app did not end after the quit request")

    def quit(self, process, window, how="close"):
        if how == "close":
            self.wm.request_close(window)
        else:
            process.send_signal(how)
        return self.wait_for_exit(process)

    def centred(self):
        return ((self.xvfb.width - WIDTH) // 2, (self.xvfb.height - HEIGHT) // 2, WIDTH, HEIGHT)

    @staticmethod
    def read_settings(home) -> dict:
        root = ElementTree.parse(home.settings_file).getroot()
        assert root.tag == "PROPERTIES", root.tag
        return {value.get("name"): value.get("val") for value in root.iter("VALUE")}

    @staticmethod
    def write_settings(home, **values):
        home.app_data.mkdir(parents=True, exist_ok=True)
        root = ElementTree.Element("PROPERTIES")
        for name, value in values.items():
            ElementTree.SubElement(root, "VALUE", name=name, val=str(value))
        ElementTree.ElementTree(root).write(home.settings_file, encoding="UTF-8", xml_declaration=True)

    def test_without_a_display(self):
        """No X server to reach: the app says so and ends with status 1 instead of crashing."""
        result = subprocess.run([str(STANDALONE)], env=self.home.env(DISPLAY=":59998"), capture_output=True,
                                timeout=START_TIMEOUT)
        self.assertEqual(result.returncode, 1, result.stderr.decode(errors="replace"))
        self.assertIn(b"no display", result.stderr)

    def test_fresh_account(self):
        """A fresh account: centred at the editor's size, titled, and the settings written on quit."""
        process, window = self.start()
        self.assertEqual(self.geometry(window), self.centred())
        self.assertIn('"Ruvo"', x_tool(self.xvfb.display, "xprop", "-id", str(window), "WM_NAME"))
        self.assertIn("WM_DELETE_WINDOW", x_tool(self.xvfb.display, "xprop", "-id", str(window), "WM_PROTOCOLS"))

        self.assertEqual(self.quit(process, window), 0)
        settings = self.read_settings(self.home)
        self.assertIn("filterState", settings)
        self.assertEqual((int(settings["windowX"]), int(settings["windowY"])), self.centred()[:2])
        # The framework's own default folders on Linux stay untouched.
        self.assertFalse((self.home.root / "Ruvo").exists())
        self.assertFalse((self.home.root / ".Ruvo").exists())

    def test_position_restored_after_restart(self):
        process, window = self.start()
        x_tool(self.xvfb.display, "xdotool", "windowmove", str(window), "123", "77")
        self.assertTrue(wait_until(lambda: self.geometry(window) == (123, 77, WIDTH, HEIGHT), 10))
        self.assertEqual(self.quit(process, window), 0)

        process, window = self.start()
        self.assertEqual(self.geometry(window), (123, 77, WIDTH, HEIGHT))
        self.assertEqual(self.quit(process, window), 0)

    def test_saved_positions(self):
        """-100 or nothing in either coordinate counts as missing; a window partly off screen is moved inside."""
        right, bottom = self.xvfb.width - WIDTH, self.xvfb.height - HEIGHT
        centre = self.centred()[:2]
        cases = [
            ({"windowX": 200, "windowY": 150}, (200, 150)),
            ({"windowX": -100, "windowY": 300}, centre),
            ({"windowX": 300, "windowY": -100}, centre),
            ({"windowX": -100, "windowY": -100}, centre),
            ({"windowX": 300}, centre),
            ({"windowX": 1500, "windowY": 900}, (right, bottom)),
            ({"windowX": -400, "windowY": -50}, (0, 0)),
            ({"windowX": right + 300, "windowY": 20}, (right, 20)),
        ]
        for saved, expected in cases:
            with self.subTest(saved=saved):
                home = self.new_home()
                self.write_settings(home, **saved)
                process, window = self.start(home)
                self.assertEqual(self.geometry(window), (*expected, WIDTH, HEIGHT))
                self.assertEqual(self.quit(process, window, signal.SIGTERM), 0)

    def test_close_and_quit_requests(self):
        """The close button and the system's quit requests all save the state and exit with 0."""
        for how in ("close", signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(how=str(how)):
                home = self.new_home()
                process, window = self.start(home)
                self.assertFalse(home.settings_file.exists() and "filterState" in self.read_settings(home))
                self.assertEqual(self.quit(process, window, how), 0)
                self.assertIn("filterState", self.read_settings(home))

    def test_two_instances(self):
        """Two instances side by side on one settings file; ending one leaves the other running."""
        first, first_window = self.start()
        second, second_window = self.start()
        self.assertNotEqual(first_window, second_window)

        self.assertEqual(self.quit(first, first_window), 0)
        self.assertIsNone(second.poll())
        # Asked while the first window goes away, the X server may fail the search; ask again.
        self.assertTrue(wait_until(lambda: windows_of(self.xvfb.display, second.pid) == [second_window], 10),
                        f"the second window is gone: {windows_of(self.xvfb.display, second.pid)}")
        self.assertEqual(self.quit(second, second_window), 0)
        self.assertIn("filterState", self.read_settings(self.home))


if __name__ == "__main__":
    unittest.main(verbosity=2)
