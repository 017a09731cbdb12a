#!/bin/sh
# Builds the state, snapshot and MIDI import fuzz targets with clang (address and undefined-behaviour
# sanitizers, libFuzzer) and runs each one for a while from seeds it writes itself.
#
#   scripts/fuzz.sh [seconds per target]     default 300; "scripts/fuzz.sh 20" is the CI length
#
# The build lives in build-fuzz (QUIRN_FUZZ_BUILD overrides it). Crashes are written there as
# fuzz-<target>-crash-*; the corpus grows in build-fuzz/fuzz-corpus/<target>.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIRN_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-300}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUIRN_FUZZ=ON -DQUIRN_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
make -C "$build" -j"$(nproc)" quirn_fuzz_state quirn_fuzz_snapshot quirn_fuzz_midi_import

status=0
for name in state snapshot midi_import; do
    corpus=$build/fuzz-corpus/$name
    mkdir -p "$corpus"
    QUIRN_FUZZ_SEEDS="$corpus" "$build/quirn_fuzz_$name"
    # The XML dictionary serves the state and snapshot readers; the MIDI importer reads bytes.
    set -- -dict="$root/fuzz/quirn.dict"
    if [ "$name" = midi_import ]; then set --; fi
    echo "== fuzzing the $name reader for $seconds s"
    "$build/quirn_fuzz_$name" -max_total_time="$seconds" "$@" \
        -artifact_prefix="$build/fuzz-$name-" -print_final_stats=1 "$corpus" || status=1
done

exit $status
