#!/usr/bin/env bash
# Writes startup.order: the code sections of the functions that qd4script runs
# for an empty program, in the order they first run, for gold's
# --section-ordering-file.  usage: startup_order.sh QD4SCRIPT (an optimised
# build with -ffunction-sections; needs valgrind).
set -euo pipefail
tool=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'begin\nend.\n' >"$tmp/empty.pas"
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$tmp/cg.out" "$tool" run "$tmp/empty.pas" >/dev/null 2>&1
python3 - "$tmp/cg.out" "$tool" >"$here/startup.order" <<'PY'
import re, sys
obs, fns, seen, cur = {}, {}, set(), None
out = []
def add(name):
    for prefix in ('.text.', '.text.startup.', '.text.unlikely.', '.text.hot.'):
        if prefix + name not in seen:
            seen.add(prefix + name)
            out.append(prefix + name)
for line in open(sys.argv[1]):
    m = re.match(r'^(c?fn|c?ob)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
    if not m:
        continue
    kind, key, name = m.groups()
    if kind in ('ob', 'cob'):
        if name:
            obs[key] = name
        if kind == 'ob':
            cur = obs[key]
        continue
    if name:
        fns[key] = name
    if kind == 'fn' and cur == sys.argv[2]:
        f = fns[key].split("'")[0]
        add(f)
        # A complete-object constructor or destructor is an alias of the base-object one's section.
        base = re.sub(r'(C|D)1(E|I)', r'\g<1>2\2', f)
        if base != f:
            add(base)
print('\n'.join(out))
PY
