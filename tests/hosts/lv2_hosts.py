"""The built LV2 bundle in Debian's own LV2 tools: lilv's lv2info reads it, and jalv loads and
runs it as a JACK client on a private JACK server with the dummy driver.

Run one case: RUVO_BUILD_DIR=build python3 tests/hosts/lv2_hosts.py Lv2Hosts.test_jalv"""

import re
import subprocess
import sys
import unittest
import wave
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from ruvo_testenv import LV2_BUNDLE, LV2_URI, JackServer, TempHome, Xvfb, host_command, stop_process, wait_until  # noqa: E402

PLUGIN_URI = LV2_URI
# The system's LV2 specifications come second, so that lilv knows the classes' names.
LV2_PATH = f"{LV2_BUNDLE.parent.resolve()}:/usr/lib/lv2"


def lv2_ports(info: str) -> list:
    """The port blocks of lv2info's report, each as the set of its types plus its symbol and designation."""
    ports = []
    for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
        block = block.split("\n\n")[0]
        fields = {}
        current = None
        for line in block.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep and not line.strip().startswith("http") and key and " " not in key.strip():
                current = key
                fields.setdefault(current, []).append(value.strip())
            elif current:
                fields[current].append(line.strip())
        ports.append(fields)
    return ports


class Lv2Hosts(unittest.TestCase):
    def setUp(self):
        self.assertTrue((LV2_BUNDLE / "manifest.ttl").exists(), f"no LV2 bundle at {LV2_BUNDLE}")
        self.home = TempHome()
        self.addCleanup(self.home.cleanup)
        self.env = self.home.env(LV2_PATH=LV2_PATH)

    def run_tool(self, *args) -> str:
        done = subprocess.run(host_command(*args), env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def logs(self) -> str:
        return "\n".join(f"--- {log.name}\n{log.read_text(errors='replace')}" for log in self.home.root.glob("*.log"))

    def test_metadata_validates(self):
        """The bundle's metadata holds to the LV2 schemas, as the plug-ins Debian ships do."""
        schemas = sorted(str(p) for p in Path("/usr/lib/lv2").rglob("*.ttl"))
        ours = sorted(str(p) for p in LV2_BUNDLE.glob("*.ttl"))
        self.assertEqual({Path(p).name for p in ours}, {"manifest.ttl", "dsp.ttl", "ui.ttl"})
        done = subprocess.run(["sord_validate", *schemas, *ours], env=self.env, capture_output=True,
                              text=True, timeout=60)
        report = done.stdout + done.stderr
        self.assertRegex(report, r"Found 0 errors among \d+ files", report)

    def test_lv2info(self):
        self.assertIn(PLUGIN_URI, self.run_tool("lv2ls").split())
        info = self.run_tool("lv2info", PLUGIN_URI)

        self.assertRegex(info, r"\n\tName:\s+Ruvo\n")
        self.assertRegex(info, r"\n\tClass:\s+Instrument Plugin\n")
        self.assertIn("Binary:            " + (LV2_BUNDLE.resolve() / "libRuvo.so").as_uri(), info)

        audio = [p for p in lv2_ports(info) if "http://lv2plug.in/ns/lv2core#AudioPort" in p["Type"]]
        outputs = [p for p in audio if "http://lv2plug.in/ns/lv2core#OutputPort" in p["Type"]]
        self.assertEqual(len(audio), 2, "audio ports: two outputs and no input")
        self.assertEqual(len(outputs), 2)
        self.assertEqual([p["Symbol"][0] for p in outputs], ["audio_out_1", "audio_out_2"])
        self.assertEqual([p["Designation"][0].rsplit("#", 1)[-1] for p in outputs], ["left", "right"])

    def test_jalv(self):
        # The framework opens display :0 when DISPLAY is unset, which may be another test's
        # Xvfb that goes away mid-run; a display of its own keeps the plug-in out of that.
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        self.env["DISPLAY"] = xvfb.display
        jack = JackServer(self.home.root)
        self.addCleanup(jack.stop)
        client = "ruvo-jalv"
        log = open(self.home.root / "jalv.log", "wb")
        self.addCleanup(log.close)
        jalv = subprocess.Popen(host_command("jalv", "-x", "-n", client, PLUGIN_URI), env={**self.env, **jack.env_overrides()},
                                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(stop_process, jalv)

        outputs = [f"{client}:audio_out_1", f"{client}:audio_out_2"]
        self.assertTrue(wait_until(lambda: jalv.poll() is not None or all(p in jack.ports() for p in outputs), 30)
                        and jalv.poll() is None, self.logs())

        # Its audio ports are the two outputs; nothing feeds it audio.
        listing = jack.ports("-t", "-p")
        client_audio = re.findall(rf"^{client}:(\S+)\n\tproperties: (\w+),.*\n\t.*audio", listing, re.MULTILINE)
        self.assertEqual(sorted(client_audio), [("audio_out_1", "output"), ("audio_out_2", "output")])

        # What it plays, recorded by another JACK client: one second of exact silence.
        recording = self.home.root / "jalv.wav"
        done = subprocess.run(["jack_rec", "-f", str(recording), "-d", "1", "-b", "32", *outputs], env=jack.env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        with wave.open(str(recording)) as wav:
            self.assertEqual(wav.getnchannels(), 2)
            self.assertEqual(wav.getframerate(), jack.rate)
            self.assertGreaterEqual(wav.getnframes(), jack.rate // 2)
            frames = wav.readframes(wav.getnframes())
        self.assertEqual(frames.count(0), len(frames), "the plug-in's output is not silent")

        self.assertIsNone(jalv.poll(), "jalv ended while playing: " + self.logs())
        jalv.stdin.close()  # jalv's console ends at the end of its input
        self.assertEqual(jalv.wait(20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
