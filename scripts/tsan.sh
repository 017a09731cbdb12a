#!/bin/sh
# Builds the unit, adapter and editor tests with clang's thread sanitizer in build-tsan
# (QUIRN_TSAN_BUILD overrides it) and runs them. Every test that runs threads is in these three
# programs: the direct output's sender thread, the processor's timer against the audio thread,
# surfaces, editors and slot writers on threads of their own, the adapter's producers and its
# main-thread pumping, the editor opened and closed while a thread runs blocks.
#
#   scripts/tsan.sh [gtest filter]          default: every test
#
# The allocation and blocking-call counters replace malloc and the pthread functions, which the
# sanitizer's runtime owns, so that build leaves them out (QUIRN_TSAN). The built Quirn.clap is
# not part of it: a sanitized shared object needs its runtime from the program that loads it.
# Exits non-zero on any report or failed test; reports are written to build-tsan/tsan-*.log.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIRN_TSAN_BUILD:-$root/build-tsan}
filter=${1:-*}
flags="-fsanitize=thread -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRN_TSAN=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
make -C "$build" -j"${QUIRN_JOBS:-$(nproc)}" quirn_unit_tests quirn_adapter_tests quirn_gui_tests

# The test programs run as ctest runs them: on a display no server is ever started on, so a test
# that needs X starts its own (without DISPLAY the framework would try ":0.0", which another
# program's server may hold and take away mid-run).
export DISPLAY=:32767

status=0
for program in quirn_unit_tests quirn_adapter_tests quirn_gui_tests; do
    log=$build/tsan-$program.log
    rm -f "$log".*
    echo "== $program under the thread sanitizer (reports: $log)"
    # halt_on_error=0: every report of the run, not only the first; exitcode makes a report fail
    # the run even when all tests pass.
    if ! TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 log_path=$log" \
         "$build/$program" --gtest_filter="$filter" --gtest_brief=1; then
        status=1
    fi
    if ls "$log".* >/dev/null 2>&1; then
        echo "   thread sanitizer reports:"
        grep -h "^WARNING: ThreadSanitizer\|^SUMMARY: ThreadSanitizer" "$log".* | sort | uniq -c
        status=1
    fi
done

exit $status
