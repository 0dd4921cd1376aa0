#!/usr/bin/env bash
# Command-line checks of the table commands on database files: each command
# is a process of its own, so every step reopens the file.
set -u
zevdb=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  [ "$2" = "$3" ] || { echo "FAIL: $1: got '$3', expected '$2'"; fail=1; }
}

unset ZEVDB_PASSWORD
db="$dir/c.db"
"$zevdb" create "$db" || { echo "FAIL: create"; fail=1; }
check "no tables" "" "$("$zevdb" tables "$db")"
"$zevdb" create-table "$db" people "id:integer,name:varchar(20)" --index "pk:id:unique" || { echo "FAIL: create-table"; fail=1; }
"$zevdb" create-table "$db" empty "x:integer" || { echo "FAIL: create-table 2"; fail=1; }
printf 'id,name\n3,c\n1,a\n2,b\n' > "$dir/p.csv"
check "import" "3 rows imported" "$("$zevdb" import "$db" people "$dir/p.csv")"
check "tables" "people
empty" "$("$zevdb" tables "$db")"
check "dump" "3	c
1	a
2	b" "$("$zevdb" dump "$db" people)"
check "dump by index" "1	a
2	b
3	c" "$("$zevdb" dump "$db" people --index pk)"
"$zevdb" delete "$db" people --index pk 2 >/dev/null || { echo "FAIL: delete"; fail=1; }
check "after delete" "1	a
3	c" "$("$zevdb" dump "$db" people --index pk)"
"$zevdb" check "$db" >/dev/null || { echo "FAIL: check"; fail=1; }
"$zevdb" tables "$dir/missing.db" >/dev/null 2>&1 && { echo "FAIL: missing file accepted"; fail=1; }

printf 'secret\n' > "$dir/pw"
"$zevdb" create "$dir/e.db" --password-file "$dir/pw" || { echo "FAIL: create encrypted"; fail=1; }
check "encrypted, no tables" "" "$("$zevdb" tables "$dir/e.db" --password-file "$dir/pw")"
ZEVDB_PASSWORD=wrong "$zevdb" tables "$dir/e.db" >/dev/null 2>&1 && { echo "FAIL: wrong password accepted"; fail=1; }

# The table commands open the encrypted file with the password from the
# file or from the environment, and refuse a wrong or missing one.
e="$dir/e.db"
"$zevdb" create-table "$e" people "id:integer,name:varchar(20)" --index "pk:id:unique" --password-file "$dir/pw" \
  || { echo "FAIL: encrypted create-table"; fail=1; }
printf 'id,name\n2,plaintextbob\n1,plaintextann\n' > "$dir/e.csv"
check "encrypted import" "2 rows imported" "$(ZEVDB_PASSWORD=secret "$zevdb" import "$e" people "$dir/e.csv")"
check "encrypted dump" "1	plaintextann
2	plaintextbob" "$("$zevdb" dump "$e" people --index pk --password-file "$dir/pw")"
check "encrypted find" "2	plaintextbob" "$(ZEVDB_PASSWORD=secret "$zevdb" find "$e" people --index pk 2)"
ZEVDB_PASSWORD=secret "$zevdb" check "$e" >/dev/null || { echo "FAIL: encrypted check"; fail=1; }
grep -q plaintext "$e" && { echo "FAIL: records stored in the clear"; fail=1; }
for pw in wrong ""; do
  ZEVDB_PASSWORD=$pw "$zevdb" dump "$e" people >/dev/null 2>&1 && { echo "FAIL: dump with password '$pw' accepted"; fail=1; }
done
exit $fail
