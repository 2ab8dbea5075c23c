"""End to end: the editor behaves like a native window wherever it is shown: it says why when no
page can show, draws the page at the editor's own size and scale, follows the host's sizing,
survives a broken GPU path, and keeps the keyboard contract. The standalone and the project's
VST3 host under a private Xvfb, with the real helper and WebKitGTK; screenshots are kept in
the build folder's test-logs/screenshots."""

import os
import signal
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from webview_harness import Session, helper_pids, kind, quit_app  # first: finds ruvo_testenv
import ruvo_testenv  # noqa: E402
import screenshots  # noqa: E402

STANDALONE = ruvo_testenv.STANDALONE
IN_CHROOT = Path(__file__).resolve().parent / "in_chroot.sh"
BACKGROUND = (0x15, 0x16, 0x1a)
FIX_COLOUR = (0x8f, 0xd0, 0xff)

MESSAGES = {
    "helper-missing": ["Ruvo cannot show its page",
                       "The web view helper (ruvo-webview) is missing beside the plug-in.",
                       "Reinstall Ruvo so that ruvo-webview sits beside the plug-in's binary."],
    "engine-broken": ["Ruvo cannot show its page", "WebKitGTK, the web engine, could not be loaded.",
                      "Reinstall libwebkit2gtk-4.1-0 and its dependencies."],
    "sandbox-unusable": ["Ruvo cannot show its page", "WebKit's sandbox cannot start on this system.",
                         "Allow unprivileged user namespaces for bubblewrap, or unset RUVO_WEBVIEW_SANDBOX."],
}


class NativeWindowTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.server = self.session.server
        self.display = self.session.display.display

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def window_of(self, app):
        windows = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--onlyvisible", "--pid", str(app.pid))
                                          .split(), timeout=20)
        self.assertTrue(windows, "the app shows no window")
        return windows[-1]

    def temporary_folder(self, prefix):
        folder = Path(tempfile.mkdtemp(prefix=prefix))
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


class BlankTests(NativeWindowTest):
    """Where no page can show, the editor paints why and what fixes it, and the check command
    beside the helper prints the same."""

    def test_the_editor_says_why_no_page_shows(self):
        bundle = self.temporary_folder("ruvo-bundle-")
        shutil.copy2(STANDALONE, bundle / "Ruvo")
        shutil.copy2(STANDALONE.parent / "ruvo-webview-check", bundle / "ruvo-webview-check")
        broken = self.temporary_folder("ruvo-broken-webkit-")
        (broken / "libwebkit2gtk-4.1.so.0").write_bytes(b"")
        chroot = lambda: str(self.temporary_folder("ruvo-chroot-"))  # noqa: E731 (one per run)
        can_chroot = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"]).returncode == 0

        cases = [
            # name, executable, wrapper, environment, expected problem
            ("helper removed from the bundle", bundle / "Ruvo", (), {}, "helper-missing"),
            ("helper that cannot load its engine", STANDALONE, (), {"LD_LIBRARY_PATH": broken}, "engine-broken"),
            ("sandbox asked for where it cannot start", STANDALONE, ("sh", str(IN_CHROOT)),
             {"RUVO_WEBVIEW_SANDBOX": "1"}, "sandbox-unusable"),
        ]
        for name, executable, wrapper, env, problem in cases:
            with self.subTest(name):
                if wrapper and not can_chroot:
                    self.skipTest("no user namespaces here to make a chroot in")
                painted = self.session.home.root / f"painted-{problem}.txt"
                wrapper = (*wrapper, chroot()) if wrapper else ()
                app = self.session.start(executable, "typing.html", wrapper, RUVO_WEBVIEW_PAINTED_TEXT=painted, **env)
                url = self.server.url("typing.html")
                expected = MESSAGES[problem] + [f"Page: {url}"]
                self.assertTrue(ruvo_testenv.wait_until(painted.exists, timeout=40), f"nothing painted for {name}")
                self.assertEqual(painted.read_text().splitlines(), expected)

                image = screenshots.grab(self.display, f"blank-{problem}", self.window_of(app))
                self.assertGreaterEqual((image.width, image.height), (1100, 700))
                w, h = image.width, image.height
                # The dark look everywhere around the message, light text in the middle band,
                # the fix in its accent colour.
                # (The bottom right corner holds the editor's resize grip.)
                for left, top in ((0, 0), (w - 100, 0), (0, h - 100), (w - 140, h - 140)):
                    self.assertEqual(image.count(screenshots.near(BACKGROUND), left, top, 100, 100), 100 * 100,
                                     f"corner at {left},{top} of {image.path}")
                self.assertGreater(image.count(screenshots.brighter_than(200), 0, h // 3, w, h // 3), 300, image.path)
                self.assertGreater(image.count(screenshots.near(FIX_COLOUR, 30), 0, h // 3, w, h // 3), 100,
                                   image.path)
                self.assertEqual(quit_app(app), 0)

                # The check command beside the helper prints the same diagnosis.
                check = (bundle if problem == "helper-missing" else STANDALONE.parent) / "ruvo-webview-check"
                wrapper = (*wrapper[:-1], chroot()) if wrapper else ()
                done = subprocess.run([*wrapper, str(check), url], capture_output=True, text=True, timeout=60,
                                      env=self.session.home.env(DISPLAY=self.display,
                                                                **{k: str(v) for k, v in env.items()}))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stdout.splitlines()[:4], expected)
                self.assertIn(f"problem: {problem}", done.stdout)

    def test_restarts_used_up_are_said_in_place_of_the_page(self):
        painted = self.session.home.root / "painted.txt"
        app = self.session.start(STANDALONE, "typing.html", RUVO_WEBVIEW_PAINTED_TEXT=painted)
        seen = []
        for death in range(4):
            helper = ruvo_testenv.wait_until(lambda: [p for p in helper_pids(self.session.home) if p not in seen],
                                             timeout=30)
            self.assertTrue(helper, f"no helper before death {death}")
            self.wait_for_ready(death + 1)
            self.assertFalse(painted.exists(), "a message while a page shows")
            seen.append(helper[0])
            os.kill(helper[0], signal.SIGKILL)
        self.assertTrue(ruvo_testenv.wait_until(painted.exists, timeout=20))
        self.assertEqual(painted.read_text().splitlines(), [
            "Ruvo cannot show its page", "The web engine stopped too often and is not started again.",
            "Close the editor and open it again.", "Page: " + self.server.url("typing.html")])
        screenshots.grab(self.display, "blank-restarts-used-up", self.window_of(app))
        self.assertEqual(quit_app(app), 0)

    def wait_for_ready(self, count):
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(self.server.matching(kind("ready"))) >= count, 40))

    def test_the_check_command_finds_nothing_wrong_where_the_page_shows(self):
        done = subprocess.run([str(STANDALONE.parent / "ruvo-webview-check")], capture_output=True, text=True,
                              timeout=60, env=self.session.home.env(DISPLAY=self.display))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("problem: ok", done.stdout)


if __name__ == "__main__":
    unittest.main()
