"""Shared pieces for the end-to-end tests: a throw-away HOME, a private Xvfb display,
and the paths of the built artefacts. Standard library only."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("RUVO_BUILD_DIR") or SOURCE_DIR / "build")


def _cached(name):
    """A value of the build's CMake cache, for a script run by hand outside ctest."""
    with contextlib.suppress(OSError):
        for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
            key, _, value = line.partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


def _plugin_uri(bundle):
    """The URI of the plug-in that the bundle's manifest declares."""
    with contextlib.suppress(OSError):
        found = re.search(r"<([^>]+)>\s+a\s+lv2:Plugin\b", (bundle / "manifest.ttl").read_text())
        if found:
            return found.group(1)
    return ""


# CMake hands these to the tests through ctest's environment (tests/support/PythonTests.cmake).
BUILD_TYPE = os.environ.get("RUVO_BUILD_TYPE") or _cached("CMAKE_BUILD_TYPE")
ARTEFACTS = BUILD_DIR / "Ruvo_artefacts" / BUILD_TYPE
STANDALONE = Path(os.environ.get("RUVO_STANDALONE") or ARTEFACTS / "Standalone" / "Ruvo")
VST3_BUNDLE = Path(os.environ.get("RUVO_VST3_BUNDLE") or ARTEFACTS / "VST3" / "Ruvo.vst3")
LV2_BUNDLE = Path(os.environ.get("RUVO_LV2_BUNDLE") or ARTEFACTS / "LV2" / "Ruvo.lv2")
LV2_URI = os.environ.get("RUVO_LV2_URI") or _plugin_uri(LV2_BUNDLE)
VERSION = os.environ.get("RUVO_VERSION") or _cached("CMAKE_PROJECT_VERSION")
NODE_MODULES = Path(os.environ.get("RUVO_NODE_MODULES") or SOURCE_DIR / "node_modules")
# The project's VST3 host: built once, in the release build, for every build type.
VST3_HOST = Path(os.environ.get("RUVO_VST3_HOST") or
                 SOURCE_DIR / "build" / "tests" / "hosts" / "RuvoVst3Host_artefacts" / "Release" / "RuvoVst3Host")
# In a checking build: the sanitizers' runtime that its plug-ins need first in a host's process.
HOST_PRELOAD = os.environ.get("RUVO_HOST_PRELOAD", "")
# The x86-64 ABI's fixed path of the dynamic loader.
LOADER = "/lib64/ld-linux-x86-64.so.2"


def host_command(program, *args) -> list:
    """The command that runs a host (ours or Debian's) on the plug-ins of this build. In a checking
    build the loader preloads the sanitizers' runtime into that one process, unlike LD_PRELOAD,
    which would reach the web view helper and the web engine's processes too."""
    if not HOST_PRELOAD:
        return [str(program), *map(str, args)]
    path = Path(shutil.which(str(program)) or program).resolve()
    command = [LOADER, "--preload", HOST_PRELOAD, str(path), *map(str, args)]
    if path == VST3_HOST.resolve():
        return command
    # Debian's hosts leak on their own (lilv, serd, GTK), unchecked and out of our reach; leaks stay
    # checked in the plug-in's run in our VST3 host, the standalone and the test runner.
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return ["/usr/bin/env", f"ASAN_OPTIONS={options}", *command]


