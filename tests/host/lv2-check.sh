#!/bin/sh
# The LV2 bundle through hosts that are not JUCE: lv2info (lilv-utils) must list it with its latency
# port and parameters, and a lilv host must process audio through it exactly as zd9-render does.
# Usage: lv2-check.sh <folder holding ZD-9.lv2> <uri> <zd9_lv2_host_check> <zd9-render> <work folder>
set -eu
lv2dir="$1"; uri="$2"; host="$3"; render="$4"; work="$5"
mkdir -p "$work"

info="$(LV2_PATH="$lv2dir" lv2info "$uri")"
echo "$info" | grep -q "Name: *ZD-9" || { echo "FAIL: lv2info does not list ZD-9"; exit 1; }
echo "$info" | grep -q "Has latency: *yes" || { echo "FAIL: lv2info shows no latency port"; exit 1; }
echo "  ok    lv2info lists ZD-9 with its latency port"

"$host" "$lv2dir" "$uri" "$work/in.wav" "$work/lv2.wav"
"$render" "$work/in.wav" -o "$work/render.wav" --block 512 --quiet > /dev/null
"$host" --compare "$work/lv2.wav" "$work/render.wav"
