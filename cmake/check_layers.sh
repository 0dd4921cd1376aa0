#!/usr/bin/env bash
# Checks that the tree's layers only call down:
#   - every #include of a source (tests included) names a header of its own
#     layer or of a layer below it, and no source outside tests/ includes a
#     header of a tests/ folder;
#   - the include graph of the sources outside tests/ has no circle between
#     folders;
#   - every link dependency on one of the project's libraries (qd4_library,
#     qd4_tests, target_link_libraries) points to the target's own layer or
#     below.
# A source folder that no layer below names fails the check, so a new folder
# must be given its place here.  Usage: check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Each layer with the layers directly below it; the order is transitive.
# A folder belongs to the longest layer that prefixes it (tools/zevdb is in
# tools); folders of one layer may include one another, without a circle.
layers='
platform/rtl:
platform/classes: platform/rtl
platform/data: platform/classes
platform/os: platform/data
platform/ui: platform/os
script: platform/classes
db/core: platform/data
db/schema: db/core
db/storage: db/schema
db/sql: db/storage
db/components: db/sql
platform/uipack: platform/ui
report: script platform/ui
host: db/components script platform/uipack
scriptlib: host report
tools: scriptlib
bench: scriptlib
'

sources=$(find . \( -path ./.git -o -path './build*' -o -path ./.cache \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort)
lists=$(find . \( -path ./.git -o -path './build*' -o -path ./.cache \) -prune -o -type f -name CMakeLists.txt \
  -print | sed 's#^\./##' | sort)

{
  echo "@layers"
  printf '%s\n' "$layers"
  echo "@files"
  printf '%s\n' "$sources"
  echo "@includes"
  printf '%s\n' "$sources" | xargs grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' |
    sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1 \2/' || true
  for f in $lists; do
    echo "@cmake $f"
    # One call per line: comments dropped, calls joined up to their ")".
    sed -e 's/#.*//' "$f" | tr '\n' ' ' | sed -e 's/)/)\n/g'
    echo
  done
} | awk '
function folder(p) { return p ~ /\// ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "." }
# The folder a file counts in: a tests/ or fuzz/ folder counts as its parent.
function home(d) {
  sub(/\/tests(\/.*)?$/, "", d)
  return d
}
function layer_of(d,    best, l) {
  best = ""
  for (l in below)
    if ((d == l || index(d, l "/") == 1) && length(l) > length(best)) best = l
  return best
}
# "a/b/../c" as "a/c"; "./" dropped.
function normal(p,    n, i, k, part, out) {
  n = split(p, part, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (part[i] == "." || part[i] == "") continue
    if (part[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
    out[++k] = part[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
function allowed(from, to) { return from == to || ((from SUBSEP to) in reach) }
function fail(msg) { print "layers: " msg; failed = 1 }
function visit(n,    m, i, path, e) {
  color[n] = 1
  stack[++depth] = n
  for (m in edge) {
    split(m, e, SUBSEP)
    if (e[1] != n) continue
    if (color[e[2]] == 1) {
      path = e[2]
      for (i = depth; i >= 1 && stack[i] != e[2]; i--) path = stack[i] " -> " path
      fail("circle between folders: " e[2] " -> " path " (" edge[m] ")")
    } else if (!color[e[2]]) visit(e[2])
  }
  depth--
  color[n] = 2
}
/^@layers$/ { mode = "layers"; next }
/^@files$/ { mode = "files"; next }
/^@includes$/ { mode = "includes"; next }
/^@cmake / { mode = "cmake"; file = $2; next }
mode == "layers" && NF {
  l = $1; sub(/:$/, "", l)
  below[l] = ""
  for (i = 2; i <= NF; i++) below[l] = below[l] " " $i
  next
}
mode == "files" && NF { exists[$0] = 1; next }
mode == "includes" && NF {
  file = $1; inc = $2; dir = folder(file)
  if (normal(dir "/" inc) in exists) target = normal(dir "/" inc)
  else if (inc in exists) target = inc
  else next  # a system or generated header
  includes[file, target] = 1
  next
}
mode == "cmake" && NF {
  calls[file, ++ncalls[file]] = $0
  if (match($0, /qd4_library\([[:space:]]*[A-Za-z0-9_]+/)) {
    name = substr($0, RSTART, RLENGTH); sub(/.*\([[:space:]]*/, "", name)
    libdir[name] = folder(file)
  }
  next
}
END {
  # The order, made transitive.
  for (l in below) {
    n = split(below[l], under, " ")
    for (i = 1; i <= n; i++) reach[l, under[i]] = 1
  }
  do {
    grew = 0
    for (p in reach) {
      split(p, a, SUBSEP)
      for (q in reach) {
        split(q, b, SUBSEP)
        if (a[2] == b[1] && !((a[1] SUBSEP b[2]) in reach)) { reach[a[1], b[2]] = 1; grew = 1 }
      }
    }
  } while (grew)
  for (l in below) for (m in below) if (l != m && allowed(l, m) && allowed(m, l)) fail("layers " l " and " m " lie below one another")

  for (f in exists) {
    d = home(folder(f))
    if (d != "." && layer_of(d) == "") { if (!(d in told)) fail(d ": folder has no layer (add it to cmake/check_layers.sh)"); told[d] = 1 }
  }
  for (k in includes) {
    split(k, a, SUBSEP)
    from = home(folder(a[1])); to = home(folder(a[2]))
    fl = layer_of(from); tl = layer_of(to)
    if (fl == "" || tl == "") continue
    if (a[2] ~ /(^|\/)tests\// && a[1] !~ /(^|\/)tests\//) fail(a[1] " includes the test header " a[2])
    if (!allowed(fl, tl)) fail(a[1] " includes " a[2] ": " tl " is not below " fl)
    if (a[1] !~ /(^|\/)tests\// && from != to && !((from SUBSEP to) in edge)) edge[from, to] = a[1] " includes " a[2]
  }
  for (k in edge) { split(k, a, SUBSEP); nodes[a[1]] = 1; nodes[a[2]] = 1 }
  for (n in nodes) if (!color[n]) visit(n)

  for (k in calls) {
    split(k, a, SUBSEP); c = calls[k]; dir = folder(a[1])
    if (!match(c, /(qd4_library|qd4_tests|target_link_libraries)\([[:space:]]*[^[:space:])]+/)) continue
    head = substr(c, RSTART, RLENGTH); t = head; sub(/.*\([[:space:]]*/, "", t)
    owner = (t in libdir) ? libdir[t] : dir
    rest = substr(c, RSTART + RLENGTH)
    while (match(rest, /qd4_[A-Za-z0-9_]+/)) {
      dep = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
      if (!(dep in libdir)) continue
      if (!allowed(layer_of(owner), layer_of(libdir[dep])))
        fail(a[1] ": " t " links " dep ": " layer_of(libdir[dep]) " is not below " layer_of(owner))
    }
  }
  if (failed) exit 1
  print "layers: every include and link points down; no circle between folders"
}'