class TempHome:
    """A fresh user account: HOME, XDG folders and a music folder under one temporary folder."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="ruvo-home-"))
        self.config = self.root / ".config"
        self.music = self.root / "Music"
        self.config.mkdir()
        self.music.mkdir()
        (self.config / "user-dirs.dirs").write_text('XDG_MUSIC_DIR="$HOME/Music"\n')

    @property
    def app_data(self) -> Path:
        return self.config / "Ruvo"

    @property
    def settings_file(self) -> Path:
        return self.app_data / "Ruvo.settings"

    def env(self, **extra) -> dict:
        env = dict(os.environ)
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                    "WAYLAND_DISPLAY", "RUVO_APP_URL"):
            env.pop(key, None)
        env.update(HOME=str(self.root), XDG_CONFIG_HOME=str(self.config),
                   XDG_CACHE_HOME=str(self.root / ".cache"))
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Xvfb:
    """A private virtual display; Xvfb picks a free display number itself."""

    def __init__(self, width=1920, height=1080):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.width, self.height = width, height

    def stop(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(5)
        if self.process.poll() is None:
            self.process.kill()


def wait_until(condition, timeout=20.0, interval=0.1):
    """Polls condition() until it returns something truthy or the time runs out; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def stop_process(process: subprocess.Popen, timeout=10.0):
    """Ends a process (and its group) if it still runs."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout)


class WindowManagerStandIn:
    """What a window manager gives a client on a bare Xvfb, as far as the tests need it.

    A bare X server lacks the atoms of the window-manager protocols, and JUCE never creates
    them itself, so without them its windows accept no close request at all. This keeps a
    connection open with those atoms made (the server forgets atoms whenever its last client
    leaves), and asks a window to close the way a window manager's close button does: a
    WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Uses Xlib through ctypes."""

    _ATOMS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
              "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE")

    def __init__(self, display: str):
        import ctypes
        import ctypes.util
        self._ctypes = ctypes
        self._xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self._xlib.XOpenDisplay.restype = ctypes.c_void_p
        self._xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._xlib.XInternAtom.restype = ctypes.c_ulong
        self._xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self._xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self._xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._xlib.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {display}")
        self.atoms = {name: self._xlib.XInternAtom(self._display, name.encode(), 0) for name in self._ATOMS}
        self._xlib.XSync(self._display, 0)

    def request_close(self, window: int):
        """Sends WM_DELETE_WINDOW to the window, as its close button in a title bar would."""
        ctypes = self._ctypes

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atoms["WM_PROTOCOLS"]
        event.xclient.format = 32
        event.xclient.data[0] = self.atoms["WM_DELETE_WINDOW"]
        event.xclient.data[1] = 0  # CurrentTime
        if not self._xlib.XSendEvent(self._display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        self._xlib.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._xlib.XCloseDisplay(self._display)
            self._display = None


def x_tool(display: str, *args, timeout=10.0) -> str:
    """Runs an X command-line tool (xdotool, xwininfo, xprop) on the display; its output, or "" on failure."""
    env = dict(os.environ, DISPLAY=display)
    try:
        done = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ""
    return done.stdout if done.returncode == 0 else ""


def windows_of(display: str, pid: int, title: str = "Ruvo") -> list:
    """The mapped windows with exactly this title that the process with this id owns (by _NET_WM_PID)."""
    found = x_tool(display, "xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}$")
    return [int(w) for w in found.split()]


def window_geometry(display: str, window: int):
    """(x, y, width, height) of a window on the screen, or None when it cannot be read."""
    info = x_tool(display, "xwininfo", "-id", str(window))
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    except (KeyError, ValueError):
        return None


class Openbox:
    """Debian's openbox managing a display, as a desktop always has a window manager: it frames
    top-level windows and moves the input focus to the one clicked. Its own settings only,
    under a HOME of its own, and it is running once it names itself on the root window."""

    def __init__(self, display: str, home: Path, timeout=20.0):
        self.display = display
        env = dict(os.environ, DISPLAY=display, HOME=str(home), XDG_CONFIG_HOME=str(Path(home) / ".config"))
        log = Path(home) / f"openbox-{display.lstrip(':')}.log"
        # A connection held open meanwhile: a server without -noreset resets whenever its last
        # client leaves (each xprop below), and refuses a connection made during the reset.
        holder = WindowManagerStandIn(display)
        try:
            with open(log, "wb") as output:
                self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                                stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
            running = wait_until(lambda: self.process.poll() is not None or "window id #" in
                                 x_tool(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), timeout)
        finally:
            holder.close()
        if not running or self.process.poll() is not None:
            self.stop()
            raise RuntimeError(f"openbox did not start: {log.read_text(errors='replace')[-1000:]}")

    def stop(self):
        stop_process(self.process)


class JackServer:
    """A private JACK server on the dummy driver (no sound card, no real-time rights needed),
    under a server name of its own so that tests running side by side never meet. Clients
    find it through env (JACK_DEFAULT_SERVER)."""

    def __init__(self, log_folder: Path, rate=44100, period=256, timeout=15.0):
        self.name = f"ruvo-test-{os.getpid()}-{time.monotonic_ns()}"
        self.rate = rate
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        self._log = open(Path(log_folder) / "jackd.log", "wb")
        self.process = subprocess.Popen(
            # A generous client time-out: on a loaded machine a slow cycle is not a dead client.
            ["jackd", "--no-realtime", "-n", self.name, "-t", "10000", "-d", "dummy", "-r", str(rate), "-p", str(period)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        if not wait_until(lambda: self.process.poll() is not None or self._answers(), timeout) or \
                self.process.poll() is not None:
            self.stop()
            raise RuntimeError("jackd did not start; see " + self._log.name)

    def env_overrides(self) -> dict:
        """Just the variables that lead a client to this server, to lay over another environment."""
        return {"JACK_DEFAULT_SERVER": self.name, "JACK_NO_AUDIO_RESERVATION": "1"}

    def _answers(self) -> bool:
        try:
            return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, timeout=5).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def ports(self, *options) -> str:
        """jack_lsp's listing, with its options (e.g. "-t" for the port types)."""
        try:
            return subprocess.run(["jack_lsp", *options], env=self.env, capture_output=True, text=True,
                                  timeout=5).stdout
        except subprocess.TimeoutExpired:
            return ""

    def stop(self):
        stop_process(self.process)
        self._log.close()
