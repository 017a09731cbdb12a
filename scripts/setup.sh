#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to the point where Quirn builds and its tests run:
# installs the Debian packages that are missing, fetches the UI font from npm, then configures
# and builds everything into ./build. Safe to run again; it only does what is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIRN_BUILD_DIR:-$root/build}"
jobs="${QUIRN_JOBS:-$(nproc)}"

packages=(
  build-essential cmake pkg-config git
  juce-modules-source
  libasound2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxtst-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  python3 python3-mido
  qtractor xvfb xauth
  nodejs npm
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # npm may come with a node installation outside Debian's packages
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  # apt's own output runs to thousands of lines: it goes to a log, and the terminal shows what is
  # installed, a count as packages are set up, and the log's end if something fails.
  mkdir -p "$build"
  log="$build/setup-apt.log"
  : >"$log"
  echo "Installing ${#missing[@]} Debian packages and what they need: ${missing[*]}"
  echo "  (full log: $log)"
  apt_step() {
    if ! "$@" >>"$log" 2>&1; then
      echo "setup: '$*' failed; the end of $log:" >&2
      tail -n 25 "$log" | sed 's/^/  /' >&2
      exit 1
    fi
  }
  echo "  updating the package lists"
  apt_step as_root apt-get update
  # A fresh machine needs a few hundred packages: several minutes, counted off the log as apt
  # writes it.
  echo "  downloading and installing (several minutes on a fresh machine; a count every 15 s)"
  from=$(($(wc -l <"$log") + 1))
  count() { tail -n +"$from" "$log" | grep -c "$1" || true; }
  (
    while sleep 15 </dev/null >/dev/null 2>&1; do
      # apt's summary: "U upgraded, N newly installed, ..."; both kinds are downloaded, unpacked
      # and set up.
      total=$(tail -n +"$from" "$log" | awk '/^[0-9]+ upgraded, [0-9]+ newly installed/ && ! n++ { print $1 + $3 }')
      echo "    ${total:+$total packages: }$(count '^Get:') downloaded, $(count '^Unpacking ') unpacked, $(count '^Setting up ') set up"
    done
  ) &
  counter=$!
  trap 'kill "$counter" 2>/dev/null || true' EXIT
  apt_step as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  kill "$counter" 2>/dev/null || true
  trap - EXIT
  echo "  $(count '^Setting up ') packages set up"
fi

# The UI font: DM Sans Regular from npm, kept with its licence (SIL OFL 1.1).
"$root/scripts/fetch-font.sh" || { echo "setup: the UI font is missing, so Quirn cannot be built yet (see above)." >&2; exit 1; }

echo "Configuring and building into $build"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
