#!/usr/bin/env bash
# The bundle in LV2 clients that nobody here wrote: lilv's tools and headless jalv.
#   real_clients_test.sh BUILD_DIR lv2info|sord_validate|lv2apply|ffmpeg|lv2proc|lv2bench|jalv|installed
set -euo pipefail
KERROW_BUILD="$1"
source "$(dirname "$0")/lv2_env.sh"

case "$2" in
lv2info)
  # Whole outputs first: grep -q stops reading early, and pipefail would count the writer's
  # broken pipe as a failure.
  grep -qx "${plugin}" <<<"$(lv2ls)" || fail "lv2ls does not list ${plugin}"
  info="$(lv2info "${plugin}")"
  grep -q 'Class: *Waveshaper Plugin' <<<"${info}" || fail "no waveshaper class"
  grep -q 'urn:kerrow:kerrow#editor' <<<"${info}" || fail "no editor UI"
  grep -q 'Author: *Kerrow maintainers' <<<"${info}" || fail "no maintainer"
  grep -q 'lv2core#hardRTCapable' <<<"${info}" || fail "not hard real-time capable"
  symbols="$(awk '/Symbol:/ {print $2}' <<<"${info}" | sort | tr '\n' ' ')"
  chain="in_gain out_gain mix dc_block enabled in_peak out_peak in_level antialias oversample latency"
  expected="$(printf '%s\n' in out x{1..9} y{0..10} ${chain} | sort | tr '\n' ' ')"
  [ "${symbols}" = "${expected}" ] || fail "ports: ${symbols}"
  # The stereo plug-in: the same controls, a left and a right channel in port groups.
  stereo="$(lv2info "${plugin}-stereo")"
  symbols="$(awk '/Symbol:/ {print $2}' <<<"${stereo}" | sort | tr '\n' ' ')"
  expected="$(printf '%s\n' {in,out}_{l,r} x{1..9} y{0..10} ${chain} | sort | tr '\n' ' ')"
  [ "${symbols}" = "${expected}" ] || fail "stereo ports: ${symbols}"
  # The switch, the oversampling and the latency came last, after the stereo plug-in's right
  # channel: no index moved.
  for listing in "${info}" "${stereo}"; do
    [ "$(awk '/Symbol:/ {print $2}' <<<"${listing}" | tail -3 | tr '\n' ' ')" = \
      "antialias oversample latency " ] || fail "antialias, oversample, latency are not last"
  done
  grep -q 'Designation: *http://lv2plug.in/ns/lv2core#latency' <<<"${info}" ||
    fail "no latency port"
  grep -q 'Designation: *http://lv2plug.in/ns/lv2core#enabled' <<<"${info}" ||
    fail "no bypass on lv2:enabled"
  # Point 1's x keeps a tenth of a volt from each neighbour's extreme, as the editor does.
  x1="$(grep -A6 'Symbol: *x1$' <<<"${info}")"
  grep -q 'Minimum: *-4.900000' <<<"${x1}" || fail "x1's range"
  grep -q 'Maximum: *4.100000' <<<"${x1}" || fail "x1's range"
  listed="$(sed -n '/Presets:/,/^$/p' <<<"${info}" | sed '1d;/^$/d' | awk '{print $1}' | sort)"
  names="$("${kerrow}" presets | awk '{print $1}' | sort)"
  [ "${listed}" = "${names}" ] || fail "presets: ${listed}"
  ;;
