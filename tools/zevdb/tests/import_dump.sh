#!/usr/bin/env bash
# Command-line checks of import, dump and create-table on database files:
# a dump of every column type imports again to the same table; bad input is
# refused with its line and column and leaves the table as it was; a file
# marked for repair or held by another process is not written to; check
# bounds its walk by the file.
source "$(dirname "$0")/common.sh" "$@"
at_exit() { kill %1 2>/dev/null; }
# refused DESCRIPTION EXPECTED-MESSAGE-PART COMMAND...: fails, says so on stderr, prints no "imported"
refused() {
  local what=$1 want=$2
  shift 2
  if "$@" >"$dir/out" 2>"$dir/err"; then
    echo "FAIL: $what: succeeded"; fail=1
  elif ! grep -qF -- "$want" "$dir/err"; then
    echo "FAIL: $what: message '$(cat "$dir/err")' lacks '$want'"; fail=1
  elif grep -q imported "$dir/out"; then
    echo "FAIL: $what: reported rows imported"; fail=1
  fi
}

# Every column type, NULLs, escapes, non-ASCII text and binary bytes (an
# empty text is stored as NULL by the engine, so none is given).
db="$dir/a.db"
"$zevdb" create "$db"
cols='id:autoinc,c:char(5),v:varchar(12),wc:widechar(3),wv:widestring(12),si:smallint,ti:shortint,i:integer'
cols+=',li:largeint,w:word,by:byte,ca:cardinal,sg:single,db:double,ex:extended,bo:boolean,cu:currency'
cols+=',da:date,tm:time,dt:datetime,ts:timestamp,bt:bytes(4),vb:varbytes(6),bl:blob,gr:graphic,me:memo'
cols+=',fm:formattedmemo,wm:widememo'
for t in t u; do "$zevdb" create-table "$db" $t "$cols" --index pk:id:unique || { echo "FAIL: create-table $t"; fail=1; }; done
nulls=$(printf '\t\\N%.0s' $(seq 27))
printf '%s\n' \
  $'1\tabc\ttab\\there\tЖЖ\tЖук\\\\x\t-32768\t-128\t-2147483648\t-9223372036854775808\t65535\t255\t4294967295\t1.5\t0.1\t1e+300\ttrue\t12.3456\t2024-02-29\t23:59:59.999\t1899-12-30 00:00:00\t0001-01-01 12:00:00\tab\\x01c\tqq\\xffz\tbin\\x00\\xffы\t\\N\tпамять\\nстрока\tf\\tm\tширокий\\r\\n' \
  "2$nulls" \
  $'3\tq\tx\\\\N\tы\tЖ\\t\t0\t0\t0\t0\t0\t0\t0\t-0.25\t4.5\t3.14159265358979324\tfalse\t-0.0001\t1900-01-01\t00:00:00\t2099-12-31 23:59:59.500\t1970-01-01 00:00:00.001\tz\tv\tx\ty\tz\t\\x01\tw' \
  > "$dir/all.tsv"
check "import of every type" "3 rows imported" "$("$zevdb" import "$db" t "$dir/all.tsv" 2>&1)"
"$zevdb" dump "$db" t > "$dir/t.tsv"
check "dump of every type" "$(cat "$dir/all.tsv")" "$(cat "$dir/t.tsv")"
check "re-import of the dump" "3 rows imported" "$("$zevdb" import "$db" u "$dir/t.tsv" 2>&1)"
check "round trip" "$(cat "$dir/t.tsv")" "$("$zevdb" dump "$db" u)"
"$zevdb" check "$db" >/dev/null || { echo "FAIL: check after the round trip"; fail=1; }

