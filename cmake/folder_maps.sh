#!/usr/bin/env bash
# The folder maps: a README.md in every source folder with one line per unit,
#   - `Name.h`: purpose.
# the purpose being the first sentence of the header's opening comment.  The
# units of a folder are its headers, or its sources where it has no headers
# (programs and benchmarks); tests/ folders have no map.  Writing keeps the
# text above and below the list as it stands.
#
#   folder_maps.sh [SOURCE_DIR]           writes the maps (make maps)
#   folder_maps.sh --check [SOURCE_DIR]   fails when a unit is missing from its
#                                         folder's map or the map names a unit
#                                         that does not exist, or when README.md
#                                         links no document of docs/ (CTest: tree.maps)
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
cd "${1:-$(dirname "$0")/..}"

# Every unit, as "folder unit": a folder's headers, or its sources where it
# has none.
units=$(find . \( -path ./.git -o -path './build*' -o -path ./.cache -o -name tests \) -prune -o -type f \
  \( -name '*.h' -o -name '*.cpp' \) -print | sed -n 's#^\./\(.*\)/\([^/]*\)$#\1 \2#p' | sort |
  awk '{ n[$1]++; f[$1, n[$1]] = $2; if ($2 ~ /\.h$/) h[$1] = 1 }
       END { for (d in n) for (i = 1; i <= n[d]; i++) if (!h[d] || f[d, i] ~ /\.h$/) print d, f[d, i] }' | sort)
folders=$(cut -d' ' -f1 <<<"$units" | sort -u)

failed=0
if [ $check = 1 ]; then
  for d in $folders; do [ -f "$d/README.md" ] || { echo "maps: $d has no README.md (make maps writes it)"; failed=1; }; done
  maps=$(for d in $folders; do [ -f "$d/README.md" ] && echo "$d/README.md"; done || true)
  { printf '%s\n' "$units"; echo "@maps"; [ -z "$maps" ] || grep -H '^- `[^`]*`: ' $maps || true; } | awk '
    $0 == "@maps" { maps = 1; next }
    !maps { unit[$1 "/" $2] = 1; folder[$1] = 1; next }
    {
      split($0, a, ":"); d = a[1]; sub(/\/README\.md$/, "", d)
      u = $0; sub(/^[^`]*`/, "", u); sub(/`.*/, "", u)
      listed[d "/" u] = 1
      if (!((d "/" u) in unit)) { print "maps: " d "/README.md lists " u ", which " d " does not hold"; bad = 1 }
    }
    END {
      for (k in unit) if (!(k in listed)) {
        d = k; sub(/\/[^\/]*$/, "", d); u = k; sub(/.*\//, "", u)
        if (system("test -f " d "/README.md") == 0) { print "maps: " d "/README.md does not list " u " (make maps adds it)"; bad = 1 }
      }
      exit bad
    }' || failed=1
  # The top-level README links every document.
  for f in docs/*.md; do
    [ -f "$f" ] || continue
    grep -qF "($f)" README.md || { echo "maps: README.md does not link $f"; failed=1; }
  done
  [ $failed = 0 ] && echo "maps: every unit of every folder is on its map; README.md links every document"
  exit $failed
fi

# The purpose of every unit, as "folder/unit<TAB>purpose": the first sentence
# of its opening comment (the first paragraph, up to a blank comment line, an
# indented drawn line or the code), cut after the first full stop.
purposes=$(awk '
  function done() {
    if (file == "") return
    if (match(text, /\.( |$)/)) text = substr(text, 1, RSTART)
    sub(/[ :;,]+$/, "", text)
    if (text == "") text = "(no opening comment)"
    else if (text !~ /[.!?]$/) text = text "."
    print file "\t" text
  }
  FNR == 1 { done(); file = FILENAME; text = ""; open = 1 }
  !open { next }
  /^\/\/ ?$/ || /^\/\/   / || !/^\/\// { open = 0; next }
  { sub(/^\/\/ ?/, ""); text = text (text == "" ? "" : " ") $0 }
  END { done() }' $(sed 's# #/#' <<<"$units"))

for d in $folders; do
  list=$(awk -F'\t' -v d="$d" '{ u = $1; f = u; sub(/\/[^\/]*$/, "", f); sub(/.*\//, "", u)
                                 if (f == d) printf "- `%s`: %s\n", u, $2 }' <<<"$purposes")
  map="$d/README.md"
  if [ -f "$map" ] && grep -q '^- `[^`]*`: ' "$map"; then
    head=$(awk '/^- `[^`]*`: /{exit} {print}' "$map")
    tail=$(awk '/^- `[^`]*`: /{last=NR} {line[NR]=$0} END{for(i=last+1;i<=NR;i++) print line[i]}' "$map")
  elif [ -f "$map" ]; then
    head=$(cat "$map")
    tail=""
  else
    head="# $d"
    tail=""
  fi
  # One blank line between the text above, the list and the text below.
  tail=$(sed '/./,$!d' <<<"$tail")
  { [ -z "$head" ] || printf '%s\n\n' "$head"; printf '%s\n' "$list"; [ -z "$tail" ] || printf '\n%s\n' "$tail"; } \
    >"$map.tmp"
  if cmp -s "$map.tmp" "$map"; then rm "$map.tmp"; else mv "$map.tmp" "$map" && echo "maps: wrote $map"; fi
done
