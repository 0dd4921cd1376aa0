#!/usr/bin/env bash
# Runs qd4script case files through the tool:
#   run_cases.sh QD4SCRIPT [FILE.cases...]   (no file: every *.cases beside this script)
#
# A case:
#   ### NAME                   (optional: a case without one continues the previous name)
#   @ [NAME=VALUE...] COMMAND [ARGS...]
#                              the source below is written to a file appended to
#                              ARGS (eval: its first line is the expression); the
#                              tool runs with the NAME=VALUE words in its
#                              environment (QD4_LOCALE=C); {here}, in ARGS and in
#                              the source lines, stands for this folder (answers
#                              and data files)
#   source lines...
#   >>> EXIT_CODE
#   expected output lines (stdout, then stderr)
# Every "run" case that translates also runs from its stored form (il, then
# run of that file) and must give the same output and exit code.
set -u
qs=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$here"/*.cases)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0 count=0

check() {  # name, expected rc, expected file, actual rc, actual file
  count=$((count + 1))
  if [ "$2" != "$4" ] || ! cmp -s "$3" "$5"; then
    fails=$((fails + 1))
    echo "FAIL: $1 (exit $4, expected $2)"
    diff "$3" "$5" | head -20
  fi
}

run_case() {
  local name=$1 cmd=$2 rc=$3
  shift 3
  local src=$tmp/src
  cp "$tmp/source" "$src"
  [ "$cmd" = eval ] && src=$(head -n 1 "$tmp/source")
  (cd "$tmp" && env "${envs[@]}" "$qs" $cmd "$@" "$src" >"$tmp/out" 2>"$tmp/err"; echo $? >"$tmp/rc")
  sed -i -e '$a\' "$tmp/out"
  cat "$tmp/err" >>"$tmp/out"
  check "$name" "$rc" "$tmp/expect" "$(cat "$tmp/rc")" "$tmp/out"
  if [ "$cmd" = run ] && [ "$rc" != 1 ]; then
    local lang=()
    [ "${1:-}" = --lang ] && lang=(--lang "$2")
    if "$qs" il "${lang[@]}" -o "$tmp/stored.il" "$src" 2>/dev/null; then
      (cd "$tmp" && env "${envs[@]}" "$qs" run "$@" "$tmp/stored.il" >"$tmp/out" 2>"$tmp/err"; echo $? >"$tmp/rc")
      sed -i -e '$a\' "$tmp/out"
      cat "$tmp/err" >>"$tmp/out"
      check "$name (stored form)" "$rc" "$tmp/expect" "$(cat "$tmp/rc")" "$tmp/out"
    fi
  fi
}

for f in "${files[@]}"; do
  name="" state=none
  while IFS= read -r line || [ -n "$line" ]; do
    case "$state:$line" in
      *:"### "*)
        base="$(basename "$f" .cases): ${line#\#\#\# }" name=$base n=1 state=head ;;
      head:"@ "* | none:"@ "*)
        [ "$state" = none ] && n=$((n + 1)) name="$base #$n"
        read -r -a args <<<"${line#@ }"
        envs=()
        while [ ${#args[@]} -gt 0 ] && [[ ${args[0]} == *=* ]]; do
          envs+=("${args[0]}")
          args=("${args[@]:1}")
        done
        args=("${args[@]//\{here\}/$here}")
        : >"$tmp/source"; state=source ;;
      source:">>> "*)
        rc=${line#>>> }; : >"$tmp/expect"; state=expect ;;
      source:*)
        printf '%s\n' "${line//\{here\}/$here}" >>"$tmp/source" ;;
      expect:"=== end")
        run_case "$name" "${args[0]}" "$rc" "${args[@]:1}"; state=none ;;
      expect:*)
        printf '%s\n' "$line" >>"$tmp/expect" ;;
      source:* | expect:*) ;;
      *:?*) echo "$f: stray line: $line"; fails=$((fails + 1)) ;;
    esac
  done <"$f"
done
echo "$count checks, $fails failed"
[ "$fails" = 0 ] && [ "$count" -gt 0 ]