sord_validate)
  # The bundle against the LV2 vocabularies of lv2-dev (and not the other plug-ins installed):
  # every term it uses is declared.
  mapfile -t vocabularies < <(dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\.ttl$')
  report="$(sord_validate "${vocabularies[@]}" "${KERROW_BUILD}"/lv2/kerrow.lv2/*.ttl 2>&1)" ||
    fail "sord_validate: ${report}"
  grep -q '^Found 0 errors' <<<"${report}" || fail "sord_validate: ${report}"
  ;;
lv2apply)
  # lv2apply runs one sample per call; float files keep every bit, so the output must equal
  # `kerrow shape`'s with the text the ports make.
  "${kerrow}" generate "${scratch}/in.wav" --signal sweep --seconds 0.25 --peak 6 --format float
  frames=$((48000 / 4))
  while IFS='|' read -r name controls text; do
    read -r -a words <<<"${controls}"
    args=()
    for ((i = 0; i < ${#words[@]}; i += 2)); do args+=(-c "${words[i]}" "${words[i + 1]}"); done
    lv2apply -i "${scratch}/in.wav" -o "${scratch}/${name}-lv2.wav" "${args[@]}" "${plugin}"
    "${kerrow}" shape "${scratch}/in.wav" "${scratch}/${name}-ref.wav" --curve "${text}" 2>/dev/null
    cmp <(tail -c $((frames * 4)) "${scratch}/${name}-lv2.wav") \
      <(tail -c $((frames * 4)) "${scratch}/${name}-ref.wav") || fail "${name} differs"
    echo "${name}: bit-identical"
  done <<'CURVES'
identity||(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)
fold|y0 1 y1 0 y2 -1 y8 1 y9 0 y10 -1|(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)
moved-x|x2 -3.7 x5 0.6 y5 1.5 x8 2.2 y9 -4.5|(-5.0,-5.0)(-4.0,-4.0)(-3.7,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.6,1.5)(1.0,1.0)(2.0,2.0)(2.2,3.0)(4.0,-4.5)(5.0,5.0)
out-of-order|x4 2.5 x6 -1.5 y6 4.9|(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(2.5,-1.0)(0.0,0.0)(-1.5,4.9)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)
rounded-and-kept|y3 1.23 x3 -1.96 y7 -7 x9 9|(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,1.2)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,-5.0)(3.0,3.0)(4.9,4.0)(5.0,5.0)
CURVES
  # The chain's ports as `shape`'s options: the same samples.
  fold='(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)'
  lv2apply -i "${scratch}/in.wav" -o "${scratch}/chain-lv2.wav" -c y0 1 -c y1 0 -c y2 -1 -c y8 1 \
    -c y9 0 -c y10 -1 -c in_gain 6 -c out_gain -3 -c mix 60 -c dc_block 1 "${plugin}"
  "${kerrow}" shape "${scratch}/in.wav" "${scratch}/chain-ref.wav" --curve "${fold}" \
    --in-gain 6 --out-gain -3 --mix 60 --dc-block 2>/dev/null
  cmp <(tail -c $((frames * 4)) "${scratch}/chain-lv2.wav") \
    <(tail -c $((frames * 4)) "${scratch}/chain-ref.wav") || fail "the chain differs"
  echo "chain: bit-identical"
  # Oversampled: shape --oversample's samples as late as the latency port says, within 1e-6
  # once the resamplers' reach from the start (512 frames) has passed (the last bits may
  # differ where their transforms fall otherwise on the stream).
  late=1024
  floats() { od -An -v -f -w4; }
  for options in "--oversample 2" "--oversample 8" "--oversample 16 --antialias"; do
    read -r -a words <<<"${options}"
    controls=(-c oversample "${words[1]}")
    [ "${#words[@]}" -lt 3 ] || controls+=(-c antialias 1)
    lv2apply -i "${scratch}/in.wav" -o "${scratch}/os-lv2.wav" -c y0 1 -c y1 0 -c y2 -1 -c y8 1 \
      -c y9 0 -c y10 -1 "${controls[@]}" "${plugin}"
    # shellcheck disable=SC2086 # the options are words
    "${kerrow}" shape "${scratch}/in.wav" "${scratch}/os-ref.wav" --curve "${fold}" ${options} \
      2>/dev/null
    compared=$((frames - late - 512))
    difference="$(paste <(tail -c $((compared * 4)) "${scratch}/os-lv2.wav" | floats) \
      <(tail -c $(((frames - 512) * 4)) "${scratch}/os-ref.wav" | head -c $((compared * 4)) | floats) |
      awk '{ d = $1 - $2; d = d < 0 ? -d : d; if (d > m) m = d; n++ } END { printf "%d %g", n, m }')"
    read -r count largest <<<"${difference}"
    [ "${count}" = "${compared}" ] && awk -v d="${largest}" 'BEGIN { exit !(d <= 1e-6) }' ||
      fail "${options}: not shape's samples ${late} frames late (${difference})"
    echo "${options}: shape's samples ${late} frames late, within ${largest}"
  done
  # The delay an impulse measures, as a host would: the latency port's at every factor.
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "aevalsrc='if(lte(abs(n-3001),4),0.2+0.2*cos(PI*(n-3001)/5),0)':s=48000:d=0.125" \
    -c:a pcm_f32le -y "${scratch}/impulse.wav"
  for factor in 1 2 4 8 16; do
    for antialias in 0 1; do
      lv2apply -i "${scratch}/impulse.wav" -o "${scratch}/impulse-out.wav" -c oversample "${factor}" \
        -c antialias "${antialias}" "${plugin}"
      peak="$(tail -c $((6000 * 4)) "${scratch}/impulse-out.wav" | od -An -v -f -w4 |
        awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) { m = v; at = NR - 1 } } END { print at }')"
      expected=$((factor > 1 ? 1024 : antialias))
      [ "${peak}" = $((3001 + expected)) ] ||
        fail "factor ${factor}, antialias ${antialias}: the impulse came ${peak} frames in"
    done
  done
  echo "latency: the impulse's delay at every factor"
  ;;
