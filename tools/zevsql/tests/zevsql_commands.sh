#!/usr/bin/env bash
# Command-line checks of zevsql: SQL from -e, a file and standard input on a
# file and on MEMORY; the text forms of values; parameters; rows affected;
# failures with exit code 2; passwords from the environment or a file only;
# --describe, --tokens and --batch (streamed: answers flushed when no
# further statement waits).
set -u
zevsql=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  [ "$2" = "$3" ] || { echo "FAIL: $1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"); fail=1; }
}
has() {  # has DESCRIPTION TEXT NEEDLE
  case "$2" in *"$3"*) ;; *) echo "FAIL: $1: no '$3' in:"; echo "$2"; fail=1 ;; esac
}
unset ZEVDB_PASSWORD
db="$dir/t.zdb"

# A new file is made; the counts go to stderr, the rows to stdout.
out=$("$zevsql" "$db" -e "CREATE TABLE p (id INTEGER, name VARCHAR(20), score DOUBLE, born DATE, at TIMESTAMP,
  ok BOOLEAN, note MEMO, PRIMARY KEY (id));
  INSERT INTO p VALUES (1, 'ann', 1.5, CAST('2001-02-03' AS DATE), CAST('2001-02-03 04:05:06' AS TIMESTAMP), TRUE, 'a'),
  (2, 'bob', 0.1, NULL, NULL, FALSE, NULL), (3, 'tab	here', 1e20, NULL, NULL, NULL, 'x')" 2>"$dir/err")
check "create and insert: no rows" "" "$out"
check "create and insert: counts" "$(printf 'rows affected: 0\nrows affected: 3')" "$(cat "$dir/err")"

check "values and header" "$(printf '%s\n' \
  $'id\tname\tscore\tborn\tat\tok\tnote' \
  $'1\tann\t1.5\t2001-02-03\t2001-02-03 04:05:06\ttrue\ta' \
  $'2\tbob\t0.1\t\\N\t\\N\tfalse\t\\N' \
  $'3\ttab\\there\t1e+20\t\\N\t\\N\t\\N\tx')" "$("$zevsql" "$db" -e 'SELECT * FROM p ORDER BY id' 2>&1)"

# Every result of a script, each with its header.
check "two results" "$(printf 'n\n3\nid\n1\n')" \
  "$("$zevsql" "$db" -e 'SELECT COUNT(*) AS n FROM p; SELECT id FROM p WHERE id = 1' 2>/dev/null)"

# A file and standard input.
printf 'UPDATE p SET score = score * 2 WHERE id <= 2;\nSELECT score FROM p WHERE id = 2\n' > "$dir/s.sql"
check "from a file" "$(printf 'score\n0.2')" "$("$zevsql" "$db" "$dir/s.sql" 2>/dev/null)"
check "from a file: count" "rows affected: 2" "$("$zevsql" "$db" "$dir/s.sql" 2>&1 >/dev/null)"
check "from stdin" "$(printf 'name\nbob')" "$(echo "SELECT name FROM p WHERE id = 2" | "$zevsql" "$db" 2>/dev/null)"

# Parameters carry values, typed or as text.
check "parameters" "$(printf 'name\nann')" \
  "$("$zevsql" "$db" -P n=1:integer -P d=2001-02-03:date -e 'SELECT name FROM p WHERE id = :n AND born = :d')"
check "a text parameter with a colon" "$(printf 'x\na:b')" "$("$zevsql" "$db" -P s=a:b -e 'SELECT :s AS x FROM p WHERE id = 1')"
err=$("$zevsql" "$db" -P t=p -e 'SELECT * FROM :t' 2>&1)
check "a parameter as table name: exit" "2" "$?"
has "a parameter as table name" "$err" "cannot stand for a table"
"$zevsql" "$db" -P n=x:integer -e 'SELECT 1' >/dev/null 2>&1
check "a bad typed parameter: usage error" "1" "$?"

