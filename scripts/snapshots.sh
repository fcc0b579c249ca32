#!/usr/bin/env bash
# Renders the editor window and each control in its states into PNG files for review:
# build/snapshots/ (the window at rest, dimmed and with both sections on; each knob at 0, 50 and
# 100 % on and off; the learn button idle, learning, just finished and settled; DELTA off and on;
# FULL BAND off and on, the window with full band on; the header and the bottom plate; the feedback dialog empty, typed, sending, failed and sent). Controls are drawn three times as large. No display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh >/dev/null
BUILD_DIR="${ZD9_BUILD_DIR:-build}"
out="$BUILD_DIR/snapshots"
rm -rf "$out"
"$BUILD_DIR/tests/zd9_snapshots" "$out"
