#!/usr/bin/env bash
# SQL text through zevsql against the sqlite3 shell, and zevsql's file mode
# against its batch mode, on new database files.  One line per workload:
#   workload <TAB> ours s <TAB> peer <TAB> peer s <TAB> ratio (ours / peer)
#  - load/ROWS: ROWS rows (default 1000000: integer key ascending, a text
#    with a quote, a float, a negative integer) in INSERT statements of 500
#    rows in one transaction, a unique index on the key; `zevsql DB FILE`
#    against `sqlite3 DB < FILE`.
#  - file-select/N, file-insert/N: N (default 20000) point lookups by key
#    and N one-row INSERTs (each its own commit) as one script file, against
#    the same statements through `zevsql --batch`.
# The best of three runs each.  Arguments: ROWS [N].  Needs the sqlite3
# shell (Debian package sqlite3, installed when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
rows=${1:-1000000}
stmts=${2:-20000}
if ! command -v sqlite3 >/dev/null; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get install -y -qq sqlite3 >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target zevsql >/dev/null
zevsql=$build/bin/zevsql
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

schema="CREATE TABLE t (id INTEGER, name VARCHAR(40), score DOUBLE, qty INTEGER);
CREATE UNIQUE INDEX pk ON t (id);"
awk -v n="$rows" -v begin="START TRANSACTION;" -v schema="$schema" 'BEGIN {
  print schema; print begin
  for (i = 1; i <= n; i += 500) {
    s = "INSERT INTO t VALUES "
    for (j = i; j < i + 500 && j <= n; j++)
      s = s (j > i ? ", " : "") sprintf("(%d, %cclient %d of O%c%cHara%c, %.2f, %d)", j, 39, j * 7 % 1000, 39, 39, 39, (j * 37 % 100000) / 100.0, -(j % 50))
    print s ";"
  }
  print "COMMIT;"
}' > "$dir/load.sql"
sed 's/^START TRANSACTION;$/BEGIN;/' "$dir/load.sql" > "$dir/load-sqlite.sql"
awk -v n="$stmts" -v rows="$rows" 'BEGIN { srand(5)
  for (i = 1; i <= n; i++) printf "SELECT name, score FROM t WHERE id = %d;\n", int(rand() * rows) + 1 }' > "$dir/select.sql"
awk -v n="$stmts" -v rows="$rows" 'BEGIN {
  for (i = 1; i <= n; i++) printf "INSERT INTO t VALUES (%d, %cone %d%c, %d.5, %d);\n", rows + i, 39, i, 39, i, i % 7 }' > "$dir/insert.sql"
for f in select insert; do sed 's/;$/\n;;/' "$dir/$f.sql" > "$dir/$f.batch"; done

TIMEFORMAT=%R
seconds() { { time "$@" >/dev/null 2>&1; } 2>&1; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
line() { awk -v w="$1" -v o="$2" -v p="$3" -v s="$4" 'BEGIN { printf "%s\t%s\t%s\t%s\t%.2f\n", w, o, p, s, o / s }'; }

zl=999 sl=999 zf=999 zb=999 zi=999 zj=999
for _ in 1 2 3; do
  rm -f "$dir/z.db" "$dir/s.db"
  zl=$(min "$zl" "$(seconds "$zevsql" "$dir/z.db" "$dir/load.sql")")
  sl=$(min "$sl" "$(seconds sh -c "sqlite3 '$dir/s.db' < '$dir/load-sqlite.sql'")")
  zf=$(min "$zf" "$(seconds "$zevsql" "$dir/z.db" "$dir/select.sql")")
  zb=$(min "$zb" "$(seconds sh -c "'$zevsql' --batch '$dir/z.db' < '$dir/select.batch'")")
  cp "$dir/z.db" "$dir/z2.db"
  zi=$(min "$zi" "$(seconds "$zevsql" "$dir/z.db" "$dir/insert.sql")")
  zj=$(min "$zj" "$(seconds sh -c "'$zevsql' --batch '$dir/z2.db' < '$dir/insert.batch'")")
done
[ "$("$zevsql" "$dir/z.db" -e 'SELECT COUNT(*) AS n FROM t' | tail -1)" = "$((rows + stmts))" ] ||
  { echo "zevsql lost rows" >&2; exit 1; }
[ "$(sqlite3 "$dir/s.db" 'SELECT count(*) FROM t')" = "$rows" ] || { echo "sqlite3 lost rows" >&2; exit 1; }
line "load/$rows" "$zl" sqlite3 "$sl"
line "file-select/$stmts" "$zf" batch "$zb"
line "file-insert/$stmts" "$zi" batch "$zj"
