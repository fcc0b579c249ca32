#!/bin/sh
# Interns the window-manager atoms a bare X server lacks (JUCE only looks them up), then runs the
# command given.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE; do
  xprop -root -f "ZD9_$atom" 32a -set "ZD9_$atom" "$atom"
done
exec "$@"
