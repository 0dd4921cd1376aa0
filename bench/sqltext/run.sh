#!/usr/bin/env bash
# Builds zevsql and the benchmark optimised and runs it: one line per query, size and storage,
#   query/rows/storage <TAB> our seconds <TAB> sqlite <TAB> sqlite seconds <TAB> ratio (ours / sqlite)
# (the keyed point lookup and index range sent as one batch a run, and again as point_rt/...
# and range_rt/... one statement at a time, each answer awaited before the next is written).
# Arguments: the order counts (default 1000 10000 100000), --memory or --file for one storage only,
# --runs=N (best of N, default 3), --dir=PATH for the files (default the temp folder), --no-pin
# (both processes otherwise share the one CPU the benchmark starts on).
# --scale [ROWS...] runs the large-table workloads (ranges, groupings, joins on file, default
# 10^4 10^5 10^6 rows) with both sides' peak memory; --only=NAME runs one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target bench_sqltext zevsql >/dev/null
"$build/bin/bench_sqltext" "$@"
