#!/usr/bin/env bash
# Every command's output from this tree's native build against a reference commit's, byte for
# byte: standard output, standard error, the exit status and every file written, over a table of
# input formats x block sizes x chain options and the other commands' own options. For changes
# that must not change behaviour. The reference is built in a scratch folder under /tmp (kept
# for the next run). Needs a built native tree.
#   scripts/compare-builds.sh [REF] [BUILD_DIR]
# REF defaults to the commit before the host's rooms were moved apart.
set -euo pipefail
cd "$(dirname "$0")/.."

ref="${1:-$(git log -1 --format=%H --grep='^Rooms by concern:' main)^}"
ref="$(git rev-parse --verify "${ref}^{commit}")"
build="$(realpath "${2:-build/native}")"
scratch="/tmp/kerrow-reference-${ref:0:12}"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

if [[ ! -x "${scratch}/build/native/kerrow" ]]; then
    echo "compare-builds: building ${ref:0:12} in ${scratch}"
    rm -rf "${scratch}"
    mkdir -p "${scratch}"
    git archive "${ref}" | tar -x -C "${scratch}"
    (cd "${scratch}" && cmake --preset native >/dev/null &&
        cmake --build --preset native --target kerrow_cli kerrow_library >/dev/null)
fi
reference="${scratch}/build/native"

# Inputs, made once by the reference build (generate, then shape with the identity curve into
# each kind of file), shared by both runs.
inputs="${work}/in"
mkdir -p "${inputs}"
make_input() { # NAME GENERATE-OPTIONS [SHAPE-OPTIONS]
    local made="${work}/made-$1.wav"
    "${reference}/kerrow" -q generate "${made}" --seconds 0.4 $2
    "${reference}/kerrow" -q shape "${made}" "${inputs}/$1" ${3:-}
}
make_input s16.wav "--rate 44100 --channels 2 --signal chord"
make_input s24.wav "--channels 2 --format pcm24"
make_input s32.wav "--signal chord --format float" "-b 32 -e signed-integer"
make_input u8.wav "--rate 22050" "-b 8 -e unsigned-integer"
make_input f32.wav "--rate 96000 --channels 2 --format float"
make_input f64.wav "--signal chord --format float" "-b 64"
make_input s16.flac "--rate 44100 --channels 2"
make_input s24.flac "--signal chord --format pcm24"
make_input s16.aiff "--rate 44100 --channels 2 --signal chord"
make_input f32.caf "--channels 2 --format float"
make_input s24.w64 "--channels 2 --format pcm24 --signal chord"
make_input s16.rf64 ""
make_input ulaw.au "--rate 8000" "-e u-law"
make_input loud.wav "--rate 44100 --channels 2 --peak 9" # beyond the curve's span
printf '%s\n' '(-5,-5)(-4,-4)(-3,-3)(-2,-2)(-1,-1)(0,0.5)(1,1)(2,2)(3,3)(4,4)(5,5)' >"${inputs}/curve.txt"

