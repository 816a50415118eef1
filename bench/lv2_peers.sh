#!/usr/bin/env bash
# kerrow.lv2 beside Debian's shaper and distortion plug-ins, each run by lv2bench (lilv-utils)
# at the same block sizes, pinned to one core, the best of three rounds, in one run of this
# script; prints nanoseconds per frame and, per block size, kerrow's ratio to the cheapest
# peer. Not part of the test command: it needs an idle machine and the peers, which it does
# not install:
#   sudo apt-get install swh-lv2 calf-plugins invada-studio-plugins-lv2 guitarix-lv2 zam-plugins
# Peers that are not installed are left out. The stereo peers' figures are per stereo frame.
# Then the plug-in at its neutral settings beside the module alone (bench/lv2_run_bench): what
# the chain and the meters cost when they have nothing to do.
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

# Seconds lv2bench reports for its own run loop, the best of three rounds: each round runs
# every plug-in at every block once, so that a burst of other work on a shared machine spoils
# one run of a figure, not all three.
declare -A best failed
for _ in 1 2 3; do
  for plugin in "${plugins[@]}"; do
    grep -qxF "${plugin}" <<<"${installed}" || continue
    for block in "${blocks[@]}"; do
      took="$(taskset -c "${core}" lv2bench -b "${block}" -n "${frames}" "${plugin}" 2>/dev/null |
        awk 'NR == 1 {print $1}')" || took=""
      key="${plugin} ${block}"
      if [ -z "${took}" ]; then
        failed["${key}"]=1
      elif [ -z "${best["${key}"]:-}" ] || (($(echo "${took} < ${best["${key}"]}" | bc -l))); then
        best["${key}"]="${took}"
      fi
    done
  done
done

printf '%-64s' "ns per frame, block:"
printf '%10s' "${blocks[@]}"
echo
declare -A cost
for plugin in "${plugins[@]}"; do
  grep -qxF "${plugin}" <<<"${installed}" || continue
  printf '%-64s' "${plugin}"
  for block in "${blocks[@]}"; do
    key="${plugin} ${block}"
    if [ -n "${failed["${key}"]:-}" ] || [ -z "${best["${key}"]:-}" ]; then
      printf '%10s' failed
      continue
    fi
    cost["${key}"]="$(echo "${best["${key}"]} * 1000000000 / ${frames}" | bc -l)"
    printf '%10.2f' "${cost["${key}"]}"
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

# The best of five interleaved repetitions of each, on the same core, in ns a frame.
echo
echo "kerrow.lv2 at neutral settings (meters connected) beside the module alone:"
taskset -c "${core}" "${build}/bench/lv2_run_bench" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 2>/dev/null |
  awk '
    $1 ~ /^BM_(neutralChain|moduleAlone)\/[0-9]+$/ {
      split($1, name, "/")
      ns = $2 * ($3 == "us" ? 1000 : $3 == "ms" ? 1000000 : 1) / name[2]
      key = name[1] " " name[2]
      if (!(key in best) || ns < best[key]) best[key] = ns
      blocks[name[2]] = 1
    }
    END {
      n = 0
      for (b in blocks) order[++n] = b + 0
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (order[j] < order[i]) { t = order[i]; order[i] = order[j]; order[j] = t }
      for (i = 1; i <= n; i++) {
        b = order[i]
        chain = best["BM_neutralChain " b]; alone = best["BM_moduleAlone " b]
        printf "block %s: neutral chain %.2f ns, module alone %.2f ns, ratio %.2f\n", b, chain, alone, chain / alone
      }
    }'
