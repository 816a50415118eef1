#!/usr/bin/env bash
# kerrow shape as a whole program against sox copying the same file and against a short numpy
# script (shape_numpy.py), each pinned to one core, best of three runs, in one run of this
# script; prints the ratios. Not part of the test command: it needs an idle machine, sox,
# python3-numpy and python3-soundfile (Debian), and a built native tree.
#   bench/whole_program.sh [BUILD_DIR] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
core="${2:-2}"
kerrow="${build}/kerrow"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

source bench/best_of_three.sh

sox -n -r 44100 -b 16 -c 2 "${work}/s16.wav" synth 600 sine 440 sine 660 gain -8
sox -n -r 44100 -e floating-point -b 32 -c 2 "${work}/f32.wav" synth 600 sine 440 sine 660 gain -8
sox -n -r 44100 -b 16 -c 2 "${work}/one.wav" synth 1 sine 440 gain -8

for kind in s16 f32; do
    in="${work}/${kind}.wav"
    cat "${in}" >/dev/null # in the page cache for every contender alike
    k=$(best_of_three taskset -c "${core}" "${kerrow}" shape "${in}" "${work}/k.wav" --preset fold -q)
    s=$(best_of_three taskset -c "${core}" sox "${in}" "${work}/s.wav")
    n=$(best_of_three taskset -c "${core}" /usr/bin/python3 bench/shape_numpy.py "${in}" "${work}/n.wav")
    echo "10 min stereo ${kind}: kerrow ${k} s, sox copy ${s} s, numpy ${n} s;" \
        "kerrow/sox $(ratio "${k}" "${s}") (goal <= 1.5), numpy/kerrow $(ratio "${n}" "${k}") (goal >= 3)"
done

k=$(best_of_three taskset -c "${core}" "${kerrow}" shape "${work}/one.wav" "${work}/k.wav" --preset fold -q)
s=$(best_of_three taskset -c "${core}" sox "${work}/one.wav" "${work}/s.wav")
echo "1 s stereo s16: kerrow ${k} s, sox ${s} s; kerrow/sox $(ratio "${k}" "${s}") (goal <= 1.5)"
