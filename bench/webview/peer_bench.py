"""The editor against a bare WebKitGTK view (bench/BareWebView.c), row by row, in one run: idle CPU
of every process of one editor over 20 s, their private memory, the "ui-ready" to "connected"
round trip, 1 MiB calls awaited one by one and all sent at once, a pack through the page with
one chunk in flight, and the cold start to "connected". Both run the same pages on their own
private display and HOME; the editor is the standalone app, except for the 1 MiB calls, which
go to the web view probe's "sink" (the standalone has no function that takes any text).
Then 1, 2 and 8 editors in the project's VST3 host (one process) against as many bare views
in one process: idle CPU and private memory of the host and every process it started, and the
time from a second editor's opening to its page's "connected".

Run: scripts/bench.sh (or bench/webview/peer_bench.sh <build folder> [runs])."""

import importlib.util
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parents[1]
sys.path.insert(0, str(TOP / "tests" / "webview"))
import webview_harness as harness  # noqa: E402


def load(name, path):
    """Both benchmarks' modules are called run_bench: loaded by path under names of their own."""
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


webview_bench = load("webview_bench", HERE / "run_bench.py")
sys.modules["run_bench"] = webview_bench  # what the pack benchmark imports
pack_bench = load("pack_bench", TOP / "bench" / "packs" / "run_bench.py")
MIB = 1024 * 1024
PEER = harness.ruvo_testenv.BUILD_DIR / "bench" / "RuvoBareWebView"
EMPTY_WINDOW = harness.ruvo_testenv.BUILD_DIR / "bench" / "RuvoEmptyJuceWindow"
EMPTY_EDITOR = (harness.ruvo_testenv.BUILD_DIR / "bench" / "RuvoEmptyEditor_artefacts" / "Release" / "VST3" /
                "RuvoEmptyEditor.vst3")
PEER_ENV = dict(RUVO_BARE_ENVIRONMENT=str(HERE / "bare-environment.js"))
FOLDERS = {"/bench/": HERE, "/packs/": TOP / "tests" / "packs" / "pages"}
TICKS = os.sysconf("SC_CLK_TCK")


def start(session, kind, page, **env):
    if kind == "ruvo":
        return session.start(harness.ruvo_testenv.STANDALONE, page, **env)
    if kind == "probe":
        return session.start(harness.PROBE, page, **env)
    if kind == "empty":
        return session.start(EMPTY_WINDOW, page, **env)
    return session.start(PEER, page, **PEER_ENV, **env)


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks[pid] = int(fields[11]) + int(fields[12])
    return ticks


def private_dirty_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Private_Dirty:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def descendants(root):
    """The process and every process under it, however deep (WebKit's run under bubblewrap)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, waiting = [], [root]
    while waiting:
        pid = waiting.pop()
        found.append(pid)
        waiting.extend(children.get(pid, []))
    return found


def wait_for_reports(session, name, count, timeout):
    """True once `count` reports of this kind have arrived (one per page)."""
    server = session.server
    deadline = time.monotonic() + timeout
    with server.changed:
        while sum(1 for r in server.reports if r.get("kind") == name) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            server.changed.wait(remaining)
    return True


def start_editors(session, kind, count, page="bench/idle.html"):
    """`count` editors in the project's VST3 host, one process, its input a pipe for "open"
    ("empty": the empty plug-in editor, with no page); or as many bare views in one process."""
    if kind == "peer":
        return start(session, "peer", page, RUVO_BARE_VIEWS=count)
    testenv = harness.ruvo_testenv
    bundle = EMPTY_EDITOR if kind == "empty" else testenv.VST3_BUNDLE
    env = session.home.env(DISPLAY=session.display.display, RUVO_APP_URL=session.server.url(page),
                           RUVO_HOST_EDITORS=count)
    log_path = testenv.BUILD_DIR / "test-logs" / f"bench-host-{os.getpid()}-{time.monotonic_ns()}.log"
    log_path.parent.mkdir(exist_ok=True)
    with open(log_path, "wb") as log:
        process = subprocess.Popen(testenv.host_command(testenv.VST3_HOST, "--show", bundle), env=env,
                                   stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    session.apps.append(process)
    return process


def host_session():
    """A session whose display has the window-manager atoms the framework's host windows need."""
    session = harness.Session(FOLDERS)
    session.window_manager = harness.ruvo_testenv.WindowManagerStandIn(session.display.display)
    return session


def close_host_session(session):
    session.window_manager.close()
    session.close()


