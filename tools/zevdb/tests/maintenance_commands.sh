#!/usr/bin/env bash
# Command-line checks of the zevdb maintenance commands and table copies:
# each keeps the tables' rows, progress goes to stderr, an abort leaves the
# old file as it was, and an operation killed at a random point leaves a
# whole database (the old file or the new one) that `check` passes.
source "$(dirname "$0")/common.sh" "$@"

# Three tables of 300 rows each (people, p2, p3).
database() {  # database FILE
  "$zevdb" create "$1" >/dev/null || { echo "FAIL: create $1"; fail=1; }
  "$zevdb" create-table "$1" people 'id:integer,name:varchar(20),score:double' --index pk:id:unique \
    --index byname:name:nocase >/dev/null || { echo "FAIL: create-table $1"; fail=1; }
  { echo 'id,name,score'; for i in $(seq 1 300); do echo "$i,n$i,$i.5"; done; } > "$dir/p.csv"
  "$zevdb" import "$1" people "$dir/p.csv" >/dev/null || { echo "FAIL: import $1"; fail=1; }
  "$zevdb" copy-table "$1" people p2 || { echo "FAIL: copy-table p2"; fail=1; }
  "$zevdb" copy-table "$1" people p3 || { echo "FAIL: copy-table p3"; fail=1; }
}
rows() {  # rows FILE TABLE [PASSWORD-FILE]
  if [ $# -ge 3 ]; then ZEVDB_PASSWORD=$(cat "$3") "$zevdb" dump "$1" "$2" --index byname | wc -l
  else "$zevdb" dump "$1" "$2" --index byname | wc -l; fi
}

f="$dir/f.zdb"
database "$f"
check "copy keeps rows" "300" "$(rows "$f" p3)"
out=$("$zevdb" copy-table "$f" people p2 2>&1); rc=$?
check "copy onto an existing table fails" "1" "$rc"
has "copy onto an existing table" "$out" "already exists"
"$zevdb" copy-table "$f" people moved --dest MEMORY >/dev/null 2>&1 || { echo "FAIL: copy into MEMORY"; fail=1; }
"$zevdb" create "$dir/g.zdb" >/dev/null
"$zevdb" copy-table "$f" people people --dest "$dir/g.zdb" || { echo "FAIL: copy into a file"; fail=1; }
check "copy into another file" "300" "$(rows "$dir/g.zdb" people)"

# A copy into another file stopped, or killed at a random point: what the
# destination had stays, the check passes and no row of the copy is left.
out=$("$zevdb" copy-table "$f" people people --dest "$dir/g.zdb" --overwrite --abort-at 50 2>&1); rc=$?
check "stopped copy fails" "1" "$rc"
has "stopped copy" "$out" "Terminated by User."
# The log's lines are printed as lines, their line ends no junk.
out=$("$zevdb" copy-table "$f" people p5 --abort-at 0 2>&1); rc=$?
check "copy stopped at once" "1 zevdb: Terminated by User." "$rc $out"
"$zevdb" create "$dir/h.zdb" >/dev/null
"$zevdb" copy-table "$f" people p4 --dest "$dir/h.zdb" --abort-at 50 >/dev/null 2>&1
"$zevdb" check "$dir/h.zdb" >/dev/null 2>&1 || { echo "FAIL: stopped page copy: check"; fail=1; }
check "stopped page copy leaves no rows" "0" "$(rows "$dir/h.zdb" p4)"
for round in 1 2 3; do
  at=$((RANDOM % 101))
  "$zevdb" copy-table "$f" people "k$round" --dest "$dir/h.zdb" --kill-at "$at" >/dev/null 2>&1
  "$zevdb" check "$dir/h.zdb" >/dev/null 2>&1 || { echo "FAIL: copy killed at $at: check"; fail=1; }
  check "copy killed at $at leaves no rows" "0" "$(rows "$dir/h.zdb" "k$round" 2>/dev/null)"
done
"$zevdb" copy-table "$f" people people --dest "$dir/h.zdb" || { echo "FAIL: copy after the kills"; fail=1; }
check "copy after the kills" "300" "$(rows "$dir/h.zdb" people)"
rm -f "$dir"/h.zdb*

# Compact with progress, then an aborted compact.
out=$("$zevdb" compact "$f" --progress 2>&1) || { echo "FAIL: compact: $out"; fail=1; }
has "compact shows its dialog" "$out" "zevdb: Compacting Database..."
has "compact ends at 100" "$out" "progress: 100"
check "compact keeps rows" "300" "$(rows "$f" p2)"
before=$(md5sum < "$f")
out=$("$zevdb" compact "$f" --abort-at 50 2>&1); rc=$?
check "aborted compact fails" "1" "$rc"
has "aborted compact" "$out" "Operation CompactDatabase failed"
check "aborted compact leaves the file" "$before" "$(md5sum < "$f")"
check "aborted compact leaves no new file" "f.zdb g.zdb p.csv" "$(cd "$dir" && echo *)"

# Repair, truncate and settings.
out=$("$zevdb" repair "$f" 2>&1) || { echo "FAIL: repair: $out"; fail=1; }
"$zevdb" truncate "$f" || { echo "FAIL: truncate"; fail=1; }
"$zevdb" change-settings "$f" --page-size 8192 --max-connections 50 || { echo "FAIL: change-settings"; fail=1; }
has "new page size" "$("$zevdb" info "$f" 2>&1)" "8192"
out=$("$zevdb" change-settings "$f" --max-connections 0 2>&1); rc=$?
check "no connections refused" "1" "$rc"
has "no connections" "$out" "MaxConnections value must be positive"
check "settings keep rows" "300" "$(rows "$f" people)"

# Passwords: the new one opens, the old one no longer.
echo 's3cret' > "$dir/pw"
"$zevdb" change-password "$f" --new-password-file "$dir/pw" || { echo "FAIL: change-password"; fail=1; }
check "new password opens" "300" "$(rows "$f" people "$dir/pw")"
"$zevdb" dump "$f" people >/dev/null 2>&1 && { echo "FAIL: opened without the password"; fail=1; }
echo 'other' > "$dir/pw2"
out=$("$zevdb" compact "$f" --password-file "$dir/pw2" 2>&1); rc=$?
check "wrong password refused" "1" "$rc"
"$zevdb" change-password "$f" --password-file "$dir/pw" --new-password-file /dev/null || { echo "FAIL: password removed"; fail=1; }
check "password removed" "300" "$(rows "$f" people)"

# Killed at a random point: the old file or the new one, whole.  The new
# file and its journal that a kill leaves (DB.{GUID}.tmp, .tmp-journal) go
# with the next open for writing (the dump's) or, in the second round, the
# next maintenance.
left=0
leftovers() { (cd "$dir" && ls -d k.zdb.* 2>/dev/null | tr '\n' ' '); }
for op in compact repair change-settings change-password; do
  for round in 1 2; do
    k="$dir/k.zdb"; rm -f "$dir"/k.zdb*
    cp "$f" "$k"
    at=$((50 + RANDOM % 40))  # inside the copy: its new file is there
    case $op in
      change-settings) args=(--page-size 16384) ;;
      change-password) args=(--new-password-file "$dir/pw") ;;
      *) args=() ;;
    esac
    "$zevdb" "$op" "$k" "${args[@]}" --kill-at "$at" >/dev/null 2>&1
    [ -n "$(leftovers)" ] && left=$((left + 1))
    if [ "$round" = 2 ]; then
      # The next maintenance removes them before it starts (and is killed too).
      before=$(leftovers)
      "$zevdb" "$op" "$k" "${args[@]}" --kill-at 50 >/dev/null 2>&1
      for old in $before; do
        case " $(leftovers) " in *" $old "*) echo "FAIL: $op left $old to the next maintenance"; fail=1 ;; esac
      done
    fi
    if ZEVDB_PASSWORD=s3cret "$zevdb" check "$k" >/dev/null 2>&1; then pwf=("$dir/pw")
    else pwf=(); fi
    if [ ${#pwf[@]} -gt 0 ]; then n=$(rows "$k" p3 "$dir/pw"); else n=$(rows "$k" p3); fi
    check "$op killed at $at keeps the rows" "300" "$n"
    check "$op killed at $at leaves nothing after the next open" "" "$(leftovers)"
    if [ ${#pwf[@]} -gt 0 ]; then ZEVDB_PASSWORD=s3cret "$zevdb" check "$k" >/dev/null 2>&1
    else "$zevdb" check "$k" >/dev/null 2>&1; fi || { echo "FAIL: $op killed at $at: check"; fail=1; }
  done
done
check "kills that left a new file" "8" "$left"

exit $fail
