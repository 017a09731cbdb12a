#!/usr/bin/env bash
# Fetches DM Sans Regular (SIL Open Font License 1.1) from the npm registry into
# resources/fonts/, with its licence, and checks it is the expected file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/resources/fonts"
font="$dest/DMSans-Regular.ttf"
expected_sha256="20ccb90498d8ca511bb0be31a74eccd5f29fbe1161852ef72781b703929e98ec"

if [ -f "$font" ] && echo "$expected_sha256  $font" | sha256sum -c --status; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
package="@expo-google-fonts/dm-sans@0.4.2"
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-font: npm is not installed; it fetches the UI font. Install it (apt-get install npm) and run $0 again." >&2
  exit 1
fi
if ! (cd "$work" && npm pack --loglevel=error "$package" >"$work/npm.log" 2>&1); then
  echo "fetch-font: could not download the UI font ($package) from the npm registry:" >&2
  tail -n 20 "$work/npm.log" | sed 's/^/  npm: /' >&2
  echo "fetch-font: check the network or the npm registry setting (npm config get registry), then run $0 again." >&2
  exit 1
fi
tar -xzf "$work"/expo-google-fonts-dm-sans-0.4.2.tgz -C "$work"

mkdir -p "$dest"
cp "$work/package/400Regular/DMSans_400Regular.ttf" "$font"
cp "$work/package/LICENSE_FONT" "$dest/OFL.txt"
echo "$expected_sha256  $font" | sha256sum -c --status || { echo "DM Sans font does not match its checksum" >&2; exit 1; }
echo "Fetched DM Sans Regular into $dest"