def editors_idle_and_memory(kind, count, seconds=20):
    """(% of a core over `seconds`, private dirty MiB, processes) of `count` editors in one host
    process, or as many bare views in one process, once every page is connected and quiet."""
    session = host_session()
    try:
        app = start_editors(session, kind, count)
        if kind != "empty" and not wait_for_reports(session, "connected", count, timeout=60 + 20 * count):
            raise SystemExit(f"{kind}: not every one of {count} pages connected")
        time.sleep(5)
        pids = descendants(app.pid)
        before = cpu_ticks(pids)
        time.sleep(seconds)
        after = cpu_ticks(pids)
        used = sum(after[pid] - before[pid] for pid in after if pid in before)
        memory = private_dirty_kib(descendants(app.pid)) / 1024
        harness.quit_app(app)
        return 100 * used / TICKS / seconds, memory, len(pids)
    finally:
        close_host_session(session)


def second_editor_ms(kind):
    """ms from opening a second editor (the host's "open", the bare view's SIGUSR1) in a process
    whose first page is connected and quiet, to the second page's "connected"."""
    session = host_session()
    try:
        app = start_editors(session, kind, 1)
        if not wait_for_reports(session, "connected", 1, timeout=120):
            raise SystemExit(f"{kind}: the first page did not connect")
        time.sleep(3)
        started = time.monotonic()
        if kind == "peer":
            app.send_signal(signal.SIGUSR1)
        else:
            app.stdin.write(b"open\n")
            app.stdin.flush()
        if not wait_for_reports(session, "connected", 2, timeout=120):
            raise SystemExit(f"{kind}: the second page did not connect")
        elapsed = (time.monotonic() - started) * 1000
        harness.quit_app(app)
        return elapsed
    finally:
        close_host_session(session)


def idle_and_memory(kind, seconds=20):
    """(cold start ms, % of a core over `seconds`, private dirty MiB, processes) of one editor on
    the idle page, measured once it has been quiet for a few seconds. The empty framework window
    has no page: it is measured a few seconds after it starts."""
    session = harness.Session(FOLDERS)
    try:
        started = time.monotonic()
        app = start(session, kind, "bench/idle.html")
        cold_ms = None
        if kind != "empty":
            if session.server.wait_for(harness.kind("connected"), timeout=120) is None:
                raise SystemExit(f"{kind}: the idle page did not connect")
            cold_ms = (time.monotonic() - started) * 1000
        time.sleep(5)
        pids = harness.processes_with_home(session.home)
        before = cpu_ticks(pids)
        time.sleep(seconds)
        after = cpu_ticks(pids)
        used = sum(after[pid] - before[pid] for pid in after if pid in before)
        memory = private_dirty_kib(pids) / 1024
        harness.quit_app(app)
        return cold_ms, 100 * used / TICKS / seconds, memory, len(pids)
    finally:
        session.close()


def round_trips(kind, count=1000):
    """Every "ui-ready" to "connected" round trip in ms, from the arrivals of the messages at the
    native side (each is sent the moment the previous one is answered)."""
    session = harness.Session(FOLDERS)
    try:
        with tempfile.TemporaryDirectory() as folder:
            trace = Path(folder, "trace")
            app = start(session, kind, f"bench/roundtrip.html?count={count}", RUVO_WEBVIEW_TRACE=trace)
            warm = session.server.wait_for(harness.kind("warm"), timeout=120)
            warm_lines = len(webview_bench.read_trace(trace)) if warm else 0
            done = session.server.wait_for(harness.kind("done"), timeout=300)
            harness.quit_app(app)
            if done is None:
                raise SystemExit(f"{kind}: the round trip page did not finish")
            # The trips after the warm-up: the report between them is in the first one.
            times = [entry[0] for entry in webview_bench.read_trace(trace)][warm_lines:]
            return [(b - a) / 1e6 for a, b in zip(times[1:], times[2:])]
    finally:
        session.close()


def page_run(kind, page, timeout):
    """The "done" report of one page run to its end."""
    session = harness.Session(FOLDERS)
    try:
        app = start(session, kind, page)
        done = session.server.wait_for(harness.kind("done"), timeout=timeout)
        harness.quit_app(app)
        if done is None:
            raise SystemExit(f"{kind}: {page} did not finish")
        return done
    finally:
        session.close()


def large_calls(kind, serial, count=256, size=MIB):
    """MB/s of `count` calls of `size` bytes, as the page measures them."""
    done = page_run(kind, f"bench/throughput.html?count={count}&size={size}&serial={int(serial)}", 300)
    return count * size / 1e6 / (done["pageMs"] / 1000)


def pack_rate(kind, size=256 * MIB, window=1):
    """MB/s of a pack through the page; the bare view acknowledges the chunks without decoding."""
    if kind == "ruvo":
        return pack_bench.pack_run(size, window)[0]
    done = page_run(kind, f"packs/pack.html?size={size}&chunk={MIB}&window={window}&hash=0&name=Bench", 600)
    return size / 1e6 / (done["ms"] / 1000)


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]


