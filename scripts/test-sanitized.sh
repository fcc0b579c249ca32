#!/usr/bin/env bash
# Builds under a sanitizer (a whole JUCE build of its own, in build-<kind>) and runs the tests there.
#   thread:  the tests of what runs on several threads: a state restored while audio runs, the
#            renderer's runs with the right channel on a second thread and over a folder two files
#            at a time, and the feedback client over HTTPS (one executable of just those tests,
#            zd9_thread_tests, besides the feedback tests)
#   address: AddressSanitizer + UndefinedBehaviorSanitizer over the unit, editor, feedback, renderer and VST3 host tests;
#            built with clang and libFuzzer's coverage, so scripts/fuzz.sh reuses the same build
set -euo pipefail
cd "$(dirname "$0")/.."

KIND="$1"
BUILD_DIR="build-${KIND}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" # a clone in another folder still hits the cache
fi

options=(-DZD9_SANITIZER="$KIND")
if [ "$KIND" = "address" ]; then
  export CC=clang CXX=clang++
  options+=(-DZD9_FUZZ=ON)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" "${launcher[@]}" >/dev/null

export TSAN_OPTIONS="halt_on_error=1"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ "$KIND" = "thread" ]; then
  cmake --build "$BUILD_DIR" --target zd9_thread_tests zd9_feedback_tests --parallel "$(nproc)"
  # A state restored and saved while the audio thread processes; the renderer: a stereo file on two
  # threads, and a folder rendered two files at a time.
  "$BUILD_DIR/tests/zd9_thread_tests" --gtest_brief=1 --gtest_filter="StateThreading.*:*RendererNullTest*:CollectionRun.Mirrors*"
  # The feedback client's thread, its cancellation and its hand-over to the message thread.
  pki="$BUILD_DIR/tests/feedback-pki"
  tests/feedback/make-test-pki.sh "$pki" >/dev/null
  ZD9_TEST_PKI="$pki" tests/feedback/with-test-ca.sh "$pki" -- \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" \
    sh tests/host/with-wm-atoms.sh "$BUILD_DIR/tests/zd9_feedback_tests" --gtest_brief=1
else
  cmake --build "$BUILD_DIR" --parallel "$(nproc)" \
    --target zd9_tests zd9_ui_tests zd9_feedback_tests zd9_render_tests zd9-render ZD9_VST3 zd9_vst3_host_check
  # Programs that are not instrumented cannot load instrumented plug-ins: the lilv host, Ardour and
  # the editor run under Xvfb stay with the main build.
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 1200 -E "lv2_|editor|ardour" -LE "system-install|cluster"
fi
