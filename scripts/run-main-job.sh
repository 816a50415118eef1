#!/usr/bin/env bash
# The main job: builds the library and our host, makes a short test signal, shapes it with
# two presets, and writes the shaped files, the editor's view, the plots, the spectrograms
# and a harmonics chart into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native

kerrow=build/native/kerrow
out=out
mkdir -p "${out}"

echo "=== test signals: a sine sweep (mono) and a chord (stereo), 3 s each, peaking at 5 V"
"${kerrow}" generate "${out}/sweep.wav" --signal sweep --seconds 3
"${kerrow}" generate "${out}/chord.wav" --signal chord --seconds 3 --channels 2

echo "=== shaped through the library, one module per channel"
for preset in soft-clip fold; do
  for signal in sweep chord; do
    "${kerrow}" shape "${out}/${signal}.wav" "${out}/${signal}-${preset}.wav" \
      --preset "${preset}" --levels
  done
done

echo "=== pictures"
"${kerrow}" view "${out}/view-soft-clip.png" --preset soft-clip --zoom 4
echo "${out}/view-soft-clip.png: the editor's view of the soft-clip curve"
"${kerrow}" edit --preset soft-clip --drag 50,50:50,30:10 --png "${out}/edited.png" --zoom 4 \
  >"${out}/edited-curve.txt"
echo "${out}/edited.png: the same view after dragging the middle point up 2 V; its curve text:"
cat "${out}/edited-curve.txt"
for preset in soft-clip fold; do
  "${kerrow}" plot "${out}/plot-${preset}.png" --preset "${preset}"
  echo "${out}/plot-${preset}.png: the ${preset} curve as the audio side applies it"
done

echo "=== oversampling, harmonics and spectrograms"
"${kerrow}" shape "${out}/sweep.wav" "${out}/sweep-fold-x8.wav" --preset fold --oversample 8
for factor in 1 8; do
  from="${out}/sweep-fold.wav"
  [ "${factor}" = 1 ] || from="${out}/sweep-fold-x${factor}.wav"
  "${kerrow}" spectrogram "${from}" "${out}/spectrogram-fold-x${factor}.png" \
    --title "the sweep through fold, --oversample ${factor}"
  echo "${out}/spectrogram-fold-x${factor}.png: the sweep shaped with fold at ${factor}x the rate"
done
"${kerrow}" harmonics --preset soft-clip --freq 1000 --rate 44100 \
  --png "${out}/harmonics-soft-clip.png"
echo "${out}/harmonics-soft-clip.png: the harmonics of soft-clip at 1 kHz, 5 V"
echo "aliases of a 7 kHz sine at 4 V through fold at 44.1 kHz, by oversampling factor:"
for factor in 1 2 4 8 16; do
  printf '  %2sx  ' "${factor}"
  "${kerrow}" harmonics --preset fold --freq 7000 --volts 4 --rate 44100 \
    --oversample "${factor}" | grep '^aliases'
done
echo "the same with --antialias (second-order antiderivatives of the module's table):"
for factor in 1 2 4 8 16; do
  printf '  %2sx  ' "${factor}"
  "${kerrow}" harmonics --preset fold --freq 7000 --volts 4 --rate 44100 \
    --oversample "${factor}" --antialias | grep '^aliases'
done

echo "=== wrote"
ls -l "${out}"
