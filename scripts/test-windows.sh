#!/usr/bin/env bash
# Builds the Windows module (scripts/build-windows.sh) and checks it under Wine, headless, against
# the Linux build in build/ (tests/host/windows-check.sh; its files stay in build-windows/windows-check).
# scripts/test.sh runs this after the Linux tests; run alone, it builds the Linux side it needs first.
# With --fetch, it only installs what the check needs and fetches the Windows libraries' sources.
set -euo pipefail
cd "$(dirname "$0")/.."

LINUX_BUILD_DIR="${ZD9_BUILD_DIR:-build}"
WINDOWS_BUILD_DIR="${ZD9_WINDOWS_BUILD_DIR:-build-windows}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(wine wine64 xvfb xauth)   # Wine 8 (64-bit programs only) and a private display for the editor
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -o DPkg::Lock::Timeout=600
  $SUDO apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--fetch" ]; then
  exec ./scripts/build-windows.sh --fetch
fi

./scripts/build-windows.sh

if [ ! -x "$LINUX_BUILD_DIR/tools/zd9-render" ] \
   || [ ! -x "$LINUX_BUILD_DIR/tests/zd9_vst3_host_check_artefacts/Release/zd9_vst3_host_check" ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$LINUX_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Up to date after scripts/build.sh; otherwise builds just what the comparison needs.
cmake --build "$LINUX_BUILD_DIR" --target ZD9_VST3 zd9-render zd9_vst3_host_check --parallel "${ZD9_JOBS:-$(nproc)}"

tests/host/windows-check.sh "$WINDOWS_BUILD_DIR" "$LINUX_BUILD_DIR" "$WINDOWS_BUILD_DIR/windows-check"
