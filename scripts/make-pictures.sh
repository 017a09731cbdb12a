#!/bin/sh
# Makes the README's pictures of the editor with quirn-host --gui-snapshot: at scale 1 in the
# Quirn theme and in the Paper-Like theme, and with the settings drawer open.
#
#   xvfb-run -a scripts/make-pictures.sh [folder]     default docs/ (started without DISPLAY, the
#                                                     script runs itself under xvfb-run -a)
#
# The tool and the plug-in come from the build in build/ (QUIRN_BUILD overrides it; QUIRN_HOST and
# QUIRN_CLAP name them directly). The colour theme is a per-user setting, so each picture is taken
# with a HOME of its own holding a settings file that names the theme; the drawer is opened by a
# click on the editor's settings button, as a user opens it.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a sh "$0" "$@"
fi

out=${1:-$root/docs}
build=${QUIRN_BUILD:-$root/build}
host=${QUIRN_HOST:-$build/quirn-host}
clap=${QUIRN_CLAP:-$build/Quirn.clap}
for f in "$host" "$clap"; do
    [ -e "$f" ] || { echo "make-pictures: $f not found: build first (see the README)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# picture NAME THEME-INDEX [quirn-host options...]: the themes' order is the theme list's
# (0 Quirn, 14 Paper-Like).
picture() {
    name=$1 theme=$2
    shift 2
    home=$work/$name
    mkdir -p "$home/Pelmo/Quirn"
    cat > "$home/Pelmo/Quirn/Quirn.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="colorTheme" val="$theme"/>
</PROPERTIES>
XML
    HOME=$home "$host" --plugin "$clap" --gui-scale 1 --gui-snapshot "$out/$name.png" "$@"
}

picture editor-quirn 0
picture editor-paper-like 14
# the settings button's middle, in pixels of the editor at scale 1
picture editor-settings 0 --gui-click 700,20
