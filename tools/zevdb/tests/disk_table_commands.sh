#!/usr/bin/env bash
# Command-line checks of the table commands on database files: each command
# is a process of its own, so every step reopens the file.
source "$(dirname "$0")/common.sh" "$@"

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
# check: a sound file passes; each damage to a copy is found and named.
field() { "$zevdb" info "$1" "${@:3}" | sed -n "s/^$2=//p"; }
page_of() { "$zevdb" pages "$1" "${@:3}" | awk -F'\t' -v t="$2" '$2 == t && $3 == "used" { print $1; exit }'; }
damage() {  # damage SRC DST PAGE OFFSET BYTES [password options]
  local src=$1 dst=$2 page=$3 ofs=$4 bytes=$5; shift 5
  local size total psize
  size=$(stat -c %s "$src"); total=$(field "$src" TotalPageCount "$@"); psize=$(field "$src" PageSize "$@")
  cp "$src" "$dst"
  printf "$bytes" | dd of="$dst" bs=1 seek=$((size - total * psize + page * psize + ofs)) conv=notrunc 2>/dev/null
}
check "check sound file" "" "$("$zevdb" check "$db")"
rec=$(page_of "$db" "TableRecord Page")
idx=$(page_of "$db" "TableIndex Page")
meta=$(page_of "$db" "TableMetaData Page")
# page header: type at 8 (u16), next page at 10 (i32)
while IFS='|' read -r what page ofs bytes expect; do
  damage "$db" "$dir/d.db" "$page" "$ofs" "$bytes"
  out=$("$zevdb" check "$dir/d.db" 2>&1); rc=$?
  [ $rc -ne 0 ] || { echo "FAIL: check passed $what"; fail=1; }
  case "$out" in *"$expect"*) ;; *) echo "FAIL: check on $what said '$out', expected '$expect'"; fail=1 ;; esac
done <<CASES
a record page of unknown type|$rec|8|\x77\x77|page $rec: page in use has invalid type
an index page chained past the end|$idx|10|\x00\x00\x01\x00|next page 65536 is outside the file
a metadata page retyped as a record page|$meta|8|\x0a\x00|metadata: first page $meta is not a TableMetaData Page
CASES
# a free page marked in use in the free-space map (page 0) is reached by nothing
free=$("$zevdb" pages "$db" | awk -F'\t' '$3 == "free" { print $1; exit }')
ofs=$((40 + free / 8))
pages0=$(( $(stat -c %s "$db") - $(field "$db" TotalPageCount) * $(field "$db" PageSize) ))
old=$(od -A n -t u1 -j $((pages0 + ofs)) -N 1 "$db" | tr -d ' ')
damage "$db" "$dir/k.db" 0 $ofs "$(printf '\\x%02x' $((old | 1 << (free % 8))))"
out=$("$zevdb" check "$dir/k.db"); rc=$?
[ $rc -eq 3 ] || { echo "FAIL: check on a leaked page gave $rc"; fail=1; }
case "$out" in *"page $free: in use but reached by no structure"*) ;; *) echo "FAIL: leaked page: '$out'"; fail=1 ;; esac
damage "$e" "$dir/f.db" "$(page_of "$e" "TableRecord Page" --password-file "$dir/pw")" 200 '\x01' --password-file "$dir/pw"
out=$(ZEVDB_PASSWORD=secret "$zevdb" check "$dir/f.db"); rc=$?
[ $rc -ne 0 ] || { echo "FAIL: check passed a damaged encrypted page"; fail=1; }
case "$out" in *"CRC mismatch"*) ;; *) echo "FAIL: encrypted damage: '$out'"; fail=1 ;; esac
cp "$db" "$dir/h.db"
printf '\x00\x00\x00\x00' | dd of="$dir/h.db" bs=1 seek=0 conv=notrunc 2>/dev/null
out=$("$zevdb" check "$dir/h.db"); rc=$?
[ $rc -ne 0 ] || { echo "FAIL: check passed a damaged header"; fail=1; }
case "$out" in "header: "*) ;; *) echo "FAIL: damaged header: '$out'"; fail=1 ;; esac
exit $fail
