#!/usr/bin/env bash
# What --antialias costs: kerrow shape over one minute of a stereo sweep at 44.1 kHz through
# fold, plain and anti-aliased at every factor, pinned to one core, best of three runs (plain
# and anti-aliased in turn), in one run of this script; prints the table and the ratios. The
# time is the processor time the run used (user and system), which other work on a shared
# machine swings less than the wall clock. Not part of the test command: it needs a built native tree.
#   bench/antialias_cost.sh [BUILD_DIR] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
core="${2:-2}"
kerrow="${build}/kerrow"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

source bench/best_of_three.sh

"${kerrow}" generate -q --seconds 60 --rate 44100 --channels 2 --peak 4 "${work}/in.wav"
cat "${work}/in.wav" >/dev/null # in the page cache for every run alike

# The least of three runs of `shape ARGS...`, plain and with --antialias taken in turn, so
# that a burst of other work slows both sides of a ratio rather than one: "PLAIN ANTIALIASED".
best_pair() {
    local plain="" antialiased="" took mode
    for _ in 1 2 3; do
        for mode in plain antialiased; do
            local extra=()
            [ "${mode}" = antialiased ] && extra=(--antialias)
            took=$(timed_run cpu taskset -c "${core}" "${kerrow}" shape -q "${work}/in.wav" \
                "${work}/out.wav" "$@" "${extra[@]}") || {
                echo "failed: shape $* ${extra[*]}" >&2
                exit 1
            }
            if [ "${mode}" = plain ]; then
                plain=$(least "${plain}" "${took}")
            else
                antialiased=$(least "${antialiased}" "${took}")
            fi
        done
    done
    echo "${plain} ${antialiased}"
}

declare -A plain antialiased
echo "| factor | plain (s) | --antialias (s) | anti-aliased / plain |"
echo "|---|---|---|---|"
for n in 1 2 4 8 16; do
    pair=$(best_pair --preset fold --oversample "$n") # a failed run stops the script
    read -r "plain[$n]" "antialiased[$n]" <<<"${pair}"
    printf '| %s | %.3f | %.3f | %s |\n' "$n" "${plain[$n]}" "${antialiased[$n]}" \
        "$(ratio "${antialiased[$n]}" "${plain[$n]}")"
done
echo "--antialias --oversample 2 / plain --oversample 16:" \
    "$(ratio "${antialiased[2]}" "${plain[16]}") (goal < 0.33)"
echo "--antialias / plain at the same factor, 2 and up: goal <= 1.5"