# Failures: the engine's message whole, exit 2, the statement named.
err=$("$zevsql" "$db" -e 'SELECT * FROM nosuch' 2>&1)
check "missing table: exit" "2" "$?"
has "missing table" "$err" "nosuch"
err=$("$zevsql" "$db" -e 'INSERT INTO p (id) VALUES (9); SELEC x' 2>&1)
check "bad second statement: exit" "2" "$?"
has "bad second statement" "$err" "SQL statement 2: "
check "the first statement ran" "$(printf 'id\n9')" "$("$zevsql" "$db" -e 'SELECT id FROM p WHERE id = 9')"
# A script runs a statement at a time; an error names its place in the script.
err=$("$zevsql" "$db" -e "SELECT id FROM p WHERE id = 1; SELECT id FROM p WHERE id = 2;
  SELECT id FROM p WHERE id = 3; SELECT id FROM p WHERE id = 1 x" 2>&1)
check "a script: exit" "2" "$?"
check "a script: rows, then the error at its place" "$(printf 'id\n1\nid\n2\nid\n3\n%s' \
  "SQL statement 4: End of SQL command expected, but 'x' found at line 2, column 64 - Native error: 20260")" "$err"
# A statement at a time: a broken token later in a file stops it there.
printf "SELECT id FROM p WHERE id = 9;\nDELETE FROM p WHERE id = 9;\nSELECT 'x FROM p\n" > "$dir/broken.sql"
out=$("$zevsql" "$db" "$dir/broken.sql" 2>"$dir/err")
check "a broken third statement: exit" "2" "$?"
check "a broken third statement: the first result" "$(printf 'id\n9')" "$out"
has "a broken third statement" "$(cat "$dir/err")" "SQL statement 3: Unterminated string at line 3, column 8"
check "the second statement ran" "" "$("$zevsql" "$db" -e 'SELECT id FROM p WHERE id = 9' | tail -n +2)"

# MEMORY lives for the process.
check "memory" "$(printf 'a\n2')" \
  "$("$zevsql" MEMORY -e 'CREATE TABLE m (a INTEGER); INSERT INTO m VALUES (1), (2); SELECT MAX(a) AS a FROM m' 2>/dev/null)"

# --describe and --tokens.
check "describe" "$(printf '%s\n' $'column\ttype\tnull\tdefault' $'id\tINTEGER\tNULL\t\\N' \
  $'name\tSTRING(20)\tNULL\t\\N' $'score\tFLOAT\tNULL\t\\N' $'born\tDATE\tNULL\t\\N' \
  $'at\tTIMESTAMP\tNULL\t\\N' $'ok\tLOGICAL\tNULL\t\\N' $'note\tMEMO\tNULL\t\\N' \
  $'index\tC_PK$id\tprimary\tid')" "$("$zevsql" "$db" --describe p 2>&1)"
has "tokens" "$("$zevsql" MEMORY --tokens -e 'SELECT a FROM t PASSWORD "secret"')" "SELECT"
case "$("$zevsql" MEMORY --tokens -e 'SELECT a FROM t PASSWORD "secret"')" in
  *secret*) echo "FAIL: tokens show the password"; fail=1 ;;
esac

# Passwords: never on the command line; from the environment or a file.
"$zevsql" "$db" --password x -e 'SELECT 1' >/dev/null 2>&1
check "--password refused" "1" "$?"

# The batch: one process, one answer per statement.
out=$(printf '%s\n' 'SELECT id, name FROM p WHERE id < 3 ORDER BY id' ';;' 'DELETE FROM p WHERE id = 9' ';;' \
  'SELECT * FROM nosuch' ';;' 'SELECT COUNT(*) FROM p' ';;' | "$zevsql" --batch "$db")
