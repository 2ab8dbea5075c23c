"""Several editors in one host process (the project's VST3 host, RUVO_HOST_EDITORS) share one web
view helper and one WebKit network process, each editor with a view and a web process of its
own. Every editor shows editors.html, which reports rounds of requests answered by its own
editor under a token of its own; an answer meant for another editor counts as crossed."""

import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

from webview_harness import Session, helper_pids, kind, processes_with_home  # first: finds ruvo_testenv
import ruvo_testenv


def framework_serves_editors_left_open():
    """JUCE 7's VST3 wrapper stops serving every editor's messages when one of several editors of a
    host that gives them one run loop closes, until the next editor attaches (it forgets the run
    loop once for all of them); JUCE 8 forgets it once per editor."""
    return int(os.environ.get("RUVO_JUCE_VERSION", "0").split(".")[0]) >= 8


def executable_name(pid):
    try:
        return Path(f"/proc/{pid}/exe").resolve().name
    except OSError:
        return None


class SharedHelperTests(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.server = self.session.server
        # The window-manager atoms the host's toolkit takes for granted.
        window_manager = ruvo_testenv.WindowManagerStandIn(self.session.display.display)
        self.addCleanup(window_manager.close)

    # -- the host --------------------------------------------------------------------------------
    def start_host(self, editors):
        log_folder = ruvo_testenv.BUILD_DIR / "test-logs"
        log_folder.mkdir(exist_ok=True)
        self.log_path = log_folder / f"shared-helper-{os.getpid()}-{time.monotonic_ns()}.log"
        env = self.session.home.env(DISPLAY=self.session.display.display, RUVO_APP_URL=self.server.url("editors.html"),
                                    RUVO_HOST_EDITORS=editors, RUVO_WEBVIEW_CONSOLE=1)
        with open(self.log_path, "wb") as log:
            self.host = subprocess.Popen([*ruvo_testenv.host_command(ruvo_testenv.VST3_HOST, "--show"),
                                          str(ruvo_testenv.VST3_BUNDLE)], env=env, stdin=subprocess.PIPE,
                                         stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.session.apps.append(self.host)
        return self.host

    def stop_host(self):
        """Ends the host as a session manager would; its exit status, once nothing of it is left."""
        self.host.send_signal(signal.SIGTERM)
        status = self.host.wait(30)
        self.assertTrue(ruvo_testenv.wait_until(lambda: not processes_with_home(self.session.home), timeout=15),
                        processes_with_home(self.session.home))
        return status

    def command(self, line, answer):
        """Sends a line command to the host and waits for its answer on the output."""
        self.host.stdin.write(f"{line}\n".encode())
        self.host.stdin.flush()
        self.assertTrue(ruvo_testenv.wait_until(lambda: answer.encode() in self.log_path.read_bytes(), timeout=30),
                        f"no '{answer}' after '{line}'")

    # -- what the pages say ----------------------------------------------------------------------
    def connected_tokens(self):
        return {r["token"] for r in self.server.matching(kind("editor-connected"))}

    def wait_for_connected(self, count, besides=frozenset(), timeout=60):
        """The tokens of `count` newly connected pages (none of `besides`), once they are there."""
        found = ruvo_testenv.wait_until(lambda: len(self.connected_tokens() - besides) >= count and
                                        self.connected_tokens() - besides, timeout=timeout)
        self.assertTrue(found, f"{len(self.connected_tokens() - besides)} of {count} pages connected")
        return found

    def rounds_after(self, mark):
        rounds = self.server.matching(kind("editor-round"))[mark:]
        by_token = {}
        for r in rounds:
            by_token.setdefault(r["token"], []).append(r)
        return by_token

    def mark(self):
        return len(self.server.matching(kind("editor-round")))

    def wait_for_rounds(self, tokens, mark, count=3, timeout=30):
        """Each of the tokens' pages answered `count` rounds after the mark."""
        done = ruvo_testenv.wait_until(
            lambda: all(len(self.rounds_after(mark).get(token, [])) >= count for token in tokens), timeout=timeout)
        self.assertTrue(done, {token: len(self.rounds_after(mark).get(token, [])) for token in tokens})

    def assert_nothing_crossed(self):
        crossed = [r for r in self.server.matching(kind("editor-round")) if r["crossed"]]
        self.assertEqual(crossed, [])

    def settled_mark(self):
        """A mark after what was on its way when something changed."""
        time.sleep(1.5)
        return self.mark()

    # -- processes -------------------------------------------------------------------------------
    def engine_processes(self, name):
        return [pid for pid in processes_with_home(self.session.home) if executable_name(pid) == name]

    def assert_processes(self, web_processes):
        """One helper and one network process; a web process per view."""
        self.assertTrue(ruvo_testenv.wait_until(
            lambda: (len(helper_pids(self.session.home)), len(self.engine_processes("WebKitNetworkProcess")),
                     len(self.engine_processes("WebKitWebProcess"))) == (1, 1, web_processes), timeout=20),
            (helper_pids(self.session.home), self.engine_processes("WebKitNetworkProcess"),
             self.engine_processes("WebKitWebProcess")))

    # -- the cases -------------------------------------------------------------------------------
    def test_editors_of_one_host_share_a_helper_and_each_talks_to_its_own_page(self):
        for editors in (2, 3):
            with self.subTest(editors=editors):
                self.server.reports.clear()
                self.start_host(editors)
                tokens = self.wait_for_connected(editors)
                self.assert_processes(editors)
                helper = helper_pids(self.session.home)
                self.wait_for_rounds(tokens, 0)

                # Closing one leaves the other views, their web processes and their pages as they
                # were, in the same helper: no page loads again.
                self.command("close 1", "editor 1 closed")
                self.assert_processes(editors - 1)
                self.assertEqual(helper_pids(self.session.home), helper)
                time.sleep(2)
                self.assertEqual(self.connected_tokens(), tokens)
                if framework_serves_editors_left_open():
                    # The pages left talk on to their own editors before anything else happens.
                    mark = self.settled_mark()
                    self.assertTrue(ruvo_testenv.wait_until(
                        lambda: sum(len(r) >= 3 for r in self.rounds_after(mark).values()) == editors - 1,
                        timeout=30), {t: len(r) for t, r in self.rounds_after(mark).items()})
                    self.assertLessEqual(set(self.rounds_after(mark)), tokens)

                # One more joins the same helper with a page of its own, and every page left talks
                # to its own editor.
                self.command("open", f"editor {editors} shown")
                new = self.wait_for_connected(1, besides=tokens)
                mark = self.settled_mark()
                self.wait_for_rounds(new, mark)
                talking = set(self.rounds_after(mark))
                self.assertEqual(len(talking & tokens), editors - 1, self.rounds_after(mark).keys())
                self.wait_for_rounds(talking, mark)
                self.assert_processes(editors)
                self.assertEqual(helper_pids(self.session.home), helper)
                self.assert_nothing_crossed()
                self.assertEqual(self.stop_host(), 0)

    def test_the_helper_goes_with_the_last_editor_and_the_next_one_starts_another(self):
        self.start_host(1)
        first = self.wait_for_connected(1)
        helper = helper_pids(self.session.home)
        self.command("close 0", "editor 0 closed")
        self.assertTrue(ruvo_testenv.wait_until(lambda: not helper_pids(self.session.home), timeout=15),
                        helper_pids(self.session.home))
        self.command("open", "editor 1 shown")
        self.wait_for_connected(1, besides=first)
        self.assert_processes(1)
        self.assertNotEqual(helper_pids(self.session.home), helper)
        self.assertEqual(self.stop_host(), 0)

    def test_killing_the_shared_helper_restarts_every_view_in_one_new_helper(self):
        self.start_host(2)
        tokens = self.wait_for_connected(2)
        helper = helper_pids(self.session.home)
        self.assertEqual(len(helper), 1)
        os.kill(helper[0], signal.SIGKILL)

        # Both pages load again (new tokens), both in one new helper.
        restarted = self.wait_for_connected(2, besides=tokens)
        self.wait_for_rounds(restarted, self.mark())
        self.assert_processes(2)
        self.assertNotEqual(helper_pids(self.session.home), helper)
        self.assert_nothing_crossed()
        self.assertIsNone(self.host.poll())
        self.assertEqual(self.stop_host(), 0)

    def test_killing_one_views_web_process_leaves_the_other_pages_untouched(self):
        self.start_host(3)
        tokens = self.wait_for_connected(3)
        self.assert_processes(3)
        helper = helper_pids(self.session.home)
        os.kill(self.engine_processes("WebKitWebProcess")[0], signal.SIGKILL)

        # That view starts again with a new page; the other two pages never reloaded.
        restarted = self.wait_for_connected(1, besides=tokens)
        mark = self.settled_mark()
        self.wait_for_rounds(restarted, mark)
        untouched = set(self.rounds_after(mark)) & tokens
        self.assertEqual(len(untouched), 2, self.rounds_after(mark).keys())
        self.wait_for_rounds(untouched, mark)
        self.assertEqual(len(self.connected_tokens()), 4)
        self.assertEqual(helper_pids(self.session.home), helper)
        self.assert_processes(3)
        self.assert_nothing_crossed()
        self.assertEqual(self.stop_host(), 0)


if __name__ == "__main__":
    unittest.main()
