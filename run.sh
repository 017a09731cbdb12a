#!/usr/bin/env bash
# Sets up what is missing, builds Quirn, installs the plug-in into ~/.clap and plays four bars
# of the default pattern at 120 bpm through the headless host: the notes are listed here and
# written to build/quirn-demo.mid.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUIRN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"

mkdir -p "$HOME/.clap"
cp "$build/Quirn.clap" "$HOME/.clap/Quirn.clap"
echo "Installed $HOME/.clap/Quirn.clap"

"$build/quirn-host" --plugin "$HOME/.clap/Quirn.clap" --sample-rate 48000 --block-size 512 \
  --tempo 120 --bars 4 --out-mid "$build/quirn-demo.mid" "$@"
echo "Wrote $build/quirn-demo.mid"
