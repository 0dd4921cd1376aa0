#!/usr/bin/env bash
# Command-line checks of the zevdb component commands: describe; the edit
# protocol between two sessions of one `run` and between two processes each
# running a script on one multi-user file; the password and repair questions
# answered without a window.
source "$(dirname "$0")/common.sh" "$@"
pids=()
at_exit() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }

# A table of four rows.
people() {  # people FILE
  "$zevdb" create "$1" >/dev/null || { echo "FAIL: create $1"; fail=1; }
  "$zevdb" create-table "$1" people 'id:integer,name:varchar(20),score:double' --index pk:id:unique \
    --index byname:name:nocase >/dev/null || { echo "FAIL: create-table $1"; fail=1; }
  printf 'id,name,score\n1,ann,1.5\n2,bob,2\n3,carl,3\n4,dora,4\n' > "$dir/p.csv"
  "$zevdb" import "$1" people "$dir/p.csv" >/dev/null || { echo "FAIL: import $1"; fail=1; }
}

f="$dir/f.zdb"
people "$f"
check "describe" "$(printf '%s\n' \
  $'field\tid\tINTEGER' $'field\tname\tSTRING(20)' $'field\tscore\tFLOAT' \
  $'index\tpk\tid\tunique\tsizes 20' $'index\tbyname\tname\tcase-insensitive name\tsizes 20' \
  $'constraint\tC_Unique$id\tunique\tindex pk\tcolumns id')" "$("$zevdb" describe "$f" people 2>&1)"
# A unique constraint is named after its columns, as one the components make.
"$zevdb" create-table "$f" pair 'a:integer,b:varchar(5)' --index ab:a,b:unique >/dev/null
has "constraint of two columns" "$("$zevdb" describe "$f" pair 2>&1)" $'constraint\tC_Unique$a$b\tunique\tindex ab\tcolumns a;b'

# Two sessions of one process.
cat > "$dir/two" <<SCRIPT
db d1 $f --session S1 --multi-user
db d2 $f --session S2 --multi-user
table a d1 people --session S1 --index pk
table b d2 people --session S2 --index pk
find-key a 1
find-key b 1
edit b
set b name bob-b
post b
edit a
set a name ann-a
post a
cancel a
find-key a 3
find-key b 3
delete-record b
delete-record a
find-key a 2
find-key b 2
edit b
set b score 9
post b
delete-record a
refresh a
first a
close a
show a
SCRIPT
out=$("$zevdb" run "$dir/two" 2>&1)
has "two sessions: modified" "$out" "Database Engine Error # -4 Error updating record - record was modified by other process"
has "two sessions: deleted" "$out" $'delete-record a: error: Database Engine Error # -7 Error deleting record - record was deleted by other process'
has "two sessions: changed before delete" "$out" $'delete-record a: error: Database Engine Error # -5 Error deleting record - record was modified by other process'
has "two sessions: the other's change" "$out" $'first a: 1\tbob-b\t1.5'
has "closed alias" "$out" 'show a: error: no table "a" opened in this run'

# \N sets a null; a backslash before anything but a quote, a blank, a tab or
# a backslash stands as itself.
cat > "$dir/nulls" <<'SCRIPT'
db d FILE
table t d people --index pk
find-key t 1
edit t
set t name \N
set t score \N
post t
find-key t 2
edit t
set t name a\tb\\c\"d\ e
post t
SCRIPT
sed -i "s|FILE|$f|" "$dir/nulls"
out=$("$zevdb" run "$dir/nulls" 2>&1)
has "set to null" "$out" $'post t: ok'
check "nulls and backslashes" "$(printf '1\t\\N\t\\N\n2\ta\\\\tb\\\\c"d e\t9')" \
  "$("$zevdb" find "$f" people --index pk 1 2>&1; "$zevdb" find "$f" people --index pk 2 2>&1)"

# Two processes: each waits for the other's step through files.
f2="$dir/g.zdb"
people "$f2"
cat > "$dir/a" <<SCRIPT
db d $f2 --multi-user
table t d people --index pk
table u d people --index pk
find-key t 1
find-key u 3
touch $dir/a-read
wait-file $dir/b-changed 30
edit t
set t name from-a
post t
cancel t
find-key t 4
touch $dir/a-read4
wait-file $dir/b-deleted4 30
edit t
set t score 0
post t
cancel t
delete-record u
SCRIPT
cat > "$dir/b" <<SCRIPT
db d $f2 --multi-user
table t d people --index pk
wait-file $dir/a-read 30
find-key t 1
edit t
set t name from-b
post t
find-key t 3
edit t
set t score 33
post t
touch $dir/b-changed
wait-file $dir/a-read4 30
find-key t 4
delete-record t
touch $dir/b-deleted4
SCRIPT
"$zevdb" run "$dir/a" > "$dir/a.out" 2>&1 &
pids+=($!)
"$zevdb" run "$dir/b" > "$dir/b.out" 2>&1 &
pids+=($!)
wait "${pids[@]}"
pids=()
a=$(cat "$dir/a.out")
b=$(cat "$dir/b.out")
has "process b posts" "$b" "post t: ok"
has "process a: modified by another" "$a" "Database Engine Error # -4 Error updating record - record was modified by other process"
has "process a: deleted by another" "$a" "Database Engine Error # -6 Error updating record - record was deleted by other process"
has "process a: delete of a changed record" "$a" "delete-record u: error: Database Engine Error # -5 Error deleting record - record was modified by other process"
check "after both" $'1\tfrom-b\t1.5\n2\tbob\t2\n3\tcarl\t33' "$("$zevdb" dump "$f2" people --index pk 2>&1 | tr ',' '.')"

