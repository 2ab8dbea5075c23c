"""End to end: the editor behaves like a native window wherever it is shown: it says why when no
page can show, draws the page at the editor's own size and scale, follows the host's sizing,
survives a broken GPU path, and keeps the keyboard contract. The standalone and the project's
VST3 host under a private Xvfb, with the real helper and WebKitGTK; screenshots are kept in
the build folder's test-logs/screenshots."""

import os
import random
import re
import signal
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from webview_harness import PROBE, Session, helper_pids, kind, processes_with_home, quit_app  # first: finds ruvo_testenv
import ardour_session  # noqa: E402
import ruvo_testenv  # noqa: E402
import screenshots  # noqa: E402

STANDALONE = ruvo_testenv.STANDALONE
HOST_STRIP = 40  # the VST3 host's own strip below the plug-in's view (Vst3HostShow.h)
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

    def top_window_of(self, app):
        """The largest of the app's windows: the host's own, around the plug-in's."""
        windows = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--onlyvisible", "--pid", str(app.pid))
                                          .split(), timeout=20)
        self.assertTrue(windows, "the app shows no window")

        def area(window):
            values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window)
                          .splitlines() if "=" in line)
            return int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))
        return max(windows, key=area)

    def window_tree(self, window):
        """xwininfo's tree of the window: its root, its parent and every window below it."""
        return subprocess.run(["xwininfo", "-tree", "-id", str(window)], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=20).stdout

    def parent_of(self, window):
        return re.search(r"Parent window id: (0x[0-9a-f]+)", self.window_tree(window))[1]

    def toplevel_of(self, window):
        """The window on the root that holds this one: what a window manager would frame."""
        while True:
            out = self.window_tree(window)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", out)[1]
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)[1]
            if parent == root:
                return str(int(window, 0) if isinstance(window, str) else window)
            window = parent

    def temporary_folder(self, prefix):
        folder = Path(tempfile.mkdtemp(prefix=prefix))
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


class Display(ruvo_testenv.Xvfb):
    """A display large enough for the editor at scale 2 that, like a desktop session, keeps its
    resources between clients and names a work area (JUCE reads the display's scale only then)."""

    def __init__(self, width=2600, height=1700):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        self.width, self.height = width, height
        self.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", f"0, 0, {width}, {height}")
        # The window-manager atoms a host's toolkit takes for granted.
        self.window_manager = ruvo_testenv.WindowManagerStandIn(self.display)

    def stop(self):
        self.window_manager.close()
        super().stop()

    def run(self, *args, stdin=None):
        subprocess.run(list(args), input=stdin, env=dict(os.environ, DISPLAY=self.display), check=True, timeout=20,
                       capture_output=True)


