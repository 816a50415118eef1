#!/usr/bin/env bash
# kerrow.lv2 in a DAW's export: Debian's Ardour (package ardour) builds a session headless
# with its Lua interpreter (one mono track, the plug-in on it, y5 automated in steps from 0 to
# 3 to -2 to 1 V over four seconds of silence), then renders it with ardour7-export, which
# runs free-wheeling: the way a host may do the plug-in's work inside schedule_work. Silence
# in makes the curve's value at 0 V come out, so the output is y5 / 10 times the track's pan
# gain; the script prints each second's level in volts of y5 and fails unless they follow
# the automation (Ardour draws straight lines between the points: 0, 3, -2, 1, 1 V at each
# second). Not part of the test command: Ardour is large.
#   sudo apt-get install ardour
#   scripts/daw_session_export.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/native}")"
export LV2_PATH="${build}/lv2:/usr/lib/lv2"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
rate=48000

cat >"${work}/session.lua" <<LUA
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
local s = assert(create_session("${work}/session", "session", ${rate}))
local track = s:new_audio_track(1, 2, nil, 1, "shaped", ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "urn:kerrow:kerrow", ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Ardour does not find urn:kerrow:kerrow")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0)
-- y5 is the plug-in's eleventh control input (y0 x1 y1 ... x5 y5), port 12.
local list = ARDOUR.LuaAPI.plugin_automation(plugin, 10)
local steps = {0, 3, -2, 1}
for second, volts in ipairs(steps) do
  local from = (second - 1) * ${rate}
  list:add(Temporal.timepos_t(from), volts, false, false)
  list:add(Temporal.timepos_t(from + ${rate} - 1), volts, false, false)
end
plugin:to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 12), false)
  :set_automation_state(ARDOUR.AutoState.Play)
-- Lua makes range markers only: the saved one becomes the session's range below.
s:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(#steps * ${rate}))
s:save_state("", false, false, false, false, false)
close_session()
LUA
ardour7-lua "${work}/session.lua" >"${work}/lua.log" 2>&1 || { cat "${work}/lua.log"; exit 1; }
sed -i 's/flags="IsRangeMarker"/flags="IsSessionRange"/' "${work}/session/session.ardour"
# Debian's ardour7-export 7.3 aborts now and then after the export, freeing its export
# channels ("double free or corruption" in ~PortExportChannel, with any plug-in): that is said,
# and the file, if whole, is still judged below.
if ! ardour7-export -b float -o "${work}/export.wav" "${work}/session" session \
  >"${work}/export.log" 2>&1; then
  [ -s "${work}/export.wav" ] || { cat "${work}/export.log"; exit 1; }
  echo "ardour7-export failed after writing: $(tail -c 200 "${work}/export.log" | tr '\r\n' '  ')"
fi

# The middle half of each second, left channel.
python3 - "${work}/export.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, fmt, samples = 12, None, None
while at < len(data):
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if kind == b"fmt ":
        fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
    elif kind == b"data":
        samples = data[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
channels, rate = fmt[1], fmt[2]
frames = struct.unpack("<%df" % (len(samples) // 4), samples)[::channels]
levels = [sum(frames[s * rate + rate // 4:s * rate + 3 * rate // 4]) / (rate // 2)
          for s in range(len(frames) // rate)]
# Ardour joins the points with straight lines: the middle half of each second averages the
# two ends', and the last second holds 1 V, which gives the track's gain per volt.
steps = [0, 3, -2, 1, 1]
expected = [(steps[k] + steps[k + 1]) / 2 for k in range(4)]
print("each second's level:", " ".join("%.6f" % level for level in levels))
if len(levels) != 4 or levels[3] == 0:
    print("no sound where y5 is 1 V")
    sys.exit(1)
volts = [level / levels[3] for level in levels]
print("as y5 in volts:", " ".join("%.3f" % v for v in volts), "(expected",
      " ".join("%.3f" % v for v in expected) + ")")
ok = all(abs(v - want) < 0.1 for v, want in zip(volts, expected))
print("follows the automation" if ok else "does not follow the automation")
sys.exit(0 if ok else 1)
PY
