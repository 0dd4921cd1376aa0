#!/usr/bin/env bash
# Command-line checks of the zevdb database file commands.
source "$(dirname "$0")/common.sh" "$@"
field() { grep "^$1=" | cut -d= -f2; }

"$zevdb" create "$dir/a.db" --page-size 1024 --max-connections 20 || { echo "FAIL: create"; fail=1; }
info=$("$zevdb" info "$dir/a.db")
check "signature" VEZ0IROVIDIZUVAZ "$(field Signature <<<"$info")"
check "page size" 1024 "$(field PageSize <<<"$info")"
check "pages" 6 "$(field TotalPageCount <<<"$info")"
check "last used" 4 "$(field LastUsedPageNo <<<"$info")"
check "state" 1 "$(field State <<<"$info")"
check "not encrypted" 0 "$(field Encrypted <<<"$info")"
check "repair" 0 "$(field RepairNeeded <<<"$info")"
check "mode" 600 "$(stat -c %a "$dir/a.db")"
pages=$("$zevdb" pages "$dir/a.db")
check "page 0" "0	PFS Page	used	-1	-" "$(sed -n 2p <<<"$pages")"
check "page 2" "2	FileSystemDirectory Page	used	-1	-" "$(sed -n 4p <<<"$pages")"
check "page 3" "3	ActiveSessionList Page	used	-1	-" "$(sed -n 5p <<<"$pages")"

printf 'correct horse\n' > "$dir/pw"
"$zevdb" create "$dir/e.db" --algorithm Twofish_256 --password-file "$dir/pw" || { echo "FAIL: create encrypted"; fail=1; }
info=$("$zevdb" info "$dir/e.db" --password-file "$dir/pw")
check "encrypted" 1 "$(field Encrypted <<<"$info")"
check "algorithm" Twofish_256 "$(field CryptoAlgorithm <<<"$info")"
check "table list CRC" "4	TableList Page	used	-1	ok" "$(ZEVDB_PASSWORD='correct horse' "$zevdb" pages "$dir/e.db" | sed -n 6p)"
err=$(ZEVDB_PASSWORD=wrong "$zevdb" info "$dir/e.db" 2>&1 >/dev/null)
[ $? -ne 0 ] || true
case "$err" in *"incorrect password"*) ;; *) echo "FAIL: wrong password: $err"; fail=1 ;; esac
"$zevdb" info "$dir/e.db" >/dev/null 2>&1 && { echo "FAIL: no password accepted"; fail=1; }

"$zevdb" create "$dir/b.db" --page-size 12 >/dev/null 2>&1 && { echo "FAIL: page size 12 accepted"; fail=1; }
"$zevdb" create "$dir/b.db" --algorithm Nothing >/dev/null 2>&1 && { echo "FAIL: unknown algorithm accepted"; fail=1; }
printf 'not a database at all, just some text that is long enough' > "$dir/t.db"
"$zevdb" info "$dir/t.db" >/dev/null 2>&1 && { echo "FAIL: text file accepted"; fail=1; }
exit $fail
