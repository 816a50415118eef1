#!/usr/bin/env bash
# The editor inside jalv's GTK window, dragged with the real pointer under a virtual display:
# the port values jalv saves and the sound that comes out both follow the drag, and the saved
# session reopens with its curve. Leaves a screenshot of the window in the build folder.
#   jalv_ui_test.sh BUILD_DIR
set -euo pipefail
KERROW_BUILD="$1"
source "$(dirname "$0")/lv2_env.sh"
probe="${KERROW_BUILD}/tests/host/lv2/kerrow_jack_probe"
shot="${KERROW_BUILD}/tests/host/lv2/kerrow_window_shot"

start_display
start_jack
jalv.gtk3 "${plugin}" >"${scratch}/jalv.out" 2>"${scratch}/jalv.err" &
started+=($!)
await xdotool search --onlyvisible --name '^Kerrow editor$'
editor="$(xdotool search --onlyvisible --name '^Kerrow editor$' | head -n 1)"
window="$(xdotool search --onlyvisible --name '^Kerrow$' | head -n 1)"

mkdir "${scratch}/heard"
"${probe}" record "${scratch}/heard" Kerrow >"${scratch}/probe.out" 2>&1 &
probe_pid=$!
started+=("${probe_pid}")
await grep -q '^recording$' "${scratch}/probe.out"
# Let the default curve play for a while before the drag.
sleep 0.5

# The middle point sits at the view's centre; 40 pixels up in a 200 x 200 view is 20 editor
# units, +2 V.
eval "$(xdotool getwindowgeometry --shell "${editor}")"
[ "${WIDTH}x${HEIGHT}" = 200x200 ] || fail "the editor's view is ${WIDTH}x${HEIGHT}"
xdotool mousemove --sync $((X + 100)) $((Y + 100))
xdotool mousedown 1
for step in 5 10 15 20 25 30 35 40; do
  xdotool mousemove --sync $((X + 100)) $((Y + 100 - step))
  sleep 0.05
done
xdotool mouseup 1
sleep 1
"${shot}" "${window}" "${KERROW_BUILD}/lv2-editor-in-jalv.png"

# jalv's own record of its ports: its state, saved through its window (Ctrl+S, a name, Enter).
saved="${scratch}/saved"
xdotool mousemove $((X + 150)) $((Y - 10))
xdotool windowfocus --sync "${window}"
xdotool key ctrl+s
await xdotool search --onlyvisible --name '^Save State$'
dialog="$(xdotool search --onlyvisible --name '^Save State$' | head -n 1)"
xdotool windowfocus --sync "${dialog}"
xdotool type --delay 10 "${saved}"
# The first Enter may only take the typed name into the chooser; another one saves.
saved_in_time() {
  local tries=150
  until [ -f "${saved}/state.ttl" ]; do
    tries=$((tries - 1))
    [ "${tries}" -gt 0 ] || return 1
    sleep 0.1
  done
}
for try in 1 2 3 4; do
  xdotool key Return
  saved_in_time && break
done
[ -f "${saved}/state.ttl" ] || fail "jalv saved no state"

kill -TERM "${probe_pid}"
wait "${probe_pid}" || fail "the probe: $(cat "${scratch}/probe.out")"

# The ports as jalv saved them: y5 now +2 V, every other at the default curve's value.
port_value() {
  awk -v symbol="\"$1\"" '$1 == "lv2:symbol" && $2 == symbol { getline; print $2 }' \
    "${saved}/state.ttl"
}
[ "$(port_value y5)" = 2.0 ] || fail "jalv reports y5 = $(port_value y5)"
[ "$(port_value x5)" = 0.0 ] || fail "jalv reports x5 = $(port_value x5)"
[ "$(port_value y4)" = -1.0 ] || fail "jalv reports y4 = $(port_value y4)"
text="$(sed -n 's/.*<urn:kerrow:kerrow#curve> "\([^"]*\)".*/\1/p' "${saved}/state.ttl")"
expected='(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,2.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)'
[ "${text}" = "${expected}" ] || fail "saved curve ${text}"

# The sound: the default curve's at first, the dragged curve's at the end.
"${kerrow}" shape "${scratch}/heard/in.wav" "${scratch}/before.wav"
"${kerrow}" shape "${scratch}/heard/in.wav" "${scratch}/after.wav" --curve "${text}"
"${probe}" compare "${scratch}/heard/out.wav" "${scratch}/before.wav" "${scratch}/after.wav" ||
  fail "the sound did not follow the drag"

# The saved session reopens with its curve, in headless jalv.
printf 'controls\n' | jalv -l "${saved}" "${plugin}" >"${scratch}/reopened.out" 2>&1 ||
  fail "jalv -l: $(cat "${scratch}/reopened.out")"
grep -Eq '^(> )?y5 = 2.000000$' "${scratch}/reopened.out" || fail "reopened without y5 = 2"
echo "dragged, saved, heard and reopened"