class ShowingTest(NativeWindowTest):
    """Shows the geometry test page in the standalone or the project's VST3 host on a display of
    its own per case; with window_manager set, openbox manages every display, as on a desktop."""

    window_manager = False

    def setUp(self):
        super().setUp()
        self.manage_display()

    def manage_display(self):
        if self.window_manager:
            openbox = ruvo_testenv.Openbox(self.display, self.session.home.root)
            self.addCleanup(openbox.stop)

    def click_into_field(self, window):
        # The field (300, 100, 300 x 30 in the page); a loaded machine can take a while to focus it.
        before = len(self.server.matching(kind("focused")))
        self.xdotool("mousemove", "--window", window, "400", "115", "click", "1")
        self.assertTrue(ruvo_testenv.wait_until(lambda: len(self.server.matching(kind("focused"))) > before, timeout=15),
                        "the page's field never took the focus")
        time.sleep(0.3)

    def typed(self, value, timeout=15):
        return self.server.wait_for(lambda r: r.get("kind") == "typed" and r["value"] == value, timeout)

    JALV_PLUGIN_URI = "https://app.ruvo.example/plugins/ruvo"

    def start_jalv(self, name):
        """jalv.gtk3 with the LV2 plug-in's editor on a private JACK server, once the page is ready."""
        self.use_display()
        jack = ruvo_testenv.JackServer(self.session.home.root)
        self.addCleanup(jack.stop)
        lv2_path = f"{ruvo_testenv.LV2_BUNDLE.parent.resolve()}:/usr/lib/lv2"
        jalv = self.session.start(self.JALV_PLUGIN_URI, "geometry.html", ruvo_testenv.host_command("jalv.gtk3", "-n", name),
                                  LV2_PATH=lv2_path, **jack.env_overrides())
        self.addCleanup(ruvo_testenv.stop_process, jalv)
        self.geometry(lambda r: r["kind"] == "ready", timeout=60)
        return jalv

    def page_origin(self):
        """Where the page's top left corner is on the screen: the helper's window in a host."""
        helper = ruvo_testenv.wait_until(lambda: helper_pids(self.session.home), timeout=20)
        plug = ruvo_testenv.wait_until(lambda: self.xdotool("search", "--pid", str(helper[0])).split(), timeout=20)
        self.assertTrue(plug, "no window of the helper")
        # The page's window, not GTK's small hidden leader beside it.
        return max((self.window_geometry(window) for window in plug), key=lambda g: g[2] * g[3])[:2]

    def use_display(self):
        self.session.display.stop()
        self.session.display = Display()
        self.display = self.session.display.display
        self.manage_display()
        return self.session.display

    def show(self, where, **env):
        if where == "vst3":
            # The host runs with the bundle as its argument.
            return self.session.start(ruvo_testenv.VST3_BUNDLE, "geometry.html", ruvo_testenv.host_command(ruvo_testenv.VST3_HOST, "--show"), **env)
        return self.session.start(STANDALONE, "geometry.html", **env)

    def geometry(self, predicate=lambda r: True, timeout=30):
        """The page's latest geometry report once one satisfies predicate."""
        found = ruvo_testenv.wait_until(
            lambda: [r for r in self.server.matching(lambda r: r.get("kind") in ("ready", "size")) if predicate(r)],
            timeout=timeout)
        return found[-1] if found else self.server.matching(lambda r: r.get("kind") in ("ready", "size"))

    def window_geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class ScaleTests(ShowingTest):
    """The page lays out at the editor's logical size and draws at the scale JUCE draws the
    editor at: in the standalone the desktop's scale, taken as GTK applications take it; in a
    host the host's scale factor, whatever the desktop says."""

    def check_scale(self, name, where, scale, prepare=None, **env):
        display = self.use_display()
        if prepare:
            prepare(display)
        self.server.reports.clear()
        app = self.show(where, **env)
        self.check_shown_at(name, app, where, scale)
        self.assertEqual(quit_app(app) if where != "vst3" else self.stop_host(app), 0)

    def check_shown_at(self, name, app, where, scale):
        """The page at 1100 x 700 CSS px and this ratio, filling the window, drawn crisply; the
        window's place on the screen."""
        report = self.geometry(lambda r: r["ratio"] == scale and r["width"] == 1100)
        if not isinstance(report, dict):
            self.fail(f"{name}: never 1100 CSS px wide at ratio {scale}: {report[-3:]}")
        self.assertEqual((report["width"], report["height"], report["ratio"]), (1100, 700, scale), f"{name}: {report}")
        window = self.top_window_of(app)
        x, y, width, height = self.window_geometry(window)
        if where == "vst3":
            height -= HOST_STRIP * scale
        self.assertLessEqual(abs(report["width"] * report["ratio"] - width), 1, (name, width))
        self.assertLessEqual(abs(report["height"] * report["ratio"] - height), 1, (name, height))

        # The 1 px line of the page (at 200 CSS px from the left): exactly `scale` dark pixels
        # wide and nothing half-grey beside it, which a page stretched after drawing has. A scale
        # that arrives once the page shows may take a frame or two to draw.
        row = y + 150 * scale
        left = x + 190 * scale

        def line_pixels():
            image = screenshots.grab(self.display, f"scale-{name}")
            dark = image.count(lambda rgb: max(rgb) < 64, left, row, 20 * scale, 1)
            grey = image.count(lambda rgb: 64 <= max(rgb) < 224, left, row, 20 * scale, 1)
            return (dark, grey), image.path

        ruvo_testenv.wait_until(lambda: line_pixels()[0] == (scale, 0), timeout=10, interval=0.5)
        pixels, path = line_pixels()
        self.assertEqual(pixels, (scale, 0), f"{name}: {path}")
        return x, y, width, height

    def stop_host(self, app):
        app.terminate()
        return app.wait(15)

    def serve_xsettings(self, display, settings):
        """xsettingsd serving these settings on the display, once they can be read there."""
        config = self.temporary_folder("ruvo-xsettings-") / "xsettingsd.conf"
        config.write_text("".join(f"{name} {value}\n" for name, value in settings.items()))
        env = dict(os.environ, DISPLAY=display.display)
        daemon = subprocess.Popen(["xsettingsd", "-c", str(config)], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(ruvo_testenv.stop_process, daemon)
        self.xsettings_daemon = daemon

        def served():
            out = subprocess.run(["dump_xsettings"], env=env, capture_output=True, text=True, timeout=20).stdout
            return all(f"{name} {value}" in out for name, value in settings.items())
        self.assertTrue(ruvo_testenv.wait_until(served, timeout=20), "xsettingsd never served its settings")

    def serve_settings_bytes(self, display, data):
        """An XSETTINGS manager of our own whose settings property holds exactly these bytes."""
        import ctypes
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = xlib.XOpenDisplay(display.display.encode())
        self.assertTrue(connection, "cannot open the display")
        self.addCleanup(xlib.XCloseDisplay, connection)
        window = xlib.XCreateSimpleWindow(connection, xlib.XDefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0)
        settings = xlib.XInternAtom(connection, b"_XSETTINGS_SETTINGS", 0)
        xlib.XChangeProperty(connection, window, settings, settings, 8, 0, data, len(data))  # PropModeReplace
        xlib.XSetSelectionOwner(connection, xlib.XInternAtom(connection, b"_XSETTINGS_S0", 0), window, 0)
        xlib.XSync(connection, 0)

    @staticmethod
    def resources(text):
        return lambda display: display.run("xrdb", "-merge", stdin=text.encode())

    def test_the_standalone_follows_the_desktops_scale_as_gtk_applications_do(self):
        def desktop_scale_2(display):
            # GNOME's scaling factor, as JUCE reads it.
            folder = self.session.home.config / "glib-2.0" / "settings"
            folder.mkdir(parents=True, exist_ok=True)
            (folder / "keyfile").write_text("[org/gnome/desktop/interface]\nscaling-factor=uint32 2\n")

        def openbox_and_xft_dpi_192(display):
            # A desktop always has a window manager: Debian's openbox, which names the work area.
            env = dict(os.environ, DISPLAY=display.display)
            manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(ruvo_testenv.stop_process, manager)
            self.assertTrue(ruvo_testenv.wait_until(
                lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in ruvo_testenv.x_tool(display.display, "xprop", "-root"),
                timeout=20), "openbox never started")
            self.resources("Xft.dpi: 192\n")(display)

        def xsettings_2_without_work_area(display):
            display.run("xprop", "-root", "-remove", "_NET_WORKAREA")
            self.serve_xsettings(display, {"Gdk/WindowScalingFactor": 2})

        cases = [
            ("1", 1, None, {}),
            ("2-gdk-scale-2", 2, None, {"GDK_SCALE": "2"}),
            ("2-xft-dpi-192", 2, self.resources("Xft.dpi: 192\n"), {}),
            ("2-xft-dpi-192-openbox", 2, openbox_and_xft_dpi_192, {}),
            ("2-xsettings-2", 2, lambda d: self.serve_xsettings(d, {"Gdk/WindowScalingFactor": 2}), {}),
            # Where no work area is named, the framework reads no scale of the display at all.
            ("2-xsettings-2-no-work-area", 2, xsettings_2_without_work_area, {}),
            ("2-desktop", 2, desktop_scale_2, {"GSETTINGS_BACKEND": "keyfile"}),
            ("2-desktop-gdk-scale-2", 2, desktop_scale_2, {"GSETTINGS_BACKEND": "keyfile", "GDK_SCALE": "2"}),
        ]
        for name, scale, prepare, env in cases:
            with self.subTest(name):
                self.check_scale(f"standalone-{name}", "standalone", scale, prepare, **env)

    def test_the_standalone_takes_the_desktops_first_word_and_reads_garbled_settings_as_1(self):
        def xsettings_1_and_xft_dpi_192(display):
            self.resources("Xft.dpi: 192\n")(display)
            self.serve_xsettings(display, {"Gdk/WindowScalingFactor": 1})

        def cut_settings_and_xft_dpi_192(display):
            name = b"Gdk/WindowScalingFactor"
            setting = b"\0\0" + len(name).to_bytes(2, "little") + name + b"\0" + (1).to_bytes(4, "little") + b"\2\0"
            self.serve_settings_bytes(display, b"\0\0\0\0" + (1).to_bytes(4, "little") +
                                      (0xFFFFFFFF).to_bytes(4, "little") + setting)
            self.resources("Xft.dpi: 192\n")(display)

        cases = [
            # GTK's order: GDK_SCALE whenever set, then XSETTINGS, then Xft.dpi.
            ("1-gdk-scale-1-xft-dpi-192", 1, self.resources("Xft.dpi: 192\n"), {"GDK_SCALE": "1"}),
            ("1-xsettings-1-xft-dpi-192", 1, xsettings_1_and_xft_dpi_192, {}),
            ("2-xft-dpi-168", 2, self.resources("Xft.dpi: 168\n"), {}),
            ("1-gdk-scale-garbled", 1, None, {"GDK_SCALE": "two"}),
            ("1-xft-dpi-garbled", 1, self.resources("Xft.dpi: -1e999\n*dpi: banana\n"), {}),
            ("1-xsettings-garbled", 1, lambda d: self.serve_xsettings(d, {"Gdk/WindowScalingFactor": -2}), {}),
            # A manager whose settings end inside the factor: no factor, so Xft.dpi has the word.
            ("2-xsettings-cut-xft-dpi-192", 2, cut_settings_and_xft_dpi_192, {}),
        ]
        for name, scale, prepare, env in cases:
            with self.subTest(name):
                self.check_scale(f"standalone-{name}", "standalone", scale, prepare, **env)

    def test_the_standalone_follows_the_desktop_when_its_scale_changes(self):
        display = self.use_display()
        self.server.reports.clear()
        app = self.show("standalone")
        self.check_shown_at("standalone-changes-1", app, "standalone", 1)

        steps = [
            ("xft-dpi-192", 2, self.resources("Xft.dpi: 192\n")),
            # A manager that comes says more than the resources; one that goes leaves them the word.
            ("xsettings-1", 1, lambda d: self.serve_xsettings(d, {"Gdk/WindowScalingFactor": 1})),
            ("xsettings-gone", 2, lambda d: ruvo_testenv.stop_process(self.xsettings_daemon)),
            ("xft-dpi-96", 1, self.resources("Xft.dpi: 96\n")),
        ]
        for name, scale, change in steps:
            with self.subTest(name):
                self.server.reports.clear()
                change(display)
                x, y, width, height = self.check_shown_at(f"standalone-changes-{name}", app, "standalone", scale)
                # The window grows from its corner, and no further than the screen lets it.
                self.assertTrue(x >= 0 and y >= 0 and x + width <= display.width and y + height <= display.height,
                                f"{name}: the window at {x},{y} {width}x{height} leaves the screen")
        self.assertEqual(quit_app(app), 0)

    def test_the_vst3_page_follows_the_hosts_scale_factor(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                self.check_scale(f"vst3-host-{scale}", "vst3", scale, RUVO_HOST_SCALE=scale)
        # The desktop's scale is the host's business; the plug-in follows only the host.
        with self.subTest("scale 1 on a desktop at 2"):
            self.check_scale("vst3-host-1-desktop-2", "vst3", 1, self.resources("Xft.dpi: 192\n"), GDK_SCALE=2,
                             RUVO_HOST_SCALE=1)
        # A scale that arrives once the page shows, as when the host's window moves to another display.
        with self.subTest("scale 2 once the page shows"):
            self.check_scale("vst3-host-2-late", "vst3", 2, RUVO_HOST_SCALE=2, RUVO_HOST_SCALE_LATE=1)


class SizingChecks(ShowingTest):
    """Whatever the host asks, the web view ends up covering the editor exactly, at the editor's
    limits and proportion, and the page lays out at that size once."""

    MIN, MAX, RATIO = (660, 420), (2200, 1400), 1100 / 700

    def descendants(self, window):
        """(width, height) of every window below this one, from xwininfo's tree."""
        out = self.window_tree(window)
        return [(int(w), int(h)) for w, h in re.findall(r"^\s+0x[0-9a-f]+ .*: \(.*\)\s+(\d+)x(\d+)\+", out, re.M)]

    def check_settled(self, name, app, window, editor_size):
        width, height = editor_size
        self.assertTrue(self.MIN[0] <= width <= self.MAX[0] and self.MIN[1] <= height <= self.MAX[1], (name, editor_size))
        self.assertLessEqual(abs(width / height - self.RATIO), 0.01, (name, editor_size))
        report = self.geometry(lambda r: (r["width"], r["height"]) == editor_size, timeout=20)
        if not isinstance(report, dict):
            self.fail(f"{name}: never {editor_size}: {report[-5:]}, window {self.window_geometry(window)}")
        self.assertEqual((report["width"], report["height"]), editor_size, f"{name}: {report}")
        # Settled: no size goes back and forth between the editor and the host afterwards.
        reports = len(self.server.matching(kind("size")))
        time.sleep(1.5)
        self.assertEqual(len(self.server.matching(kind("size"))), reports,
                         f"{name}: still resizing: {self.server.matching(kind('size'))[reports - 1:]}")

        # Every window of the web view inside the editor has the editor's size.
        views = [size for size in self.descendants(window) if size == editor_size]
        self.assertGreaterEqual(len(views), 2, f"{name}: {self.descendants(window)}")

        # The page's four corner markers are at the corners of what is shown.
        image = screenshots.grab(self.display, f"sizing-{name}", window)
        w, h = editor_size
        for (left, top), colour in (((0, 0), (255, 0, 0)), ((w - 12, 0), (0, 255, 0)),
                                    ((0, h - 12), (0, 0, 255)), ((w - 12, h - 12), (255, 0, 255))):
            self.assertEqual(image.count(screenshots.near(colour), left, top, 12, 12), 144,
                             f"{name}: marker at {left},{top} of {image.path}")


class SizingTests(SizingChecks):
    def test_a_burst_of_host_resizes_settles_at_the_editors_answer_to_the_last(self):
        self.use_display()
        host = self.show("vst3")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.window_of(host)
        host.send_signal(signal.SIGUSR1)
        line = ruvo_testenv.wait_until(lambda: re.search(rb"burst (\d+)x(\d+) editor (\d+)x(\d+)",
                                                         host.log_path.read_bytes()), timeout=60)
        self.assertIsNotNone(line, host.log_path.read_bytes()[-2000:])
        self.assertEqual((int(line[1]), int(line[2])), (1300, 1000))
        self.check_settled("vst3", host, window, (int(line[3]), int(line[4])))
        host.terminate()
        self.assertEqual(host.wait(15), 0)

    def test_a_burst_of_window_resizes_settles_in_the_standalone(self):
        self.use_display()
        app = self.show("standalone")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.window_of(app)
        sizes = random.Random(14)
        for _ in range(99):
            self.xdotool("windowsize", window, str(sizes.randint(100, 2600)), str(sizes.randint(80, 1650)))
        # Within the limits and at the proportion, so the window takes the last size as given.
        self.xdotool("windowsize", window, "1320", "840")
        # Without a window manager to hold a window to its size hints, the framework corrects
        # sizes out of its limits itself, after the event: on a loaded machine its correction of
        # an earlier request can come last. Whatever the window settles at, the editor and the
        # web view follow it exactly, once.
        time.sleep(2)
        _, _, width, height = self.window_geometry(window)
        self.check_settled("standalone", app, window, (width, height))
        self.assertEqual(quit_app(app), 0)


class JalvSizingTests(SizingChecks):
    def test_a_burst_of_jalv_resizes_settles_at_the_editors_answer_to_the_last(self):
        # Resizing jalv.gtk3's own window: GTK and suil hand the size on to the LV2 editor. jalv
        # keeps its window at least as large as the editor opened (1100 x 700).
        jalv = self.start_jalv("ruvo-jalv-size")
        window = self.toplevel_of(self.window_of(jalv))
        # The sizes asked for are of the space jalv gives the editor (the window that holds the
        # editor's, which holds the web view's): jalv 1.6.8 (Debian 13) puts a menu bar above it.
        view = re.search(r'^\s+(0x[0-9a-f]+) "ruvo-webview"', self.window_tree(window), re.M)
        self.assertIsNotNone(view, self.window_tree(window))
        space = self.parent_of(self.parent_of(view[1]))
        chrome = [outer - inner for outer, inner in zip(self.window_geometry(window)[2:],
                                                        self.window_geometry(space)[2:])]

        def ask(width, height):
            self.xdotool("windowsize", window, str(width + chrome[0]), str(height + chrome[1]))

        sizes = random.Random(41)
        for _ in range(99):
            ask(sizes.randint(1100, 2600), sizes.randint(700, 1650))
        ask(1320, 840)
        self.check_settled("lv2-jalv", jalv, space, (1320, 840))

        # Out of the editor's proportion or beyond its limits: the largest editor inside the
        # space, and the web view covering the editor, not jalv's window.
        for request, answer in (((2000, 1050), (1650, 1050)), ((1320, 1200), (1320, 840)),
                                ((2600, 1650), (2200, 1400))):
            self.server.reports.clear()
            ask(*request)
            self.check_settled(f"lv2-jalv-{request[0]}x{request[1]}", jalv, space, answer)


def engine_version():
    """WebKitGTK's (major, minor), as built against; (0, 0) where pkg-config cannot say."""
    done = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True, timeout=20)
    found = re.match(r"(\d+)\.(\d+)", done.stdout)
    return (int(found[1]), int(found[2])) if found else (0, 0)


# WebKitGTK 2.50 (Debian 12) starts EGL in the page's process even with acceleration
# off, so a broken GPU path kills it as it starts; 2.54 (Debian 13) draws on the CPU untouched.
ENGINE_STARTS_EGL_WITHOUT_ACCELERATION = engine_version() < (2, 54)


class RenderingTests(ShowingTest):
    """Where the engine's GPU path fails, the page still shows, drawn in software: the fallback
    happens once, is remembered and said in one line, and never overrides the user's own
    settings."""

    BROKEN_GPU = {"__EGL_VENDOR_LIBRARY_DIRS": "/nonexistent/egl_vendor.d"}
    NOTICE = b"ruvo-webview: warning: the web content process died as it started (GPU or EGL rendering failed)"

    def web_process_environment(self):
        for pid in processes_with_home(self.session.home):
            try:
                if Path(f"/proc/{pid}/exe").resolve().name == "WebKitWebProcess":
                    return dict(entry.split("=", 1) for entry in
                                Path(f"/proc/{pid}/environ").read_text(errors="replace").split("\0") if "=" in entry)
            except OSError:
                continue
        return None

    @unittest.skipUnless(ENGINE_STARTS_EGL_WITHOUT_ACCELERATION, "the engine's page process starts no EGL here")
    def test_a_failing_gpu_path_falls_back_to_software_once_and_for_later_starts(self):
        state = self.session.home.app_data / "WebView" / "rendering"
        runs = [
            # name, extra environment, what the page's web process must see
            ("first start", {}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LIBGL_ALWAYS_SOFTWARE": "1"}),
            ("next start", {}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LIBGL_ALWAYS_SOFTWARE": "1"}),
            ("user's own setting", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
        ]
        for name, extra, expected in runs:
            with self.subTest(name):
                self.server.reports.clear()
                app = self.show("standalone", **self.BROKEN_GPU, **extra)
                self.assertIsNotNone(self.geometry(lambda r: r["kind"] == "ready"), f"{name}: the page never showed")
                environment = ruvo_testenv.wait_until(self.web_process_environment, timeout=10)
                self.assertIsNotNone(environment, name)
                self.assertEqual({key: environment.get(key) for key in expected}, expected, name)
                self.assertEqual(state.read_text(), "safe\n")

                shot = "rendering-" + name.replace(" ", "-").replace("'", "")
                image = screenshots.grab(self.display, shot, self.window_of(app))
                # The page's content: white, with its red top-left and magenta bottom-right markers.
                self.assertEqual(image.count(screenshots.near((255, 0, 0)), 0, 0, 12, 12), 144, image.path)
                self.assertEqual(image.count(screenshots.near((255, 0, 255)), 1088, 688, 12, 12), 144, image.path)
                self.assertGreater(image.count(screenshots.near((255, 255, 255)), 0, 0, 1100, 700), 700000, image.path)
                self.assertEqual(quit_app(app), 0)

                notices = [line for line in app.log_path.read_bytes().splitlines() if line.startswith(self.NOTICE)]
                self.assertEqual(len(notices), 1 if name == "first start" else 0, (name, notices))

        # The check command finds the same: the page shows, with software rendering.
        done = subprocess.run([str(STANDALONE.parent / "ruvo-webview-check")], capture_output=True, text=True,
                              timeout=90, env=self.session.home.env(DISPLAY=self.display, **self.BROKEN_GPU))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("problem: ok", done.stdout)
        self.assertIn("ruvo-webview: the GPU path fails here; the editor falls back to software rendering",
                      done.stderr)

    @unittest.skipIf(ENGINE_STARTS_EGL_WITHOUT_ACCELERATION, "the engine's page process dies without EGL here")
    def test_a_failing_gpu_path_leaves_the_page_showing_where_the_engine_needs_no_gpu(self):
        # WebKitGTK 2.54 (Debian 13) draws the page on the CPU without touching EGL while
        # acceleration is off, so nothing falls back, nothing is remembered and nothing is said.
        state = self.session.home.app_data / "WebView" / "rendering"
        app = self.show("standalone", **self.BROKEN_GPU)
        self.assertIsNotNone(self.geometry(lambda r: r["kind"] == "ready"), "the page never showed")
        environment = ruvo_testenv.wait_until(self.web_process_environment, timeout=10)
        self.assertIsNotNone(environment)
        self.assertEqual(environment.get("__EGL_VENDOR_LIBRARY_DIRS"), self.BROKEN_GPU["__EGL_VENDOR_LIBRARY_DIRS"])
        self.assertNotIn("WEBKIT_DISABLE_DMABUF_RENDERER", environment)
        image = screenshots.grab(self.display, "rendering-no-gpu-needed", self.window_of(app))
        self.assertEqual(image.count(screenshots.near((255, 0, 0)), 0, 0, 12, 12), 144, image.path)
        self.assertEqual(image.count(screenshots.near((255, 0, 255)), 1088, 688, 12, 12), 144, image.path)
        self.assertEqual(quit_app(app), 0)
        self.assertFalse(state.exists())
        self.assertNotIn(self.NOTICE, app.log_path.read_bytes())

        done = subprocess.run([str(STANDALONE.parent / "ruvo-webview-check")], capture_output=True, text=True,
                              timeout=90, env=self.session.home.env(DISPLAY=self.display, **self.BROKEN_GPU))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("problem: ok", done.stdout)
        self.assertNotIn("falls back to software rendering", done.stderr)


class KeyboardTests(ShowingTest):
    """Editable focus in the page keeps every key in the page; otherwise keys the page leaves
    unhandled reach the host's side (the probe's window notes them)."""

    def host_keys(self, app):
        return [line for line in app.log_path.read_bytes().splitlines() if line.startswith(b"probe key ")]

    def test_keys_in_a_page_field_stay_there_and_the_rest_reach_the_host(self):
        app = self.session.start(PROBE, "geometry.html")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.window_of(app)
        # Into the field, then real key presses.
        self.click_into_field(window)
        self.xdotool("type", "--delay", "40", "hello world")
        self.xdotool("key", "--delay", "40", "BackSpace", "space", "x")
        self.assertIsNotNone(self.typed("hello worl x"), self.server.matching(kind("typed")))
        time.sleep(0.5)
        self.assertEqual(self.host_keys(app), [], "keys typed into the field reached the host")

        # The page's background: Space goes to the host's side, and the field keeps its text.
        self.xdotool("mousemove", "--window", window, "700", "500", "click", "1")
        time.sleep(0.5)
        self.xdotool("key", "space")
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.host_keys(app) == [b"probe key spacebar"], timeout=10),
                        self.host_keys(app))
        self.assertEqual(self.server.matching(kind("typed"))[-1]["value"], "hello worl x")
        self.assertEqual(quit_app(app), 0)


    def test_keys_a_host_hands_to_the_plugins_window_reach_the_page_field(self):
        # Hosts like jalv.gtk3 (through suil) send the keys typed into their window on to the
        # plug-in's window, not to the page's: xdotool's --window sends them the same way.
        app = self.session.start(PROBE, "geometry.html")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.window_of(app)
        self.click_into_field(window)
        self.xdotool("type", "--window", window, "--delay", "40", "abc")
        self.assertIsNotNone(self.typed("abc"), self.server.matching(kind("typed")))
        self.xdotool("key", "--window", window, "--delay", "40", "BackSpace", "space", "x")
        self.assertIsNotNone(self.typed("ab x"), self.server.matching(kind("typed")))
        time.sleep(0.5)
        self.assertEqual(self.host_keys(app), [], "keys for the field reached the host")
        self.assertEqual(quit_app(app), 0)


    def test_copy_and_paste_work_with_other_x_clients(self):
        app = self.session.start(PROBE, "geometry.html")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.window_of(app)
        env = dict(os.environ, DISPLAY=self.display)
        text = "from another client ✓ été"
        # xclip serves the clipboard to every request (the web view may ask for its targets first) until
        # another client takes it; paste only once it answers.
        server = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(ruvo_testenv.stop_process, server)
        server.stdin.write(text.encode())
        server.stdin.close()
        self.assertTrue(ruvo_testenv.wait_until(lambda: subprocess.run(
            ["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, timeout=10).stdout == text.encode(),
            timeout=10), "xclip never served the clipboard")
        self.click_into_field(window)
        self.xdotool("key", "ctrl+v")
        self.assertIsNotNone(self.typed(text), self.server.matching(kind("typed")))

        # And back: the page's selection, copied, pastes into another client.
        self.xdotool("key", "--delay", "40", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "40", "copied in Ruvo")
        self.assertIsNotNone(self.typed("copied in Ruvo"))
        self.xdotool("key", "--delay", "40", "ctrl+a", "ctrl+c")
        pasted = ruvo_testenv.wait_until(lambda: subprocess.run(
            ["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, timeout=10).stdout, timeout=10)
        self.assertEqual(pasted.decode(), "copied in Ruvo")
        self.assertEqual(self.host_keys(app), [], "clipboard keys in the field reached the host")
        self.assertEqual(quit_app(app), 0)

    def test_in_a_vst3_host_unhandled_keys_and_a_click_outside_give_the_keys_to_the_host(self):
        self.use_display()
        host = self.show("vst3")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.top_window_of(host)
        self.click_into_field(window)
        self.xdotool("type", "--delay", "40", "ab c")
        self.assertIsNotNone(self.typed("ab c"), self.server.matching(kind("typed")))
        host_spaces = lambda: host.log_path.read_bytes().count(b"host key space")  # noqa: E731
        self.assertEqual(host_spaces(), 0, "Space typed into the field reached the host")

        # The page's background: the page leaves Space alone, and it reaches the host.
        self.xdotool("mousemove", "--window", window, "700", "500", "click", "1")
        time.sleep(0.5)
        self.xdotool("key", "space")
        self.assertTrue(ruvo_testenv.wait_until(lambda: host_spaces() == 1, timeout=10),
                        host.log_path.read_bytes()[-300:])

        # Into the field again, then the host's own strip below the plug-in's view.
        self.click_into_field(window)
        self.xdotool("mousemove", "--window", window, "500", str(700 + HOST_STRIP // 2), "click", "1")
        time.sleep(0.5)
        self.xdotool("key", "space")
        self.assertTrue(ruvo_testenv.wait_until(lambda: host_spaces() == 2, timeout=10),
                        (self.server.matching(kind("typed"))[-1], host.log_path.read_bytes()[-300:]))
        self.assertEqual(self.server.matching(kind("typed"))[-1]["value"], "ab c")
        host.terminate()
        self.assertEqual(host.wait(15), 0)


    def test_keys_typed_in_the_standalone_reach_the_page_field(self):
        app = self.show("standalone")
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.top_window_of(app)
        self.click_into_field(window)
        self.xdotool("type", "--delay", "40", "hello world")
        self.xdotool("key", "--delay", "40", "BackSpace", "space", "x")
        self.assertIsNotNone(self.typed("hello worl x"), self.server.matching(kind("typed")))
        self.assertEqual(quit_app(app), 0)

    def test_a_key_the_host_hands_back_reaches_the_page_once(self):
        # A host that hands the keys its window gets to the plug-in's window (Ardour, with the keys
        # it binds): a key the page leaves to the host must not come back to the page from there.
        self.use_display()
        host = self.show("vst3", RUVO_HOST_HANDS_KEYS_BACK=1)
        self.geometry(lambda r: r["kind"] == "ready")
        window = self.top_window_of(host)
        self.xdotool("mousemove", "--window", window, "700", "500", "click", "1")
        time.sleep(0.5)
        self.xdotool("key", "z")
        host_zs = lambda: host.log_path.read_bytes().count(b"host key z")  # noqa: E731
        self.assertTrue(ruvo_testenv.wait_until(lambda: host_zs() >= 1, timeout=10), host.log_path.read_bytes()[-300:])
        # A key that loops comes round every few milliseconds; three seconds count it. The host
        # sees it once, or twice where its own window had the key first and handed it on.
        time.sleep(3)
        self.assertEqual([r["key"] for r in self.server.matching(kind("keydown"))], ["z"])
        self.assertIn(host_zs(), (1, 2))
        host.terminate()
        self.assertEqual(host.wait(15), 0)


class JalvKeyboardTests(ShowingTest):
    """In jalv.gtk3, a GTK host that embeds the plug-in's window and hands its keys to it,
    typed keys reach the focused field of the page, every one of them."""

    def test_keys_typed_in_jalv_reach_the_page_field(self):
        jalv = self.start_jalv("ruvo-jalv-keys")
        x, y = self.page_origin()
        window = self.window_of(jalv)
        # A click into the field (300, 100, 300 x 30 in the page) at its place on the screen, then
        # real key presses, which X hands to the window under the pointer.
        self.xdotool("mousemove", str(x + 400), str(y + 115), "click", "1")
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.server.matching(kind("focused")), timeout=15),
                        "the page's field never took the focus")
        time.sleep(0.3)
        self.xdotool("type", "--delay", "60", "hello world")
        self.assertIsNotNone(self.typed("hello world"), self.server.matching(kind("typed")))
        self.xdotool("key", "--delay", "60", "BackSpace", "space", "x")
        self.assertIsNotNone(self.typed("hello worl x"), self.server.matching(kind("typed")))

        # Keys that reach jalv's own window go through GTK and suil to the plug-in's window, and
        # from there on to the page's field.
        self.xdotool("type", "--window", window, "--delay", "60", " abc")
        self.assertIsNotNone(self.typed("hello worl x abc"), self.server.matching(kind("typed")))
        self.xdotool("key", "--window", window, "--delay", "60", "BackSpace", "BackSpace", "space", "x")
        self.assertIsNotNone(self.typed("hello worl x a x"), self.server.matching(kind("typed")))

        # X's focus on jalv's own window and the pointer away from it, as after another window
        # was active in between: jalv receives the keys and hands them to the plug-in's window,
        # and the field, which kept the page's focus, gets them.
        top = ruvo_testenv.windows_of(self.display, jalv.pid)
        self.assertEqual(len(top), 1, "jalv's own window")
        display = self.session.display
        self.xdotool("mousemove", str(display.width - 5), str(display.height - 5))
        self.xdotool("windowfocus", "--sync", str(top[0]))
        self.xdotool("type", "--delay", "60", " yz")
        self.assertIsNotNone(self.typed("hello worl x a x yz"), self.server.matching(kind("typed")))
        ruvo_testenv.stop_process(jalv)


class ArdourKeyboardTests(ShowingTest):
    """In Ardour's plug-in window (LV2 and VST3): typed keys reach the page's field, and a key
    Ardour binds ("z"), which it hands back to the plug-in's window, reaches the page once, as
    a key it does not bind ("q") does."""

    def start_ardour(self, plugin_type):
        display = self.use_display()
        env = self.session.home.env(DISPLAY=display.display, LV2_PATH=f"{ruvo_testenv.LV2_BUNDLE.parent.resolve()}",
                                    RUVO_APP_URL=self.server.url("geometry.html"))
        folder = self.session.home.root / "ardour-session"
        name = ruvo_testenv.LV2_URI if plugin_type == "LV2" else "Ruvo"
        session = ardour_session.make_session(self.session.home, folder, plugin_type, name, env,
                                              ruvo_testenv.VST3_BUNDLE if plugin_type == "VST3" else None)
        ardour = self.session.start(session, "geometry.html", ("ardour", "-n", "-a"), LV2_PATH=env["LV2_PATH"])
        self.addCleanup(ruvo_testenv.stop_process, ardour)
        self.geometry(lambda r: r["kind"] == "ready", timeout=120)
        return self.page_origin()

    def check_keys(self, plugin_type):
        x, y = self.start_ardour(plugin_type)
        self.xdotool("mousemove", str(x + 400), str(y + 115), "click", "1")
        self.assertTrue(ruvo_testenv.wait_until(lambda: self.server.matching(kind("focused")), timeout=15),
                        "the page's field never took the focus")
        time.sleep(0.3)
        self.xdotool("type", "--delay", "60", "hello zq")
        self.assertIsNotNone(self.typed("hello zq"), self.server.matching(kind("typed")))

        # The page's background: each key reaches the page once, however Ardour treats it.
        self.xdotool("mousemove", str(x + 700), str(y + 500), "click", "1")
        time.sleep(0.5)
        before = len(self.server.matching(kind("keydown")))
        seen = lambda: [r["key"] for r in self.server.matching(kind("keydown"))[before:]]  # noqa: E731
        for count, key in enumerate(("z", "q"), start=1):
            self.xdotool("key", key)
            self.assertTrue(ruvo_testenv.wait_until(lambda: len(seen()) >= count, timeout=15), seen())
            # A key that loops comes round every few milliseconds; three seconds count it.
            time.sleep(3)
        self.assertEqual(seen(), ["z", "q"])
        self.assertEqual(self.server.matching(kind("typed"))[-1]["value"], "hello zq")

    def test_keys_in_ardours_lv2_plugin_window(self):
        self.check_keys("LV2")

    def test_keys_in_ardours_vst3_plugin_window(self):
        self.check_keys("VST3")


class ArdourKeyboardUnderOpenboxTests(ArdourKeyboardTests):
    window_manager = True


class KeyboardUnderOpenboxTests(KeyboardTests):
    """The same keyboard contract on a desktop: openbox moves X's input focus on every click."""
    window_manager = True


class JalvKeyboardUnderOpenboxTests(JalvKeyboardTests):
    window_manager = True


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
