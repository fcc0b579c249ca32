#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer + UndefinedBehaviorSanitizer + libFuzzer) and runs
# them, each from a corpus of valid inputs (and a dictionary of its format's keywords):
#   state           the host's state blob and the noise profile record
#   profile         a noise profile file (.zd9noise), as the window, ZD-9 Controls and zd9-render read it
#   audio_file      audio files as the renderer reads them (WAV, RF64, AIFF, AIFF-C, FLAC)
#   manifest        the renderer's CSV manifest and the lines of its run report
#   feedback_reply  the feedback service's reply as the client interprets it
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]   (default: all, 60 seconds each)
#        scripts/fuzz.sh SECONDS                   (all, for that long each)
# It shares the AddressSanitizer build of scripts/test-sanitized.sh address (build-address).
# A finding prints its report, a replay command and the input (base64), and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS=(state profile audio_file manifest feedback_reply)
target="${1:-all}" seconds="${2:-60}"
if [[ "$target" =~ ^[0-9]+$ ]]; then seconds="$target"; target=all; fi
if [ "$target" = "all" ]; then
  selected=("${TARGETS[@]}")
else
  [[ " ${TARGETS[*]} " == *" $target "* ]] || { echo "fuzz.sh: no target '$target' (${TARGETS[*]})" >&2; exit 2; }
  selected=("$target")
fi

BUILD_DIR="${ZD9_FUZZ_BUILD_DIR:-build-address}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" # a clone in another folder still hits the cache
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZD9_FUZZ=ON -DZD9_SANITIZER=address "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zd9_state_seeds zd9_fuzz_seeds \
  $(printf 'zd9_%s_fuzzer ' "${selected[@]}")

# Leaks are checked; JUCE's own shutdown-time singletons are not ours to chase here.
# A small quarantine, so the resident size measures what the code under test holds, not what
# AddressSanitizer keeps back of freed memory.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

seeds="$BUILD_DIR/fuzz-seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
"$BUILD_DIR/tests/fuzz/zd9_state_seeds" "$seeds/state" "$seeds/profile" >/dev/null
"$BUILD_DIR/tests/fuzz/zd9_fuzz_seeds" "$seeds" >/dev/null
mv "$seeds/audio" "$seeds/audio_file" && mv "$seeds/reply" "$seeds/feedback_reply"

# Runs one fuzzer; what it has to say goes to its findings folder, its status to a file there.
fuzz_one() {
  local name="$1"
  local fuzzer="$BUILD_DIR/tests/fuzz/zd9_${name}_fuzzer"
  local corpus="$BUILD_DIR/fuzz-corpus/$name"
  local findings="$BUILD_DIR/fuzz-findings/$name"
  rm -rf "$corpus" "$findings" && mkdir -p "$corpus" "$findings"
  cp "$seeds/$name"/* "$corpus/"
  # The parsers of outside files: a run over a second or an allocation past 256 MB is a finding
  # too (the process as a whole, with libFuzzer's own corpus, may hold 512 MB). The state target
  # processes a block and saves after each restore, so it keeps libFuzzer's wider limits.
  local limits=(-timeout=1 -rss_limit_mb=512 -malloc_limit_mb=256)
  case "$name" in
    state) limits=(-timeout=10 -dict=tests/fuzz/state.dict) ;;
    profile) limits+=(-dict=tests/fuzz/profile.dict) ;;
    audio_file) limits+=(-dict=tests/fuzz/audio.dict) ;;
    manifest) limits+=(-dict=tests/fuzz/manifest.dict) ;;
    feedback_reply) limits+=(-dict=tests/fuzz/reply.dict) ;;
  esac

  # A fixed seed makes a finding reproducible from the log; ZD9_FUZZ_SEED=0 lets libFuzzer pick one.
  # One process per target: no other fuzzer adds to its corpus folder, so it need not read it again.
  local log="$findings/fuzz.log" report="$findings/report" status=0
  "$fuzzer" -max_total_time="$seconds" -max_len=65536 "${limits[@]}" -seed="${ZD9_FUZZ_SEED:-1}" -reload=0 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?

  if [ "$status" -ne 0 ]; then
    grep -v '^#[0-9]' "$log" | head -n 80 >"$report"
    for artifact in "$findings"/crash-* "$findings"/timeout-* "$findings"/leak-* "$findings"/oom-* "$findings"/slow-unit-*; do
      [ -f "$artifact" ] || continue
      echo "== $name: $(basename "$artifact") (replay: base64 -d >input && $fuzzer input)" >>"$report"
      base64 "$artifact" >>"$report"
    done
  else
    local runs rate coverage
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)"
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s (${rate:-?}/s), ${coverage:-cov: ?}, no finding" >"$report"
  fi
  echo "$status" >"$findings/status"
}

# As many fuzzers at once as there are cores, each on a core of its own for its whole time.
for name in "${selected[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz_one "$name" &
done
wait

failed=0
for name in "${selected[@]}"; do
  findings="$BUILD_DIR/fuzz-findings/$name"
  cat "$findings/report" 2>/dev/null || echo "fuzz $name: ended without a report"
  [ "$(cat "$findings/status" 2>/dev/null)" = "0" ] || failed=1
done
exit "$failed"
