#!/bin/sh
# Instructions per block, counted by valgrind's callgrind: a figure that stays the same from run
# to run on a busy machine, unlike the times of scripts/bench.sh.
#
#   scripts/callgrind.sh [block size] [blocks] [regex]     defaults: 64, 1000, every case
#
# Runs each ClapBench and InProcess case of quirn_bench (the build folder of test.sh, or
# QUIRN_MEASURE_BUILD) for exactly [blocks] timed blocks (QUIRN_BENCH_ITERATIONS) under
# callgrind, counting only inside quirn_bench_measured_block, the function that runs one timed
# block (the host's process call and everything under it; warm-up and untimed blocks are not
# counted). Prints Ir per block.
# The callgrind files stay in <build>/callgrind/ for callgrind_annotate.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIRN_MEASURE_BUILD:-${QUIRN_BUILD_DIR:-$root/build}}
# The benchmarks open no display of anyone's: the tests' rule, a display no server is started on;
# those that need X start an Xvfb of their own (without DISPLAY the framework would try ":0.0",
# which another program's server may hold and take away mid-run).
export DISPLAY=:32767
size=${1:-64}
blocks=${2:-1000}
pattern=${3:-.}

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
make -C "$build" -j"${QUIRN_JOBS:-$(nproc)}" quirn_bench QuirnClap >/dev/null

out=$build/callgrind
mkdir -p "$out"

cases=$("$build/quirn_bench" --benchmark_list_tests \
        | sed -n -E 's#^((ClapBench|InProcess)/[^/]+/[0-9]+)/.*#\1#p' \
        | grep -E "/$size\$" | grep -E "$pattern" | sort -u)

status=0
printf '| case | block | Ir per block |\n|---|---:|---:|\n'
for c in $cases; do
    file=$out/$(echo "$c" | tr / _).callgrind
    if QUIRN_BENCH_ITERATIONS=$blocks valgrind --tool=callgrind --toggle-collect=quirn_bench_measured_block \
            --callgrind-out-file="$file" "$build/quirn_bench" --benchmark_filter="^$c/" \
            >"$file.log" 2>&1 && ! grep -q "ERROR OCCURRED" "$file.log"; then
        total=$(sed -n 's/^totals: *//p' "$file")
        name=${c%/*}
        printf '| %s | %s | %d |\n' "$name" "$size" $((total / blocks))
    else
        printf '| %s | %s | failed, see %s |\n' "${c%/*}" "$size" "$file.log"
        status=1
    fi
done
exit $status
