#!/usr/bin/env bash
# Readers of a multi-user file while another process commits: one `zevdb run`
# commits blocks of 100 rows in a loop (each transaction appends block b and
# deletes the oldest block), and every kind of reader reads meanwhile: zevdb
# dump, find and range, zevsql, SQL through the query component (zevdb sql)
# and zevdb check.  Every read must see whole blocks only; check reads one
# consistent state or says the file is busy (exit 4), never reports damage.
# Sizes: TORN_DUMPS rounds of readers, TORN_CHECKS checks (the slow run 200 and 50).
source "$(dirname "$0")/common.sh" "$@"
zevsql=$2
pids=()
at_exit() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
rounds=${TORN_DUMPS:-12}
checks=${TORN_CHECKS:-4}
n=100 keep=3

f="$dir/f.zdb"
"$zevdb" create "$f" >/dev/null || { echo "FAIL: create"; exit 1; }
"$zevdb" create-table "$f" t id:integer,blk:integer --index byid:id:unique --index byblk:blk >/dev/null ||
  { echo "FAIL: create-table"; exit 1; }

# The writer: block b is ids b*n .. b*n+n-1, blk b.  `run` reads its whole
# file first, so the file holds only about as many blocks as the readers' rounds
# take (a round sees some ten commits); a larger one would cost its making and
# reading more than the run itself on a loaded machine.
awk -v n=$n -v keep=$keep -v f="$f" -v blocks=$((rounds * 40 + 200)) 'BEGIN {
  print "db d " f " --multi-user"; print "table a d t --index byid"
  for (b = 0; b < blocks; b++) {
    print "start d"
    for (i = 0; i < n; i++) printf "append a\nset a id %d\nset a blk %d\npost a\n", b * n + i, b
    if (b >= keep) for (i = 0; i < n; i++) print "first a\ndelete-record a"
    print "commit d"
  }
}' > "$dir/writer.run"
"$zevdb" run "$dir/writer.run" > "$dir/writer.out" 2>&1 &
pids+=($!)
# Readers start once the writer has committed its first blocks.
for _ in $(seq 100); do
  [ "$(grep -c '^commit d: ok' "$dir/writer.out")" -ge 2 ] && break
  sleep 0.1
done

# whole WHAT: the "blk" column (the last of each line, a header line
# skipped) of the rows on stdin, each block counted n times.
whole() {
  local bad
  bad=$(awk -F'\t' -v n=$n '$NF ~ /^[0-9]+$/ { c[$NF]++ } END { for (b in c) if (c[b] != n) print "block " b ": " c[b] " rows" }')
  [ -z "$bad" ] || { echo "FAIL: $1 saw part of a block: $bad"; fail=1; }
}

torn=0 reads=0 busy=0 checked=0
for r in $(seq "$rounds"); do
  "$zevdb" dump "$f" t | whole "dump $r"
  "$zevdb" dump "$f" t --index byblk --reverse | whole "dump by blk $r"
  "$zevdb" range "$f" t --index byid --from 0 --to 999999999 | whole "range $r"
  last=$("$zevdb" dump "$f" t --index byblk --reverse | head -1 | cut -f2)
  "$zevdb" find "$f" t --index byblk $((last + 1)) | whole "find $r"
  "$zevsql" "$f" -e "SELECT id, blk FROM t" 2>/dev/null | whole "zevsql $r"
  "$zevsql" "$f" -e "SELECT blk FROM t WHERE id >= 0 ORDER BY blk" 2>/dev/null | whole "zevsql order by $r"
  "$zevdb" sql "$f" -e "SELECT id, blk FROM t" 2>/dev/null | whole "query component $r"
  reads=$((reads + 7))
  if [ "$checked" -lt "$checks" ]; then
    out=$("$zevdb" check "$f" 2>&1)
    code=$?
    checked=$((checked + 1))
    case $code in
      0) ;;
      4) busy=$((busy + 1)); has "check $r says busy" "$out" "is busy" ;;
      *) echo "FAIL: check $r (exit $code): $out"; fail=1 ;;
    esac
  fi
done
while [ "$checked" -lt "$checks" ]; do
  out=$("$zevdb" check "$f" 2>&1)
  code=$?
  checked=$((checked + 1))
  [ $code = 0 ] || [ $code = 4 ] || { echo "FAIL: check (exit $code): $out"; fail=1; }
  [ $code = 4 ] && busy=$((busy + 1))
done

blocks=$(grep -c '^commit d: ok' "$dir/writer.out")
kill "${pids[@]}" 2>/dev/null
wait 2>/dev/null
pids=()
errors=$(grep 'error' "$dir/writer.out" | head -3)
[ -z "$errors" ] || { echo "FAIL: the writer: $errors"; fail=1; }
[ "$blocks" -gt "$rounds" ] || {
  echo "FAIL: the writer committed only $blocks blocks; its output ends:"; tail -n 5 "$dir/writer.out"; fail=1; }
# The file, alone again, checks clean (the writer's open for writing plays
# back the commit the kill may have cut).
"$zevsql" "$f" -e "SELECT COUNT(*) FROM t" >/dev/null 2>&1
out=$("$zevdb" check "$f" 2>&1) || { echo "FAIL: check after the writer: $out"; fail=1; }
echo "$reads reads and $checked checks ($busy busy) during $blocks commits of $n rows"
exit $fail
