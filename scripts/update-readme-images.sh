#!/usr/bin/env bash
# Makes every picture the README shows into docs/images/, from the real programs of the
# native build (after `cmake --build --preset native`); the windows' pictures come from the
# tests that drive them on a virtual display. A new picture is one line at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
images="${PWD}/docs/images"
kerrow=build/native/kerrow
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

"${kerrow}" -q generate "${scratch}/sweep.wav" --signal sweep --seconds 3
for factor in 1 8; do
  "${kerrow}" -q shape "${scratch}/sweep.wav" "${scratch}/sweep-fold-x${factor}.wav" \
    --preset fold --oversample "${factor}"
done

"${kerrow}" -q shape "${scratch}/sweep.wav" "${scratch}/sweep-fold-x2.wav" --preset fold --oversample 2
"${kerrow}" -q shape "${scratch}/sweep.wav" "${scratch}/sweep-fold-x2-antialias.wav" --preset fold \
  --oversample 2 --antialias

made() { echo "${images}/$1"; }
for factor in 1 8; do
  "${kerrow}" spectrogram "${scratch}/sweep-fold-x${factor}.wav" \
    "${images}/spectrogram-fold-x${factor}.png" --title "the sweep through fold, --oversample ${factor}"
  made "spectrogram-fold-x${factor}.png"
done
"${kerrow}" spectrogram "${scratch}/sweep-fold-x2.wav" "${images}/spectrogram-fold-x2.png" \
  --title "the sweep through fold, --oversample 2"
made spectrogram-fold-x2.png
"${kerrow}" spectrogram "${scratch}/sweep-fold-x2-antialias.wav" \
  "${images}/spectrogram-fold-x2-antialias.png" --title "the sweep through fold, --oversample 2 --antialias"
made spectrogram-fold-x2-antialias.png
"${kerrow}" harmonics --preset soft-clip --freq 1000 --rate 44100 \
  --png "${images}/harmonics-soft-clip.png" >/dev/null
made harmonics-soft-clip.png
KERROW_PLAY_PICTURE="${images}/play-mid-drag.png" \
  ctest --preset native --output-on-failure -R 'PlayWindow.*/DefaultViewOf200 ' >/dev/null
made play-mid-drag.png
ctest --preset native --output-on-failure -R '^lv2_editor_in_jalv$' >/dev/null
cp build/native/lv2-editor-in-jalv.png "${images}/"
made lv2-editor-in-jalv.png
