#!/usr/bin/env bash
# Builds the Debian package from the project's own build: build/package/out/zd9_VERSION_amd64.deb,
# then runs lintian over it, which must find no error. Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh >/dev/null
BUILD_DIR="${ZD9_BUILD_DIR:-build}"

rm -rf "$BUILD_DIR/package/out"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package/out" >/dev/null
deb="$(ls "$BUILD_DIR"/package/out/zd9_*.deb)"
echo "== $deb"
dpkg-deb --field "$deb"
echo "== lintian"
lintian --tag-display-limit 0 --fail-on error "$deb" # an error fails the test command
