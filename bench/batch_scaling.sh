#!/usr/bin/env bash
# kerrow shape -o DIR over many files at 1, 2, ... jobs up to the cores this script may use:
# best of three wall times, and the speed-up over one job. Not part of the test command; it
# needs sox and a built native tree, and an idle machine.
#   bench/batch_scaling.sh [BUILD_DIR] [FILES] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
files="${2:-32}"
seconds="${3:-20}"
kerrow="${build}/kerrow"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

for ((i = 0; i < files; ++i)); do
    sox -n -r 44100 -b 16 -c 2 "${work}/take${i}.wav" synth "${seconds}" sine $((200 + i)) gain -8
done
cat "${work}"/take*.wav >/dev/null # in the page cache for every run alike
cores=$(nproc)

# Each run into an empty folder, after the last run's writes reached the disk: replacing files
# makes the file system write them out at once, which times the disk instead.
before_each_run() {
    rm -rf "${work}/out" && mkdir "${work}/out" && sync
}
source bench/best_of_three.sh

echo "${files} files of ${seconds} s, 16-bit stereo, on up to ${cores} cores"
one=""
for ((jobs = 1; jobs <= cores; ++jobs)); do
    took=$(best_of_three "${kerrow}" shape -q -o "${work}/out" "${work}"/take*.wav \
        --preset fold --jobs "${jobs}")
    one="${one:-${took}}"
    printf '%3d jobs: %6.3f s, %5.2fx one job\n' "${jobs}" "${took}" "$(echo "${one} / ${took}" | bc -l)"
done
