# Shared by the tests with real LV2 clients: the build tree's bundle first on LV2_PATH, with
# Debian's own LV2 vocabulary bundles after it, and helpers that start and stop what a test
# needs.
# Everything a test starts is ended by its process id when the test ends.

: "${KERROW_BUILD:?}"
export LV2_PATH="${KERROW_BUILD}/lv2:/usr/lib/lv2"
readonly plugin=urn:kerrow:kerrow
readonly kerrow="${KERROW_BUILD}/kerrow"

scratch="$(mktemp -d)"
started=()
finish() {
  local pid
  for pid in "${started[@]}"; do
    kill "${pid}" 2>/dev/null || true
    wait "${pid}" 2>/dev/null || true
  done
  rm -rf "${scratch}"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to 60 s for a command to succeed.
await() {
  local tries=600
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "${tries}" -gt 0 ] || fail "gave up waiting for: $*"
    sleep 0.1
  done
}

# A JACK server of this test's own on the dummy driver, for jalv.
start_jack() {
  export JACK_DEFAULT_SERVER="kerrow-test-$$"
  jackd -n "${JACK_DEFAULT_SERVER}" -d dummy -r 48000 -p 256 >"${scratch}/jackd.log" 2>&1 &
  started+=($!)
  jack_wait -w -t 60 >/dev/null || fail "jackd did not start: $(cat "${scratch}/jackd.log")"
}

# A virtual display of this test's own; it must not reset when its last client leaves.
start_display() {
  mkfifo "${scratch}/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"${scratch}/display" \
    >"${scratch}/xvfb.log" 2>&1 &
  started+=($!)
  local number
  read -r -t 60 number <"${scratch}/display" || fail "Xvfb gave no display"
  export DISPLAY=":${number}"
}
