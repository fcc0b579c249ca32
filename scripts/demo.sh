#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: cleans a demo recording with zd9-render,
# prints what was removed and draws before/after spectrograms.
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

sox "$demo/noisy.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: before" -o "$demo/before.png"
sox "$demo/cleaned.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: after" -o "$demo/after.png"
sox "$demo/removed.wav" -n remix 1 spectrogram -x 1000 -y 400 -t "ZD-9 demo: what was removed" -o "$demo/removed.png"

echo
echo "Levels (RMS), before -> after:"
for f in noisy cleaned removed; do
  printf '  %-8s %s dBFS\n' "$f" "$(sox "$demo/$f.wav" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')"
done
echo
echo "Listen:       $demo/noisy.wav  $demo/cleaned.wav  $demo/removed.wav (what was taken out)"
echo "Spectrograms: $demo/before.png  $demo/after.png  $demo/removed.png"
echo "State:        $demo/demo.zd9state (load it in the plug-in's host or with zd9-render --state)"
