#!/usr/bin/env bash
# Puts the two Inter files the editor embeds, and their licence, into DEST (the build tree):
#   DEST/Inter_400Regular.ttf, DEST/Inter_700Bold.ttf, DEST/OFL.txt
# They come from the npm package below, pinned, and must match resources/inter-fonts.sha256;
# files already in place with the right sums are kept. Needs npm (scripts/install-deps.sh).
set -euo pipefail

DEST="${1:?usage: fetch-fonts.sh DEST}"
PACKAGE="@expo-google-fonts/inter@0.4.2"
SUMS="$(cd "$(dirname "$0")/.." && pwd)/resources/inter-fonts.sha256"

mkdir -p "$DEST"
if (cd "$DEST" && sha256sum --quiet --check "$SUMS" >/dev/null 2>&1) && [ -f "$DEST/OFL.txt" ]; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-fonts.sh: npm is missing: run scripts/install-deps.sh" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$PACKAGE" >/dev/null)
tar -xzf "$work"/*.tgz -C "$work" package/400Regular/Inter_400Regular.ttf package/700Bold/Inter_700Bold.ttf \
    package/LICENSE_FONT
mv "$work/package/400Regular/Inter_400Regular.ttf" "$work/package/700Bold/Inter_700Bold.ttf" "$work/"

if ! (cd "$work" && sha256sum --quiet --check "$SUMS"); then
  echo "fetch-fonts.sh: $PACKAGE does not hold the expected files (resources/inter-fonts.sha256); refusing them" >&2
  exit 1
fi
cp "$work/Inter_400Regular.ttf" "$work/Inter_700Bold.ttf" "$DEST/"
cp "$work/package/LICENSE_FONT" "$DEST/OFL.txt"
