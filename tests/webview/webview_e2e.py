"""End to end: the standalone app (and the web view probe) under a private Xvfb, with the real
helper and WebKitGTK, on pages served from 127.0.0.1 that use the page-side library (installed by scripts/install-deps.sh)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from webview_harness import (PROBE, PageServer, Session, helper_pids, kind, processes_with_home,  # first: finds ruvo_testenv
                              quit_app)
import ruvo_testenv  # noqa: E402

STANDALONE = ruvo_testenv.STANDALONE

CONNECTED = ('{"type":"connected","payload":{"bridge":3,"caps":["export-edits","flac","resize","export-v3",'
             '"export-fades","export-mono","export-mix","save-pack","reveal","version","download-update"],'
             f'"version":"{ruvo_testenv.VERSION}","platform":"linux","arch":"x86_64","format":"standalone"}}}}')


class SessionTest(unittest.TestCase):
    folders = None

    def setUp(self):
        self.session = Session(self.folders)
        self.addCleanup(self.session.close)
        self.server = self.session.server

    def start(self, executable, page, wrapper=(), **env):
        return self.session.start(executable, page, wrapper, **env)

    def wait_for_report(self, predicate, what, timeout=40.0):
        report = self.server.wait_for(predicate, timeout)
        self.assertIsNotNone(report, f"no report: {what}; got {self.server.reports}")
        return report


class BridgeTests(SessionTest):
    def test_handshake_through_page_library_and_again_after_reload(self):
        app = self.start(STANDALONE, "bridge.html")

        environment = self.wait_for_report(kind("environment"), "page environment")["environment"]
        self.assertEqual(environment, {
            "postMessage": "function",
            "initialisationData": {
                "__juce__platform": ["linux"], "__juce__functions": ["sendToPlugin"],
                "__juce__registeredGlobalEventIds": [], "__juce__sliders": [], "__juce__toggles": [],
                "__juce__comboBoxes": []}})

        for load in (1, 2):
            message = self.wait_for_report(lambda r: r.get("kind") == "message" and r["load"] == load,
                                           f"connected on load {load}")
            self.assertEqual(message["argumentType"], "string")
            # Same keys in the same order with the same values; the spacing is the JSON writer's.
            self.assertEqual(json.loads(message["text"], object_pairs_hook=list),
                             json.loads(CONNECTED, object_pairs_hook=list))
            self.assertNotIn("\n", message["text"])

        # The page's call itself completes without reply data.
        completed = self.wait_for_report(lambda r: r.get("kind") == "completed" and r["load"] == 2, "completion")
        self.assertIsNone(completed["result"])
        self.assertEqual(len(self.server.matching(kind("message"))), 2)
        self.assertEqual(quit_app(app), 0)


class HostileTextTests(SessionTest):
    def test_deep_and_trailing_texts_leave_the_app_answering(self):
        app = self.start(STANDALONE, "deep.html")

        # Every call completes; the page reports each with its own request, so they may arrive in any order.
        calls = ["arrays", "objects", "payload", "trailing", "ui-ready"]
        self.assertTrue(ruvo_testenv.wait_until(
            lambda: len(self.server.matching(kind("completed"))) >= len(calls), timeout=30), "every call completed")
        completed = [r["name"] for r in self.server.matching(kind("completed"))]
        self.assertEqual(sorted(completed), calls)
        # Only the well-formed "ui-ready" was answered; the app is still running.
        self.wait_for_report(kind("message"), "connected")
        self.assertEqual([json.loads(r["text"])["type"] for r in self.server.matching(kind("message"))],
                         ["connected"])
        self.assertIsNone(app.poll())
        self.assertEqual(quit_app(app), 0)


class EchoTests(SessionTest):
    def test_text_crosses_the_layer_unchanged(self):
        app = self.start(PROBE, "echo.html")

        # Page to native and back as a native function's result.
        echo = self.wait_for_report(kind("echo"), "echo result")
        self.assertTrue(echo["same"], echo["text"])

        # A script's result coming back from the page.
        evaluated = self.wait_for_report(kind("evaluate-text"), "evaluated text")
        self.assertTrue(evaluated["same"], evaluated["text"])
        self.assertEqual(self.wait_for_report(kind("evaluate-object"), "object")["outcome"],
                         {"result": {"a": [1, "two", None], "b": {"c": True}}})
        self.assertIn("error", self.wait_for_report(kind("evaluate-error"), "error")["outcome"])

        # Native to page through the message envelope, delivered to window.__onPluginMessage.
        message = self.wait_for_report(kind("message"), "message")
        self.assertEqual(message["argumentType"], "string")
        self.assertTrue(message["same"], message["text"])
        self.assertIn("\u2028", message["text"])
        self.assertEqual(quit_app(app), 0)


class StorageTests(SessionTest):
    def test_local_storage_survives_restart(self):
        first = self.start(STANDALONE, "storage.html?write=kept%20value%20%E2%9C%93")
        self.assertIsNone(self.wait_for_report(kind("storage"), "first run")["before"])
        self.assertEqual(quit_app(first), 0)
        self.assertTrue((self.session.home.app_data / "WebView").is_dir())

        second = self.start(STANDALONE, "storage.html")
        reports = lambda: self.server.matching(kind("storage"))  # noqa: E731
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(reports()) == 2, timeout=40))
        self.assertEqual(reports()[1]["before"], "kept value \u2713")
        self.assertEqual(quit_app(second), 0)


class LifecycleTests(SessionTest):
    def wait_for_new_helper(self, old_pids, timeout=30.0):
        new = ruvo_testenv.wait_until(lambda: [p for p in helper_pids(self.session.home) if p not in old_pids],
                                      timeout=timeout)
        return new[0] if new else None

    def test_killed_helper_restarts_a_bounded_number_of_times(self):
        app = self.start(STANDALONE, "storage.html")
        loads = lambda: len(self.server.matching(kind("storage")))  # noqa: E731
        self.assertTrue(ruvo_testenv.wait_until(lambda: loads() == 1, timeout=40))
        seen = []
        helper = self.wait_for_new_helper(seen)
        self.assertIsNotNone(helper)

        for restart in range(1, 4):
            seen.append(helper)
            os.kill(helper, signal.SIGKILL)
            helper = self.wait_for_new_helper(seen)
            self.assertIsNotNone(helper, f"no helper after kill {restart}")
            # The new helper loads the address again.
            self.assertTrue(ruvo_testenv.wait_until(lambda: loads() == restart + 1, timeout=40), restart)

        # Restarts are used up: the next death leaves the editor blank, and the app works on.
        seen.append(helper)
        os.kill(helper, signal.SIGKILL)
        self.assertIsNone(self.wait_for_new_helper(seen, timeout=5))
        self.assertIsNone(app.poll())
        self.assertEqual(loads(), 4)
        self.assertEqual(quit_app(app), 0)

    def test_helper_death_leaves_a_strict_host_running(self):
        # Like a host that lets Xlib end the process on any X error: the dead helper's window
        # must not cause one.
        app = self.start(PROBE, "storage.html", RUVO_PROBE_STRICT_X=1)
        loads = lambda: len(self.server.matching(kind("storage")))  # noqa: E731
        self.assertTrue(ruvo_testenv.wait_until(lambda: loads() == 1, timeout=40))
        helper = self.wait_for_new_helper([])
        os.kill(helper, signal.SIGKILL)
        self.assertTrue(ruvo_testenv.wait_until(lambda: loads() == 2, timeout=40))
        self.assertIsNone(app.poll())
        self.assertEqual(quit_app(app), 0)

    def test_hidden_view_unloads_and_loads_again_when_shown(self):
        app = self.start(PROBE, "hide.html?hide=1")
        loads = lambda: len(self.server.matching(kind("loaded")))  # noqa: E731
        first = self.wait_for_new_helper([])
        self.assertIsNotNone(first)
        # Hidden: the helper goes (the page is unloaded). Shown again: a new one loads the page.
        second = self.wait_for_new_helper([first])
        self.assertIsNotNone(second)
        # The first one ends on its own (a loaded machine may take a moment).
        self.assertTrue(ruvo_testenv.wait_until(lambda: first not in helper_pids(self.session.home), timeout=10))
        self.assertTrue(ruvo_testenv.wait_until(lambda: loads() == 2, timeout=30), loads())
        self.assertEqual(quit_app(app), 0)

    def test_quit_leaves_no_helper_behind(self):
        for how in ("quit", "killed"):
            with self.subTest(how=how):
                app = self.start(STANDALONE, "storage.html")
                self.assertIsNotNone(self.wait_for_new_helper([]))
                if how == "quit":
                    self.assertEqual(quit_app(app), 0)
                else:
                    app.send_signal(signal.SIGKILL)
                    app.wait(10)
                # Neither the helper nor WebKit's own processes outlive the app.
                self.assertTrue(ruvo_testenv.wait_until(lambda: not processes_with_home(self.session.home),
                                                        timeout=15),
                                processes_with_home(self.session.home))

    def test_unreachable_page_shows_engine_error_page_once(self):
        # A port nobody listens on: bind one, note it, close it.
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            dead_port = probe.getsockname()[1]
        env = self.session.home.env(DISPLAY=self.session.display.display,
                                    RUVO_APP_URL=f"http://127.0.0.1:{dead_port}/")
        log = open(ruvo_testenv.BUILD_DIR / "test-logs" / f"unreachable-{os.getpid()}.log", "wb")
        app = subprocess.Popen([str(STANDALONE)], env=env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
        self.session.apps.append(app)
        log.close()
        helper = self.wait_for_new_helper([])
        self.assertIsNotNone(helper)
        time.sleep(3)
        # Nothing retried: the same helper shows the engine's error page, the app runs on.
        self.assertEqual(helper_pids(self.session.home), [helper])
        self.assertIsNone(app.poll())
        self.assertEqual(quit_app(app), 0)


class WindowTests(SessionTest):
    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.session.display.display),
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def test_keys_reach_the_focused_field(self):
        app = self.start(STANDALONE, "typing.html")
        self.wait_for_report(kind("ready"), "typing page")
        windows = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--pid", str(app.pid)).split(), timeout=10)
        self.assertTrue(windows)
        window = windows[-1]

        # Into the field (20, 20, 400 x 40 in the page, which fills the window), then real key events.
        self.xdotool("mousemove", "--window", window, "100", "40", "click", "1")
        time.sleep(0.5)
        self.xdotool("type", "--delay", "30", "Hello Ruvo 42")

        typed = self.wait_for_report(lambda r: r.get("kind") == "typed" and r["value"] == "Hello Ruvo 42",
                                     "typed text", timeout=20)
        self.assertIsNotNone(typed)
        self.assertEqual(quit_app(app), 0)


    def test_page_follows_the_window_size(self):
        app = self.start(STANDALONE, "typing.html")
        sizes = lambda: [(r["width"], r["height"]) for r in self.server.matching(  # noqa: E731
            lambda r: r.get("kind") in ("ready", "size"))]
        self.assertTrue(ruvo_testenv.wait_until(lambda: sizes() and sizes()[-1] == (1100, 700), timeout=30),
                        sizes())
        window = self.xdotool("search", "--pid", str(app.pid)).split()[-1]

        # Within the limits and at the editor's proportion, so the window takes the size as given.
        self.xdotool("windowsize", window, "880", "560")
        self.assertTrue(ruvo_testenv.wait_until(lambda: sizes()[-1] == (880, 560), timeout=15), sizes())
        self.assertEqual(quit_app(app), 0)


class FrameTests(SessionTest):
    def test_frames_of_other_origins_never_reach_the_native_side(self):
        other_port = PageServer()
        self.addCleanup(other_port.stop)
        app = self.start(STANDALONE, f"frames.html?otherPort=http://127.0.0.1:{other_port.port}")
        self.assertEqual(json.loads(self.wait_for_report(kind("message"), "the page's own answer")["text"])["type"],
                         "connected")

        names = {"same", "host", "port", "data", "srcdoc", "sandboxed"}
        reported = lambda: {r["who"]: r for r in self.server.matching(kind("frame"))}  # noqa: E731
        self.assertTrue(ruvo_testenv.wait_until(lambda: set(reported()) == names, timeout=30), reported())
        time.sleep(1.5)  # for anything a frame got through to arrive

        for who, frame in reported().items():
            with self.subTest(who=who):
                # No frame, not even the page's own, sees the handler: only the helper's world has it.
                self.assertEqual(frame["handler"], "undefined")
                self.assertEqual(frame["environment"], "object" if who == "same" else "undefined")
                self.assertEqual(frame["heard"], [])
        # Only the frame of the page's own origin reached the native side (by every route it has).
        self.assertEqual(set(self.session.browser.opened()), {"https://same.frame.example/"})
        self.assertEqual(quit_app(app), 0)


class DownloadTests(SessionTest):
    def files_in_home(self):
        home = self.session.home.root
        return {str(path.relative_to(home)): path.read_bytes()
                for folder in (home, home / "Downloads") for path in folder.iterdir() if path.is_file()}

    def test_no_download_writes_a_file(self):
        home = self.session.home.root
        (home / "Downloads").mkdir()
        for path in (home / "kept.txt", home / "Downloads" / "kept.txt"):
            path.write_bytes(b"the user's own file\n")
        before = self.files_in_home()

        app = self.start(STANDALONE, "downloads.html?name=kept.txt")
        # Every request was made (so the engine had its chance), and the page still works.
        for path in ("/download/kept.txt", "/attachment/kept.txt", "/download/kept.txt?frame",
                     "/attachment/kept.txt?main"):
            self.assertTrue(self.server.wait_for_request(path), path)
        self.wait_for_report(kind("message"), "the page's answer after the downloads")
        time.sleep(2)
        self.assertEqual(self.files_in_home(), before)
        self.assertEqual(quit_app(app), 0)


    def test_context_menu_has_no_download_entry(self):
        app = self.start(STANDALONE, "menu.html")
        self.wait_for_report(kind("ready"), "the page")
        window = ruvo_testenv.wait_until(lambda: xdotool(self.session, "search", "--pid", str(app.pid)).split(),
                                         timeout=10)
        self.assertTrue(window)

        def choose(entry):
            xdotool(self.session, "mousemove", "--window", window[-1], "100", "40", "click", "3")
            time.sleep(0.7)
            xdotool(self.session, "key", *(["Down"] * entry), "Return")

        # A link's menu is "Open Link", "Open Link in New Window", "Download Linked File", ...:
        # the third entry is now another one, and fetches nothing. The first one does, which
        # shows that the menu and the keys work.
        choose(3)
        self.assertFalse(self.server.wait_for_request("/download/kept.txt?menu", timeout=3))
        choose(1)
        self.assertTrue(self.server.wait_for_request("/download/kept.txt?menu", timeout=10))
        self.assertEqual(quit_app(app), 0)


def xdotool(session, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=session.display.display),
                          capture_output=True, text=True, timeout=20).stdout.strip()


class NavigationTests(SessionTest):
    def test_the_view_stays_on_the_app_page(self):
        own = f"127.0.0.1:{self.server.port}"
        other = f"http://localhost:{self.server.port}"
        app = self.start(PROBE, "navigate.html?own=1")

        # The page asked for a slow reply, then tried every scripted way away: none loaded, nothing
        # went to the browser, and the reply reached the page that asked for it.
        self.wait_for_report(kind("ready"), "the scripted navigations")
        self.assertEqual(self.wait_for_report(kind("completed"), "the slow reply")["where"], own)
        self.assertEqual(self.wait_for_report(kind("message"), "the slow message")["where"], own)
        self.assertTrue(self.server.wait_for_request("/take-top.html"))
        self.assertEqual(self.session.browser.opened(), [])

        # The user's own clicks: a link to an address "open-url" allows, one that opens a new window,
        # and one to an address it does not allow.
        window = ruvo_testenv.wait_until(lambda: xdotool(self.session, "search", "--pid", str(app.pid)).split(), timeout=10)
        self.assertTrue(window)
        for y in (40, 100, 160):
            xdotool(self.session, "mousemove", "--window", window[-1], "100", str(y), "click", "1")
            time.sleep(0.5)
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(self.session.browser.opened()) == 2, timeout=10),
                        self.session.browser.opened())
        time.sleep(1)
        self.assertEqual(self.session.browser.opened(), [f"{other}/navigate.html?from=link", f"https://localhost:{self.server.port}/help"])

        alive = len(self.server.matching(kind("alive")))
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(self.server.matching(kind("alive"))) > alive, timeout=10))
        self.assertEqual({r["where"] for r in self.server.matching(lambda r: r.get("kind") in ("loaded", "alive"))},
                         {own})
        self.assertEqual(len(self.server.matching(kind("loaded"))), 1)
        self.assertEqual(quit_app(app), 0)

    def test_requests_for_credentials_get_the_servers_answer_without_a_dialog(self):
        app = self.start(STANDALONE, "auth.html")
        self.assertEqual(self.wait_for_report(kind("auth-fetch"), "the fetch's answer", timeout=20)["status"], 401)
        # The frame and then the page itself show the server's 401 page.
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(self.server.matching(kind("auth-page"))) == 2,
                                                timeout=20), self.server.reports)
        self.assertEqual(quit_app(app), 0)


class MessageSizeTests(SessionTest):
    def test_oversized_messages_are_refused_and_the_view_works_on(self):
        app = self.start(PROBE, "big.html")
        helper = ruvo_testenv.wait_until(lambda: helper_pids(self.session.home), timeout=30)
        self.assertTrue(helper)
        self.assertTrue(self.wait_for_report(kind("under"), "the message under the bound", timeout=60)["same"])
        self.assertEqual(self.wait_for_report(kind("small"), "a message after them")["result"], "small")
        time.sleep(1)
        self.assertEqual(self.server.matching(kind("answered")), [])
        self.assertEqual(helper_pids(self.session.home), helper)
        self.assertIn(b"bytes was refused", app.log_path.read_bytes())
        self.assertEqual(quit_app(app), 0)


class SandboxTests(SessionTest):
    IN_CHROOT = Path(__file__).resolve().parent / "in_chroot.sh"

    def sandbox_processes(self):
        return [pid for pid in processes_with_home(self.session.home)
                if Path(_cmdline(pid)).name == "bwrap"]

    def in_chroot(self):
        """A wrapper that runs the app in a chroot of its own, or None where none can be made."""
        if subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"]).returncode != 0:
            return None
        root = Path(tempfile.mkdtemp(prefix="ruvo-chroot-"))
        self.addCleanup(shutil.rmtree, root, True)
        return ("sh", str(self.IN_CHROOT), str(root))

    def test_sandbox_stays_on_where_bubblewrap_works_and_steps_aside_where_it_cannot(self):
        cannot = b"ruvo-webview: warning: WebKit's sandbox cannot start here ("
        # Some machines (and CI runners) refuse bubblewrap's namespaces themselves.
        works_here = subprocess.run(["bwrap", "--unshare-pid", "--unshare-net", "--ro-bind", "/", "/", "--proc",
                                     "/proc", "--dev", "/dev", "true"], capture_output=True).returncode == 0
        cases = [
            # where, wrapper, environment, page shown, sandboxed, warning line
            ("here", (), {}, True, works_here, None if works_here else cannot),
            ("here, forced off", (), {"RUVO_WEBVIEW_SANDBOX": "0"}, True, False,
             b"ruvo-webview: warning: WebKit's sandbox is off (RUVO_WEBVIEW_SANDBOX=0)"),
            ("in a chroot", self.in_chroot(), {}, True, False, cannot + b"bwrap: Failed to make / slave"),
            # Forced on where it cannot start: no page, and the helper says so once instead of
            # being restarted in vain (the editor paints why; see native_window_e2e.BlankTests).
            ("in a chroot, forced on", self.in_chroot(), {"RUVO_WEBVIEW_SANDBOX": "1"}, False, False,
             b"ruvo-webview: WebKit's sandbox is forced on (RUVO_WEBVIEW_SANDBOX=1) but cannot start (bwrap: Failed"),
        ]
        for where, wrapper, env, shown, sandboxed, warning in cases:
            with self.subTest(where=where):
                if wrapper is None:
                    self.skipTest("no user namespaces here to make a chroot in")
                before = len(self.server.matching(kind("storage")))
                app = self.start(STANDALONE, "storage.html", wrapper, **env)
                if shown:
                    self.assertTrue(ruvo_testenv.wait_until(
                        lambda: len(self.server.matching(kind("storage"))) > before, timeout=40), "no page")
                    self.assertEqual(bool(self.sandbox_processes()), sandboxed)
                else:
                    # The helper finds out before starting WebKit's process, and is not restarted.
                    self.assertTrue(ruvo_testenv.wait_until(
                        lambda: app.log_path.read_bytes().count(b"bwrap: Failed to make / slave") == 1, timeout=40))
                    time.sleep(2)
                    self.assertEqual(app.log_path.read_bytes().count(b"bwrap: Failed to make / slave"), 1)
                    self.assertEqual(len(self.server.matching(kind("storage"))), before)
                lines = [line for line in app.log_path.read_bytes().splitlines() if b"sandbox" in line]
                if warning is None:
                    self.assertEqual(lines, [])
                else:
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(warning), lines[0])
                self.assertEqual(quit_app(app), 0)


def _cmdline(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()
    except OSError:
        return ""


if __name__ == "__main__":
    unittest.main()
