#!/bin/sh
# Builds the editor, adapter and unit tests with clang's address and undefined-behaviour
# sanitizers in build-asan (QUIRN_SANITIZE_BUILD overrides it; the fuzz targets share that build)
# and runs the tests where memory faults hide: Quirn's editor opened and closed through the
# adapter, without X and embedded again and again under an X server (an Xvfb of the tests' own, as
# under ctest; QuirnEditorMemory runs a hundred clap.gui open/close cycles and unloads the
# plug-in straight after the last), the editor at rest, the adapter's editor lifecycle, and Quirn
# fed hostile host values and texts through the adapter.
# The leak sanitizer checks each program at its exit.
#
#   scripts/asan.sh [gtest filter]          default: the tests above
#
# Only the three test programs and what they link are built (JUCE, the plug-in, the adapter, the
# host), not the whole tree. The allocation counter replaces malloc, which the sanitizer's runtime
# owns, so that build leaves it out (QUIRN_ASAN). Exits non-zero on any report or failed test.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sanitize-config.sh"
# The first build compiles JUCE's modules again with clang and the sanitizers, a long time with
# little output; say so before it starts.
if [ ! -e "${QUIRN_SANITIZE_BUILD:-$root/build-asan}/quirn_unit_tests" ]; then
    echo "== Building the sanitizer test programs in ${QUIRN_SANITIZE_BUILD:-$root/build-asan} (clang, address and undefined-behaviour sanitizers)."
    echo "   The first build compiles JUCE's modules again: about 11 minutes on two cores, with long quiet stretches."
else
    echo "== Updating the sanitizer build in ${QUIRN_SANITIZE_BUILD:-$root/build-asan}"
fi
configure_sanitize_build "$root"
# The build lists each program's tests by running it; leaks at that exit are not the tests'.
ASAN_OPTIONS=detect_leaks=0 make --no-print-directory -C "$build" -j"${QUIRN_JOBS:-$(nproc)}" quirn_gui_tests quirn_adapter_tests quirn_unit_tests

# The test programs run as ctest runs them: on a display no server is ever started on, so a test
# that needs X starts its own (without DISPLAY the framework would try ":0.0", which another
# program's server may hold and take away mid-run).
export DISPLAY=:32767

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=66:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1"

status=0
run() {
    program=$1
    filter=$2
    echo "== $program ($filter) under the address and undefined-behaviour sanitizers"
    if ! "$build/$program" --gtest_filter="$filter" --gtest_brief=1; then
        status=1
    fi
}

if [ $# -gt 0 ]; then
    run quirn_gui_tests "$1"
    run quirn_adapter_tests "$1"
    run quirn_unit_tests "$1"
else
    run quirn_gui_tests "QuirnEditor*"
    run quirn_adapter_tests "AdapterGui.*"
    run quirn_unit_tests "*Hostile*"
fi

exit $status
