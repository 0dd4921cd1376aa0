#!/usr/bin/env bash
# zevdb import and dump against the sqlite3 shell on the same rows: a CSV of
# ROWS rows (default 100000, ids in random order) imported into an indexed
# table of a new database file, then every row written out in index order.
# The best of three runs of each step, one line per tool:
#   tool <TAB> import s <TAB> ordered dump s <TAB> total s
# Needs the sqlite3 shell (Debian package sqlite3, installed when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
rows=${1:-100000}
if ! command -v sqlite3 >/dev/null; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get install -y -qq sqlite3 >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zevdb >/dev/null
zevdb=$build/bin/zevdb
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
awk -v n="$rows" 'BEGIN {
  srand(7); for (i = 1; i <= n; i++) id[i] = i
  for (i = n; i > 1; i--) { j = int(rand() * i) + 1; t = id[i]; id[i] = id[j]; id[j] = t }
  print "id,name,score"
  for (i = 1; i <= n; i++) printf "%d,customer %d of Moscow,%.2f\n", id[i], id[i] * 7 % 1000, rand() * 1000
}' > "$dir/rows.csv"

TIMEFORMAT=%R
seconds() { { time "$@" >/dev/null 2>&1; } 2>&1; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }

zi=999 zd=999 si=999 sd=999
for _ in 1 2 3; do
  rm -f "$dir/z.db" "$dir/s.db"
  "$zevdb" create "$dir/z.db"
  "$zevdb" create-table "$dir/z.db" t "id:integer,name:varchar(40),score:double" --index pk:id:unique
  zi=$(min "$zi" "$(seconds "$zevdb" import "$dir/z.db" t "$dir/rows.csv")")
  zd=$(min "$zd" "$(seconds "$zevdb" dump "$dir/z.db" t --index pk)")
  sqlite3 "$dir/s.db" "CREATE TABLE t(id INTEGER, name TEXT, score REAL); CREATE UNIQUE INDEX pk ON t(id);"
  si=$(min "$si" "$(seconds sqlite3 "$dir/s.db" ".import --csv --skip 1 $dir/rows.csv t")")
  sd=$(min "$sd" "$(seconds sqlite3 -separator $'\t' "$dir/s.db" "SELECT * FROM t ORDER BY id")")
done
[ "$("$zevdb" dump "$dir/z.db" t --index pk | wc -l)" = "$rows" ] || { echo "zevdb lost rows" >&2; exit 1; }
[ "$(sqlite3 "$dir/s.db" "SELECT count(*) FROM t")" = "$rows" ] || { echo "sqlite3 lost rows" >&2; exit 1; }
printf 'tool\timport s\tordered dump s\ttotal s\n'
printf 'zevdb\t%s\t%s\t%s\n' "$zi" "$zd" "$(awk -v a="$zi" -v b="$zd" 'BEGIN { print a + b }')"
printf 'sqlite3\t%s\t%s\t%s\n' "$si" "$sd" "$(awk -v a="$si" -v b="$sd" 'BEGIN { print a + b }')"