# A record lock held by one session: the other's edit and delete give -12
# once the lock's retries (1.5 s) are spent, and succeed after the release.
cat > "$dir/locked" <<SCRIPT
db d1 $f2 --session S1 --multi-user
db d2 $f2 --session S2 --multi-user
table a d1 people --session S1 --index pk
table b d2 people --session S2 --index pk
find-key a 2
find-key b 2
edit a
edit b
delete-record b
cancel a
edit b
cancel b
SCRIPT
out=$("$zevdb" run "$dir/locked" 2>&1)
has "two sessions: locked on edit" "$out" $'edit b: error: Database Engine Error # -12 Record is locked'
has "two sessions: locked on delete" "$out" $'delete-record b: error: Database Engine Error # -12 Record is locked'
has "two sessions: edit after the release" "$out" $'cancel a: ok\nedit b: ok'

# The same between two processes: a holds the lock until b has tried.
cat > "$dir/la" <<SCRIPT
db d $f2 --multi-user
table t d people --index pk
find-key t 3
edit t
touch $dir/la-locked
wait-file $dir/lb-tried 30
cancel t
touch $dir/la-released
SCRIPT
cat > "$dir/lb" <<SCRIPT
db d $f2 --multi-user
table t d people --index pk
wait-file $dir/la-locked 30
find-key t 3
edit t
touch $dir/lb-tried
wait-file $dir/la-released 30
edit t
set t score 34
post t
SCRIPT
"$zevdb" run "$dir/la" > "$dir/la.out" 2>&1 &
pids+=($!)
"$zevdb" run "$dir/lb" > "$dir/lb.out" 2>&1 &
pids+=($!)
wait "${pids[@]}"
pids=()
la=$(cat "$dir/la.out")
lb=$(cat "$dir/lb.out")
has "process a holds the lock" "$la" $'edit t: ok'
has "process b: locked" "$lb" "edit t: error: Database Engine Error # -12 Record is locked"
has "process b: posts after the release" "$lb" "post t: ok"
has "process b's change" "$("$zevdb" dump "$f2" people --index pk 2>&1 | tr ',' '.')" $'3\tcarl\t34'

# The password question, answered once from the password file or ZEVDB_PASSWORD.
printf 'right\n' > "$dir/pw"
"$zevdb" create "$dir/e.zdb" --password-file "$dir/pw" >/dev/null || { echo "FAIL: create encrypted"; fail=1; }
printf 'db e %s\n' "$dir/e.zdb" > "$dir/open"
printf 'db e %s --password-file %s\n' "$dir/e.zdb" "$dir/pw" > "$dir/open-file"
has "password file of the command" "$("$zevdb" run "$dir/open-file" 2>&1)" "db e: ok"
has "password from the environment" "$(ZEVDB_PASSWORD=right "$zevdb" run "$dir/open" 2>&1)" "db e: ok"
wrong=$(ZEVDB_PASSWORD=wrong "$zevdb" run "$dir/open" 2>&1)
has "wrong password" "$wrong" "db e: error: Cannot open database - incorrect password"
case "$wrong$(ZEVDB_PASSWORD=wrong "$zevdb" describe "$dir/e.zdb" people 2>&1)" in
  *wrong*) echo "FAIL: the password reached the output"; fail=1 ;;
esac
has "no password" "$("$zevdb" run "$dir/open" 2>&1)" "db e: error: Cannot open database - incorrect password"

# The repair question, answered by --repair.
people "$dir/h.zdb"
printf '\001' | dd of="$dir/h.zdb" bs=1 seek=42 conv=notrunc status=none
printf 'db h %s --repair no\ntable t h people\n' "$dir/h.zdb" > "$dir/repair-no"
out=$("$zevdb" run "$dir/repair-no" 2>&1)
has "repair question" "$out" "zevdb: Database file was not correctly closed last time. Do you want to repair it? no"
has "opened without repair" "$out" "table t: ok 4 records"
printf 'db h %s --repair yes\n' "$dir/h.zdb" > "$dir/repair-yes"
printf 'table t h people\n' >> "$dir/repair-yes"
out=$("$zevdb" run "$dir/repair-yes" 2>&1)
has "repaired" "$out" "db h: ok"
has "rows kept by the repair" "$out" "table t: ok 4 records"
"$zevdb" check "$dir/h.zdb" >/dev/null || { echo "FAIL: check after repair"; fail=1; }

exit $fail
