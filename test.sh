#!/usr/bin/env bash
# Sets up what is missing, builds Quirn and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUIRN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j"${QUIRN_JOBS:-$(nproc)}" "$@"

# The fuzz targets' short run: a clang build of their own (build-fuzz) with the address and
# undefined-behaviour sanitizers, their seeds, then 20 s of each. QUIRN_SKIP_FUZZ=1 leaves it out.
if [ "${QUIRN_SKIP_FUZZ:-0}" != 1 ]; then
  "$root/scripts/fuzz.sh" --ci
fi
