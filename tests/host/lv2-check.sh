#!/bin/sh
# The LV2 bundle through hosts that are not JUCE: lv2info (lilv-utils) must list both plug-ins with
# their latency ports, and a lilv host must process audio through each exactly as zd9-render does:
# ZD-9 at its defaults, and ZD-9 Controls at its defaults and with settings made on its ports.
# Usage: lv2-check.sh <folder holding ZD-9.lv2> <uri> <controls uri> <zd9_lv2_host_check> <zd9-render> <work folder>
set -eu
lv2dir="$1"; uri="$2"; controls_uri="$3"; host="$4"; render="$5"; work="$6"
mkdir -p "$work"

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

# Settings across the chain: noise amount, resonance, an EQ band, the output gain, Full Band.
settings="purifyAmount=0.4 resoEnabled=1 resoAmount=0.8 eq2En=1 eq2Freq=700 eq2Gain=6 outputGain=-3.5 fullBand=1"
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
