#!/bin/sh
# The Windows module, cross-built, checked under Wine with no display, against the Linux build:
#   1. its PE headers: a 64-bit DLL exporting exactly GetPluginFactory, InitDll and ExitDll and
#      importing only DLLs that are part of Windows;
#   2. the host check (cross-built too) loads it from its bundle: the module and its factory, the
#      version resource, then through JUCE's VST3 hosting identity, parameters, latency, impulses,
#      and the well-behaved-plug-in checks (every rate and block size, fuzzing, state traffic);
#   3. a noisy recording whose noise Linux's zd9-render learnt, rendered by the Windows module in the
#      host and by zd9-render.exe: each must match Linux zd9-render's render of it;
#   4. a state learnt and saved on Windows restores on Linux byte for byte, and what Linux saves
#      from it restores on Windows byte for byte; a state learnt on Linux restores on Windows;
#   5. on a private Xvfb, the editor opens and closes while the plug-in processes;
#   6. the installer, silently: the bundle lands in Common Files\VST3 and loads from there,
#      the installed zd9-render.exe tells the version, the uninstaller is registered, and the silent
#      uninstall leaves nothing behind.
# Prints "WINDOWS-CHECK OK" when everything holds.
# Usage: windows-check.sh <Windows build folder> <Linux build folder> <work folder>
set -eu
windows="$(cd "$1" && pwd)"; linux="$(cd "$2" && pwd)"; work="$3"
rm -rf "$work" && mkdir -p "$work" && work="$(cd "$work" && pwd)"

bundle="$windows/ZD9_artefacts/Release/VST3/ZD-9.vst3"
module="$bundle/Contents/x86_64-win/ZD-9.vst3"
host_exe="$windows/zd9_vst3_host_check_artefacts/Release/zd9_vst3_host_check.exe"
render_exe="$windows/tools/zd9-render.exe"
linux_bundle="$linux/ZD9_artefacts/Release/VST3/ZD-9.vst3"
linux_host="$linux/tests/zd9_vst3_host_check_artefacts/Release/zd9_vst3_host_check"
linux_render="$linux/tools/zd9-render"
for f in "$module" "$host_exe" "$render_exe" "$linux_host" "$linux_render"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing"; exit 1; }
done

fail() { echo "FAIL: $*"; exit 1; }

# A private Wine prefix, made once per build folder; Wine's optional .NET and HTML engines are not
# wanted (their installers would ask on first start).
export WINEPREFIX="$windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# A crash must end in a backtrace in the log, never in a crash dialog waiting on the Xvfb display.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Wine's Z: drive is the Linux root.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# Runs a program into the log named first; it must exit 0 and report no failure. What it says
# goes to the terminal, without Wine's notes about its missing 32-bit half and, once the host
# check's common checks have been shown (step 2), without those.
show_common=1
run() {
  log="$work/$1.log"; shift
  status=0
  timeout 600 "$@" >"$log" 2>&1 || status=$?
  if [ "$show_common" -eq 1 ]; then
    grep -v '^wine: \|wine32\|multiarch\|apt-get install\|dpkg --add-arch' "$log" || true
  else
    grep -v '^wine: \|wine32\|multiarch\|apt-get install\|dpkg --add-arch\|^  ok \|^  class\|^    \|^Windows module\|^  found' "$log" || true
  fi
  [ "$status" -eq 0 ] || fail "$(basename "$log" .log): exit status $status (log: $log)"
  ! grep -q '^  FAIL\|^FAIL' "$log" || fail "see $log"
}
run_wine() { name="$1"; shift; run "$name" wine "$@"; }

echo "== 1. the module's PE headers"
headers="$(x86_64-w64-mingw32-objdump -p "$module")"
echo "$headers" | grep -q '^Magic[[:space:]]*020b' || fail "not a PE32+ (64-bit) module"
echo "$headers" | grep -q '^Characteristics.*' || fail "no PE characteristics"
echo "$headers" | grep -A12 '^Characteristics' | grep -q 'DLL' || fail "not a DLL"
exports="$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]\+\[ *[0-9]*\] //p' | sort | tr '\n' ' ')"
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "exports '$exports', not exactly ExitDll GetPluginFactory InitDll"
echo "  ok    exports: $exports"
imports="$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
# DLLs every 64-bit Windows has in System32; the MinGW runtime (libstdc++, libgcc, winpthread)
# and the third-party libraries must be linked in, never expected beside the module.
system_dlls="advapi32.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll
imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll setupapi.dll shell32.dll
shlwapi.dll user32.dll uxtheme.dll version.dll wininet.dll winmm.dll ws2_32.dll wsock32.dll"
for dll in $imports; do
  echo "$system_dlls" | tr ' ' '\n' | grep -qx "$dll" || fail "imports $dll, which is not part of Windows"
done
echo "  ok    imports only Windows' own DLLs: $(echo $imports)"

echo "== 2. the host check under Wine, headless"
run_wine host "$host_exe" "$(winpath "$bundle")"
show_common=0
echo "  every rate and block size, re-prepared, parameters fuzzed and state moved from other threads:"
run_wine torture "$host_exe" "$(winpath "$bundle")" --torture

echo "== 3. a recording with a profile learnt on Linux: Windows renders against Linux zd9-render's"
run recording "$linux_host" --write-test-recording "$work/noisy.wav"
# Every section on: noise reduction (learnt), the resonance suppressor, all four EQ bands, output gain.
run linux-render "$linux_render" "$work/noisy.wav" -o "$work/linux-render.wav" --learn 0:10 \
  --set resoEnabled=1 --set eq1En=1 --set eq1Freq=80 --set eq2En=1 --set eq2Gain=4 --set eq3En=1 --set eq3Gain=-3 \
  --set eq4En=1 --set eq4Type=1 --set eq4Gain=2 --set outputGain=1.5 --save-state "$work/learnt.zd9state" --block 512 --quiet
