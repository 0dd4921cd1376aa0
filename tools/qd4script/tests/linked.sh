#!/bin/sh
# The shared libraries that the tool's loader opens, against the list expected.
# usage: linked.sh TOOL LIBRARY...
tool=$1
shift
have=$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$have" != "$want" ]; then
  echo "$tool needs: $have" >&2
  echo "expected:  $want" >&2
  exit 1
fi
