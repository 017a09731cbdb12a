#!/bin/sh
# Builds and runs the benchmarks in the build folder of test.sh (QUIRN_MEASURE_BUILD overrides it).
#
#   scripts/bench.sh                  every benchmark, Google Benchmark's table
#   scripts/bench.sh --table [regex]  the block benchmarks (ClapBench, InProcess) matching regex,
#                                     then a Markdown table of the per-block figures
#   scripts/bench.sh [flags]          any Google Benchmark flags, e.g. --benchmark_filter=Counterpoint
#
# ClapBench/* plays the built Quirn.clap through the headless host; the counters give the time of
# one block (mean, 99.9th percentile, slowest) in microseconds and as a percentage of the block's
# real-time length at 48 kHz. Figures from a loaded machine vary from run to run, the slowest
# block most (ClapBench/Floor, the same host calls around a processor that does nothing, shows
# how much of it the machine adds); scripts/callgrind.sh gives instruction counts that do not.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIRN_MEASURE_BUILD:-${QUIRN_BUILD_DIR:-$root/build}}
# The benchmarks open no display of anyone's: the tests' rule, a display no server is started on;
# those that need X start an Xvfb of their own (without DISPLAY the framework would try ":0.0",
# which another program's server may hold and take away mid-run).
export DISPLAY=:32767

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
make -C "$build" -j"${QUIRN_JOBS:-$(nproc)}" quirn_bench QuirnClap >/dev/null

if [ "${1:-}" != "--table" ]; then
    exec "$build/quirn_bench" --benchmark_counters_tabular=true "$@"
fi

filter=${2:-.}
json=$build/bench.json
"$build/quirn_bench" --benchmark_filter="^(ClapBench|InProcess)/.*($filter)" \
    --benchmark_counters_tabular=true --benchmark_out="$json" --benchmark_out_format=json

python3 - "$json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
print()
print("| case | block | mean µs | mean % | p99.9 µs | p99.9 % | max µs | max % | events/block |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for r in rows:
    if "mean_us" not in r:
        print(f"| {r['name']} | error: {r.get('error_message', '?')} |")
        continue
    parts = r["name"].split("/")
    print(f"| {parts[0]}/{parts[1]} | {parts[2]} | {r['mean_us']:.2f} | {r['mean_pct']:.3f} | "
          f"{r['p999_us']:.2f} | {r['p999_pct']:.3f} | {r['max_us']:.1f} | {r['max_pct']:.2f} | "
          f"{r['events_per_block']:.3f} |")
PY
