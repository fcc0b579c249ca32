#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the unit and host tests through CTest, the
# renderer as a Slurm job array on a throw-away one-node cluster, the Debian package (built,
# installed on this machine, found by the hosts, removed again), the Windows module (cross-built)
# under Wine, the unit tests again under ThreadSanitizer, the unit, renderer and VST3 host tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, and every fuzzer for a fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's heading says how long the run has taken so far, so a log shows where the time goes.
stage() { printf '== %s (at %d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

stage "dependencies"
./scripts/install-deps.sh
# Wine, the cross-compilers and the Windows libraries' sources come down while the Linux side
# builds: the download and unpacking wait on the network and the disk, the builds on the cores.
mkdir -p "${ZD9_WINDOWS_BUILD_DIR:-build-windows}"
windows_fetch_log="${ZD9_WINDOWS_BUILD_DIR:-build-windows}/fetch.log"
./scripts/test-windows.sh --fetch >"$windows_fetch_log" 2>&1 &
windows_fetch=$!
stage "the main build"
./scripts/build.sh
stage "its unit and host tests"
ctest --test-dir "${ZD9_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" --timeout 900 -LE "system-install|cluster"

stage "zd9-render as a Slurm job array on a throw-away one-node cluster on localhost"
ctest --test-dir "${ZD9_BUILD_DIR:-build}" --output-on-failure --timeout 900 -L cluster

stage "the Debian package: built, lintian, installed, found by the hosts, removed"
./scripts/package.sh
ctest --test-dir "${ZD9_BUILD_DIR:-build}" --output-on-failure --timeout 900 -L system-install

stage "the Windows module, cross-built, under Wine against the Linux build"
wait "$windows_fetch" || { cat "$windows_fetch_log"; echo "test.sh: fetching the Windows check's tools failed"; exit 1; }
./scripts/test-windows.sh

stage "unit tests under ThreadSanitizer"
./scripts/test-sanitized.sh thread

stage "unit, renderer and VST3 host tests under AddressSanitizer + UndefinedBehaviorSanitizer"
./scripts/test-sanitized.sh address

stage "fuzzers (state, noise profile files, audio files, manifest, feedback reply), AddressSanitizer + UndefinedBehaviorSanitizer"
./scripts/fuzz.sh all "${ZD9_FUZZ_SECONDS:-45}"
stage "done"
