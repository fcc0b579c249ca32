#!/bin/sh
# The LV2 bundle in Audacity (Debian's 3.2), driven headlessly through its scripting pipe
# (mod-script-pipe) on a private Xvfb, with a private HOME:
#   1. a first start scans the bundle; both plug-ins must be registered as valid and enabled (a
#      plug-in Audacity cannot instantiate is listed as incompatible and left out);
#   2. a second start (the scan leaves the first one's pipe dead) imports 10 s of stereo noise and
#      applies ZD-9 Window, then ZD-9 Controls, at their defaults; each export must equal the lilv host's
#      latency-compensated output sample for sample: the result lines up (lag 0) and keeps its end.
#   Then ZD-9 Controls with settings. Audacity 3.2.4 ignores effect parameters sent through the
#   pipe, but applies a scripted effect with the settings its dialog last left, which are written
#   into its pluginsettings.cfg between starts (audacity-settings.py):
#   3. settings across the chain: the export must equal the lilv host's with the same settings;
#   4. Learn and Noise Enabled on: 20 s of the noise cleaned in one pass (lined up, and its last
#      second within 1 dB of the lilv host's and of zd9-render --learn 0:8), then 2 s of noise
#      alone learnt, whose profile is kept;
#   5. Learn off, Noise Enabled on: the noise file cleaned with the kept profile, lined up and
#      within 1 dB of zd9-render --noise with those 2 s.
# Usage: audacity-check.sh <folder holding ZD-9.lv2> <uri> <controls uri> <zd9_lv2_host_check> <zd9-render> <work folder>
set -eu
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--under-xvfb" ]; then
  # Runs both Audacity starts on the display xvfb-run gives; $2 is the work folder.
  work="$2"; lv2dir="$3"; uri="$4"; controls_uri="$5"
  uid="$(id -u)"
  audacity_pid=""
  stop_audacity() {
    if [ -n "$audacity_pid" ]; then
      kill "$audacity_pid" 2>/dev/null || true
      wait "$audacity_pid" 2>/dev/null || true
      audacity_pid=""
    fi
    rm -f "/tmp/audacity_script_pipe.to.$uid" "/tmp/audacity_script_pipe.from.$uid"
  }
  trap stop_audacity EXIT
  start_audacity() {
    rm -f "/tmp/audacity_script_pipe.to.$uid" "/tmp/audacity_script_pipe.from.$uid"
    HOME="$work/home" XDG_STATE_HOME="$work/home/.local/state" LV2_PATH="$lv2dir" audacity >"$work/audacity-$1.log" 2>&1 &
    audacity_pid=$!
  }
  wait_for() { # seconds, description, test...
    seconds="$1"; what="$2"; shift 2
    i=0
    until "$@"; do
      i=$((i + 1))
      [ "$i" -le "$seconds" ] || { echo "FAIL: $what within $seconds s"; return 1; }
      sleep 1
    done
  }
  registry="$work/home/.config/audacity/pluginregistry.cfg"
  # shellcheck disable=SC2317 # called through wait_for
  registered() { grep -q "^Path=$controls_uri\$" "$registry" 2>/dev/null && grep -q "^Path=$uri\$" "$registry"; }
  # shellcheck disable=SC2317 # called through wait_for
  pipes() { [ -p "/tmp/audacity_script_pipe.to.$uid" ] && [ -p "/tmp/audacity_script_pipe.from.$uid" ]; }

  start_audacity scan
  wait_for 120 "Audacity registered both plug-ins" registered
  sleep 2
  stop_audacity

  # session NAME COMMAND...: a start, the commands through the pipe, a stop.
  session() {
    name="$1"; shift
    start_audacity "$name"
    wait_for 60 "Audacity opened its scripting pipe ($name)" pipes
    timeout 600 python3 "$here/audacity-pipe.py" "$@" >"$work/pipe-$name.log" 2>&1 \
      || { cat "$work/pipe-$name.log"; exit 1; }
    stop_audacity
  }
  clean() { # input output: imports, applies ZD-9 Controls, exports (float) and closes the track
    echo "Import2: Filename=$1"; echo "SelectAll:"; echo "Zd-9Controls:"
    echo "Export2: Filename=$2 NumChannels=2"; echo "RemoveTracks:"
  }
  controls_settings() { python3 "$here/audacity-settings.py" "$work/home/.config/audacity/pluginsettings.cfg" "ZD-9 Controls" "$@"; }
  float_export="SetPreference: Name=/FileFormats/ExportFormat_SF1_Type/WAV_10000 Value=6"

  session run "$float_export" \
    "Import2: Filename=$work/in.wav" "SelectAll:" "Zd-9Window:" \
    "Export2: Filename=$work/audacity-zd9.wav NumChannels=2" "RemoveTracks:" \
    "Import2: Filename=$work/in.wav" "SelectAll:" "Zd-9Controls:" \
    "Export2: Filename=$work/audacity-controls.wav NumChannels=2"

  # shellcheck disable=SC2086 # one word per setting
  controls_settings $AUDACITY_SETTINGS
  IFS='
'
  # shellcheck disable=SC2046 # one command per line
  session set "$float_export" $(clean "$work/in.wav" "$work/audacity-set.wav")

  controls_settings Learn=1 Noise_Enabled=1
  # shellcheck disable=SC2046
  session learn "$float_export" $(clean "$work/in-20s.wav" "$work/audacity-one-pass.wav") \
    $(clean "$work/noise-2s.wav" "$work/audacity-learn-step.wav")

  controls_settings Learn=0 Noise_Enabled=1
  # shellcheck disable=SC2046
  session clean "$float_export" $(clean "$work/in.wav" "$work/audacity-two-step.wav")
  unset IFS
  stop_audacity
  exit 0
