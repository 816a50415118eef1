#!/usr/bin/env bash
# kerrow.lv2 beside Debian's shaper and distortion plug-ins, each run by lv2bench (lilv-utils)
# at the same block sizes, pinned to one core, the best of three runs, in one run of this
# script; prints nanoseconds per frame and, per block size, kerrow's ratio to the cheapest
# peer. Not part of the test command: it needs an idle machine and the peers, which it does
# not install:
#   sudo apt-get install swh-lv2 calf-plugins invada-studio-plugins-lv2 guitarix-lv2 zam-plugins
# Peers that are not installed are left out. The stereo peers' figures are per stereo frame.
#   bench/lv2_peers.sh [BUILD_DIR] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/native}")"
core="${2:-2}"
export LV2_PATH="${build}/lv2:/usr/lib/lv2"
frames=480000

plugins=(
  urn:kerrow:kerrow
  urn:kerrow:kerrow-stereo
  http://plugin.org.uk/swh-plugins/shaper
  http://plugin.org.uk/swh-plugins/foldover
  http://plugin.org.uk/swh-plugins/foverdrive
  http://plugin.org.uk/swh-plugins/valve
  http://plugin.org.uk/swh-plugins/valveRect
  http://plugin.org.uk/swh-plugins/crossoverDist
  http://plugin.org.uk/swh-plugins/sinusWavewrapper
  http://calf.sourceforge.net/plugins/Saturator
  http://invadarecords.com/plugins/lv2/tube/mono
  http://guitarix.sourceforge.net/plugins/gx_aclipper_#_aclipper_
  http://guitarix.sourceforge.net/plugins/gx_mxrdist_#_mxrdist_
  urn:zamaudio:ZamTube
)
installed="$(lv2ls)"
blocks=(1 64 512 4096)

# Seconds lv2bench reports for its own run loop, the best of three.
best_seconds() {
  local best="" took
  for _ in 1 2 3; do
    took="$(taskset -c "${core}" lv2bench -b "$1" -n "${frames}" "$2" 2>/dev/null | awk 'NR == 1 {print $1}')"
    [ -n "${took}" ] || return 1
    if [ -z "${best}" ] || (($(echo "${took} < ${best}" | bc -l))); then best="${took}"; fi
  done
  echo "${best}"
}

printf '%-64s' "ns per frame, block:"
printf '%10s' "${blocks[@]}"
echo
declare -A cost
for plugin in "${plugins[@]}"; do
  grep -qxF "${plugin}" <<<"${installed}" || continue
  printf '%-64s' "${plugin}"
  for block in "${blocks[@]}"; do
    seconds="$(best_seconds "${block}" "${plugin}")" || { printf '%10s' failed; continue; }
    cost["${plugin} ${block}"]="$(echo "${seconds} * 1000000000 / ${frames}" | bc -l)"
    printf '%10.2f' "${cost["${plugin} ${block}"]}"
  done
  echo
done
for block in "${blocks[@]}"; do
  cheapest=""
  for plugin in "${plugins[@]}"; do
    [[ "${plugin}" == urn:kerrow:* ]] && continue
    value="${cost["${plugin} ${block}"]:-}"
    [ -n "${value}" ] || continue
    if [ -z "${cheapest}" ] || (($(echo "${value} < ${cheapest}" | bc -l))); then
      cheapest="${value}" name="${plugin}"
    fi
  done
  [ -n "${cheapest}" ] || continue
  printf 'block %s: kerrow %.2f ns, cheapest peer %.2f ns (%s), ratio %.2f\n' "${block}" \
    "${cost["urn:kerrow:kerrow ${block}"]}" "${cheapest}" "${name}" \
    "$(echo "${cost["urn:kerrow:kerrow ${block}"]} / ${cheapest}" | bc -l)"
done
