#!/usr/bin/env bash
# Damaged files through the command-line readers: pages copied over others
# and swapped, a text without its end, a file cut short, in a plain and an
# encrypted file.  check must name each damage (exit 3); dump, find, range
# and zevsql must each give the undamaged file's output or fail with the
# engine's error, never other data and never a crash.
source "$(dirname "$0")/common.sh" "$1"
zevsql=$2
printf 'secret\n' > "$dir/pw"

# t: 200 rows on several pages, every 25th memo spanning pages; an index on
# name.
make_db() {  # make_db FILE [password options]
  local f=$1; shift
  "$zevdb" create "$f" "$@" || { echo "FAIL: create $f"; fail=1; }
  {
    echo "CREATE TABLE t (id INTEGER, name VARCHAR(20), memo MEMO, PRIMARY KEY (id));"
    echo "CREATE INDEX byname ON t (name);"
    for i in $(seq 1 200); do
      if [ $((i % 25)) -eq 0 ]; then memo=$(printf "m$i-%.0s0123456789" $(seq 1 500)); else memo="memo of row $i"; fi
      echo "INSERT INTO t VALUES ($i, 'name$(printf %03d $(( (i * 37) % 211 )))', '$memo');"
    done
  } > "$dir/make.sql"
  ZEVDB_PASSWORD=$pass "$zevsql" "$f" "$dir/make.sql" 2>/dev/null || { echo "FAIL: fill $f"; fail=1; }
}
field() { ZEVDB_PASSWORD=$pass "$zevdb" info "$1" | sed -n "s/^$2=//p"; }
pages_of() { ZEVDB_PASSWORD=$pass "$zevdb" pages "$1" | awk -F'\t' -v t="$2" '$2 == t && $3 == "used" { print $1 }'; }
# The page size and where page 0 starts, of the sound file (its copies alike).
layout() { ps=$(field "$1" PageSize); base=$(( $(stat -c %s "$1") - $(field "$1" TotalPageCount) * ps )); }
offset_of() { echo $(( base + $1 * ps )); }  # offset_of PAGE: the page's first byte
copy_page() {  # copy_page FILE FROM TO
  dd if="$1" of="$1" bs="$ps" count=1 skip="$(offset_of "$2")" seek="$(offset_of "$3")" \
    iflag=skip_bytes oflag=seek_bytes conv=notrunc 2>/dev/null
}
swap_pages() {  # swap_pages FILE A B
  dd if="$1" of="$dir/a.page" bs="$ps" count=1 skip="$(offset_of "$2")" iflag=skip_bytes 2>/dev/null
  copy_page "$1" "$3" "$2"
  dd if="$dir/a.page" of="$1" bs="$ps" seek="$(offset_of "$3")" oflag=seek_bytes conv=notrunc 2>/dev/null
}

readers=("dump DB t" "dump DB t --index byname" "dump DB t --index byname --reverse" "find DB t --index byname name007"
         "range DB t --index byname --from name010 --to name040")
queries=("SELECT id, name, memo FROM t ORDER BY name" "SELECT COUNT(*) AS c, MIN(name) AS lo, MAX(id) AS hi FROM t WHERE id > 5"
         "SELECT memo FROM t WHERE id = 20")