# One case a line, run in an empty folder beside in/; $K is the program under test.
cases="${work}/cases"
{
    chain_options=(
        ""
        "--preset fold"
        "--curve-file in/curve.txt --levels"
        "--oversample 2"
        "--oversample 8 --preset fold --dc-block"
        "--mix 40 --in-gain 4.5 --out-gain -2 --preset fold"
        "--fit --preset fold"
    )
    for input in "${inputs}"/*.*; do
        name="$(basename "${input}")"
        [[ "${name}" == curve.txt ]] && continue
        for block in 1 37 512 4096; do
            for options in "${chain_options[@]}"; do
                echo "\$K shape in/${name} out.${name##*.} --block ${block} ${options}"
            done
        done
        echo "\$K shape in/${name} out.wav --preset fold"
        echo "\$K spectrogram in/${name} s.png --width 200 --height 120"
    done
    for target in "-t flac -b 24" "-t aiff" "-t caf -e floating-point -b 64" "-t au -e a-law" \
        "-t w64 -b 32" "-t rf64 -e unsigned-integer -b 8"; do
        echo "\$K shape in/s24.wav out ${target} --preset fold"
    done
    echo "\$K shape - - -t wav --preset fold <in/s16.wav >piped.wav"
    echo "cat in/s16.flac | \$K shape - out.flac --oversample 4"
    echo "\$K shape -n --levels in/f32.wav --preset fold"
    echo "mkdir dir && \$K shape -o dir -j 3 in/s16.wav in/s24.flac in/f32.caf --preset fold"
    echo "mkdir dir && \$K shape -o dir -t flac in/s16.wav in/u8.wav"
    echo "\$K shape in/missing.wav out.wav"
    echo "\$K shape in/s16.wav out.xyz"
    echo "\$K shape in/s16.wav out.wav --preset nosuch"
    echo "\$K shape in/curve.txt out.wav"
    echo "\$K -q shape in/loud.wav out.wav"
    for signal in sweep chord; do
        for format in pcm16 pcm24 float; do
            echo "\$K generate g.wav --signal ${signal} --format ${format} --seconds 0.3 --channels 2"
        done
        echo "\$K generate g.flac --signal ${signal} --rate 44100 --peak 2"
    done
    echo "\$K presets"
    echo "\$K presets fold"
    echo "\$K presets nosuch"
    for curve in "" "--preset fold" "--curve-file in/curve.txt"; do
        echo "\$K plot p.png ${curve}"
        echo "\$K view v.png ${curve}"
        echo "\$K view v.png --size 300x180 --zoom 2 ${curve}"
        echo "\$K edit --drag 100,100:150,40:7 --drag 20,180:30,170 --png e.png ${curve}"
        echo "\$K harmonics ${curve}"
        echo "\$K harmonics --json --oversample 4 --freq 3000 ${curve}"
        echo "\$K harmonics --png h.png --rate 44100 --volts 7 ${curve}"
    done
    echo "\$K spectrogram in/s16.wav s.png --scale linear --window 1024 --range 90 --title T"
    echo "\$K validate \$L --only properties,curves --level 1 --seed 3 --json v.json"
    echo "\$K nosuch"
    echo "\$K shape --bogus"
    echo "\$K --help"
    echo "\$K shape --help"
} >"${cases}"

# Runs every case with one build into OUT/N/; the build's own path is masked in what it
# writes, and so are the validator's timings and the second a float file's PEAK chunk was
# written in (libsndfile's timestamp, 4 bytes after the chunk's version).
run_all() {
    local program_dir="$1" out="$2"
    mkdir -p "${out}"
    local n=0
    while IFS= read -r line; do
        n=$((n + 1))
        printf '%s\0%s\0%s\0%s\0' "${n}" "${line}" "${program_dir}" "${out}"
    done <"${cases}" | xargs -0 -n 4 -P "$(nproc)" bash -c '
        n="$1"; line="$2"; dir="$3"; out="$4"
        mkdir -p "${out}/${n}" && cd "${out}/${n}"
        ln -s "'"${inputs}"'" in
        K="${dir}/kerrow" L="${dir}/kerrow.so" bash -c "${line}" >stdout 2>stderr </dev/null
        echo $? >status
        rm in
        for f in $(find . -type f \( -name stdout -o -name stderr -o -name "*.json" \)); do
            sed -i -e "s#${dir}#BUILD#g" -e "s#[0-9]*\.[0-9]* s\$#T s#" \
                -e "s#\"seconds\": [0-9.e+-]*#\"seconds\": T#" "$f"
        done
        find . -type f -name "*.*" -exec python3 -c "
import sys
for name in sys.argv[1:]:
    data = bytearray(open(name, \"rb\").read())
    at = data.find(b\"PEAK\")
    while at >= 0:
        data[at + 12:at + 16] = bytes(4)
        at = data.find(b\"PEAK\", at + 4)
    open(name, \"wb\").write(data)" {} +' _
}

run_all "${reference}" "${work}/reference"
run_all "${build}" "${work}/current"

total="$(wc -l <"${cases}")"
different=0
for n in $(seq 1 "${total}"); do
    if ! diff -r "${work}/reference/${n}" "${work}/current/${n}" >/dev/null; then
        different=$((different + 1))
        echo "differs: $(sed -n "${n}p" "${cases}")"
        diff -r "${work}/reference/${n}" "${work}/current/${n}" | head -n 5 || true
    fi
done
succeeded="$(cat "${work}"/current/*/status | grep -c '^0$' || true)"
echo "compare-builds: ${total} cases (${succeeded} exit 0) against ${ref:0:12}:" \
    "$((total - different)) identical, ${different} different"
[[ ${different} -eq 0 ]]
