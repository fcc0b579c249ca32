#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: cleans a demo recording with zd9-render, as
# designed and with Full Band on (from the same learnt state), prints what was removed and draws
# spectrograms of each.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --demo
./scripts/build.sh

BUILD_DIR="${ZD9_BUILD_DIR:-build}"
demo="$BUILD_DIR/demo"
mkdir -p "$demo"

./scripts/make-demo-recording.sh "$demo/noisy.wav"

echo "== Cleaning $demo/noisy.wav (the noise is learnt from its first two seconds)"
"$BUILD_DIR/tools/zd9-render" "$demo/noisy.wav" -o "$demo/cleaned.wav" --learn 0:2 --save-state "$demo/demo.zd9state"
"$BUILD_DIR/tools/zd9-render" "$demo/noisy.wav" -o "$demo/removed.wav" --state "$demo/demo.zd9state" --monitor --quiet > /dev/null
echo
echo "== Cleaning it again with Full Band on, from the same learnt state (no new learn pass)"
"$BUILD_DIR/tools/zd9-render" "$demo/noisy.wav" -o "$demo/cleaned-full-band.wav" --state "$demo/demo.zd9state" --set fullBand=1

sox "$demo/noisy.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: before" -o "$demo/before.png"
sox "$demo/cleaned.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: after" -o "$demo/after.png"
sox "$demo/removed.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: what was removed" -o "$demo/removed.png"
sox "$demo/cleaned-full-band.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: after, full band" -o "$demo/after-full-band.png"
# The lowest octaves, where full band differs: 0 to 1 kHz over the whole height.
for f in noisy cleaned cleaned-full-band; do
  sox "$demo/$f.wav" -n remix 1 rate 2k spectrogram -x 1000 -y 400 -t "ZD-9 demo: $f, below 1 kHz" -o "$demo/$f-low.png"
done

echo
rms() { sox "$demo/$1.wav" -n "${@:2}" stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }
echo "Levels (RMS dBFS)      whole file   noise alone (0.5-2 s)   the same below 60 Hz"
for f in noisy cleaned cleaned-full-band removed; do
  printf '  %-20s %10s  %22s  %21s\n' "$f" "$(rms "$f")" "$(rms "$f" trim 0.5 1.5)" "$(rms "$f" trim 0.5 1.5 sinc -60)"
done
echo
echo "Listen:       $demo/noisy.wav  $demo/cleaned.wav  $demo/cleaned-full-band.wav"
echo "              $demo/removed.wav (what was taken out, as designed)"
echo "Spectrograms: $demo/before.png  $demo/after.png  $demo/after-full-band.png  $demo/removed.png"
echo "              below 1 kHz: $demo/noisy-low.png  $demo/cleaned-low.png  $demo/cleaned-full-band-low.png"
echo "State:        $demo/demo.zd9state (load it in the plug-in's host or with zd9-render --state)"
