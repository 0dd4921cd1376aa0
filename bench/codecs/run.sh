#!/usr/bin/env bash
# Builds the codec benchmark optimised and runs it: one line per workload,
#   workload <TAB> our seconds <TAB> peer <TAB> peer seconds <TAB> ratio
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_codecs >/dev/null
"$build/bin/bench_codecs" "$@"
