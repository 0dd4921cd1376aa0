#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for a bounded time:
#   run_fuzzers.sh BUILD_DIR SECONDS [JOBS] [NAME...]
# Each program starts from its corpus in the tree (read only) and from its
# own working corpus in BUILD_DIR/corpus/NAME, which keeps what it found from
# one run to the next; a crash, a hang or a leak is written to
# BUILD_DIR/crashes/NAME-* and fails the run.  JOBS programs run side by side
# (default 4).  The last lines give each program's executions.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-4}
shift $(($# < 3 ? $# : 3))
list=$build/fuzzers.txt
[ -f "$list" ] || { echo "run_fuzzers: $list is missing (configure with -DQD4_FUZZ=ON)"; exit 2; }
mkdir -p "$build/corpus" "$build/crashes" "$build/logs"

run_one() {  # name program corpus
  local name=$1 program=$2 corpus=$3
  mkdir -p "$build/corpus/$name"
  # Seconds of one input before it counts as a hang; the memory a run may hold.
  "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" "$corpus" >"$build/logs/$name.log" 2>&1
  echo $? >"$build/logs/$name.rc"
}

names=()
while read -r name program corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$name" "$program" "$corpus" &
done <"$list"
wait

failed=0
printf '%-18s %12s  %s\n' target executions result
for name in "${names[@]}"; do
  rc=$(cat "$build/logs/$name.rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
  if [ "$rc" = 0 ]; then
    result=clean
  else
    result="FAILED (exit $rc, $build/logs/$name.log)"
    failed=1
  fi
  printf '%-18s %12s  %s\n' "$name" "${execs:-?}" "$result"
done
exit $failed
