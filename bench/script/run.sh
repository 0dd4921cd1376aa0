#!/usr/bin/env bash
# The script interpreter against Python 3.11, Perl and Lua 5.4 on the same
# programs (programs/*.pas, *.py, *.pl, *.lua; @N@ is the workload's size)
# and on generated ones (gen_compile.sh).  Builds qd4script optimised (in
# build-bench/) and prints one line per workload and peer, each side the
# best of $BENCH_RUNS (default 5) wall-clock runs of the whole process
# (bench_wall; the start-up line the best of 200):
#   workload <TAB> our seconds <TAB> peer <TAB> peer seconds <TAB> ratio
# The workloads: the start of an empty program, fib(30), 10^7 loop steps, a
# string of 10^6 appends, a sieve of 10^6, 10^5 host calls, the compile of
# 10,000 and of 50,000 generated lines (with the peak memory of the latter,
# in KiB), and a pass over the 50,000-line program's 5,000 routines, each
# called once: (21 passes - 1 pass) / 20.
# Then the script libraries (bench_scriptlib, libs.cpp):
#   libs <TAB> workload <TAB> seconds <TAB> microseconds per operation
# With --callgrind it then prints instruction counts of our runs at a tenth
# of the sizes (fib at 25), for regression tracking, and of the libraries'
# workloads at full size, each alone (steady on a loaded machine, where
# times are not):
#   callgrind <TAB> workload <TAB> instructions [<TAB> per operation]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_RUNS:-5}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target qd4script bench_scriptlib bench_wall >/dev/null
qs=$build/bin/qd4script
wall=$build/bin/bench_wall
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

declare -A peer_cmd=([python3.11]="/usr/bin/python3.11" [perl]="/usr/bin/perl" [lua5.4]="/usr/bin/lua5.4")
declare -A peer_ext=([python3.11]=py [perl]=pl [lua5.4]=lua)
peers=()
for p in python3.11 perl lua5.4; do
  if [ -x "${peer_cmd[$p]}" ]; then peers+=("$p"); else echo "# $p not installed (${peer_cmd[$p]}): skipped" >&2; fi
done

# workload, program, size, runs (0: $runs)
workloads=(
  "start empty 0 200"
  "fib30 fib 30 0"
  "loop-10M loop 10000000 0"
  "string-1M strcat 1000000 0"
  "sieve-1M sieve 1000000 0"
  "hostcall-100k hostcall 100000 0"
)

# Best wall-clock seconds of a command over N runs (bench_wall); fails on a failing run.
best() { "$wall" "$@" | cut -f1; }
# Peak resident memory in KiB of a command's runs.
peak() { "$wall" "$@" | cut -f3; }

line() {  # workload, ours, peer, peer's, and the format of the figures (seconds by default)
  awk -v w="$1" -v o="$2" -v p="$3" -v q="$4" -v f="${5:-%.4f}" \
    'BEGIN { printf "%s\t" f "\t%s\t" f "\t%.2f\n", w, o, p, q, (q > 0 ? o / q : 0) }'
}

prepare() {  # program, size, extension -> file
  sed "s/@N@/$2/g" "$here/programs/$1.$3" >"$tmp/$1-$2.$3"
  echo "$tmp/$1-$2.$3"
}

for w in "${workloads[@]}"; do
  read -r name prog size n <<<"$w"
  [ "$n" = 0 ] && n=$runs
  ours=$(best "$n" "$qs" run "$(prepare "$prog" "$size" pas)")
  for p in "${peers[@]}"; do
    theirs=$(best "$n" "${peer_cmd[$p]}" "$(prepare "$prog" "$size" "${peer_ext[$p]}")")
    line "$name" "$ours" "$p" "$theirs"
  done
done

# Compiling 10,000 and 50,000 generated lines: ours translates and builds;
# the peers compile without running (Python compile(), perl -c, luac -p).
pycompile="import sys; compile(open(sys.argv[1]).read(), 'c', 'exec')"
compile_best() {  # peer, file
  case $1 in
    python3.11) best "$runs" /usr/bin/python3.11 -c "$pycompile" "$2" ;;
    perl) best "$runs" /usr/bin/perl -c "$2" ;;
    lua5.4) best "$runs" /usr/bin/luac5.4 -p "$2" ;;
  esac
}
for routines in 1000 5000; do
  label=compile-$((routines * 10 / 1000))k-lines
  for l in pas py pl lua; do "$here/gen_compile.sh" $l $routines >"$tmp/compile-$routines.$l"; done
  ours=$(best "$runs" "$qs" compile "$tmp/compile-$routines.pas")
  for p in "${peers[@]}"; do
    line "$label" "$ours" "$p" "$(compile_best "$p" "$tmp/compile-$routines.${peer_ext[$p]}")"
  done
done
# The peak memory of the 50,000-line compile, against Python's.
if [[ " ${peers[*]} " == *" python3.11 "* ]]; then
  line compile-50k-lines-kib "$(peak 1 "$qs" compile "$tmp/compile-5000.pas")" python3.11 \
    "$(peak 1 /usr/bin/python3.11 -c "$pycompile" "$tmp/compile-5000.py")" "%d"
fi

# One pass over the 50,000-line program: every routine called once.
for l in pas py pl lua; do
  "$here/gen_compile.sh" $l 5000 1 >"$tmp/pass1.$l"
  "$here/gen_compile.sh" $l 5000 21 >"$tmp/pass21.$l"
done
per_pass() {  # command... (the file's extension is appended)
  local one many
  one=$(best "$runs" "$@" "$tmp/pass1.$ext")
  many=$(best "$runs" "$@" "$tmp/pass21.$ext")
  awk -v a="$one" -v b="$many" 'BEGIN { d = (b - a) / 20; printf "%.6f", (d > 0 ? d : 0) }'
}
ext=pas
ours=$(per_pass "$qs" run)
for p in "${peers[@]}"; do
  ext=${peer_ext[$p]}
  line run-50k-lines-pass "$ours" "$p" "$(per_pass "${peer_cmd[$p]}")"
done

"$build/bin/bench_scriptlib" | sed 's/^/libs\t/'

if [ "${1:-}" = --callgrind ]; then
  command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
  for w in "${workloads[@]}"; do
    read -r name prog size n <<<"$w"
    small=$((size / 10))
    [ "$prog" = fib ] && small=$((size - 5))
    printf 'callgrind\t%s\t%s\n' "$prog-$small" "$(count "$qs" run "$(prepare "$prog" "$small" pas)")"
  done
  printf 'callgrind\t%s\t%s\n' "compile-10k-lines" "$(count "$qs" compile "$tmp/compile-1000.pas")"
  printf 'callgrind\t%s\t%s\n' "compile-50k-lines" "$(count "$qs" compile "$tmp/compile-5000.pas")"
  printf 'callgrind\t%s\t%s\n' "run-50k-lines-1-pass" "$(count "$qs" run "$tmp/pass1.pas")"
  # The libraries' workloads one at a time, only the workload itself counted.
  for w in register-all-libraries script-control-property-read-write native-control-property-read-write \
           script-stringlist-find native-stringlist-find; do
    out=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
          "$build/bin/bench_scriptlib" 100000 --workload "$w" 2>&1)
    ins=$(sed -n 's/.*Collected : //p' <<<"$out" | tr -d ,)
    ops=$(awk -F'\t' -v w="$w" '$1 == w { print $2 }' <<<"$out")
    printf 'callgrind\t%s\t%s\t%s per operation\n' "libs-$w" "$ins" "$((ins / ops))"
  done
fi
