#!/usr/bin/env bash
# Builds the database benchmark optimised and runs it: one line per workload and size,
#   workload/rows <TAB> our seconds <TAB> sqlite <TAB> sqlite seconds <TAB> ratio (ours / sqlite)
# Arguments: the memory engine's table sizes (default 10000 100000 1000000), --file=ROWS for the
# file engine (default 100000, 0 skips it), --dir=PATH for its files (default a new temp folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_db >/dev/null
"$build/bin/bench_db" "$@"
