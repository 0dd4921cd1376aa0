#!/usr/bin/env bash
# Command-line checks of the zevdb table commands on the MEMORY database:
# one `run` script through create, import, dump, find, range, delete and
# check, compared with the expected output; then refused inputs.
source "$(dirname "$0")/common.sh" "$@"

printf 'id,name,score\n1,alpha,2.5\n2,"Be,ta",\n3,,7\n4,gamma,1\n5,alpha,3\n' > "$dir/t.csv"
cat > "$dir/script" <<SCRIPT
# a comment line
create-table MEMORY t id:integer,name:varchar(40),score:double,pic:blob --index pk:id:unique --index byname:name,id:nocase --index bydesc:score:desc
import MEMORY t $dir/t.csv
dump MEMORY t
dump MEMORY t --index byname --reverse
dump MEMORY t --index bydesc
find MEMORY t --index byname ALPHA
range MEMORY t --index pk --from 2 --to 4
delete MEMORY t --index byname alpha
dump MEMORY t --index pk
check MEMORY
SCRIPT
expected=$(printf '%s\n' \
  '5 rows imported' \
  $'1\talpha\t2.5\t\\N' $'2\tBe,ta\t\\N\t\\N' $'3\t\\N\t7\t\\N' $'4\tgamma\t1\t\\N' $'5\talpha\t3\t\\N' \
  $'4\tgamma\t1\t\\N' $'2\tBe,ta\t\\N\t\\N' $'5\talpha\t3\t\\N' $'1\talpha\t2.5\t\\N' $'3\t\\N\t7\t\\N' \
  $'3\t\\N\t7\t\\N' $'5\talpha\t3\t\\N' $'1\talpha\t2.5\t\\N' $'4\tgamma\t1\t\\N' $'2\tBe,ta\t\\N\t\\N' \
  $'1\talpha\t2.5\t\\N' $'5\talpha\t3\t\\N' \
  $'2\tBe,ta\t\\N\t\\N' $'3\t\\N\t7\t\\N' $'4\tgamma\t1\t\\N' \
  '2 rows deleted' \
  $'2\tBe,ta\t\\N\t\\N' $'3\t\\N\t7\t\\N' $'4\tgamma\t1\t\\N' \
  't: 3 records, index pk 3, index byname 3, index bydesc 3, ok')
out=$("$zevdb" run "$dir/script" 2>&1)
if [ "$out" != "$expected" ]; then
  echo "FAIL: run script"; diff <(echo "$expected") <(echo "$out"); fail=1
fi

# Each of these must fail with a message on stderr.
while IFS='|' read -r script; do
  [ -z "$script" ] && continue
  printf '%s\n' "$script" | tr ';' '\n' > "$dir/bad"
  if "$zevdb" run "$dir/bad" >/dev/null 2>"$dir/err"; then
    echo "FAIL: succeeded: $script"; fail=1
  elif [ ! -s "$dir/err" ]; then
    echo "FAIL: no message: $script"; fail=1
  fi
done <<'CASES'
create-table MEMORY a id:nosuchtype
create-table MEMORY a idinteger
dump MEMORY missing
create-table MEMORY a id:integer --index pk:nosuchcolumn
create-table MEMORY a id:integer --index pk:id:unique;import MEMORY a /nonexistent.csv
create-table MEMORY a id:integer --index pk:id:unique;dump MEMORY a --index nosuch
create-table MEMORY a id:integer --index pk:id:unique;find MEMORY a --index pk 1 2
frobnicate MEMORY
CASES
printf 'id\n1\n1\n' > "$dir/dup.csv"
printf 'create-table MEMORY u id:integer --index pk:id:unique\nimport MEMORY u %s\n' "$dir/dup.csv" > "$dir/dup"
if "$zevdb" run "$dir/dup" >/dev/null 2>&1; then echo "FAIL: duplicate key imported"; fail=1; fi
exit $fail