ffmpeg)
  # ffmpeg's lv2 filter, in frames of several sizes, mono and stereo: shape's samples. Its
  # WAV header is longer than ours, so the data is compared from the end.
  "${kerrow}" generate "${scratch}/in.wav" --signal sweep --seconds 0.25 --peak 6 --format float
  "${kerrow}" generate "${scratch}/in2.wav" --signal sweep --seconds 0.25 --peak 4 --channels 2 \
    --format float
  frames=$((48000 / 4))
  while IFS=';' read -r name controls options; do
    for block in 1 37 4096; do
      for input in in in2; do
        uri="${plugin}"
        channels=1
        if [ "${input}" = in2 ]; then uri="${plugin}-stereo" channels=2; fi
        ffmpeg -nostdin -hide_banner -loglevel error -i "${scratch}/${input}.wav" \
          -af "asetnsamples=n=${block}:p=0,lv2=p=${uri//:/\\\\:}:c=${controls}" \
          -c:a pcm_f32le -y "${scratch}/ff.wav"
        # shellcheck disable=SC2086 # the options are words
        "${kerrow}" shape "${scratch}/${input}.wav" "${scratch}/ref.wav" ${options} 2>/dev/null
        cmp <(tail -c $((frames * 4 * channels)) "${scratch}/ff.wav") \
          <(tail -c $((frames * 4 * channels)) "${scratch}/ref.wav") ||
          fail "${name}, ${input}, frames of ${block}: ffmpeg's differ"
      done
    done
    echo "${name}: bit-identical in frames of 1, 37 and 4096, mono and stereo"
  done <<'CHAINS'
y5;y5=2;--curve (-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,2.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)
fold-chain;y0=1|y1=0|y2=-1|y8=1|y9=0|y10=-1|in_gain=6|out_gain=-3|mix=60|dc_block=1;--curve (-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0) --in-gain 6 --out-gain -3 --mix 60 --dc-block
CHAINS
  # An impulse's delay in frames of 1, 37 and 4096: the latency port's.
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "aevalsrc='if(lte(abs(n-3001),4),0.2+0.2*cos(PI*(n-3001)/5),0)':s=48000:d=0.125" \
    -c:a pcm_f32le -y "${scratch}/impulse.wav"
  for block in 1 37 4096; do
    for controls in "oversample=16|antialias=0 1024" "oversample=4|antialias=1 1024" \
      "oversample=1|antialias=1 1"; do
      read -r settings late <<<"${controls}"
      ffmpeg -nostdin -hide_banner -loglevel error -i "${scratch}/impulse.wav" \
        -af "asetnsamples=n=${block}:p=0,lv2=p=${plugin//:/\\\\:}:c=${settings}" \
        -c:a pcm_f32le -y "${scratch}/ff.wav"
      peak="$(tail -c $((6000 * 4)) "${scratch}/ff.wav" | od -An -v -f -w4 |
        awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) { m = v; at = NR - 1 } } END { print at }')"
      [ "${peak}" = $((3001 + late)) ] ||
        fail "${settings}, frames of ${block}: the impulse came ${peak} frames in"
    done
  done
  echo "latency: the impulse's delay in frames of 1, 37 and 4096"
  ;;
