#!/usr/bin/env bash
# Checks that the engine raises the errors of its table:
#   - outside tests/ folders, no EABSException is made with a bare number as
#     its code or with a message literal: sites throw by name
#     (EABSException(ABSErr::Name) or EABSException(ABSErr::Name, {...})),
#     so code and message come from db/core/ABSErrors.def;
#   - the table gives each code one message (ABS_ERROR lines strictly
#     ascending by code; an ABS_ERROR_TWIN line follows the line of its code
#     with another message) and each name once.
# Usage: check_errors.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

def=db/core/ABSErrors.def
[ -f "$def" ] || { echo "errors: $def is missing"; exit 1; }

sources=$(find . \( -path ./.git -o -path './build*' -o -path ./.cache -o -name tests \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort |
  grep -vxE "db/core/ABSException\.(h|cpp)" || true)

{
  echo "@def"
  cat "$def"
  for f in $sources; do
    grep -q 'EABSException' "$f" || continue
    echo "@file $f"
    # Whole-line comments may name the class in prose.
    sed 's#^[[:space:]]*//.*##' "$f"
  done
} | awk '
function fail(msg) { print "errors: " msg; failed = 1 }
# The arguments of the call whose "(" is at text position p: nargs and arg[].
function args(text, p,    depth, i, c, q, start, n) {
  depth = 0; n = 0; start = p + 1
  for (i = p; i <= length(text); i++) {
    c = substr(text, i, 1)
    if (c == "\"" || c == "\047") {
      q = c
      for (i++; i <= length(text) && substr(text, i, 1) != q; i++) if (substr(text, i, 1) == "\\") i++
    } else if (c == "(" || c == "[" || c == "{") depth++
    else if (c == ")" || c == "]" || c == "}") {
      if (--depth == 0) { arg[++n] = substr(text, start, i - start); return n }
    } else if (c == "," && depth == 1) { arg[++n] = substr(text, start, i - start); start = i + 1 }
  }
  return n
}
function check_file(name, text,    rest, at, p, m, line, n, head) {
  rest = text; p = 0
  while (match(rest, /EABSException[ \t]*([A-Za-z_][A-Za-z0-9_]*[ \t]*)?[({]/)) {
    at = p + RSTART; m = RLENGTH
    p += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
    head = substr(text, at, m)
    if (head ~ /\{$/) continue  # a braced list is checked by the compiler only
    line = split(substr(text, 1, at), unused, "\n")
    # A parameter declaration, "EABSException e" inside a signature, has a type
    # name before its "(": only calls of the class or of a variable of it count.
    n = args(text, at + m - 1)
    if (n == 0) continue
    if (arg[1] ~ /^[ \t\n]*(const[ \t]+)?[A-Za-z_][A-Za-z0-9_:]*[ \t]*[&*]/) continue
    if (arg[1] ~ /(^|[^A-Za-z0-9_:])[0-9]+([^A-Za-z0-9_]|$)/)
      fail(name ":" line ": EABSException with a bare code; throw ABSErr::Name from " def)
    else if (n >= 2 && arg[2] ~ /^[ \t\n]*u?"/)
      fail(name ":" line ": EABSException with a message literal; throw ABSErr::Name from " def)
  }
}
BEGIN { def = "db/core/ABSErrors.def"; mode = "" }
/^@def$/ { mode = "def"; next }
/^@file / {
  if (file != "") check_file(file, text)
  file = $2; text = ""; mode = "file"
  next
}
mode == "file" { text = text $0 "\n"; next }
mode == "def" {
  ++defline
  if ($0 ~ /^\/\// || $0 ~ /^[ \t]*$/) next
  if (!match($0, /^ABS_ERROR(_TWIN)?\([A-Za-z_][A-Za-z0-9_]*, [0-9]+, u"([^"\\]|\\.)*"\)$/)) {
    fail(def ":" defline ": not an ABS_ERROR(Name, code, u\"message\") line"); next
  }
  twin = $0 ~ /^ABS_ERROR_TWIN/
  s = $0; sub(/^ABS_ERROR(_TWIN)?\(/, "", s)
  name = s; sub(/,.*/, "", name)
  code = s; sub(/^[^,]*, /, "", code); sub(/,.*/, "", code); code += 0
  msg = s; sub(/^[^,]*, [0-9]+, /, "", msg)
  if (name in names) fail(def ":" defline ": name " name " also on line " names[name])
  names[name] = defline
  if (twin) {
    if (code != last) fail(def ":" defline ": twin of code " code " does not follow the line of its code")
    else if (msg in seen_msg && seen_msg[msg] == code) fail(def ":" defline ": code " code " has this message already")
  } else {
    if (defline > 1 && code <= last && count > 0) fail(def ":" defline ": code " code " after " last ": one line per code, ascending")
    last = code; count++
  }
  seen_msg[msg] = code
  next
}
END {
  if (file != "") check_file(file, text)
  if (failed) exit 1
  print "errors: " count " codes, one message each; every EABSException outside tests/ throws a name of the table"
}'