check "batch" "$(printf '%s\n' ok $'1\tann' $'2\tbob' . ok . $'error\tError on opening table "nosuch" (InMemory = 0) in SQL query: Table \'nosuch\' not exists. - Native error: 30396 - Native error: 10303' . ok 3 .)" \
  "$out"

# An answer past what the batch holds in memory comes whole; one that fails
# after that many rows is the failure alone.
vals=$(seq 1 400 | sed 's/.*/(&)/' | paste -sd, -)
out=$(printf '%s\n' "CREATE TABLE n (x INTEGER); INSERT INTO n VALUES $vals" ';;' \
  'SELECT a.x, b.x FROM n a, n b' ';;' 'SELECT a.x, 10 / (a.x * 1000 + b.x - 400400) FROM n a, n b' ';;' \
  'SELECT COUNT(*) FROM n' ';;' | "$zevsql" --batch MEMORY)
check "batch: a long answer" "160000 1193600" "$(printf '%s\n' "$out" | sed -n '4,160003p' | sort -u | wc -l) \
$(printf '%s\n' "$out" | sed -n '4,160003p' | wc -c)"
check "batch: a long answer's end" "." "$(printf '%s\n' "$out" | sed -n '160004p')"
has "batch: a long answer that fails" "$(printf '%s\n' "$out" | sed -n '160005p')" "error"
check "batch: after the failure" "$(printf '%s\n' . ok 400 .)" "$(printf '%s\n' "$out" | sed -n '160006,$p')"

# Integers of every width print as their digits; a batch that repeats a query
# answers from the table as it stands after each change.
q='SELECT s, i, l FROM w WHERE i <= 0'
out=$(printf '%s\n' 'CREATE TABLE w (s SMALLINT, i INTEGER, l LARGEINT)' ';;' \
  'INSERT INTO w VALUES (-32768, -2147483648, -9223372036854775807), (32767, 2147483647, 9223372036854775807)' ';;' \
  "$q" ';;' "$q" ';;' 'UPDATE w SET i = 0 WHERE s = 32767' ';;' "$q" ';;' "$q" ';;' 'DROP TABLE w' ';;' "$q" ';;' \
  | "$zevsql" --batch MEMORY)
first=$(printf '%s\n' ok $'-32768\t-2147483648\t-9223372036854775807' .)
both=$(printf '%s\n' ok $'-32768\t-2147483648\t-9223372036854775807' $'32767\t0\t9223372036854775807' .)
check "batch: integers and a repeated query" "$(printf '%s\n' ok . ok . "$first" "$first" ok . "$both" "$both" ok . \
  $'error\tError on opening table "w" (InMemory = 1) in SQL query: Table not found, table name = w - Native error: 10028 - Native error: 10303' .)" \
  "$out"

# Computed columns stream to the batch as their copy would print them: dates,
# NULLs, texts with a tab (NULL || '!' is '!', as in the copy), a repeated
# query; a failure on a later row answers the error alone.
q=$'SELECT id, COALESCE(d, d), CASE WHEN id > 1 THEN t || \'!\' END, id * 2 FROM e'
out=$(printf '%s\n' 'CREATE TABLE e (id INTEGER, d DATE, t VARCHAR(8))' ';;' \
  $'INSERT INTO e VALUES (1, CAST(\'2021-03-04\' AS DATE), \'a\'), (2, NULL, \'b\tc\'), (3, CAST(\'1999-12-31\' AS DATE), NULL)' ';;' \
  "$q" ';;' "$q" ';;' 'SELECT id, 10 / (id - 3) FROM e' ';;' | "$zevsql" --batch MEMORY)
rows=$(printf '%s\n' ok $'1\t2021-03-04\t\\N\t2' $'2\t\\N\tb\\tc!\t4' $'3\t1999-12-31\t!\t6' .)
check "batch: computed columns" \
  "$(printf '%s\n' ok . ok . "$rows" "$rows" $'error\tDivision error: Division by zero - Native error: 30128' .)" "$out"

