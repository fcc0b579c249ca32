#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 module on Debian 12 with MinGW-w64, into build-windows/:
#   build-windows/ZD9_artefacts/Release/VST3/ZD-9.vst3/Contents/x86_64-win/ZD-9.vst3
# together with zd9-render.exe and the VST3 host check that tests/host/windows-check.sh runs under Wine.
#
# The static libraries the Windows build needs and Debian does not ship for MinGW (FFTW, libpng,
# libjpeg-turbo, libFLAC) are cross-built from pinned Debian source packages into
# build-windows/deps; zlib is Debian's libz-mingw-w64-dev. Nothing is written into the repository.
# Extra arguments go to the CMake configure step (e.g. -DZD9_STATIC_FFTW=OFF for JUCE's own FFT).
# With --bench first, Google Benchmark is cross-built as well, and zd9_bench.exe with it.
# With --fetch, it only installs the cross-compilers and fetches and unpacks the source packages:
# scripts/test.sh does that in the background while the Linux side builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bench=0
fetch_only=0
if [ "${1:-}" = "--bench" ]; then bench=1; shift; fi
if [ "${1:-}" = "--fetch" ]; then fetch_only=1; shift; fi

BUILD_DIR="${ZD9_WINDOWS_BUILD_DIR:-build-windows}"
JOBS="${ZD9_JOBS:-$(nproc)}"
DEPS="$root/$BUILD_DIR/deps"
PREFIX="$DEPS/prefix"
TRIPLE=x86_64-w64-mingw32

# Debian source packages, pinned. Debian drops a revision from the archive once a newer one
# replaces it; apt-get source then fails here, and the pin is moved on deliberately.
FFTW_SOURCE="fftw3=3.3.10-1"
JPEG_SOURCE="libjpeg-turbo=1:2.1.5-2"
PNG_SOURCE="libpng1.6=1.6.39-2+deb12u5"
FLAC_SOURCE="flac=1.4.2+ds-2"
BENCHMARK_SOURCE="benchmark=1.7.1-1"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  juce-modules-source                  # JUCE 7.0.5 modules, CMake package and the juceaide it runs on the build machine
  cmake ninja-build make pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  libz-mingw-w64-dev                   # zlib for MinGW, static
  dpkg-dev xz-utils                    # dpkg-source unpacks and patches the source packages
  nsis                                 # makensis: the installer
  ca-certificates
)
command -v npm >/dev/null 2>&1 || packages+=(npm)   # the pinned Inter fonts (scripts/fetch-fonts.sh)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs deb-src entries; a stock Debian 12 image has deb entries only. Add the
# matching deb-src lines once (they change nothing that is installed).
need_update=0
if ! apt-get indextargets --format '$(CREATED_BY)' | grep -qx Sources; then
  $SUDO tee /etc/apt/sources.list.d/zd9-deb-src.sources >/dev/null <<'EOF'
# Added by ZD-9's scripts/build-windows.sh: source packages for the Windows cross-build.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  need_update=1
fi
if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" -eq 1 ]; then
  $SUDO apt-get update -o DPkg::Lock::Timeout=600
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi

mkdir -p "$DEPS/src" "$PREFIX"

# Fetches and unpacks (with Debian's patches) one pinned source package; prints the source folder.
unpack() {
  local spec="$1" name="${1%%=*}" version="${1#*=}"
  local upstream="${version#*:}"; upstream="${upstream%-*}"
  local dir="$DEPS/src/$name-$upstream"
  if [ ! -f "$dir/.zd9-unpacked-$version" ]; then
    rm -rf "$dir"
    (cd "$DEPS/src" && apt-get source --download-only -q "$spec" >/dev/null 2>&1) || {
      echo "build-windows.sh: Debian no longer offers the source package $spec: move the pin in $0" >&2
      exit 1
    }
    local dsc="$DEPS/src/${name}_${version#*:}.dsc"
    # Debian's keyring is not installed, so dpkg-source only warns that it cannot check the
    # signature; apt-get source has already checked every file against the signed archive index.
    dpkg-source -x "$dsc" "$dir" >"$dir.unpack.log" 2>&1 || { cat "$dir.unpack.log" >&2; exit 1; }
    touch "$dir/.zd9-unpacked-$version"
  fi
  echo "$dir"
}

if [ "$fetch_only" -eq 1 ]; then
  for spec in "$FFTW_SOURCE" "$JPEG_SOURCE" "$PNG_SOURCE" "$FLAC_SOURCE"; do unpack "$spec" >/dev/null; done
  exit 0
