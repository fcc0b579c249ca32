#!/bin/sh
# The LV2 bundle in Audacity (Debian's 3.2), driven headlessly through its scripting pipe
# (mod-script-pipe) on a private Xvfb, with a private HOME:
#   1. a first start scans the bundle; both plug-ins must be registered as valid and enabled (a
#      plug-in Audacity cannot instantiate is listed as incompatible and left out);
#   2. a second start (the scan leaves the first one's pipe dead) imports 10 s of stereo noise and
#      applies ZD-9, then ZD-9 Controls, at their defaults; each export must equal the lilv host's
#      latency-compensated output sample for sample: the result lines up (lag 0) and keeps its end.
# Usage: audacity-check.sh <folder holding ZD-9.lv2> <uri> <controls uri> <zd9_lv2_host_check> <work folder>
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
    HOME="$work/home" LV2_PATH="$lv2dir" audacity >"$work/audacity-$1.log" 2>&1 &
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

  start_audacity run
  wait_for 60 "Audacity opened its scripting pipe" pipes
  timeout 600 python3 "$here/audacity-pipe.py" \
    "SetPreference: Name=/FileFormats/ExportFormat_SF1_Type/WAV_10000 Value=6" \
    "Import2: Filename=$work/in.wav" "SelectAll:" "Zd-9:" \
    "Export2: Filename=$work/audacity-zd9.wav NumChannels=2" "RemoveTracks:" \
    "Import2: Filename=$work/in.wav" "SelectAll:" "Zd-9Controls:" \
    "Export2: Filename=$work/audacity-controls.wav NumChannels=2" >"$work/pipe.log" 2>&1 \
    || { cat "$work/pipe.log"; exit 1; }
  stop_audacity
  exit 0
fi

lv2dir="$1"; uri="$2"; controls_uri="$3"; host="$4"; work="$5"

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

# The input, and what a host that compensates the latency must get back (the lilv host's output).
"$host" "$lv2dir" "$uri" "$work/in.wav" "$work/lilv.wav" >"$work/lilv.log" || { cat "$work/lilv.log"; exit 1; }

status=0
timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  sh "$0" --under-xvfb "$work" "$lv2dir" "$uri" "$controls_uri" >"$work/session.log" 2>&1 || status=$?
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
