#!/usr/bin/env bash
# The script interpreter against Python 3.11, Perl and Lua 5.4 on the same
# programs (programs/*.pas, *.py, *.pl, *.lua; @N@ is the workload's size).
# Builds qd4script optimised (in build-bench/) and prints one line per
# workload and peer, best of $BENCH_RUNS (default 3) wall-clock runs of the
# whole process:
#   workload <TAB> our seconds <TAB> peer <TAB> peer seconds <TAB> ratio
# Then the script libraries (bench_scriptlib, libs.cpp): registering every
# library into a new script, and 10^5 string-list adds and finds through a
# script against the same calls made natively:
#   libs <TAB> workload <TAB> seconds <TAB> microseconds per operation
# With --callgrind it then prints instruction counts of our runs at a tenth
# of the sizes, for regression tracking, and of the libraries' workloads at
# full size, each alone (steady on a loaded machine, where times are not):
#   callgrind <TAB> workload <TAB> instructions [<TAB> per operation]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_RUNS:-3}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target qd4script bench_scriptlib >/dev/null
qs=$build/bin/qd4script
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

declare -A peer_cmd=([python3.11]="/usr/bin/python3.11" [perl]="/usr/bin/perl" [lua5.4]="/usr/bin/lua5.4")
declare -A peer_ext=([python3.11]=py [perl]=pl [lua5.4]=lua)
peers=()
for p in python3.11 perl lua5.4; do
  if [ -x "${peer_cmd[$p]}" ]; then peers+=("$p"); else echo "# $p not installed (${peer_cmd[$p]}): skipped" >&2; fi
done

# workload, program, size
workloads=(
  "fib27 fib 27"
  "loop-10M loop 10000000"
  "string-1M strcat 1000000"
  "sieve-1M sieve 1000000"
  "hostcall-100k hostcall 100000"
)

# Best wall-clock seconds of a command over $runs runs; fails on a failing run.
best() {
  local b="" t0 t1 s
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>"$tmp/err" || { echo "failed: $* ($(head -c 300 "$tmp/err"))" >&2; return 1; }
    t1=$(date +%s%N)
    s=$(((t1 - t0) / 1000))
    if [ -z "$b" ] || [ "$s" -lt "$b" ]; then b=$s; fi
  done
  echo "$b"
}

line() {  # workload, our micros, peer, peer micros
  awk -v w="$1" -v o="$2" -v p="$3" -v q="$4" \
    'BEGIN { printf "%s\t%.4f\t%s\t%.4f\t%.2f\n", w, o / 1e6, p, q / 1e6, (q > 0 ? o / q : 0) }'
}

prepare() {  # program, size, extension -> file
  sed "s/@N@/$2/g" "$here/programs/$1.$3" >"$tmp/$1-$2.$3"
  echo "$tmp/$1-$2.$3"
}

for w in "${workloads[@]}"; do
  read -r name prog size <<<"$w"
  ours=$(best "$qs" run "$(prepare "$prog" "$size" pas)")
  for p in "${peers[@]}"; do
    theirs=$(best "${peer_cmd[$p]}" "$(prepare "$prog" "$size" "${peer_ext[$p]}")")
    line "$name" "$ours" "$p" "$theirs"
  done
done

# Compiling a 10,000-line program: ours translates and builds it; the peers
# compile without running (Python compile(), perl -c, luac -p).
for l in pas py pl lua; do "$here/gen_compile.sh" $l >"$tmp/compile.$l"; done
ours=$(best "$qs" compile "$tmp/compile.pas")
for p in "${peers[@]}"; do
  case $p in
    python3.11) theirs=$(best /usr/bin/python3.11 -c "import sys; compile(open(sys.argv[1]).read(), 'c', 'exec')" "$tmp/compile.py") ;;
    perl) theirs=$(best /usr/bin/perl -c "$tmp/compile.pl") ;;
    lua5.4) theirs=$(best /usr/bin/luac5.4 -p "$tmp/compile.lua") ;;
  esac
  line "compile-10k-lines" "$ours" "$p" "$theirs"
done

"$build/bin/bench_scriptlib" | sed 's/^/libs\t/'

if [ "${1:-}" = --callgrind ]; then
  command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
  for w in "${workloads[@]}"; do
    read -r name prog size <<<"$w"
    small=$((size / 10))
    [ "$prog" = fib ] && small=$((size - 5))
    printf 'callgrind\t%s\t%s\n' "$prog-$small" "$(count "$qs" run "$(prepare "$prog" "$small" pas)")"
  done
  printf 'callgrind\t%s\t%s\n' "compile-10k-lines" "$(count "$qs" compile "$tmp/compile.pas")"
  # The libraries' workloads one at a time, only the workload itself counted.
  for w in register-all-libraries script-control-property-read-write native-control-property-read-write \
           script-stringlist-find native-stringlist-find; do
    out=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
          "$build/bin/bench_scriptlib" 100000 --workload "$w" 2>&1)
    ins=$(sed -n 's/.*Collected : //p' <<<"$out" | tr -d ,)
    ops=$(awk -F'\t' -v w="$w" '$1 == w { print $2 }' <<<"$out")
    printf 'callgrind\tlibs-%s\t%s\t%s per operation\n' "$w" "$ins" "$((ins / ops))"
  done
fi
