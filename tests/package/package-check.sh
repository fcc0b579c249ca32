#!/bin/sh
# Installs the Debian package with its dependencies as a user would, checks that the shell, LV2
# hosts (lilv) and a VST3 host (JUCE's) find what it installed in the system's own places, then
# removes it and checks that nothing of it is left.
# Usage: package-check.sh FOLDER VERSION LV2_URI VST3_HOST_CHECK   (FOLDER holds zd9_VERSION_*.deb)
set -eu
version="$2" uri="$3" host_check="$4"
deb="$(ls "$1"/zd9_"$version"_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAIL: no zd9_${version}_*.deb in $1 (scripts/package.sh builds it)"; exit 1; }
deb="$(realpath "$deb")"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "  ok    $*"; }

# A copy installed by hand is the user's: it is neither replaced nor removed here.
if dpkg-query -W -f='${Status}' zd9 2>/dev/null | grep -q "install ok installed"; then
  fail "a zd9 package is already installed on this machine; remove it first (apt-get remove zd9)"
fi

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" >/dev/null \
  || fail "apt-get could not install $deb"
files="$(dpkg -L zd9)"
trap 'DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove --purge -y zd9 >/dev/null 2>&1 || true' EXIT
ok "installed with its dependencies"

[ "$(/usr/bin/zd9-render --version)" = "zd9-render $version" ] || fail "/usr/bin/zd9-render --version says $(/usr/bin/zd9-render --version)"
ok "zd9-render --version: zd9-render $version"

for f in /usr/bin/ZD-9 /usr/lib/vst3/ZD-9.vst3/Contents/x86_64-linux/ZD-9.so /usr/lib/lv2/ZD-9.lv2/manifest.ttl \
         /usr/share/man/man1/zd9-render.1.gz /usr/share/doc/zd9/copyright /usr/share/doc/zd9/changelog.gz \
         /usr/share/applications/zd9.desktop /usr/share/icons/hicolor/scalable/apps/zd9.svg \
         /usr/share/zd9/slurm/submit.sh /usr/share/zd9/slurm/zd9-array.sbatch; do
  [ -e "$f" ] || fail "$f is missing"
done
[ -x /usr/share/zd9/slurm/submit.sh ] && [ -x /usr/share/zd9/slurm/zd9-array.sbatch ] || fail "the Slurm scripts are not executable"
desktop-file-validate /usr/share/applications/zd9.desktop || fail "the desktop entry does not validate"
ok "the app, both bundles, the manual page, the desktop entry and icon, the copyright and changelog, the Slurm scripts"

# LV2 hosts look in /usr/lib/lv2 by default: no LV2_PATH.
env -u LV2_PATH lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri from /usr/lib/lv2"
env -u LV2_PATH lv2info "$uri" | grep -q "Name: *ZD-9" || fail "lv2info does not show ZD-9"
ok "lv2ls and lv2info find $uri in /usr/lib/lv2"

"$host_check" /usr/lib/vst3/ZD-9.vst3 | grep -q "HOST-CHECK OK" || fail "the VST3 host check fails on /usr/lib/vst3/ZD-9.vst3"
ok "JUCE's VST3 host loads /usr/lib/vst3/ZD-9.vst3"

DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove --purge -y zd9 >/dev/null || fail "apt-get could not remove zd9"
trap - EXIT
for f in $files; do
  [ "$f" = "/." ] && continue
  if [ -f "$f" ] || [ -L "$f" ]; then fail "$f is left after removal"; fi
done
for d in /usr/lib/vst3/ZD-9.vst3 /usr/lib/lv2/ZD-9.lv2 /usr/share/doc/zd9; do
  [ ! -e "$d" ] || fail "$d is left after removal"
done
ok "removed: nothing of it is left"
echo "PACKAGE-CHECK OK"
