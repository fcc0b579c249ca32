#!/usr/bin/env bash
# Builds the unit tests under a sanitizer (a whole JUCE build of its own) and runs them.
# Usage: scripts/test-sanitized.sh thread|address
set -euo pipefail
cd "$(dirname "$0")/.."

KIND="$1"
BUILD_DIR="build-${KIND}"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD9_SANITIZER="$KIND" "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target zd9_tests --parallel "$(nproc)"

export TSAN_OPTIONS="halt_on_error=1"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$BUILD_DIR/tests/zd9_tests" --gtest_brief=1
