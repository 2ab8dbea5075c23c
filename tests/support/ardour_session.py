"""Ardour (Debian's `ardour`, 7 on Debian 12; its major version is read from its tools' names)
as a host in the end-to-end tests, without a person at it: a user configuration under the
test's HOME that skips the first-run wizard and starts the engine on Ardour's dummy backend,
and a session made by ardour<N>-lua with one track holding the plug-in, saved with the
plug-in's window open, so that Ardour opens that window as it loads the session. A VST3
plug-in is indexed by Ardour's own scanner first, as Ardour's plug-in scan does; the session
tools only read that index. Standard library only."""

import re
import shutil
import subprocess
from pathlib import Path


def _major_version():
    """The installed Ardour's major version, from its session tool's name (ardour7-lua)."""
    for major in range(20, 6, -1):
        if shutil.which(f"ardour{major}-lua"):
            return major
    return 7


MAJOR = _major_version()
LUA = f"ardour{MAJOR}-lua"
VST3_SCANNER = Path(f"/usr/lib/ardour{MAJOR}/ardour-vst3-scanner")

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
 <Config>
  <Option name="try-autostart-engine" value="1"/>
  <Option name="hide-dummy-backend" value="0"/>
  <Option name="plugin-path-vst3" value="{vst3_folder}"/>
 </Config>
 <Extra>
  <AudioMIDISetup>
   <EngineStates>
    <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
           sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
           active="1" use-buffered-io="0" midi-option="None"/>
   </EngineStates>
  </AudioMIDISetup>
 </Extra>
</Ardour>
"""

MAKE_SESSION = """
AudioEngine:set_backend("None (Dummy)", "", "")
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")
local session = create_session("{folder}", "keys", 48000)
assert(session, "no session")
local track = session:new_audio_track(1, 2, nil, 1, "Ruvo", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(session, "{name}", ARDOUR.PluginType.{type}, "")
assert(not plugin:isnil(), "Ardour does not know the plug-in")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was not added")
print("window P-" .. track:to_stateful():id():to_s() .. "-" .. plugin:to_stateful():id():to_s())
session:save_state("", false, false, false, false, false)
close_session()
"""


def make_session(home, folder: Path, plugin_type: str, name: str, env: dict, vst3_bundle: Path = None) -> Path:
    """The session file of a new session in folder whose one track holds the plug-in (plugin_type
    "LV2" with its URI as name, found through env's LV2_PATH, or "VST3" with its name, from
    vst3_bundle), its window open."""
    config = Path(home.config) / f"ardour{MAJOR}"
    config.mkdir(parents=True, exist_ok=True)
    (config / f".a{MAJOR}").touch()  # not a first run: no wizard
    (config / "instant.xml").write_text("<instant><no-memory-warning/></instant>")
    vst3_folder = Path(home.root) / "ardour-vst3"
    vst3_folder.mkdir(exist_ok=True)
    (config / "config").write_text(CONFIG.format(vst3_folder=vst3_folder))
    if vst3_bundle is not None:
        (vst3_folder / vst3_bundle.name).symlink_to(vst3_bundle.resolve())
        done = subprocess.run([str(VST3_SCANNER), "-q", "-f", str(vst3_folder / vst3_bundle.name)],
                              env=dict(env, LD_LIBRARY_PATH=str(VST3_SCANNER.parent)), capture_output=True,
                              text=True, timeout=180)
        if done.returncode != 0:
            raise RuntimeError(f"Ardour's VST3 scanner failed: {done.stdout[-2000:]} {done.stderr[-2000:]}")
    script = folder.parent / "make-session.lua"
    script.write_text(MAKE_SESSION.format(folder=folder, name=name, type=plugin_type))
    done = subprocess.run([LUA, str(script)], env=env, capture_output=True, text=True, timeout=180)
    window = re.search(r"^window (P-\d+-\d+)$", done.stdout, re.M)
    if done.returncode != 0 or not window:
        raise RuntimeError(f"{LUA} made no session: {done.stdout[-2000:]} {done.stderr[-2000:]}")
    session = folder / "keys.ardour"
    text = session.read_text()
    # Ardour shows the windows that were open when the session was saved.
    state = f'<Window name="{window[1]}" visible="1" x-off="0" y-off="0" x-size="1100" y-size="800"/>'
    if "<Extra>" in text:
        text = text.replace("<Extra>", f"<Extra><UI>{state}</UI>", 1)
    else:
        text = text.replace("</Session>", f"<Extra><UI>{state}</UI></Extra></Session>")
    session.write_text(text)
    return session
