#!/bin/sh
# The LV2 bundle through hosts that are not JUCE: lv2info (lilv-utils) must list both plug-ins with
# their latency ports, and a lilv host must process audio through each exactly as zd9-render does:
# ZD-9 at its defaults, and ZD-9 Controls at its defaults and with settings made on its ports.
# Usage: lv2-check.sh <folder holding ZD-9.lv2> <uri> <controls uri> <zd9_lv2_host_check> <zd9-render> <work folder>
set -eu
lv2dir="$1"; uri="$2"; controls_uri="$3"; host="$4"; render="$5"; work="$6"
mkdir -p "$work"
# ZD-9 Controls keeps what it learns in the user's state folder: here, one of the check's own.
export XDG_STATE_HOME="$work/state"
profile="$XDG_STATE_HOME/zd9/learnt-profile.xml"
rm -rf "$XDG_STATE_HOME"

for u in "$uri" "$controls_uri"; do
  info="$(LV2_PATH="$lv2dir" lv2info "$u")"
  echo "$info" | grep -q "Name: *ZD-9" || { echo "FAIL: lv2info does not list $u"; exit 1; }
  echo "$info" | grep -q "Has latency: *yes" || { echo "FAIL: lv2info shows no latency port for $u"; exit 1; }
  echo "  ok    lv2info lists $u with its latency port"
done

"$host" "$lv2dir" "$uri" "$work/in.wav" "$work/lv2.wav"
"$render" "$work/in.wav" -o "$work/render.wav" --block 512 --quiet > /dev/null
"$host" --compare "$work/lv2.wav" "$work/render.wav"

"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/controls.wav"
"$host" --compare "$work/controls.wav" "$work/render.wav"

# Settings across the chain: noise amount, resonance, an EQ band, the output gain, Full Band,
# Track Noise.
settings="purifyAmount=0.4 resoEnabled=1 resoAmount=0.8 eq2En=1 eq2Freq=700 eq2Gain=6 outputGain=-3.5 fullBand=1 trackNoise=1"
# shellcheck disable=SC2086 # one word per setting
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/controls-set.wav" $settings
set_args=""
for s in $settings; do set_args="$set_args --set $s"; done
# shellcheck disable=SC2086
"$render" "$work/in.wav" -o "$work/render-set.wav" --block 512 --quiet $set_args > /dev/null
"$host" --compare "$work/controls-set.wav" "$work/render-set.wav"

# Learning set on its port, in one pass: the input is 10 s of steady noise, so the 8 s learn pass
# ends before the last second, which must then be reduced.
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/controls-learn.wav" isLearning=1 nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/controls-learn.wav" 6

# Two steps, as with a noise reduction that keeps its profile: learning on over 2 s of noise alone
# keeps the profile (the pass goes on over those 2 s, looped, as the renderer loops a short noise
# file); a fresh instance then cleans with it, as the renderer does with that noise file.
rm -rf "$XDG_STATE_HOME"
"$host" --controls --seconds 2 "$lv2dir" "$controls_uri" "$work/noise-2s.wav" "$work/learn-step.wav" isLearning=1
[ -s "$profile" ] || { echo "FAIL: the learn pass kept no profile in $profile"; exit 1; }
echo "  ok    a learn pass over 2 s of noise keeps its profile in the user's state folder"
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/two-step.wav" nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/two-step.wav" 6
"$render" "$work/in.wav" -o "$work/render-noise.wav" --noise "$work/noise-2s.wav" --set nrEnabled=1 --block 512 --quiet > /dev/null
"$host" --alike "$work/two-step.wav" "$work/render-noise.wav" 1

# A file that is not a profile is reported and ignored: the instance works as one that never learnt.
printf 'not a profile' > "$profile"
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/after-damage.wav" 2> "$work/damage.err"
grep -q "not a learnt profile" "$work/damage.err" || { echo "FAIL: a damaged profile file went unreported"; cat "$work/damage.err"; exit 1; }
"$host" --compare "$work/after-damage.wav" "$work/render.wav"

# Deleting the file forgets the profile.
"$host" --controls --seconds 2 "$lv2dir" "$controls_uri" "$work/noise-2s.wav" "$work/learn-again.wav" isLearning=1
rm -f "$profile"
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/forgotten.wav"
"$host" --compare "$work/forgotten.wav" "$work/render.wav"

# A host that keeps its instances (one per track): an instance that learnt keeps its own profile
# when another instance's learning has replaced the kept one since (here: noise 20 dB quieter).
"$host" --controls --seconds 2 --gain 0.1 "$lv2dir" "$controls_uri" "$work/quiet-noise.wav" "$work/quiet-learn.wav" isLearning=1
cp "$profile" "$work/quiet-profile.xml"
"$host" --controls --again-with "$work/quiet-profile.xml" "$lv2dir" "$controls_uri" "$work/in.wav" "$work/kept-own.wav" isLearning=1 nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/kept-own.wav" 12