# Dates at the calendar's ends and a leap day print with four-digit years,
# stored and computed alike.
out=$(printf '%s\n' 'CREATE TABLE f (d DATE)' ';;' \
  $'INSERT INTO f VALUES (CAST(\'0001-01-01\' AS DATE)), (CAST(\'0999-01-09\' AS DATE)), (CAST(\'9999-12-31\' AS DATE)), (CAST(\'2000-02-29\' AS DATE))' ';;' \
  'SELECT d, COALESCE(d, d) FROM f' ';;' | "$zevsql" --batch MEMORY)
check "batch: dates' text" "$(printf '%s\n' ok . ok . ok $'0001-01-01\t0001-01-01' $'0999-01-09\t0999-01-09' \
  $'9999-12-31\t9999-12-31' $'2000-02-29\t2000-02-29' .)" "$out"

# The empty text is a text column of the copy and of the stream alike (read
# as NULL, as a stored empty text is).
out=$(printf '%s\n' "SELECT id, '' FROM p WHERE id <= 2" ';;' "SELECT id, TRIM('') || '' FROM p WHERE id <= 2" ';;' \
  "SELECT id, '' FROM p WHERE id <= 2 ORDER BY id" ';;' | "$zevsql" --batch "$db")
rows=$(printf '%s\n' ok $'1\t\\N' $'2\t\\N' .)
check "batch: the empty text" "$(printf '%s\n' "$rows" "$rows" "$rows")" "$out"
check "the empty text, copied" "$(printf 'id\te\n2\t\\N\n1\t\\N')" \
  "$("$zevsql" "$db" -e "SELECT id, '' AS e FROM p WHERE id <= 2 ORDER BY id DESC" 2>&1)"

# Texts to escape at either end and twice in a row, a NULL and texts of
# other lengths in the same column, answered one statement after another.
out=$(printf '%s\n' 'CREATE TABLE w (k INTEGER, v VARCHAR(12), PRIMARY KEY (k))' ';;' \
  $'INSERT INTO w VALUES (1, \'\\a\tb\\\'), (2, NULL), (3, \'x\t\tyz\'), (4, \'l1\nl2\')' ';;' \
  'SELECT v, k FROM w WHERE k = 1' ';;' 'SELECT v, k FROM w WHERE k = 2' ';;' 'SELECT v, k FROM w WHERE k = 3' ';;' \
  'SELECT v, k FROM w WHERE k = 4' ';;' 'SELECT v, k FROM w WHERE k = 1' ';;' | "$zevsql" --batch MEMORY)
first=$(printf '%s\n' ok $'\\\\a\\tb\\\\\t1' .)
check "batch: texts escaped" "$(printf '%s\n' ok . ok . "$first" ok $'\\N\t2' . ok $'x\\t\\tyz\t3' . \
  ok $'l1\\nl2\t4' . "$first")" "$out"