# Bad input: refused with line and column; the table keeps what it had.
"$zevdb" create-table "$db" n "id:integer,d:double,s:varchar(10)" --index pk:id:unique
printf 'id,d,s\n1,4.5,x\n' > "$dir/ok.csv"
check "good csv" "1 rows imported" "$("$zevdb" import "$db" n "$dir/ok.csv")"
bad() {  # bad DESCRIPTION MESSAGE-PART CONTENT
  printf "$3" > "$dir/bad.csv"
  refused "$1" "$2" "$zevdb" import "$db" n "$dir/bad.csv"
  check "$1: table unchanged" "1	4.5	x" "$("$zevdb" dump "$db" n)"
}
bad "number out of range" "line 3, column 2 (d): 1e400 is out of range" 'id,d\n2,1.5\n3,1e400\n'
bad "not a number" 'line 2, column 2 (d): "4,5" is not a number' 'id,d\n2,"4,5"\n'
bad "integer out of range" "line 2, column 1 (id): 2147483648 is out of range" 'id\n2147483648\n'
bad "repeated header column" 'line 1: column "ID" is named twice' 'id,d,ID\n2,1,3\n'
bad "unknown header column" 'line 1: column "zz" is not in the table' 'id,zz\n2,1\n'
bad "invalid UTF-8" "line 2, column 2 (s): is not valid UTF-8" 'id,s\n2,a\xff\n'
bad "NUL byte" "line 2, column 2 (s): holds a NUL byte" 'id,s\n2,a\0b\n'
bad "text too long" "line 2, column 2 (s): is 11 characters long; the column holds 10" 'id,s\n2,01234567890\n'
bad "not in the code page" "line 2, column 2 (s): holds characters the code page" 'id,s\n2,\xe4\xb8\xad\n'
bad "duplicate key" "line 3: insert" 'id\n2\n1\n'
bad "bad last line" "line 6, column 1 (id):" 'id,s\n2,a\n3,b\n4,c\n5,d\nlast,e\n'
bad "field count" "line 3: expected 2 fields, got 3" 'id,s\n2,a\n3,b,c\n'
"$zevdb" create-table "$db" e "id:integer,s:varchar(10)" --index pk:id:unique
printf 'id,s\n1,a\n2,b\n3,c\nlast,d\n' > "$dir/bad.csv"
refused "bad last line into an empty table" "line 5, column 1 (id):" "$zevdb" import "$db" e "$dir/bad.csv"
check "bad last line leaves the table empty" "" "$("$zevdb" dump "$db" e)"
printf '2\t1\tx\ty\n' > "$dir/bad.tsv"
refused "tsv field count" "line 1: expected 3 fields, got 4" "$zevdb" import "$db" n "$dir/bad.tsv"
printf '2\t1\tx\\q\n' > "$dir/bad.tsv"
refused "unknown escape" 'line 1, column 3 (s): unknown escape \q' "$zevdb" import "$db" n "$dir/bad.tsv"

# The dump's numbers and dates are the same in every locale.
"$zevdb" create-table "$db" f "x:double,y:date" || { echo "FAIL: create-table f"; fail=1; }
printf 'x,y\n4.5,2024-01-31\n' > "$dir/f.csv"
"$zevdb" import "$db" f "$dir/f.csv" >/dev/null
check "machine-readable dump" "4.5	2024-01-31" "$("$zevdb" dump "$db" f)"

# create-table checks its arguments.
long=$(printf 'x%.0s' $(seq 300))
refused "size not a number" 'column "a": "varchar(abc)" is not TYPE or TYPE(SIZE)' "$zevdb" create-table "$db" z "a:varchar(abc)"
refused "size missing" "VARCHAR needs a size from 1 to 65535" "$zevdb" create-table "$db" z "a:varchar"
refused "size too large" "VARCHAR needs a size from 1 to 65535" "$zevdb" create-table "$db" z "a:varchar(70000)"
refused "size where none fits" "INTEGER takes no size" "$zevdb" create-table "$db" z "a:integer(4)"
refused "empty column name" "a column has no name" "$zevdb" create-table "$db" z ":integer"
refused "empty table name" "the table has no name" "$zevdb" create-table "$db" "" "a:integer"
refused "long table name" "is longer than 255 characters" "$zevdb" create-table "$db" "$long" "a:integer"
refused "repeated column" 'column "A" is named twice' "$zevdb" create-table "$db" z "a:integer,A:integer"
refused "index column twice" 'index "k" names column "a" twice' "$zevdb" create-table "$db" z "a:integer" --index k:a,a
refused "index over no column" 'index "k": no column "b"' "$zevdb" create-table "$db" z "a:integer" --index k:b
refused "table exists" 'table "n" already exists' "$zevdb" create-table "$db" n "a:integer"
check "tables unchanged" "t
u
n
e
f" "$("$zevdb" tables "$db")"

# A file held by another process in single-user mode is not written to.
mkfifo "$dir/fifo"
"$zevdb" import "$db" n --csv "$dir/fifo" >/dev/null 2>&1 &
holder=$!
exec 3>"$dir/fifo"  # the import holds the file while it waits for its input
# A loaded machine can be slow to get the holder that far: wait for its open.
for _ in $(seq 100); do
  ls -l "/proc/$holder/fd" 2>/dev/null | grep -qF "$db" && break
  sleep 0.1
