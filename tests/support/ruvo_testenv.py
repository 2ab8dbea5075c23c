"""Shared pieces for the end-to-end tests: a throw-away HOME, a private Xvfb display,
and the paths of the built artefacts. Standard library only."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

BUILD_DIR = Path(os.environ.get("RUVO_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
ARTEFACTS = BUILD_DIR / "Ruvo_artefacts" / "Release"
STANDALONE = ARTEFACTS / "Standalone" / "Ruvo"
VST3_BUNDLE = ARTEFACTS / "VST3" / "Ruvo.vst3"
LV2_BUNDLE = ARTEFACTS / "LV2" / "Ruvo.lv2"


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
