#!/usr/bin/env bash
# Sets everything up, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir "${ZD9_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 900