done
sleep 0.2
printf 'id\n7\n' > "$dir/one.csv"
refused "import into a held file" "another process has it open in single-user mode" "$zevdb" import "$db" n "$dir/one.csv"
printf 'id\n8\n' >&3
exec 3>&-
wait
check "the holder's rows, none of the other's" "1	4.5	x
8	\\N	\\N" "$("$zevdb" dump "$db" n --index pk)"

# A file marked for repair: read with a warning, never written.
cp "$db" "$dir/m.db"
printf '\001' | dd of="$dir/m.db" bs=1 seek=42 conv=notrunc status=none
refused "import into a marked file" "is marked for repair" "$zevdb" import "$dir/m.db" n "$dir/one.csv"
refused "create-table in a marked file" "is marked for repair" "$zevdb" create-table "$dir/m.db" z "a:integer"
check "marked file read" "1	4.5	x" "$("$zevdb" dump "$dir/m.db" n --index pk 2>"$dir/err" | head -1)"
grep -q "warning: .* is marked for repair" "$dir/err" || { echo "FAIL: no warning reading a marked file"; fail=1; }
cmp -s <(dd if="$dir/m.db" bs=1 skip=42 count=1 status=none) <(printf '\001') || { echo "FAIL: mark lost"; fail=1; }

# A page count the file cannot hold is one problem, and the walk stays in the file.
cp "$db" "$dir/h.db"
printf '\000\000\000\170' | dd of="$dir/h.db" bs=1 seek=30 conv=notrunc status=none
"$zevdb" check "$dir/h.db" > "$dir/out" 2>&1
check "impossible page count" "1" "$(grep -c 'TotalPageCount 2013265920 is impossible' "$dir/out")"
[ "$(wc -l < "$dir/out")" -le 3 ] || { echo "FAIL: check of a huge page count wrote $(wc -l < "$dir/out") lines"; fail=1; }

# An import killed at a moment spread over its run, its commit included: the
# commit journal makes the import all or nothing.  A kill inside the commit
# leaves the file marked with its journal; the next open for writing plays
# the journal back, and no repair is needed.
"$zevdb" create "$dir/k0.db"
"$zevdb" create-table "$dir/k0.db" k "id:integer,s:varchar(20),m:memo" --index pk:id:unique
awk 'BEGIN { for (i = 1; i <= 60000; i++) printf "%d\tvalue %d\tmemo of row %d\n", i, i, i }' > "$dir/k.tsv"
# How long a whole import takes here sets the moments of the kills.
start=$(date +%s%N)
cp "$dir/k0.db" "$dir/k.db"
"$zevdb" import "$dir/k.db" k "$dir/k.tsv" >/dev/null
whole=$(( ($(date +%s%N) - start) / 1000 ))
rm -f "$dir/k.db" "$dir/k.db-journal"
marked=0
for round in 1 2 3 4 5; do
  cp "$dir/k0.db" "$dir/k.db"
  "$zevdb" import "$dir/k.db" k "$dir/k.tsv" >/dev/null 2>&1 &
  # From half the import's time to all of it: its commit is in the second half.
  us=$(( whole / 2 + whole * (round - 1) / 10 + RANDOM % (whole / 10 + 1) ))
  sleep "$(printf '%d.%06d' $((us / 1000000)) $((us % 1000000)))"
  kill -9 $! 2>/dev/null
  wait $! 2>/dev/null
  "$zevdb" info "$dir/k.db" | grep -q RepairNeeded=1 && marked=$((marked + 1))
  "$zevdb" delete "$dir/k.db" k --index pk 0 >/dev/null  # an open for writing
  "$zevdb" info "$dir/k.db" | grep -q RepairNeeded=1 && { echo "FAIL: kill $round left the file marked"; fail=1; }
  [ -e "$dir/k.db-journal" ] && { echo "FAIL: kill $round: the journal is still there"; fail=1; }
  "$zevdb" check "$dir/k.db" > "$dir/out" 2>&1 || { echo "FAIL: check after kill $round: $(head -3 "$dir/out")"; fail=1; }
  grep -q "^note:" "$dir/out" && { echo "FAIL: kill $round left the killed transaction's pages"; fail=1; }
  rows=$("$zevdb" dump "$dir/k.db" k | wc -l)
  [ "$rows" = 0 ] || [ "$rows" = 60000 ] || { echo "FAIL: kill $round left $rows rows"; fail=1; }
done
[ "${2:-}" = --verbose ] && echo "$marked of 5 kills cut a commit"

exit $fail
