# Sourced by asan.sh and fuzz.sh: the one clang build both of them use (build-asan, or
# QUIRN_SANITIZE_BUILD). The address and undefined-behaviour sanitizers everywhere, and the
# libraries the fuzz targets reach carry libFuzzer's coverage as well, so the tests and the fuzz
# targets link the same objects and JUCE is compiled once for both. Line tables are all a
# sanitizer report needs, and they build much faster than full debug information.
#
#   configure_sanitize_build <source folder>      sets $build, configures it
configure_sanitize_build() {
    build=${QUIRN_SANITIZE_BUILD:-$1/build-asan}
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    CC=clang CXX=clang++ cmake -S "$1" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUIRN_ASAN=ON -DQUIRN_FUZZ=ON \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
}