# A text is looked at eight bytes at a time: a tab, a backslash, a control
# character and a character outside ASCII at every place of texts of 1 to 20
# characters, each answered as the general conversion escapes it.
in='CREATE TABLE e (k INTEGER, v VARCHAR(24), PRIMARY KEY (k))'$'\n;;\n'
want=$(printf '%s\n' ok .)
k=0
for special in $'\t' '\' $'\x01' 'ж'; do
  for len in $(seq 1 20); do
    for at in $(seq 0 $((len - 1))); do
      k=$((k + 1))
      head=$(printf "%${at}s" '' | tr ' ' 'a')
      tail=$(printf "%$((len - at - 1))s" '' | tr ' ' 'z')
      v="$head$special$tail"
      in+="INSERT INTO e VALUES ($k, '$v')"$'\n;;\n'"SELECT v FROM e WHERE k = $k"$'\n;;\n'
      e=${v//\\/\\\\}
      e=${e//$'\t'/\\t}
      want+=$'\n'$(printf '%s\n' ok . ok "$e" .)
    done
  done
done
check "batch: texts of every length, a character to escape or outside ASCII at every place" "$want" \
  "$(printf '%s' "$in" | "$zevsql" --batch MEMORY)"

# Statement ends: an empty statement and one of blank lines (each answered
# as blank), CR LF line ends (one CR dropped; a CR inside a line is the
# text's), a last statement without its ";;" and its last line without its
# line end, and a ";;" as the last line without its line end; blank lines
# left at the end are no statement.
blank=$'error\tBlank SQL command - Native error: 30145'
out=$(printf ';;\n\n\n;;\nCREATE TABLE t (a INTEGER)\r\n;;\r\nINSERT INTO t VALUES (1)\r\n;;\nSELECT a\r\nFROM t\r\n;;\nSELECT a FROM t WHERE a = 1\r\r\n;;\nSELECT '"'"'x\ry'"'"' FROM t\n;;\r\n  \t\n\nSELECT COUNT(*)\nFROM t' \
  | "$zevsql" --batch MEMORY)
check "batch: statement ends" "$(printf '%s\n' "$blank" . "$blank" . ok . ok . ok 1 . ok 1 . ok 'x\ry' . ok 1 .)" "$out"
out=$(printf 'CREATE TABLE t (a INTEGER)\n;;\nSELECT COUNT(*) FROM t\n;;' | "$zevsql" --batch MEMORY)
check "batch: a last ';;' without its line end" "$(printf '%s\n' ok . ok 0 .)" "$out"
out=$(printf 'CREATE TABLE t (a INTEGER)\n;;\n \t\r\n\n' | "$zevsql" --batch MEMORY)
check "batch: blank lines at the end" "$(printf '%s\n' ok .)" "$out"

# Many statements in one write come back whole and in order; a lone statement
# is answered while standard input stays open, as an interactive caller
# waits for it.
batch="CREATE TABLE s (k INTEGER, v VARCHAR(10), PRIMARY KEY (k))"$'\n;;\n'
want=$(printf '%s\n' ok .)
nosuch=$'error\tCannot find field nosuch - Native error: 10305'
for i in $(seq 1 500); do  # past one block of input and of output
  batch+="INSERT INTO s VALUES ($i, 'v$i')"$'\n;;\n'"SELECT k, v FROM s WHERE k = $i"$'\n;;\n'
  batch+="SELECT COUNT(*) FROM s WHERE k <= $i"$'\r\n;;\r\n'"SELECT nosuch FROM s"$'\n;;\n'
  want+=$'\n'$(printf '%s\n' ok . ok "$i"$'\tv'"$i" . ok "$i" . "$nosuch" .)
done
check "batch: one write, every answer in order" "$want" "$(printf '%s' "$batch" | "$zevsql" --batch MEMORY)"
coproc zq { "$zevsql" --batch MEMORY; }
zq_pid=$zq_PID  # bash unsets zq_PID once the coprocess has ended
printf '%s\n' 'CREATE TABLE i (a INTEGER)' ';;' 'INSERT INTO i VALUES (7)' ';;' 'SELECT a FROM i' ';;' >&"${zq[1]}"
got=""
for _ in 1 2 3 4 5 6 7; do IFS= read -r -t 20 l <&"${zq[0]}" && got+="$l"$'\n'; done
check "batch: answered before the input ends" "$(printf '%s\n' ok . ok . ok 7 .)" "${got%$'\n'}"
printf '%s\n' 'SELECT a + 1 FROM i' ';;' >&"${zq[1]}"
got=""
for _ in 1 2 3; do IFS= read -r -t 20 l <&"${zq[0]}" && got+="$l"$'\n'; done
check "batch: a later lone statement too" "$(printf '%s\n' ok 8 .)" "${got%$'\n'}"
exec {zq[1]}>&-
wait "$zq_pid"
check "batch: ends with its input" "0" "$?"

exit $fail
