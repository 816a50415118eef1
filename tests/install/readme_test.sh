#!/usr/bin/env bash
# Every shell line of the README, run as printed, one at a time from the top of a folder
# that stands for a fresh clone: the source's files, build/native and build/win32 the trees
# this build reads, an empty home, the unpacked .deb's programs first on the PATH, a virtual
# display and a JACK server name of its own. A line marked "(untested: REASON)" is skipped.
# A program that waits for its user (jalv.gtk3, kerrow play, kerrow-play.exe) is ended once
# its window is shown, as a user would: Escape for ours, Ctrl+Q for jalv's.
# Afterwards: every out/ file a line names was written, and the user install's bundle is
# where LV2 hosts look.
#   readme_test.sh BUILD SOURCE WIN32_TREE PACKAGE_ROOT
set -uo pipefail
build="$(realpath "$1")" source="$(realpath "$2")" win32="$(realpath -m "$3")"
package="$(realpath -m "$4")"

scratch="$(mktemp -d)"
groups=()
configured=0
finish() {
  local group
  for group in "${groups[@]}"; do
    kill -TERM -- "-${group}" 2>/dev/null
  done
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null
  # jackd leaves the README line's process group for a session of its own: find the one
  # serving this test's server name.
  local server
  for server in $(pgrep -x jackd); do
    tr '\0' '\n' <"/proc/${server}/environ" 2>/dev/null |
      grep -qx "JACK_DEFAULT_SERVER=${JACK_DEFAULT_SERVER:-none}" && kill -TERM "${server}"
  done
  # The user install's line set this tree's LV2 folder; give it back its own.
  if [ "${configured}" = 1 ]; then
    local setting=-UKERROW_LV2_DIR
    [ -z "${lv2_dir}" ] || setting="-DKERROW_LV2_DIR=${lv2_dir}"
    (cd "${source}" && cmake --preset native "${setting}" >/dev/null) ||
      echo "FAIL: could not give ${build} back KERROW_LV2_DIR=${lv2_dir}" >&2
  fi
  rm -rf "${scratch}"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
lv2_dir="$(sed -n 's/^KERROW_LV2_DIR:[A-Z]*=//p' "${build}/CMakeCache.txt")"
configured=0
[ "$(realpath "${build}")" = "$(realpath "${source}/build/native")" ] ||
  fail "the README's lines need the native tree in ${source}/build/native, not ${build}"

clone="${scratch}/clone"
mkdir -p "${clone}/build" "${scratch}/home"
for entry in "${source}"/*; do
  [ "$(basename "${entry}")" = build ] || ln -s "${entry}" "${clone}/"
done
ln -s "${build}" "${clone}/build/native"
ln -s "${win32}" "${clone}/build/win32"

# Wine's own prefix, kept between runs (its first set-up is slow), with a server that this
# test starts on its display.
export WINEPREFIX="${build}/tests/install/wine-prefix"
export HOME="${scratch}/home"
export PATH="${package}/usr/bin:${PATH}"
export JACK_DEFAULT_SERVER="kerrow-readme-$$"
unset LV2_PATH

mkfifo "${scratch}/display"
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"${scratch}/display" \
  >"${scratch}/xvfb.log" 2>&1 &
groups+=($!)
read -r -t 60 number <"${scratch}/display" || fail "Xvfb gave no display"
export DISPLAY=":${number}"
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# Waits up to 60 s for a command to succeed.
await() {
  local tries=600
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "${tries}" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Puts in `window` the first window named Kerrow that shows, if one does.
find_window() {
  window="$(xdotool search --onlyvisible --name '^Kerrow$' 2>/dev/null | head -n 1)"
  [ -n "${window}" ]
}
no_window() { ! find_window; }

# Ends a program that waits for its user once its window is shown.
end_interactive() { # PID KEY
  local pid=$1 key=$2 window
  await find_window || return 1
  eval "$(xdotool getwindowgeometry --shell "${window}")"
  xdotool mousemove $((X + 10)) $((Y + 10))
  xdotool windowfocus --sync "${window}" 2>/dev/null
  xdotool key "${key}"
  await sh -c "! kill -0 ${pid}" || { kill -TERM -- "-${pid}"; return 1; }
  # The display server drops a window a moment after its program ends: until it has, the
  # next line's search would find this one.
  await no_window
}

run_line() { # LINE
  local line=$1 log="${scratch}/line.log" status pid
  case "${line}" in
    *jalv.gtk3\ * | *kerrow\ play* | *kerrow-play.exe*)
      setsid bash -c "${line}" >"${log}" 2>&1 </dev/null &
      pid=$!
      groups+=("${pid}")
      local key=Escape
      case "${line}" in *jalv.gtk3*) key=ctrl+q ;; esac
      end_interactive "${pid}" "${key}" || {
        cat "${log}"
        fail "its window did not show, or it did not end on ${key}: ${line}"
      }
      wait "${pid}"
      status=$?
      ;;
    *)
      setsid bash -c "${line}" >"${log}" 2>&1 </dev/null &
      pid=$!
      groups+=("${pid}")
      wait "${pid}"
      status=$?
      ;;
  esac
  if [ "${status}" != 0 ]; then
    cat "${log}"
    fail "exited with ${status}: ${line}"
  fi
  # Our programs and the README's Wine lines say nothing that is not theirs. Wine's own
  # sound driver loads ALSA inside Wine, where a Windows program cannot reach its hook.
  local noise='^(ALSA lib|err:|fixme:)|XDG_RUNTIME_DIR'
  [[ "${line}" != *wine\ * ]] || noise='^(err:|fixme:)|XDG_RUNTIME_DIR'
  if grep -E "${noise}" "${log}"; then
    fail "library noise from: ${line}"
  fi
}

ran=0
written=()
in_code=0
while IFS= read -r line; do
  case "${line}" in
    '```sh') in_code=1 ;;
    '```'*) in_code=0 ;;
    *)
      [ "${in_code}" = 1 ] || continue
      [[ "${line}" =~ ^[[:space:]]*(#|$) ]] && continue
      if [[ "${line}" =~ \(untested:\ [^\)]+\) ]]; then
        echo "skipped ${BASH_REMATCH[0]}: ${line%%  *}"
        continue
      fi
      [[ "${line}" != *untested* ]] || fail "an untested mark without its reason: ${line}"
      echo "running: ${line}"
      # A preset's configure starts at the top of the source, as the tree it set up
      # already names it.
      if [[ "${line}" == "cmake --preset "* ]]; then
        configured=1
        cd "${source}"
      else
        cd "${clone}"
      fi
      run_line "${line}"
      ran=$((ran + 1))
      while [[ "${line}" =~ (out/[A-Za-z0-9._/-]+) ]]; do
        written+=("${BASH_REMATCH[1]}")
        line=${line/"${BASH_REMATCH[1]}"/}
      done
      ;;
  esac
done <"${source}/README.md"

[ "${ran}" -gt 0 ] || fail "the README has no shell line to run"
for file in "${written[@]}"; do
  [ -e "${clone}/${file}" ] || fail "the README's lines did not write ${file}"
done
# The user install's bundle, where a host looks and nowhere else.
[ -f "${HOME}/.lv2/kerrow.lv2/manifest.ttl" ] || fail "the user install left no ~/.lv2/kerrow.lv2"
LV2_PATH="${HOME}/.lv2" lv2ls | grep -qx urn:kerrow:kerrow ||
  fail "lv2ls does not find the user install's plug-in"
echo "ran ${ran} lines of the README as printed"