run_reader() {  # run_reader FILE N: reader N's output, its exit code on the last line
  local f=$1 n=$2 out rc
  if [ "$n" -lt ${#readers[@]} ]; then
    out=$(ZEVDB_PASSWORD=$pass "$zevdb" ${readers[$n]/DB/$f} 2>"$dir/err"); rc=$?
  else
    out=$(ZEVDB_PASSWORD=$pass "$zevsql" "$f" -e "${queries[$((n - ${#readers[@]}))]}" 2>"$dir/err"); rc=$?
  fi
  printf '%s\n%s' "$out" "$rc"
}
count=$(( ${#readers[@]} + ${#queries[@]} ))

# expect FILE WHAT: check names a damage; every reader reads right or fails
# with the engine's error.
expect() {
  local f=$1 what=$2 out rc n got
  out=$(ZEVDB_PASSWORD=$pass "$zevdb" check "$f" 2>&1); rc=$?
  [ $rc -eq 3 ] && [ -n "$out" ] || { echo "FAIL: $what: check gave $rc: $out"; fail=1; }
  for n in $(seq 0 $((count - 1))); do
    got=$(run_reader "$f" "$n"); rc=${got##*$'\n'}
    if [ "$rc" -ge 128 ]; then
      echo "FAIL: $what: reader $n died with $rc"; fail=1
    elif [ "$rc" -ne 0 ]; then
      grep -q "Native error" "$dir/err" || { echo "FAIL: $what: reader $n failed without the engine's error: $(cat "$dir/err")"; fail=1; }
    elif [ "$got" != "${good[$n]}" ]; then
      echo "FAIL: $what: reader $n read other data"; fail=1
    fi
  done
}

for kind in plain encrypted; do
  pass=""
  [ $kind = encrypted ] && pass=secret
  db="$dir/$kind.zdb"
  if [ $kind = encrypted ]; then make_db "$db" --password-file "$dir/pw"; else make_db "$db"; fi
  export ZEVDB_PASSWORD=$pass
  check "$kind: check sound file" "" "$("$zevdb" check "$db")"
  good=()
  for n in $(seq 0 $((count - 1))); do good[$n]=$(run_reader "$db" "$n"); done
  case "${good[0]}" in *"memo of row 7"*) ;; *) echo "FAIL: $kind: dump of the sound file: ${good[0]}"; fail=1 ;; esac
  layout "$db"
  blob=($(pages_of "$db" "TableBlob Page")); rec=($(pages_of "$db" "TableRecord Page")); idx=($(pages_of "$db" "TableIndex Page"))
  [ ${#blob[@]} -ge 3 ] && [ ${#rec[@]} -ge 2 ] && [ ${#idx[@]} -ge 2 ] || { echo "FAIL: $kind: pages ${#blob[@]} ${#rec[@]} ${#idx[@]}"; fail=1; }
  unset ZEVDB_PASSWORD

  d="$dir/d.zdb"
  cp "$db" "$d"; copy_page "$d" "${blob[1]}" "${blob[-1]}"; expect "$d" "$kind: a BLOB page copied over another"
  cp "$db" "$d"; swap_pages "$d" "${blob[0]}" "${blob[-1]}"; expect "$d" "$kind: BLOB pages swapped"
  cp "$db" "$d"; swap_pages "$d" "${rec[0]}" "${rec[-1]}"; expect "$d" "$kind: record pages swapped"
  cp "$db" "$d"; copy_page "$d" "${idx[0]}" "${idx[-1]}"; expect "$d" "$kind: an index page copied over another"
  cp "$db" "$d"; truncate -s $(( $(stat -c %s "$db") - 3000 )) "$d"; expect "$d" "$kind: the file cut in its last page"
  if [ $kind = plain ]; then
    # A name's 21 bytes overwritten in its record (not in an index key): the
    # text has no end inside its field.
    at=""
    for o in $(grep -obaF name011 "$db" | cut -d: -f1); do
      for r in "${rec[@]}"; do
        start=$(offset_of "$r"); [ "$o" -ge "$start" ] && [ "$o" -lt $((start + ps)) ] && at=$o
      done
    done
    [ -n "$at" ] || { echo "FAIL: plain: no record holds name011"; fail=1; }
    cp "$db" "$d"; printf 'XXXXXXXXXXXXXXXXXXXXX' | dd of="$d" bs=1 seek="$at" conv=notrunc 2>/dev/null
    expect "$d" "plain: a name without its end"
    has "plain: the check names the text" "$("$zevdb" check "$d")" "20320"
    has "plain: the dump names the text" "$("$zevdb" dump "$d" t 2>&1)" "20320"
  fi
  cp "$db" "$d"; copy_page "$d" "${blob[1]}" "${blob[-1]}"
  has "$kind: the check names the page copy" "$(ZEVDB_PASSWORD=$pass "$zevdb" check "$d")" "20154"
done
exit $fail
