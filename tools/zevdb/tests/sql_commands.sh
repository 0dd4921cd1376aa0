#!/usr/bin/env bash
# Command-line checks of zevdb sql and export-sql: a script through the query
# component with its results and counts, parameters, errors; then a round
# trip: a table of every column type with BLOBs and indexes exported and run
# again into a fresh database shows the same description and rows.
source "$(dirname "$0")/common.sh" "$@"
db="$dir/a.zdb"

out=$("$zevdb" sql "$db" -e "SELECT 1" 2>&1)
[ $? -ne 0 ] || { echo "FAIL: sql on a missing file without --create"; fail=1; }
has "missing file" "$out" "no database file"

# A script: counts on stderr, the last query's rows on stdout.
out=$("$zevdb" sql --create "$db" 2>"$dir/err" <<'SQL'
CREATE TABLE emp (id INTEGER, name VARCHAR(20), born DATE, pay DOUBLE, PRIMARY KEY (id));
INSERT INTO emp VALUES (1, 'Ann', '1990-05-01', 10.5), (2, 'Bob', NULL, 0.25), (3, 'tab	here', '2000-01-31', -1);
SELECT id, name, born, pay FROM emp WHERE id > 1 ORDER BY id
SQL
)
check "script rows" "$(printf 'id\tname\tborn\tpay\n2\tBob\t\\N\t0.25\n3\ttab\\there\t2000-01-31\t-1')" "$out"
check "script counts" "$(printf 'rows affected: 0\nrows affected: 3')" "$(cat "$dir/err")"

# A query in the middle of a script prints too; a statement at the end without rows gives its count.
out=$("$zevdb" sql "$db" -e "SELECT name FROM emp WHERE id = 1; DELETE FROM emp WHERE id = 3" 2>"$dir/err")
check "middle query" "$(printf 'name\nAnn')" "$out"
check "last count" "rows affected: 1" "$(cat "$dir/err")"

# Parameters by name and type; an unknown parameter and a bad value are refused.
out=$("$zevdb" sql "$db" -e "SELECT name FROM emp WHERE id = :id OR born = :d" -P id=2:integer -P d=1990-05-01:date)
check "parameters" "$(printf 'name\nAnn\nBob')" "$out"
out=$("$zevdb" sql "$db" -e "SELECT name FROM emp WHERE id = :id" -P nope=1 2>&1)
[ $? -ne 0 ] || { echo "FAIL: unknown parameter accepted"; fail=1; }
has "unknown parameter" "$out" "Parameter 'nope' not found"
out=$("$zevdb" sql "$db" -e "SELECT name FROM emp WHERE id = :id" -P id=x:integer 2>&1)
[ $? -ne 0 ] || { echo "FAIL: bad integer accepted"; fail=1; }
has "bad value" "$out" "is no integer value"
# An engine error names the statement and leaves the earlier ones done.
out=$("$zevdb" sql "$db" -e "INSERT INTO emp (id, name) VALUES (4, 'Dan'); SELECT nothere FROM emp" 2>&1)
[ $? -ne 0 ] || { echo "FAIL: failing statement reported as success"; fail=1; }
has "statement named" "$out" "SQL statement 2: "
check "earlier kept" "$(printf 'name\nDan')" "$("$zevdb" sql "$db" -e "SELECT name FROM emp WHERE id = 4")"

# Round trip of every column type, BLOBs and indexes.
src="$dir/src.zdb"
"$zevdb" sql --create "$src" 2>/dev/null <<'SQL' || { echo "FAIL: source table"; fail=1; }
CREATE TABLE 'all types' (id AUTOINC, c CHAR(8), s VARCHAR(30) DEFAULT 'none', wc WIDECHAR(8), ws WIDESTRING(30),
  si SMALLINT, ti SHORTINT, i INTEGER NOT NULL DEFAULT 7, li LARGEINT, w WORD, b BYTE, ca CARDINAL,
  f FLOAT, sg SINGLE, ex EXTENDED, bo BOOLEAN, cu CURRENCY, d DATE, t TIME, dt DATETIME, ts TIMESTAMP,
  by BYTES(4), vb VARBYTES(8), bl BLOB BLOBCompressionAlgorithm BZIP BLOBCompressionMode 9, gr GRAPHIC,
  me MEMO, fm FORMATTEDMEMO, wm WIDEMEMO, g GUID, 'my col' INTEGER,
  PRIMARY KEY pk (id), UNIQUE INDEX byname (s DESC, i NOCASE), INDEX bydate (d, dt DESC));
INSERT INTO 'all types' (c, s, wc, ws, si, ti, i, li, w, b, ca, f, sg, ex, bo, cu, d, t, dt, ts, by, vb, bl, gr,
  me, fm, wm, g, 'my col') VALUES ('it''s', 'Привет', 'Ω', '日本語', -32768, -128, 2147483647, 9223372036854775807,
  65535, 255, 4294967295, 0.1, 1.5, -2.5e300, True, 12.3456, '1812-09-07', ToDate('23:59:58','HH24:NN:SS'),
  '2024-02-29 12:00:01', '1999-12-31 00:00:00', 'ab''c', 'x''y', MimeToBin('AAECAwQFBgcICQ=='),
  MimeToBin('iVBORw=='), 'memo ''q''', '{\rtf1}', 'wide ✓', '{01234567-89AB-CDEF-0123-456789ABCDEF}', 5);
INSERT INTO 'all types' (i) VALUES (1);
SQL
"$zevdb" export-sql "$src" 'all types' --data --blob-settings > "$dir/all.sql" || { echo "FAIL: export-sql"; fail=1; }
has "export quotes names" "$(cat "$dir/all.sql")" "CREATE TABLE 'all types' ("
dst="$dir/dst.zdb"
"$zevdb" sql --create "$dst" "$dir/all.sql" 2>/dev/null || { echo "FAIL: running the export"; fail=1; }
check "round trip rows" "$("$zevdb" dump "$src" 'all types')" "$("$zevdb" dump "$dst" 'all types')"
check "round trip description" "$("$zevdb" describe "$src" 'all types')" "$("$zevdb" describe "$dst" 'all types')"
check "round trip export" "$(cat "$dir/all.sql")" "$("$zevdb" export-sql "$dst" 'all types' --data --blob-settings)"
out=$("$zevdb" export-sql "$src" nosuch 2>&1)
[ $? -ne 0 ] || { echo "FAIL: export of a missing table"; fail=1; }

exit $fail
