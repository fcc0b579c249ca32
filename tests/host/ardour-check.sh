#!/bin/sh
# ZD-9 in a real DAW, headless: Ardour 7 creates a session with the VST3 on a stereo track, switches
# noise reduction on and learns the noise from the recording's lead-in through the plug-in's own
# parameters, saves, reopens (the settings must come back), and renders the session. The render
# must line up with the input and match zd9-render's render with the state Ardour saved.
# Usage: ardour-check.sh <ZD-9.vst3 bundle> <zd9_ardour_session> <zd9-render> <work folder>
set -eu
bundle="$1"; tool="$2"; render="$3"; work="$4"
here="$(cd "$(dirname "$0")" && pwd)"

rm -rf "$work" && mkdir -p "$work/home/.vst3"

# A private HOME keeps the user's Ardour configuration out, and Ardour's plug-in cache in.
export HOME="$work/home"
export ZD9_LUA_DIR="$here/ardour" ZD9_SESSION_DIR="$work/session" ZD9_SESSION_NAME="zd9"
export ZD9_OUTPUT_GAIN=0.6   # normalised; a setting the reopened session must bring back

# The headless tools only load plug-ins Ardour's scanner has cached, and a cache entry counts only
# when it is newer than the module: keep the built bundle's times (cp -p).
cp -Rp "$bundle" "$HOME/.vst3/ZD-9.vst3"
scanner="$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -n 1)"
[ -n "$scanner" ] || { echo "FAIL: Ardour's VST3 scanner is not installed"; exit 1; }
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q "$HOME/.vst3/ZD-9.vst3" \
  || { echo "FAIL: Ardour's scanner rejects ZD-9.vst3"; exit 1; }
lua="$(command -v ardour7-lua || command -v ardour8-lua)"
export_tool="$(command -v ardour7-export || command -v ardour8-export)"

# Every run is bounded, far above its usual few seconds; a run that hangs is killed after its
# threads' stacks are kept beside its log, so a stall says where it waited.
limit=60
bounded() {
  name="$1"; shift
  "$@" >"$work/$name.log" 2>&1 &
  pid=$!; waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$limit" ]; do sleep 1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    stacks "$pid" >"$work/$name.stacks" 2>&1
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "${hang_is_ok:-}" ] && return 2
    echo "FAIL: $name hung: still running after $limit s (log: $work/$name.log, stacks: $work/$name.stacks)"
    tail -n 5 "$work/$name.log"
    exit 1
  fi
  wait "$pid"
}

# Which thread waits where: each thread's kernel wait channel, and its call stack when gdb is there.
stacks() {
  for task in /proc/"$1"/task/*; do
    echo "$(cat "$task/comm") (thread ${task##*/}): $(cat "$task/wchan")"
  done
  command -v gdb >/dev/null && gdb -p "$1" -batch -ex "thread apply all bt" </dev/null || true
}

# Ardour's Lua tool exits 0 whatever the script does, so every step is judged by what it prints.
step() {
  name="$1"; shift
  bounded "$name" "$@" || true
  grep -E "^(FAIL|Error)" "$work/$name.log" && { echo "FAIL: $name (log: $work/$name.log)"; exit 1; }
  grep -E "^(created|learnt|reopened|input|session|state):" "$work/$name.log" || { echo "FAIL: $name printed nothing (log: $work/$name.log)"; tail -n 5 "$work/$name.log"; exit 1; }
}

step make-input "$tool" make-input "$work/in.wav"
step create "$lua" "$ZD9_LUA_DIR/create-session.lua"
step add-audio "$tool" add-audio "$ZD9_SESSION_DIR" "$ZD9_SESSION_NAME" "$work/in.wav"
step learn "$lua" "$ZD9_LUA_DIR/learn-noise.lua"
step reopen "$lua" "$ZD9_LUA_DIR/check-session.lua"
step extract-state "$tool" extract-state "$ZD9_SESSION_DIR" "$ZD9_SESSION_NAME" "$work/ardour.state"

# Ardour 7.3's export tool deadlocks as it starts in about one run in fifteen, with or without any
# plug-in in the session (measured: 6 of 80 runs with ZD-9, 4 of 80 with the track's plug-in
# removed). Its main thread takes the engine's process lock and waits for the butler, whose
# pending work needs that lock; nothing has been exported yet. Only that stall, known by its log
# ending at "* Writing" with no audio exported, is run again, at most three times in all; any other
# failure, or a stall after the export began, fails at once.
attempt=1
while :; do
  status=0
  hang_is_ok=1
  bounded export "$export_tool" -b float -o "$work/ardour.wav" "$ZD9_SESSION_DIR" "$ZD9_SESSION_NAME" || status=$?
  hang_is_ok=
  [ "$status" -eq 0 ] && break
  if [ "$status" -eq 2 ] && [ "$attempt" -lt 3 ] && tail -n 1 "$work/export.log" | grep -q '^\* Writing' \
     && ! grep -q "Exporting Audio" "$work/export.log"; then
    echo "export: Ardour stalled before exporting (attempt $attempt; stacks: $work/export.stacks); running it again"
    mv "$work/export.stacks" "$work/export-stall-$attempt.stacks"
    attempt=$((attempt + 1))
    continue
  fi
  [ "$status" -eq 2 ] && echo "FAIL: export hung (log: $work/export.log, stacks: $work/export.stacks)" \
                      || echo "FAIL: Ardour's export failed (log: $work/export.log)"
  tail -n 5 "$work/export.log"
  exit 1
done
"$render" "$work/in.wav" -o "$work/render.wav" --state "$work/ardour.state" --quiet >/dev/null

"$tool" compare "$work/in.wav" "$work/ardour.wav" "$work/render.wav"
