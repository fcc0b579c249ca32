#!/usr/bin/env bash
# Configures and builds everything (plug-in bundles, tools, tests) into build/.
# Extra arguments go to the CMake configure step, e.g. -DZD9_LTO=ON for release bundles.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${ZD9_BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
