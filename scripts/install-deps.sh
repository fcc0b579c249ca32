#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12.
# Runs apt-get as root (or through sudo when run as a normal user).
set -euo pipefail

packages=(
  juce-modules-source          # JUCE 7.0.5 modules, CMake package and juceaide
  libcurl4-openssl-dev         # pick the OpenSSL flavour on purpose (links libcurl.so.4)
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev                 # static single-precision FFTW for the spectral engine
  libflac-dev                  # FLAC files in the renderer
  ca-certificates
  clang libclang-rt-14-dev     # libFuzzer for the state fuzzer
  xvfb xauth x11-utils         # a private display for the editor checks
  lilv-utils liblilv-dev       # LV2 checks: lv2info and a small lilv host
  ardour                       # a real DAW for the render check (its headless Lua and export tools)
  audacity                     # an LV2 host that shows only control ports, driven through its scripting pipe
  xdotool imagemagick          # its menus opened with the pointer and pictured (scripts/audacity-pictures.sh)
  python3 openssl              # the reference feedback service and the test certificates
  nginx-light                  # the feedback service's documented reverse proxy, run by its tests
  util-linux                   # unshare: the test CA is trusted in a private mount namespace only
  dpkg-dev lintian desktop-file-utils  # the Debian package: shlibdeps, lintian, the desktop entry's check
  slurmctld slurmd slurm-client munge  # a throw-away one-node Slurm for the job-array test
  chromium                     # the quality-control page, opened headless as a user's browser would
)

# npm fetches the pinned font package (scripts/fetch-fonts.sh): Debian's, unless one is installed.
command -v npm >/dev/null 2>&1 || packages+=(npm)

# The demo also needs speech synthesis and sox (mixing, statistics, spectrograms).
if [ "${1:-}" = "--demo" ]; then
  packages+=(espeak-ng sox)
fi

# The benchmarks (bench/quality, bench/speed) build a corpus from speech recordings, synthetic
# speech and sox-rendered music, compare with sox, ffmpeg and speexdsp, score with numpy and time
# runs.
if [ "${1:-}" = "--bench" ]; then
  packages+=(alsa-utils espeak-ng sox ffmpeg python3-numpy libspeexdsp-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -o DPkg::Lock::Timeout=600
  $SUDO apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
