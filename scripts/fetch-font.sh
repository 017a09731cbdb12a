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
(cd "$work" && npm pack --silent "@expo-google-fonts/dm-sans@0.4.2" >/dev/null)
tar -xzf "$work"/expo-google-fonts-dm-sans-0.4.2.tgz -C "$work"

mkdir -p "$dest"
cp "$work/package/400Regular/DMSans_400Regular.ttf" "$font"
cp "$work/package/LICENSE_FONT" "$dest/OFL.txt"
echo "$expected_sha256  $font" | sha256sum -c --status || { echo "DM Sans font does not match its checksum" >&2; exit 1; }
echo "Fetched DM Sans Regular into $dest"
