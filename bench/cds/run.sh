#!/usr/bin/env bash
# Builds the client dataset benchmark optimised and runs it: one line per
# workload and size,  workload <TAB> rows <TAB> seconds <TAB> microseconds per operation
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_cds >/dev/null
"$build/bin/bench_cds" "$@"
