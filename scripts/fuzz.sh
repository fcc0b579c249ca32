#!/usr/bin/env bash
# Builds the state fuzzer with clang (AddressSanitizer + UndefinedBehaviorSanitizer + libFuzzer) and
# runs it from a corpus of real states. Usage: scripts/fuzz.sh [seconds]   (default 60)
# It shares the AddressSanitizer build of scripts/test-sanitized.sh address (build-address).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN="${1:-60}"
BUILD_DIR="${ZD9_FUZZ_BUILD_DIR:-build-address}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" # a clone in another folder still hits the cache
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZD9_FUZZ=ON -DZD9_SANITIZER=address "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target zd9_state_fuzzer zd9_state_seeds --parallel "$(nproc)"

corpus="$BUILD_DIR/state-corpus"
rm -rf "$corpus" "$BUILD_DIR"/crash-* "$BUILD_DIR"/timeout-* "$BUILD_DIR"/leak-* "$BUILD_DIR"/oom-*
mkdir -p "$corpus"
"$BUILD_DIR/tests/fuzz/zd9_state_seeds" "$corpus"

# Leaks are checked; JUCE's own shutdown-time singletons are not ours to chase here.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# A fixed seed makes a finding reproducible from the log; ZD9_FUZZ_SEED=0 lets libFuzzer pick one.
log="$BUILD_DIR/fuzz.log"
status=0
"$BUILD_DIR/tests/fuzz/zd9_state_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 \
  -seed="${ZD9_FUZZ_SEED:-1}" -artifact_prefix="$BUILD_DIR/" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  # The finding's report, and the input itself so it can be replayed from a CI log.
  grep -v '^#[0-9]' "$log" | head -n 80
  for artifact in "$BUILD_DIR"/crash-* "$BUILD_DIR"/timeout-* "$BUILD_DIR"/leak-* "$BUILD_DIR"/oom-*; do
    [ -f "$artifact" ] || continue
    echo "== $(basename "$artifact") (base64; replay: base64 -d >input && zd9_state_fuzzer input)"
    base64 "$artifact"
  done
  exit "$status"
fi
tail -n 8 "$log"
