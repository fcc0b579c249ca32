#!/bin/sh
# Pictures of the LV2 bundle as a user meets it in Audacity (Debian's 3.2), for docs/:
#   docs/audacity-effect-menu.png           Effect > Orvel Audio, with both plug-ins
#   docs/audacity-zd9-controls-dialog.png   ZD-9 Controls' dialog, every control shown
# Audacity runs on a private Xvfb with a private HOME (no window manager): it scans the bundle
# once, then a second start imports a short noise, and the menus are opened with the pointer,
# as a person would (the scripting pipe applies an effect without showing its dialog).
#   scripts/audacity-pictures.sh [BUILD_DIR]     (default: build; run scripts/build.sh first)
# Needs audacity, xvfb-run, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--under-xvfb" ]; then
  work="$2"; lv2dir="$3"; docs="$4"
  uid="$(id -u)"
  pipes="/tmp/audacity_script_pipe.to.$uid /tmp/audacity_script_pipe.from.$uid"
  start() {
    rm -rf "$work/audacity-temp"/* # a killed start's project would be offered for recovery
    # shellcheck disable=SC2086
    rm -f $pipes
    HOME="$work/home" XDG_STATE_HOME="$work/home/.local/state" LV2_PATH="$lv2dir" audacity >"$work/audacity-$1.log" 2>&1 &
    pid=$!
  }
  stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # shellcheck disable=SC2086
    rm -f $pipes
  }
  trap stop EXIT
  wait_for() { # seconds, description, test...
    seconds="$1"; what="$2"; shift 2
    i=0
    until "$@"; do
      i=$((i + 1))
      [ "$i" -le "$seconds" ] || { echo "audacity-pictures: no $what within $seconds s" >&2; exit 1; }
      sleep 1
    done
  }
  registered() { grep -q "zd9-vellumor-controls" "$work/home/.config/audacity/pluginregistry.cfg" 2>/dev/null; }
  window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
  shown() { [ -n "$(window "$1")" ]; }

  start scan
  wait_for 120 "scan of the bundle" registered
  sleep 2
  stop

  start pictures
  wait_for 60 "scripting pipe" test -p "/tmp/audacity_script_pipe.to.$uid"
  python3 tests/host/audacity-pipe.py "Import2: Filename=$work/noise.wav" "SelectAll:" >"$work/pipe.log"
  wait_for 30 "project window" shown '^noise$'
  for w in $(xdotool search --onlyvisible --name '^Welcome to Audacity' 2>/dev/null); do xdotool windowunmap "$w"; done

  # The menu bar's Effect menu, then its publisher group at the end of it: at these offsets from
  # the project window's corner in Audacity 3.2.4 with its default fonts.
  eval "$(xdotool getwindowgeometry --shell "$(window '^noise$')")"
  xdotool mousemove $((X + 418)) $((Y + 11)) click 1
  sleep 1
  xdotool mousemove $((X + 461)) $((Y + 365))
  sleep 2
  import -window root -crop 600x410+$((X + 300))+$((Y)) "$docs/audacity-effect-menu.png"

  xdotool mousemove $((X + 740)) $((Y + 365))
  sleep 1
  xdotool click 1
  wait_for 30 "ZD-9 Controls dialog" shown '^ZD-9 Controls$'
  dialog="$(window '^ZD-9 Controls$')"
  # Tall enough to show every control without scrolling.
  xdotool windowmove "$dialog" 0 0
  xdotool windowsize "$dialog" 700 1150
  sleep 2
  import -window "$dialog" "$docs/audacity-zd9-controls-dialog.png"
  exit 0
fi

build="$(cd "${1:-build}" && pwd)"
lv2dir="$build/ZD9_artefacts/Release/LV2"
[ -d "$lv2dir/ZD-9.lv2" ] || { echo "audacity-pictures: no bundle in $lv2dir (scripts/build.sh)" >&2; exit 2; }
if pgrep -u "$(id -u)" -x audacity >/dev/null; then
  echo "audacity-pictures: Audacity is running for this user; its scripting pipe would be shared" >&2
  exit 2
fi

work="$build/audacity-pictures"
rm -rf "$work"
mkdir -p "$work/home/.config/audacity" "$work/audacity-temp"
module=/usr/lib/audacity/modules/mod-script-pipe.so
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

# Three seconds of noise, and a profile kept from it, as after a learn pass: the dialog shows
# what a user sees at the second step.
"$build/tests/zd9_lv2_host_check" --controls --seconds 3 "$lv2dir" https://orvel.audio/plugins/zd9-vellumor-controls \
  "$work/noise.wav" "$work/noise-out.wav" >"$work/noise.log" 2>&1
mkdir -p "$work/home/.local/state/zd9"
"$build/tools/zd9-render" "$work/noise.wav" -o "$work/learnt.wav" --learn 0:3 --quiet \
  --save-profile "$work/home/.local/state/zd9/learnt-profile.zd9noise" >/dev/null

xvfb-run -a -s "-screen 0 1280x1400x24 -nolisten tcp -noreset" \
  sh "$0" --under-xvfb "$work" "$lv2dir" "$PWD/docs"
echo "docs/audacity-effect-menu.png docs/audacity-zd9-controls-dialog.png"
