#!/usr/bin/env bash
# Builds the envelope benchmark optimised and runs it: one line per workload,
#   workload <TAB> our seconds <TAB> peer <TAB> peer seconds <TAB> ratio
# then the round trips to the test server: count, median and 90th percentile.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_envelope qd4-fake-server >/dev/null
"$build/bin/bench_envelope" "$@"
