#!/usr/bin/env bash
# Programs too large for a case file, generated here and run through the tool:
#   large_programs.sh QD4SCRIPT decl     50 000 names in one declaration list
#   large_programs.sh QD4SCRIPT pas|cpp|js|vbs   a 100 000-term operator chain in each language
#   large_programs.sh QD4SCRIPT ops      other long chains: texts, Booleans, prefix operators
#   large_programs.sh QD4SCRIPT stored   stored forms nested far deeper than any source
# Every program must give its value or a clean error (an exit code and a
# message, never a crash).  The test's time limit catches a compile that is
# no longer linear in the length of a list.
set -u
qs=$(realpath "$1")
what=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0 count=0

# name, expected exit code(s) ("0" or "0|1"), expected output pattern (grep -E), command...
expect() {
  local name=$1 codes=$2 pattern=$3
  shift 3
  count=$((count + 1))
  "$@" >"$tmp/out" 2>&1
  local rc=$?
  if ! [[ "|$codes|" == *"|$rc|"* ]] || ! grep -Eq "$pattern" "$tmp/out"; then
    fails=$((fails + 1))
    echo "FAIL: $name (exit $rc, expected $codes; output: $(head -c 300 "$tmp/out"))"
  fi
}

# N copies of TEXT joined by SEP.
repeat() { awk -v n="$1" -v t="$2" -v s="$3" 'BEGIN { for (i = 0; i < n; i++) printf "%s%s", (i ? s : ""), t }'; }

case $what in
  decl)
    { printf 'var '; awk 'BEGIN { for (i = 0; i < 50000; i++) printf "%sv%d", (i ? ", " : ""), i }'
      printf ': Integer;\nbegin v0 := 1; v49999 := v0 + 1 end.\n'; } >"$tmp/decl.pas"
    expect "50 000 names in one var list" 0 '^v49999=2$' "$qs" run --print v49999 "$tmp/decl.pas"
    { printf 'int '; awk 'BEGIN { for (i = 0; i < 50000; i++) printf "%sv%d = %d", (i ? ", " : ""), i, i }'
      printf ';\n{ v0 = v49999; }\n'; } >"$tmp/decl.cpp"
    expect "50 000 initialised names in one C++Script declaration" 0 '^v0=49999$' \
      "$qs" run --lang C++Script --print v0 "$tmp/decl.cpp"
    ;;
  pas | cpp | js | vbs)
    chain=$(repeat 100000 1 +)
    case $what in
      pas) lang=PascalScript; printf 'var x: Integer;\nbegin x := %s end.\n' "$chain" ;;
      cpp) lang=C++Script; printf 'int x;\n{ x = %s; }\n' "$chain" ;;
      js) lang=JScript; printf 'var x;\nx = %s;\n' "$chain" ;;
      vbs) lang=BasicScript; printf 'Dim x\nx = %s\n' "$chain" ;;
    esac >"$tmp/chain"
    expect "$lang chain" 0 '^x=100000$' "$qs" run --lang $lang --print x "$tmp/chain"
    ;;
  ops)
    # Each join copies the text so far: a shorter chain of texts.
    printf "var s: String;\nbegin s := %s end.\n" "$(repeat 10000 "'ab'" ' + ')" >"$tmp/s.pas"
    expect "a chain of texts" 0 '^s=(ab){3}' "$qs" run --print s "$tmp/s.pas"
    printf 'var b: Boolean;\nbegin b := %s end.\n' "$(repeat 100000 True ' and ')" >"$tmp/b.pas"
    expect "a chain of Boolean operands" 0 '^b=True$' "$qs" run --print b "$tmp/b.pas"
    printf 'var b: Boolean;\nbegin b := %s True end.\n' "$(repeat 100000 not ' ')" >"$tmp/n.pas"
    expect "a chain of prefix operators" 1 'Program is nested too deeply' "$qs" run --print b "$tmp/n.pas"
    printf 'var b: Boolean;\nbegin b := 1 < %s end.\n' "$(repeat 100000 1 +)" >"$tmp/r.pas"
    expect "a chain as the right operand" 0 '^b=True$' "$qs" run --print b "$tmp/r.pas"
    ;;
  stored)
    # What no source reaches (the translator stops at its nesting limit):
    # forms nested as deep as a stored form may be.
    head='<?xml version="1.0"?><program><var pos="1:1"><ident text="x" pos="1:1"/><type text="Integer" pos="1:1"/></var><compoundstmt pos="1:1"><assignstmt pos="1:1"><dsgn pos="1:1"><node text="x" pos="1:1"/></dsgn>'
    tail='</assignstmt></compoundstmt><types/></program>'
    n=100000
    { printf '%s<expr pos="1:1">' "$head"; repeat $n '<number text="1" pos="1:1"/><op text="+" pos="1:1"/><op text="(" pos="1:1"/>' ''
      printf '<number text="1" pos="1:1"/>'; repeat $n '<op text=")" pos="1:1"/>' ''; printf '</expr>%s' "$tail"; } >"$tmp/right.il"
    expect "an operand nested to the right" "0|2" '^x=100001$|Stack overflow' "$qs" run --print x "$tmp/right.il"
    { printf '%s' "$head"; repeat $n '<expr pos="1:1"><number text="1" pos="1:1"/><op text="+" pos="1:1"/>' ''
      printf '<number text="1" pos="1:1"/>'; repeat $n '</expr>' ''; printf '%s' "$tail"; } >"$tmp/exprs.il"
    expect "expressions in expressions" 1 'Program is nested too deeply' "$qs" run --print x "$tmp/exprs.il"
    { printf '%s<expr pos="1:1">' "$head"; repeat $n '<dsgn pos="1:1"><node text="Abs" pos="1:1"/><expr pos="1:1">' ''
      printf '<number text="1" pos="1:1"/>'; repeat $n '</expr></dsgn>' ''; printf '</expr>%s' "$tail"; } >"$tmp/calls.il"
    expect "calls in arguments" 1 'Program is nested too deeply' "$qs" run --print x "$tmp/calls.il"
    { printf '<?xml version="1.0"?><program><var pos="1:1"><ident text="x" pos="1:1"/><type text="Integer" pos="1:1"/></var><compoundstmt pos="1:1">'
      repeat $n '<ifstmt pos="1:1"><expr pos="1:1"><number text="1" pos="1:1"/><op text="=" pos="1:1"/><number text="1" pos="1:1"/></expr><thenstmt pos="1:1">' ''
      printf '<assignstmt pos="1:1"><dsgn pos="1:1"><node text="x" pos="1:1"/></dsgn><expr pos="1:1"><number text="7" pos="1:1"/></expr></assignstmt>'
      repeat $n '</thenstmt></ifstmt>' ''; printf '</compoundstmt><types/></program>'; } >"$tmp/ifs.il"
    expect "statements in statements" "0|1|2" '^x=7$|Program is nested too deeply|Stack overflow' \
      "$qs" run --print x "$tmp/ifs.il"
    { printf '%s<expr pos="1:1">' "$head"; repeat $n '<op text="unminus" pos="1:1"/>' ''
      printf '<number text="1" pos="1:1"/></expr>%s' "$tail"; } >"$tmp/minus.il"
    expect "prefix operators" 0 '^x=1$' "$qs" run --print x "$tmp/minus.il"
    ;;
  *)
    echo "unknown part: $what" >&2
    exit 2
    ;;
esac
echo "$count checks, $fails failed"
[ "$fails" = 0 ] && [ "$count" -gt 0 ]
