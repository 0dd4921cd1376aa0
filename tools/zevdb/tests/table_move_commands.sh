#!/usr/bin/env bash
# Command-line checks of zevdb batch-move (every mode) and restructure: rows
# land as each mode says, progress goes to stderr, and a restructure that
# fails or is aborted midway leaves the table and its rows as they were.
source "$(dirname "$0")/common.sh" "$@"
f="$dir/f.zdb"

table() {  # table NAME FIRST LAST PREFIX: ids FIRST..LAST named PREFIX+id
  "$zevdb" create-table "$f" "$1" 'id:integer,name:varchar(20)' --index pk:id:unique >/dev/null ||
    { echo "FAIL: create-table $1"; fail=1; }
  { echo 'id,name'; for i in $(seq "$2" "$3"); do echo "$i,$4$i"; done; } > "$dir/$1.csv"
  "$zevdb" import "$f" "$1" "$dir/$1.csv" >/dev/null || { echo "FAIL: import $1"; fail=1; }
}
ids() {  # ids TABLE: "id:name ..." in key order
  "$zevdb" dump "$f" "$1" --index pk | tr '\t' ':' | tr '\n' ' ' | sed 's/ $//'
}

while read -r mode expected; do
  rm -f "$f"; "$zevdb" create "$f" >/dev/null
  table src 3 6 s
  table dst 1 4 d
  out=$("$zevdb" batch-move "$f" src dst --mode "$mode" --index pk --progress 2>&1) || { echo "FAIL: batch-move $mode: $out"; fail=1; }
  has "batch-move $mode shows its dialog" "$out" "zevdb: Batch Moving..."
  check "batch-move $mode" "$expected" "$(ids dst)"
done <<'CASES'
append 1:d1 2:d2 3:d3 4:d4 5:s5 6:s6
append-update 1:d1 2:d2 3:s3 4:s4 5:s5 6:s6
copy 3:s3 4:s4 5:s5 6:s6
delete 1:d1 2:d2
update 1:d1 2:d2 3:s3 4:s4
synchronize 3:s3 4:s4 5:s5 6:s6
CASES
out=$("$zevdb" batch-move "$f" src dst --mode sideways 2>&1); rc=$?
check "unknown mode refused" "1" "$rc"
has "unknown mode" "$out" "--mode is one of"
# Without --index, and no primary index: the key is every column both have.
"$zevdb" batch-move "$f" src dst --mode append >/dev/null 2>&1 || { echo "FAIL: batch-move by the columns"; fail=1; }
check "batch-move by the columns" "3:s3 4:s4 5:s5 6:s6" "$(ids dst)"
# Rows the destination refuses are named, counted and fail the command; the
# move goes on past them.
rm -f "$f"; "$zevdb" create "$f" >/dev/null
table src 1 3 s
table dst 2 4 d
out=$("$zevdb" batch-move "$f" src dst --mode synchronize 2>&1); rc=$?
check "refused rows fail the move" "1" "$rc"
has "first refused row" "$out" 'zevdb: Batch move into table "dst": record #2 (id=2, name=s2) was not inserted due to error: Database Engine Error # -8 Constraint unique'
has "second refused row" "$out" 'zevdb: Batch move into table "dst": record #3 (id=3, name=s3) was not inserted'
has "refused rows counted" "$out" "zevdb: 2 rows of src were not inserted"
check "the move went on" "1:s1" "$(ids dst)"
out=$("$zevdb" batch-move "$f" src dst --mode append 2>&1); rc=$?
check "a move that refuses nothing" "0 rows: 3" "$rc $out"
out=$("$zevdb" batch-move "$f" src dst --mode append --abort-at 50 2>&1); rc=$?
check "aborted batch move fails" "1" "$rc"
has "aborted batch move" "$out" "Terminated by User."

# Restructure: a failure injected midway and an abort leave the table as it was.
rm -f "$f"; "$zevdb" create "$f" >/dev/null
table people 1 500 n
before=$("$zevdb" dump "$f" people --index pk | md5sum)
out=$("$zevdb" restructure "$f" people --add extra:integer --fail-at 50 2>&1); rc=$?
check "injected failure fails" "1" "$rc"
has "injected failure" "$out" "Failure injected at 5"
check "injected failure leaves the rows" "$before" "$("$zevdb" dump "$f" people --index pk | md5sum)"
out=$("$zevdb" restructure "$f" people --add extra:integer --abort-at 30 2>&1); rc=$?
check "aborted restructure fails" "1" "$rc"
has "aborted restructure" "$out" "Terminated by User."
check "aborted restructure leaves the rows" "$before" "$("$zevdb" dump "$f" people --index pk | md5sum)"
out=$("$zevdb" restructure "$f" people --add-index uname:name:unique --retype name:varchar\(2\) 2>&1); rc=$?
check "restructure onto duplicates fails" "1" "$rc"
check "duplicates leave the rows" "$before" "$("$zevdb" dump "$f" people --index pk | md5sum)"
check "no side table is left" "1" "$("$zevdb" tables "$f" 2>/dev/null | wc -l)"

out=$("$zevdb" restructure "$f" people --rename name:title --retype id:largeint --add extra:integer --progress 2>&1) ||
  { echo "FAIL: restructure: $out"; fail=1; }
has "restructure shows its dialog" "$out" "zevdb: Restructure Table..."
has "restructure ends at 99" "$out" "progress: 99"
check "restructured rows" "500	n500	\\N" "$("$zevdb" dump "$f" people --index pk | tail -1)"

exit $fail
