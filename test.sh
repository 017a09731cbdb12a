#!/usr/bin/env bash
# Sets up what is missing, builds Quirn and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUIRN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j"${QUIRN_JOBS:-$(nproc)}" "$@"

# The editor's open/close cycles, the adapter's editor lifecycle and its hostile-host tests under
# the address, undefined-behaviour and leak sanitizers: a clang build of their own (build-asan),
# which the fuzz targets below share. QUIRN_SKIP_ASAN=1 leaves it out.
if [ "${QUIRN_SKIP_ASAN:-0}" != 1 ]; then
  "$root/scripts/asan.sh"
fi

# The fuzz targets' short run, in the same sanitizer build: their seeds, then 20 s of each.
# QUIRN_SKIP_FUZZ=1 leaves it out.
if [ "${QUIRN_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" --ci
fi
