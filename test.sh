#!/usr/bin/env bash
# Sets up what is missing, builds Quirn and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUIRN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j"${QUIRN_JOBS:-$(nproc)}" "$@"
