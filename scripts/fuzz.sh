#!/bin/sh
# Builds the state, snapshot, MIDI import, parameter text, Launchpad input, OSC input,
# settings-file, user-theme text and accessibility value-text fuzz targets with clang (address and
# undefined-behaviour sanitizers, libFuzzer) and runs each one for a while from seeds it writes
# itself.
#
#   scripts/fuzz.sh [seconds per target]     default 300; "scripts/fuzz.sh 20" is the CI length
#   scripts/fuzz.sh --ci                     the CI run: the build's "ctest -L fuzz" (seeds, then
#                                            20 s of each target), the targets side by side
#
# The build is the one scripts/asan.sh uses, build-asan (QUIRN_SANITIZE_BUILD overrides it); only
# the fuzz targets are built here. Crashes are written there as fuzz-<target>-crash-*; the corpus
# grows in build-asan/fuzz-corpus/<target>.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
. "$root/scripts/sanitize-config.sh"
configure_sanitize_build "$root"
make --no-print-directory -C "$build" -j"${QUIRN_JOBS:-$(nproc)}" quirn_fuzz_state quirn_fuzz_snapshot quirn_fuzz_midi_import quirn_fuzz_param_text quirn_fuzz_launchpad_input quirn_fuzz_osc_input quirn_fuzz_settings_file \
    quirn_fuzz_theme_text quirn_fuzz_a11y_values

if [ "${1:-}" = "--ci" ]; then
    cd "$build" && exec ctest -L fuzz --output-on-failure -j"${QUIRN_JOBS:-$(nproc)}"
fi

# The targets open no display of anyone's: the unit tests' rule, a display no server is started on
# (without DISPLAY the framework would try ":0.0").
export DISPLAY=:32767

status=0
for name in state snapshot midi_import param_text launchpad_input osc_input settings_file theme_text a11y_values; do
    corpus=$build/fuzz-corpus/$name
    mkdir -p "$corpus"
    QUIRN_FUZZ_SEEDS="$corpus" "$build/quirn_fuzz_$name"
    # The XML dictionary serves the state and snapshot readers; the MIDI importer reads bytes and
    # the parameter texts, theme lines and accessibility texts are short words and numbers.
    set -- -dict="$root/fuzz/quirn.dict"
    if [ "$name" = midi_import ] || [ "$name" = param_text ] || [ "$name" = launchpad_input ] || [ "$name" = osc_input ] \
        || [ "$name" = theme_text ] || [ "$name" = a11y_values ]; then set --; fi
    echo "== fuzzing the $name reader for $seconds s"
    "$build/quirn_fuzz_$name" -max_total_time="$seconds" "$@" \
        -artifact_prefix="$build/fuzz-$name-" -print_final_stats=1 "$corpus" || status=1
done

exit $status