run linux-host "$linux_host" "$linux_bundle" --render "$work/learnt.zd9state" "$work/noisy.wav" "$work/linux-host.wav" >/dev/null
run_wine windows-host "$host_exe" "$(winpath "$bundle")" --render "$(winpath "$work/learnt.zd9state")" \
  "$(winpath "$work/noisy.wav")" "$(winpath "$work/windows-host.wav")"
run_wine windows-render "$render_exe" "$(winpath "$work/noisy.wav")" -o "$(winpath "$work/windows-render.wav")" \
  --state "$(winpath "$work/learnt.zd9state")" --block 512 --quiet
for render in linux-host windows-host windows-render; do
  echo "  $render.wav against linux-render.wav:"
  run "compare-$render" "$linux_host" --compare "$work/noisy.wav" "$work/linux-render.wav" "$work/$render.wav"
done

echo "== 4. state across the platforms"
run_wine save-windows "$host_exe" "$(winpath "$bundle")" --save-state "$(winpath "$work/windows.state")"
run restore-on-linux "$linux_host" "$linux_bundle" --expect-state "$work/windows.state" "$work/windows-via-linux.state" >/dev/null
grep 'state' "$work/restore-on-linux.log"
run_wine restore-windows "$host_exe" "$(winpath "$bundle")" --expect-state "$(winpath "$work/windows-via-linux.state")" \
  "$(winpath "$work/windows-via-linux-via-windows.state")"
cmp "$work/windows.state" "$work/windows-via-linux-via-windows.state" || fail "the state changed on its way to Linux and back"
echo "  ok    Windows -> Linux -> Windows: $(wc -c <"$work/windows.state") bytes, unchanged"
run save-linux "$linux_host" "$linux_bundle" --save-state "$work/linux.state" >/dev/null
run_wine restore-linux "$host_exe" "$(winpath "$bundle")" --expect-state "$(winpath "$work/linux.state")"
if cmp -s "$work/windows.state" "$work/linux.state"; then
  echo "  the profiles learnt on Windows and on Linux are identical"
else
  echo "  the profiles learnt on Windows and on Linux differ in the last bits (the maths libraries differ)"
fi

echo "== 5. the editor under Wine on a private Xvfb"
# Wine's server, still up after the headless steps, keeps the display state it began with, in which
# DXGI has no adapter; JUCE 7.0.5 then reads a null pointer when a window closes. Let it end, so
# the editor run starts one on the Xvfb display.
wineserver -w
status=0
timeout 600 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" \
  wine "$host_exe" "$(winpath "$bundle")" --editor >"$work/editor.log" 2>&1 || status=$?
grep '^  \|HOST-CHECK' "$work/editor.log" | grep -v '^  ok    \(parameters\|channel\|name\|vendor\)' | tail -n 12
[ "$status" -eq 0 ] && grep -q 'HOST-CHECK OK' "$work/editor.log" || fail "the editor check (log: $work/editor.log)"

echo "== 6. the installer and the uninstaller, silently"
wineserver -w
version="$("$linux_render" --version | sed 's/^zd9-render //')"
setup="$windows/package/ZD-9-$version-windows-x64-setup.exe"
[ -f "$setup" ] || fail "$setup is missing"
[ -f "$windows/package/ZD-9-$version-windows-x64-vst3.zip" ] || fail "the bundle's zip is missing"
drive_c="$WINEPREFIX/drive_c"
installed_bundle="$drive_c/Program Files/Common Files/VST3/ZD-9.vst3"
installed_dir="$drive_c/Program Files/Orvel Audio/ZD-9"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZD-9'
run_wine install "$setup" /S
wineserver -w
[ -f "$installed_bundle/Contents/x86_64-win/ZD-9.vst3" ] || fail "the installer put no module into Common Files\\VST3"
[ -f "$installed_dir/zd9-render.exe" ] && [ -f "$installed_dir/uninstall.exe" ] || fail "zd9-render.exe or the uninstaller is missing"
echo "  ok    installed: $(cd "$drive_c" && find "Program Files/Common Files/VST3/ZD-9.vst3" "Program Files/Orvel Audio" -type f | wc -l) files, $(du -k "$setup" | cut -f1) KB installer"
run_wine installed-host "$host_exe" 'C:\Program Files\Common Files\VST3\ZD-9.vst3'
echo "  ok    the host loads the module from C:\Program Files\Common Files\VST3\ZD-9.vst3"
run_wine installed-render 'C:\Program Files\Orvel Audio\ZD-9\zd9-render.exe' --version
tr -d '\r' <"$work/installed-render.log" | grep -qx "zd9-render $version" || fail "the installed zd9-render.exe says $(cat "$work/installed-render.log")"
echo "  ok    the installed zd9-render.exe --version: zd9-render $version"
wine reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" || fail "the uninstaller is not registered with version $version"
echo "  ok    registered for removal: $key, version $version"
run_wine uninstall 'C:\Program Files\Orvel Audio\ZD-9\uninstall.exe' /S
wineserver -w
[ ! -e "$installed_bundle" ] || fail "the uninstaller left $installed_bundle"
[ ! -e "$drive_c/Program Files/Orvel Audio" ] || fail "the uninstaller left $drive_c/Program Files/Orvel Audio"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left its registry key"
echo "  ok    uninstalled silently: nothing left"

echo "WINDOWS-CHECK OK"