GROUPS = ("one", "bridge", "editors")


def again_once(measure, *args):
    """A run that does not finish is run once more: the bare view now and then hangs at its start
    with no web process (its main loop stuck inside the engine, deaf to SIGTERM), which is left
    killed rather than taken as a figure."""
    try:
        return measure(*args)
    except SystemExit as failure:
        print(f"  ({failure}; run again)", file=sys.stderr, flush=True)
        subprocess.run(["pkill", "-KILL", "-f", str(PEER)], check=False)
        return measure(*args)


def main(repetitions=3, groups=GROUPS):
    """`groups` picks rows: "one" (one editor: cold start, idle, memory), "bridge" (round trips,
    large calls, the pack), "editors" (several in one host)."""
    rows = {}

    def note(name, ruvo, peer):
        rows.setdefault(name, ([], []))
        rows[name][0].append(ruvo)
        rows[name][1].append(peer)

    # Interleaved, so that a busy moment of the machine hurts both alike.
    ceilings, floors, host_floors = [], [], []
    for _ in range(repetitions):
        if "one" in groups:
            floors.append(again_once(idle_and_memory, "empty")[1])
            ruvo, peer = again_once(idle_and_memory, "ruvo"), again_once(idle_and_memory, "peer")
            note("cold start to connected, ms", ruvo[0], peer[0])
            note("idle CPU, 20 s, % of a core", ruvo[1], peer[1])
            note("private dirty memory, MiB", ruvo[2], peer[2])
        if "bridge" in groups:
            ruvo, peer = again_once(round_trips, "ruvo"), again_once(round_trips, "peer")
            note("ui-ready round trip median, ms", statistics.median(ruvo), statistics.median(peer))
            note("ui-ready round trip p99, ms", p99(ruvo), p99(peer))
            note("1 MiB calls awaited one by one, MB/s", again_once(large_calls, "probe", True), again_once(large_calls, "peer", True))
            note("1 MiB calls all sent at once, MB/s", again_once(large_calls, "probe", False), again_once(large_calls, "peer", False))
            note("pack, 1 chunk in flight, MB/s", again_once(pack_rate, "ruvo"), again_once(pack_rate, "peer"))
            ceilings.append(webview_bench.throughput_run(True, 256, MIB)[0])
        if "editors" in groups:
            host_floors.append(again_once(editors_idle_and_memory, "empty", 1)[0])
            for count in (1, 2, 8):
                ruvo, peer = again_once(editors_idle_and_memory, "ruvo", count), again_once(editors_idle_and_memory, "peer", count)
                note(f"{count} in one host: idle CPU, 20 s, % of a core", ruvo[0], peer[0])
                note(f"{count} in one host: private dirty, MiB", ruvo[1], peer[1])
                note(f"{count} in one host: processes", ruvo[2], peer[2])
            note("second editor's open to connected, ms", again_once(second_editor_ms, "ruvo"), again_once(second_editor_ms, "peer"))

    print(f"web view against a bare WebKitGTK view (bench/BareWebView.c), median of {repetitions} runs, "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"  {'measure':44} {'Ruvo':>9} {'bare view':>10} {'ratio':>7}   runs (Ruvo | bare view)")
    if "editors" in groups:
        print("  (\"N in one host\": N editors in the project's VST3 host against N bare views in one process)")
    for name, (ruvo, peer) in rows.items():
        r, p = statistics.median(ruvo), statistics.median(peer)
        print(f"  {name:44} {r:9.2f} {p:10.2f} {r / p if p else float('inf'):7.2f}   "
              + ", ".join(f"{v:.2f}" for v in ruvo) + " | " + ", ".join(f"{v:.2f}" for v in peer))
    if floors:
        print(f"  the framework's floor: an empty JUCE window of the editor's size, idle: "
              f"{statistics.median(floors):.2f} % of a core   runs: " + ", ".join(f"{f:.2f}" for f in floors))
    if host_floors:
        print(f"  the floor in the host: the project's VST3 host with an empty plug-in editor, idle: "
              f"{statistics.median(host_floors):.2f} % of a core   runs: " + ", ".join(f"{f:.2f}" for f in host_floors))
    if ceilings:
        ceiling = statistics.median(ceilings)
        pack = statistics.median(rows["pack, 1 chunk in flight, MB/s"][0])
        print(f"  bridge ceiling (helper receives 1 MiB messages from WebKit): {ceiling:.1f} MB/s; "
              f"the pack with 1 chunk in flight is {pack / ceiling:.2f} of it")


if __name__ == "__main__":
    # peer_bench.py [runs] [group,group]: every group unless named.
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3,
         tuple(sys.argv[2].split(",")) if len(sys.argv) > 2 else GROUPS)