fi

# Runs a library's build only when its pinned version is not installed in the prefix yet.
built() { [ -f "$PREFIX/.zd9-built-$1" ]; }
mark_built() { touch "$PREFIX/.zd9-built-$1"; }

toolchain="$root/cmake/MinGW-w64-x86_64.cmake"
# ccache for everything built here, the libraries too; paths below the clone are hashed relative
# to it, so a clone in another folder still hits the cache.
launcher=()
cc_launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cc_launcher="ccache "
  export CCACHE_BASEDIR="$root"
fi

cmake_library() {
  local source="$1" build="$2"; shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@" >/dev/null
  cmake --build "$build" --parallel "$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
}

# FFTW, single precision, configured as Debian configures its amd64 build (SSE and AVX codelets,
# chosen at run time, -O2). Win64 only promises 16-byte stack alignment, which GCC's aligned AVX
# spills assume to be 32: the assembler turns those moves into unaligned ones. MinGW's C library
# has no aligned malloc that FFTW's configure recognises: FFTW aligns its buffers itself.
if ! built "$FFTW_SOURCE"; then
  echo "== FFTW ($FFTW_SOURCE), static, for Windows"
  src="$(unpack "$FFTW_SOURCE")"
  rm -rf "$DEPS/build-fftw" && mkdir -p "$DEPS/build-fftw"
  (cd "$DEPS/build-fftw" && "$src/configure" --host=$TRIPLE --prefix="$PREFIX" \
      CC="${cc_launcher}$TRIPLE-gcc-posix" CFLAGS="-O2 -Wa,-muse-unaligned-vector-move" \
      --enable-single --enable-sse --enable-avx --with-our-malloc --disable-shared --enable-static \
      --disable-fortran --disable-threads --disable-doc >/dev/null \
   && make -j"$JOBS" >/dev/null && make install >/dev/null)
  mark_built "$FFTW_SOURCE"
fi

if ! built "$JPEG_SOURCE"; then
  echo "== libjpeg-turbo ($JPEG_SOURCE), static, for Windows"
  src="$(unpack "$JPEG_SOURCE")"
  cmake_library "$src" "$DEPS/build-jpeg" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  # JUCE reads libjpeg's internal declarations (JPEG_INTERNALS), which are not installed.
  cp "$src/jpegint.h" "$PREFIX/include/"
  mark_built "$JPEG_SOURCE"
fi

if ! built "$PNG_SOURCE"; then
  echo "== libpng ($PNG_SOURCE), static, for Windows"
  src="$(unpack "$PNG_SOURCE")"
  cmake_library "$src" "$DEPS/build-png" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  mark_built "$PNG_SOURCE"
fi

if ! built "$FLAC_SOURCE"; then
  echo "== libFLAC ($FLAC_SOURCE), static, for Windows"
  src="$(unpack "$FLAC_SOURCE")"
  # MinGW has no libssp by default: no stack protector, no fortify (which needs it).
  cmake_library "$src" "$DEPS/build-flac" -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  mark_built "$FLAC_SOURCE"
fi

extra=()
if [ "$bench" -eq 1 ]; then
  if ! built "$BENCHMARK_SOURCE"; then
    echo "== Google Benchmark ($BENCHMARK_SOURCE), static, for Windows"
    src="$(unpack "$BENCHMARK_SOURCE")"
    # Debian's patches stop it reading the version from git tags: it is given, as Debian's build does.
    cmake_library "$src" "$DEPS/build-benchmark" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
      -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_LTO=OFF
    mark_built "$BENCHMARK_SOURCE"
  fi
  extra+=(-DZD9_WINDOWS_BENCHMARKS=ON)
fi

# Debian's JUCE CMake package lives on the build machine, outside the MinGW sysroot the toolchain
# confines package searches to: name it directly. Its juceaide is a Linux program and runs here.
juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$')")"

echo "== ZD-9 for Windows x64"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DZD9_WINDOWS_DEPS="$PREFIX" -DJUCE_DIR="$juce_dir" "${launcher[@]}" "${extra[@]}" "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

module="$BUILD_DIR/ZD9_artefacts/Release/VST3/ZD-9.vst3/Contents/x86_64-win/ZD-9.vst3"
[ -f "$module" ] || { echo "build-windows.sh: $module was not built" >&2; exit 1; }
echo "Windows module: $module"