fi

lv2dir="$1"; uri="$2"; controls_uri="$3"; host="$4"; render="$5"; work="$6"

# The scripting pipe is one per user, whichever checkout runs this check: one check at a time. The
# lock is not handed on to Audacity, so one left running is reported below, not waited for.
exec 9>"/tmp/audacity_script_pipe.lock.$(id -u)"
flock 9
if pgrep -u "$(id -u)" -x audacity >/dev/null; then
  echo "Audacity is running for this user; its scripting pipe would be shared: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/home/.config/audacity"
module=/usr/lib/audacity/modules/mod-script-pipe.so
# Its unsaved projects (killed at the end) stay in the work folder, not in /var/tmp.
mkdir -p "$work/audacity-temp"
cat >"$work/home/.config/audacity/audacity.cfg" <<CFG
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/audacity-temp
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
CFG

# The input, and what a host that compensates the latency must get back (the lilv host's output),
# with the lilv host's ZD-9 Controls learning in a state folder of its own.
"$host" "$lv2dir" "$uri" "$work/in.wav" "$work/lilv.wav" >"$work/lilv.log" || { cat "$work/lilv.log"; exit 1; }
export AUDACITY_SETTINGS="Noise_Amount=0.4 Resonance_Enabled=1 Resonance_Amount=0.8 EQ_Band2_Enable=1 EQ_Band2_Freq=700 EQ_Band2_Gain=6 Output_Gain=-3.5 Full_Band=1"
lilv_settings="purifyAmount=0.4 resoEnabled=1 resoAmount=0.8 eq2En=1 eq2Freq=700 eq2Gain=6 outputGain=-3.5 fullBand=1"
(
  export XDG_STATE_HOME="$work/lilv-state"
  # shellcheck disable=SC2086 # one word per setting
  "$host" --controls "$lv2dir" "$controls_uri" "$work/in.wav" "$work/lilv-set.wav" $lilv_settings
  "$host" --controls --seconds 20 "$lv2dir" "$controls_uri" "$work/in-20s.wav" "$work/lilv-one-pass.wav" isLearning=1 nrEnabled=1
  "$host" --controls --seconds 2 "$lv2dir" "$controls_uri" "$work/noise-2s.wav" "$work/lilv-learn-step.wav" isLearning=1
) >"$work/lilv-controls.log" 2>&1 || { cat "$work/lilv-controls.log"; exit 1; }
# The renderer with the same settings, and learning from the same stretches: the first 8 s of 20 s
# of the noise, and 2 s of it.
set_args=""
for setting in $lilv_settings; do set_args="$set_args --set $setting"; done
# shellcheck disable=SC2086 # one word per option
"$render" "$work/in.wav" -o "$work/render-set.wav" --block 512 --quiet $set_args >/dev/null
"$render" "$work/in-20s.wav" -o "$work/render-learn.wav" --learn 0:8 --set nrEnabled=1 --block 512 --quiet >/dev/null
"$render" "$work/in.wav" -o "$work/render-noise.wav" --noise "$work/noise-2s.wav" --set nrEnabled=1 --block 512 --quiet >/dev/null

# -noreset: the server stays as it is when one Audacity start quits; without it, it resets then, and
# drops the next start if that one connects during the reset.
status=0
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  sh "$0" --under-xvfb "$work" "$lv2dir" "$uri" "$controls_uri" >"$work/session.log" 2>&1 9>&- || status=$?
cat "$work/session.log"
if [ "$status" -ne 0 ]; then
  for log in "$work"/audacity-*.log; do
    echo "== $log"; grep -v 'Gdk-CRITICAL\|^$' "$log" | tail -n 30
  done
  echo "FAIL: the Audacity session ended with status $status"
  exit 1
fi

registry="$work/home/.config/audacity/pluginregistry.cfg"
for u in "$uri" "$controls_uri"; do
  entry="$(grep -A 12 "^Path=$u\$" "$registry")"
  if ! echo "$entry" | grep -q '^Valid=1' || ! echo "$entry" | grep -q '^Enabled=1'; then
    echo "FAIL: Audacity lists $u as not valid or not enabled:"; echo "$entry"; exit 1
  fi
  echo "  ok    Audacity lists $u as valid and enabled"
done

"$host" --compare "$work/audacity-zd9.wav" "$work/lilv.wav"
"$host" --compare "$work/audacity-controls.wav" "$work/lilv.wav"
"$host" --compare "$work/audacity-set.wav" "$work/lilv-set.wav"
"$host" --compare "$work/audacity-set.wav" "$work/render-set.wav"

# Learning: Audacity's blocks differ from the lilv host's, and a learn pass ends at a block's end,
# so these compare levels (in dB, over the last second) and alignment.
profile="$work/home/.local/state/zd9/learnt-profile.zd9noise"
[ -s "$profile" ] || { echo "FAIL: Audacity's learn pass kept no profile in $profile"; exit 1; }
echo "  ok    the learn pass in Audacity kept its profile"
"$host" --lag "$work/in-20s.wav" "$work/audacity-one-pass.wav"
"$host" --alike "$work/audacity-one-pass.wav" "$work/lilv-one-pass.wav" 1
"$host" --alike "$work/audacity-one-pass.wav" "$work/render-learn.wav" 1
"$host" --lag "$work/in.wav" "$work/audacity-two-step.wav"
"$host" --reduced "$work/in.wav" "$work/audacity-two-step.wav" 6
"$host" --alike "$work/audacity-two-step.wav" "$work/render-noise.wav" 1
