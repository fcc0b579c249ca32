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
profile="$XDG_STATE_HOME/zd9/learnt-profile.zd9noise"
rm -rf "$XDG_STATE_HOME"

for u in "$uri" "$controls_uri"; do
  info="$(LV2_PATH="$lv2dir" lv2info "$u")"
  echo "$info" | grep -q "Name: *ZD-9 \(Window\|Controls\)" || { echo "FAIL: lv2info does not list $u by its name"; exit 1; }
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
"$host" --controls --expect-profile 1 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/controls-learn.wav" isLearning=1 nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/controls-learn.wav" 6

# Two steps, as with a noise reduction that keeps its profile: learning on over 2 s of noise alone
# keeps the profile (the pass goes on over those 2 s, looped, as the renderer loops a short noise
# file); a fresh instance then cleans with it, as the renderer does with that noise file.
rm -rf "$XDG_STATE_HOME"
"$host" --controls --seconds 2 "$lv2dir" "$controls_uri" "$work/noise-2s.wav" "$work/learn-step.wav" isLearning=1
[ -s "$profile" ] || { echo "FAIL: the learn pass kept no profile in $profile"; exit 1; }
grep -q '<ZD9NoiseProfile formatVersion="1"' "$profile" || { echo "FAIL: the kept profile is not a noise profile file"; exit 1; }
echo "  ok    a learn pass over 2 s of noise keeps its profile in the user's state folder, as a noise profile file"
"$host" --controls --expect-profile 2 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/two-step.wav" nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/two-step.wav" 6
"$render" "$work/in.wav" -o "$work/render-noise.wav" --noise "$work/noise-2s.wav" --set nrEnabled=1 --block 512 --quiet > /dev/null
"$host" --alike "$work/two-step.wav" "$work/render-noise.wav" 1

# A profile kept in the form of builds before noise profile files is read once, written again as
# one and removed, and cleans as it did.
cp "$profile" "$work/kept.zd9noise"
old_form="$XDG_STATE_HOME/zd9/learnt-profile.xml"
{ echo '<?xml version="1.0" encoding="UTF-8"?>'; echo '<ZD9LearntProfile version="1">'
  grep '<NoiseProfile[LR] ' "$profile"; echo '</ZD9LearntProfile>'; } > "$old_form"
rm -f "$profile"
"$host" --controls --expect-profile 2 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/from-old-form.wav" nrEnabled=1
"$host" --compare "$work/from-old-form.wav" "$work/two-step.wav"
[ -s "$profile" ] && [ ! -e "$old_form" ] || { echo "FAIL: the old form was not rewritten as $profile"; exit 1; }
echo "  ok    a profile kept in the old form is read once and kept again as a noise profile file"

# A file that is not a profile is reported and ignored: the instance works as one that never learnt.
printf 'not a profile' > "$profile"
"$host" --controls --expect-profile 0 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/after-damage.wav" 2> "$work/damage.err"
grep -q "learnt-profile.zd9noise' is not a noise profile.*ignored (learn again to replace it)" "$work/damage.err" \
  || { echo "FAIL: a damaged profile file went unreported"; cat "$work/damage.err"; exit 1; }
"$host" --compare "$work/after-damage.wav" "$work/render.wav"

# Deleting the file forgets the profile.
"$host" --controls --seconds 2 "$lv2dir" "$controls_uri" "$work/noise-2s.wav" "$work/learn-again.wav" isLearning=1
rm -f "$profile"
"$host" --controls --expect-profile 0 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/forgotten.wav"
"$host" --compare "$work/forgotten.wav" "$work/render.wav"

# With no profile at all, Noise Enabled cleans with the noise followed from the input, as Track
# Noise does (and says so), rather than leave the audio as it was.
"$host" --controls --expect-profile 0 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/no-profile.wav" nrEnabled=1 2> "$work/no-profile.err"
"$render" "$work/in.wav" -o "$work/render-tracked.wav" --learn none --set trackNoise=1 --set nrEnabled=1 --block 512 --quiet > /dev/null
"$host" --compare "$work/no-profile.wav" "$work/render-tracked.wav"
grep -q "no noise profile learnt or kept" "$work/no-profile.err" || { echo "FAIL: cleaning without a profile went unsaid"; exit 1; }
# With Noise Enabled off nothing is followed: the resonance suppressor works as it does without
# Track Noise.
"$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/no-profile-reso.wav" resoEnabled=1 resoAmount=0.8 fullBand=1
"$render" "$work/in.wav" -o "$work/render-reso.wav" --set resoEnabled=1 --set resoAmount=0.8 --set fullBand=1 --block 512 --quiet > /dev/null
"$host" --compare "$work/no-profile-reso.wav" "$work/render-reso.wav"

# The kept file may be any noise profile file: one saved by zd9-render, say.
"$render" "$work/noise-2s.wav" -o "$work/mono-noise-out.wav" --learn 0:2 --save-profile "$profile" --block 512 --quiet > /dev/null 2>&1 \
  || { echo "FAIL: zd9-render could not save a profile"; exit 1; }
"$host" --controls --expect-profile 2 "$lv2dir" "$controls_uri" "$work/in.wav" "$work/from-render.wav" nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/from-render.wav" 6
rm -f "$profile"

# A host that keeps its instances (one per track): an instance that learnt keeps its own profile
# when another instance's learning has replaced the kept one since (here: noise 20 dB quieter).
"$host" --controls --seconds 2 --gain 0.1 "$lv2dir" "$controls_uri" "$work/quiet-noise.wav" "$work/quiet-learn.wav" isLearning=1
cp "$profile" "$work/quiet-profile.zd9noise"
"$host" --controls --again-with "$work/quiet-profile.zd9noise" "$lv2dir" "$controls_uri" "$work/in.wav" "$work/kept-own.wav" isLearning=1 nrEnabled=1
"$host" --reduced "$work/in.wav" "$work/kept-own.wav" 12