lv2proc)
  # lv2proc, 64 frames a cycle: shape's samples.
  "${kerrow}" generate "${scratch}/in.wav" --signal sweep --seconds 0.25 --peak 6 --format float
  lv2proc -i "${scratch}/in.wav" -o "${scratch}/lv2proc.wav" -n 64 -c y5:-3 -c x5:0.5 \
    -c in_gain:4.5 -c mix:75 "${plugin}" >/dev/null
  "${kerrow}" shape "${scratch}/in.wav" "${scratch}/ref.wav" --in-gain 4.5 --mix 75 \
    --curve '(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.5,-3.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)' \
    2>/dev/null
  cmp <(tail -c 48000 "${scratch}/lv2proc.wav") <(tail -c 48000 "${scratch}/ref.wav") ||
    fail "lv2proc's samples differ"
  ;;
lv2bench)
  line="$(lv2bench -b 512 -n 480000 "${plugin}")"
  grep -Eq "^[0-9.]+ ${plugin}\$" <<<"${line}" || fail "lv2bench: ${line}"
  echo "lv2bench: ${line}"
  ;;
jalv)
  # Headless jalv: a control set by hand, then a preset, each reported back by jalv.
  start_jack
  printf 'set y5 2\ncontrols\npreset %s#preset-fold\n' "${plugin}" |
    jalv "${plugin}" >"${scratch}/jalv.out" 2>"${scratch}/jalv.err" ||
    fail "jalv: $(cat "${scratch}/jalv.err")"
  grep -q '^> y5 = 2.000000$' "${scratch}/jalv.out" || fail "jalv did not set y5"
  # After the preset, jalv's controls are fold's points.
  grep -Eq '^(> )?y0 = 1.000000$' "${scratch}/jalv.out" || fail "fold's y0"
  grep -q '^y10 = -1.000000$' "${scratch}/jalv.out" || fail "fold's y10"
  ;;
installed)
  # The bundle as `cmake --install` lays it out, found and run from there.
  cmake --install "${KERROW_BUILD}" --prefix "${scratch}/prefix" >/dev/null
  export LV2_PATH="${scratch}/prefix/lib/lv2:/usr/lib/lv2"
  grep -q "Bundle: *file://${scratch}/prefix/lib/lv2/kerrow.lv2/" <<<"$(lv2info "${plugin}")" ||
    fail "the installed bundle is not the one found"
  # Both plug-ins and the project name their terms, in a file installed with the bundle.
  bundle="${scratch}/prefix/lib/lv2/kerrow.lv2"
  mapfile -t terms < <(sordi "file://${bundle}/kerrow.ttl" |
    awk '$2 == "<http://usefulinc.com/ns/doap#license>" {gsub(/[<>]/, "", $3); print $1, $3}')
  [ "${#terms[@]}" -eq 3 ] || fail "doap:license: ${terms[*]}"
  for line in "${terms[@]}"; do
    [ -f "${line#* file://}" ] || fail "doap:license names a file not installed: ${line}"
  done
  "${kerrow}" generate "${scratch}/in.wav" --signal sweep --seconds 0.1 --format float
  lv2apply -i "${scratch}/in.wav" -o "${scratch}/out.wav" -c y5 2 "${plugin}"
  "${kerrow}" shape "${scratch}/in.wav" "${scratch}/ref.wav" \
    --curve '(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,2.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)'
  cmp <(tail -c 19200 "${scratch}/out.wav") <(tail -c 19200 "${scratch}/ref.wav") ||
    fail "the installed bundle shapes otherwise"
  ;;
*)
  fail "unknown case $2"
  ;;
esac
