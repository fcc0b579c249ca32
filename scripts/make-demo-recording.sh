#!/usr/bin/env bash
# Makes the demo's noisy recording: synthetic speech after two seconds of noise alone, with hiss,
# mains hum and the rumble of a turntable or tape transport under all of it. Deterministic (sox
# runs in repeatable mode).
# Usage: scripts/make-demo-recording.sh OUTPUT.wav
set -euo pipefail

out="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

espeak-ng -v en-us -s 150 -w "$work/speech.wav" \
  "This is a field recording from the archive. The tape hiss and the mains hum sit under every word. \
ZD-9 learns the noise from the first two seconds, then takes it away."

# Speech at 48 kHz stereo, starting after two seconds of silence.
sox -R "$work/speech.wav" -r 48000 -c 2 -b 24 "$work/voice.wav" pad 2 0.5 norm -3
duration="$(soxi -D "$work/voice.wav")"

# Hiss (white and pink), 50 Hz hum with two harmonics and rumble below 40 Hz, each as loud as
# given (-v), mixed in. The hum's fundamental and the rumble sit where the designed mode leaves
# the spectrum alone and full band does not.
layer() { sox -R -n -r 48000 -c 2 -b 24 "$work/$1.wav" synth "$duration" "${@:2}"; }
layer white whitenoise
layer pink pinknoise highpass 60
layer hum50 sine 50
layer hum150 sine 150
layer hum250 sine 250
layer rumble brownnoise lowpass 40 lowpass 40

sox -R -m -v 1 "$work/voice.wav" -v 0.0004 "$work/white.wav" -v 0.0004 "$work/pink.wav" \
  -v 0.0005 "$work/hum50.wav" -v 0.0003 "$work/hum150.wav" -v 0.0002 "$work/hum250.wav" \
  -v 0.001 "$work/rumble.wav" -b 24 "$out"
