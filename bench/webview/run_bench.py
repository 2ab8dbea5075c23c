"""Web view benchmark: page-to-native throughput of 256 messages of 1 MiB through a native
function, against the rate at which the helper itself receives them from WebKit (the ceiling
of our layer), measured in the same run; plus the median round trips of a native function and
of the "ui-ready" to "connected" handshake in the standalone app.

Run: scripts/bench.sh (or bench/webview/run.sh <build folder> [runs])."""

import statistics
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "webview"))
import webview_harness as harness  # noqa: E402

MIB = 1024 * 1024


def read_trace(path):
    return [tuple(int(field) for field in line.split()) for line in Path(path).read_text().splitlines()]


def throughput_run(discard, count, size):
    """One run. With discard, the helper only notes each message as WebKit hands it over: the
    ceiling. Otherwise the probe's native function notes it. Returns MB/s and the page's round trips."""
    session = harness.Session({"/bench/": HERE})
    try:
        with tempfile.TemporaryDirectory() as folder:
            helper_trace, native_trace = Path(folder, "helper"), Path(folder, "native")
            env = dict(RUVO_WEBVIEW_TRACE=helper_trace, RUVO_PROBE_TRACE=native_trace)
            if discard:
                env["RUVO_WEBVIEW_TRACE_DISCARD"] = "1"
            app = session.start(harness.PROBE, f"bench/throughput.html?count={count}&size={size}&ceiling={int(discard)}",
                                **env)

            def large(trace):
                return [entry for entry in read_trace(trace) if entry[1] >= size] if trace.exists() else []

            def sink_calls():
                return read_trace(native_trace) if native_trace.exists() else []

            # Every message noted by the helper (ceiling run) or by the native function (the
            # start marker and the messages).
            finished = harness.ruvo_testenv.wait_until(
                lambda: len(large(helper_trace)) == count if discard else len(sink_calls()) == count + 1,
                timeout=300, interval=0.5)
            done = None if discard else session.server.wait_for(harness.kind("done"), timeout=30)
            harness.quit_app(app)
            if not finished:
                raise SystemExit("the throughput page did not finish")

            # Both clocks are the machine's monotonic clock; the small "start" marker, as the helper
            # got it, opens the measurement in both kinds of run.
            start = [entry for entry in read_trace(helper_trace) if entry[1] < size][-1][0]
            last = large(helper_trace)[-1][0] if discard else sink_calls()[-1][0]
            return count * size / 1e6 / ((last - start) / 1e9), (done or {}).get("roundTrips", [])
    finally:
        session.close()


def handshake():
    session = harness.Session({"/bench/": HERE})
    try:
        app = session.start(harness.ruvo_testenv.STANDALONE, "bench/handshake.html")
        done = session.server.wait_for(harness.kind("done"), timeout=120)
        harness.quit_app(app)
        if done is None:
            raise SystemExit("the handshake page did not finish")
        return statistics.median(done["roundTrips"])
    finally:
        session.close()


def main(repetitions=3, count=256, size=MIB):
    # Interleaved, so that a busy moment of the machine hurts both kinds alike.
    ceilings, rates, round_trips = [], [], []
    for _ in range(repetitions):
        ceilings.append(throughput_run(True, count, size)[0])
        rate, trips = throughput_run(False, count, size)
        rates.append(rate)
        round_trips += trips
    connected_ms = handshake()

    ceiling, rate = statistics.median(ceilings), statistics.median(rates)
    print(f"web view: page to native, {count} messages of {size // MIB} MiB through a native function "
          f"(median of {repetitions} runs each)")
    print(f"  helper receives from WebKit (ceiling): {ceiling:8.1f} MB/s   runs: "
          + ", ".join(f"{c:.1f}" for c in ceilings))
    print(f"  native function has received all:      {rate:8.1f} MB/s   runs: " + ", ".join(f"{r:.1f}" for r in rates))
    print(f"  ratio to the ceiling:                  {rate / ceiling:8.3f}")
    print(f"  native-function round trip, median:    {statistics.median(round_trips):8.2f} ms")
    print(f"  ui-ready to connected, median:         {connected_ms:8.2f} ms")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3)
