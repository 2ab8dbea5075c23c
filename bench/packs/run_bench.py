"""Pack benchmark through the real web view: a page in the standalone app streams a generated
pack in 1 MiB chunks paced by acks, into the place a zenity stand-in chose. Reports MB/s from
the first ack to "save-pack-done" (the finishing copy included), against the bridge's ceiling
measured in the same run (1 MiB messages as the web view helper receives them from WebKit, from
the web view benchmark), and the app's peak memory (/usr/bin/time's maximum resident set) for a
256 MiB and a 1 GiB pack.

Run: bench/packs/run.sh <build folder> [runs]."""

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
sys.path.insert(0, str(TOP / "bench" / "webview"))
import webview_harness as harness  # noqa: E402
import run_bench as webview_bench  # noqa: E402

MIB = 1024 * 1024


def pack_run(size, window):
    """One pack through the standalone app. Returns (MB/s, peak resident KiB of the app)."""
    session = harness.Session({"/packs/": TOP / "tests" / "packs" / "pages"})
    try:
        with tempfile.TemporaryDirectory(prefix="ruvo-pack-bench-") as folder:
            folder = Path(folder)
            destination = folder / "out" / "Bench.zip"
            destination.parent.mkdir()
            (folder / "bin").mkdir()
            (folder / "tmp").mkdir()
            zenity = folder / "bin" / "zenity"
            zenity.write_text(f"#!/bin/sh\nprintf '%s\\n' '{destination}'\n")
            zenity.chmod(0o755)
            peak_file = folder / "peak"

            url = session.server.url(f"packs/pack.html?size={size}&chunk={MIB}&window={window}&hash=0&name=Bench")
            env = session.home.env(DISPLAY=session.display.display, RUVO_APP_URL=url,
                                   PATH=f"{folder / 'bin'}:{os.environ['PATH']}", TMPDIR=folder / "tmp")
            app = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(peak_file),
                                    str(harness.ruvo_testenv.STANDALONE)],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
            session.apps.append(app)
            done = session.server.wait_for(harness.kind("done"), timeout=600)
            # /usr/bin/time ignores the interrupt; the app in its group quits on it.
            os.killpg(app.pid, signal.SIGINT)
            app.wait(60)
            if done is None or not done["outcome"].get("ok"):
                raise SystemExit(f"the pack did not arrive: {done}")
            if destination.stat().st_size != size:
                raise SystemExit("the pack arrived with the wrong size")
            return size / 1e6 / (done["ms"] / 1000), int(peak_file.read_text().split()[-1])
    finally:
        session.close()


def main(repetitions=3):
    # Interleaved, so that a busy moment of the machine hurts every kind alike.
    ceilings, rates = [], {1: [], 2: [], 4: []}
    for _ in range(repetitions):
        ceilings.append(webview_bench.throughput_run(True, 256, MIB)[0])
        for window, runs in rates.items():
            runs.append(pack_run(256 * MIB, window))
    large = pack_run(1024 * MIB, 4)

    ceiling = statistics.median(ceilings)
    print(f"pack through the real web view, 1 MiB chunks paced by acks (median of {repetitions} runs)")
    print(f"  bridge ceiling, helper receives 1 MiB messages: {ceiling:8.1f} MB/s   runs: "
          + ", ".join(f"{c:.1f}" for c in ceilings))
    for window, runs in rates.items():
        rate = statistics.median(r for r, _ in runs)
        print(f"  256 MiB pack, {window} chunk(s) in flight:            {rate:8.1f} MB/s   ratio to ceiling "
              f"{rate / ceiling:6.3f}   runs: " + ", ".join(f"{r:.1f}" for r, _ in runs))
    peak_256 = statistics.median(p for _, p in rates[4])
    print(f"  1 GiB pack, 4 chunks in flight:                 {large[0]:8.1f} MB/s")
    print(f"  app peak resident memory, 256 MiB pack:         {peak_256 / 1024:8.1f} MiB")
    print(f"  app peak resident memory, 1 GiB pack:           {large[1] / 1024:8.1f} MiB")
    print(f"  1 GiB / 256 MiB peak memory:                    {large[1] / peak_256:8.3f}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3)
