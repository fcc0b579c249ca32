#!/usr/bin/env bash
# Renders the editor window and each control in its states into PNG files for review:
# build/snapshots/ (the window at rest, dimmed and with both sections on; each knob at 0, 50 and
# 100 % on and off; the learn button idle, learning, just finished and settled; DELTA off and on;
# FULL BAND and TRACK off and on, the window with full band on and with tracking on; the header and
# the bottom plate; the feedback dialog empty, typed, sending, failed and sent; LEARN's menu with
# nothing learnt and with a profile, and a refused file's notice). Controls are drawn three times
# as large. A menu needs a display to place itself, so the tool runs on a private Xvfb when
# xvfb-run is there; without it, all but the menu's pictures are drawn.
#   scripts/snapshots.sh [--compare FOLDER [TOLERANCE]]
# With --compare, the new pictures are then compared pixel by pixel with those in FOLDER (an
# earlier run's, copied away), one line per picture; it fails when any channel of any pixel is
# further off than TOLERANCE (default 0).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh >/dev/null
BUILD_DIR="${ZD9_BUILD_DIR:-build}"
out="$BUILD_DIR/snapshots"
rm -rf "$out"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$BUILD_DIR/tests/zd9_snapshots" "$out"
else
  "$BUILD_DIR/tests/zd9_snapshots" "$out"
fi

if [ "${1:-}" = "--compare" ]; then
  [ -d "${2:-}" ] || { echo "snapshots.sh: --compare needs a folder of earlier pictures" >&2; exit 2; }
  "$BUILD_DIR/tests/zd9_snapshot_diff" "$2" "$out" "${3:-0}"
fi
