"""Pieces for the web view's end-to-end tests and benchmark: a loopback HTTP server that serves
the test pages and the page-side library and collects what the pages report, and helpers to
start an app on a page and find its web view helper processes. Standard library only."""

import contextlib
import http.server
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import ruvo_testenv  # noqa: E402

PAGES = Path(__file__).resolve().parent / "pages"
NPM_PREFIX = ruvo_testenv.BUILD_DIR / "npm"
LIBRARY = "juce-framework-frontend-mirror"
LIBRARY_VERSION = "7.0.11"
PROBE = ruvo_testenv.BUILD_DIR / "tests" / "webview" / "RuvoWebViewProbe"


def install_page_library():
    """Installs the page-side library into the build folder (once); returns its folder."""
    folder = NPM_PREFIX / "node_modules" / LIBRARY
    if not (folder / "index.js").is_file():
        subprocess.run(["npm", "install", "--prefix", str(NPM_PREFIX), "--no-audit", "--no-fund",
                        f"{LIBRARY}@{LIBRARY_VERSION}"], check=True, timeout=180,
                       stdout=subprocess.DEVNULL)
    return folder


class PageServer:
    """Serves extra folders (URL prefix -> folder) plus /node_modules from the npm prefix, and
    collects JSON bodies POSTed to /report in arrival order. Every GET's path is noted in
    `requested`. The answers below stand in for servers that ask for downloads or credentials:
      /download/<name>      a file of an unknown type (a download, for the engine)
      /attachment/<name>    text sent with "Content-Disposition: attachment; filename=<name>"
      /auth                 401 with a Basic challenge; its page reports {"kind": "auth-page"}
      /redirect?to=<url>    302 to the address"""

    def __init__(self, folders=None):
        self.folders = {"/": PAGES, "/node_modules/": NPM_PREFIX / "node_modules"}
        self.folders.update(folders or {})
        self.reports = []
        self.requested = []
        self.changed = threading.Condition()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                with server.changed:
                    server.requested.append(self.path)
                    server.changed.notify_all()
                path, _, query = self.path.partition("?")
                if path.startswith("/download/"):
                    self._answer(200, b"written by the page's server\n", "application/x-ruvo-test")
                elif path.startswith("/attachment/"):
                    name = path[len("/attachment/"):]
                    self._answer(200, b"written by the page's server\n", "text/plain",
                                 {"Content-Disposition": f'attachment; filename="{name}"'})
                elif path == "/auth":
                    self._answer(401, b'<!doctype html><script>fetch("/report", {method: "POST", '
                                 b'body: JSON.stringify({kind: "auth-page"})});</script>', "text/html",
                                 {"WWW-Authenticate": 'Basic realm="ruvo test"'})
                elif path == "/redirect":
                    target = urllib.parse.parse_qs(query).get("to", ["/"])[0]
                    self._answer(302, b"", "text/plain", {"Location": target})
                else:
                    super().do_GET()

            def _answer(self, status, body, content_type, headers=None):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                for key, value in (headers or {}).items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(body)

            def translate_path(self, path):
                path = path.split("?", 1)[0].split("#", 1)[0]
                prefix = max((p for p in server.folders if path.startswith(p)), key=len)
                relative = Path(path[len(prefix):])
                if ".." in relative.parts:
                    return "/nonexistent"
                return str(server.folders[prefix] / relative)

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                self.send_response(204)
                self.end_headers()
                if self.path.startswith("/report"):
                    with server.changed:
                        server.reports.append(json.loads(body.decode("utf-8")))
                        server.changed.notify_all()

            def log_message(self, *args):
                pass

        Handler.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                      **{".js": "text/javascript", ".mjs": "text/javascript"})
        class Server(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                # A view that stops a load it refused hangs up mid-answer; that is no fault here.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path.lstrip('/')}"

    def wait_for(self, predicate, timeout=30.0):
        """The first report (in order) that satisfies predicate, or None at the deadline."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.changed.wait(remaining)

    def wait_for_request(self, prefix, timeout=30.0):
        """True once a GET for a path with this prefix arrived."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(path.startswith(prefix) for path in self.requested):
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self.changed.wait(remaining)
            return True

    def matching(self, predicate):
        with self.changed:
            return [r for r in self.reports if predicate(r)]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def kind(name):
    return lambda report: report.get("kind") == name


def start_app(executable, home, display, url, wrapper=(), **extra_env):
    """Starts an app on a page in its own process group, its output kept in the build folder
    (the path is the process's `log_path`). `wrapper` is a command that runs the app."""
    log_folder = ruvo_testenv.BUILD_DIR / "test-logs"
    log_folder.mkdir(exist_ok=True)
    log_path = log_folder / f"{Path(executable).name}-{os.getpid()}-{time.monotonic_ns()}.log"
    log = open(log_path, "wb")
    env = home.env(DISPLAY=display, RUVO_APP_URL=url, RUVO_WEBVIEW_CONSOLE=1, **extra_env)
    process = subprocess.Popen([*wrapper, str(executable)], env=env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    log.close()
    process.log_path = log_path
    return process


class BrowserStandIn:
    """An `xdg-open` first on PATH that notes each address it is asked to open."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.record = self.folder / "opened.txt"
        script = self.folder / "xdg-open"
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.record}'\n")
        script.chmod(0o755)

    def path_env(self):
        return f"{self.folder}:{os.environ.get('PATH', '/usr/bin:/bin')}"

    def opened(self):
        try:
            return self.record.read_text().splitlines()
        except OSError:
            return []


def quit_app(process, timeout=15.0):
    """Asks the app to quit the way a terminal's Ctrl+C does (JUCE quits its loop); returns the exit code."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            process.send_signal(signal.SIGINT)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        ruvo_testenv.stop_process(process)
        return None


def _read(path):
    try:
        return Path(path).read_bytes()
    except OSError:
        return b""


def processes_with_home(home):
    """Pids of every process that runs with this test's HOME: the app, its helper and WebKit's own."""
    marker = f"HOME={home.root}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) != os.getpid():
            if marker in _read(entry / "environ").split(b"\0"):
                found.append(int(entry.name))
    return found


def helper_pids(home):
    """Pids of the web view helpers working for this test's HOME."""
    marker = f"--profile={home.app_data}".encode()
    pids = []
    for pid in processes_with_home(home):
        arguments = _read(f"/proc/{pid}/cmdline").split(b"\0")
        if arguments and arguments[0].endswith(b"/ruvo-webview") and any(a.startswith(marker) for a in arguments):
            pids.append(pid)
    return pids


class Session:
    """A private display, a fresh HOME and a page server, torn down together."""

    def __init__(self, folders=None):
        install_page_library()
        self.home = ruvo_testenv.TempHome()
        self.display = ruvo_testenv.Xvfb()
        self.server = PageServer(folders)
        self.browser = BrowserStandIn(self.home.root / ".stand-ins")
        self.apps = []

    def start(self, executable, page, wrapper=(), **extra_env):
        extra_env.setdefault("PATH", self.browser.path_env())
        app = start_app(executable, self.home, self.display.display, self.server.url(page), wrapper, **extra_env)
        self.apps.append(app)
        return app

    def close(self):
        for app in self.apps:
            ruvo_testenv.stop_process(app)
        # Whatever a failed test left running with our HOME goes too.
        for pid in processes_with_home(self.home):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        self.server.stop()
        self.display.stop()
        self.home.cleanup()
