#!/usr/bin/env bash
# Runs check_layers.sh over small trees made for it: the includes and links
# that the layer order allows pass, those that point up or sideways fail with
# the rule they break.  Usage: check_layers_test.sh [SOURCE_DIR] (CTest:
# tree.layers.refuses)
set -euo pipefail
check="$(cd "${1:-$(dirname "$0")/..}" && pwd)/cmake/check_layers.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# case_ NAME EXPECT FILE:TEXT...: a tree of empty headers in which each FILE
# includes the header TEXT (a CMakeLists.txt gets TEXT as a line); EXPECT is
# "pass" or a text the check's failure must contain.
case_() {
  local name=$1 expect=$2 dir="$tmp/$1" out rc
  shift 2
  mkdir -p "$dir"
  for h in platform/rtl/R.h platform/classes/C.h platform/data/D.h platform/os/O.h platform/ui/U.h platform/uipack/P.h \
      script/S.h db/core/K.h db/sql/Q.h host/H.h; do
    mkdir -p "$dir/$(dirname "$h")"
    : >"$dir/$h"
  done
  for pair in "$@"; do
    local file=${pair%%:*} inc=${pair#*:}
    mkdir -p "$dir/$(dirname "$file")"
    if [ "${file##*/}" = CMakeLists.txt ]; then
      echo "$inc" >>"$dir/$file"
    else
      echo "#include \"$inc\"" >>"$dir/$file"
    fi
  done
  rc=0
  out=$(bash "$check" "$dir" 2>&1) || rc=$?
  if [ "$expect" = pass ]; then
    [ $rc = 0 ] || { echo "$name: expected to pass, got: $out"; failed=1; }
  elif [ $rc = 0 ] || ! grep -qF -- "$expect" <<<"$out"; then
    echo "$name: expected a failure naming '$expect', got (exit $rc): $out"
    failed=1
  fi
}

case_ engines-over-the-base pass \
  script/S.cpp:platform/classes/C.h script/S.cpp:platform/rtl/R.h \
  db/core/K.cpp:platform/data/D.h db/sql/Q.cpp:db/core/K.h script/tests/T.cpp:script/S.h
case_ script-over-ui "platform/ui is not below script" script/S.cpp:platform/ui/U.h
case_ script-over-data "platform/data is not below script" script/S.cpp:platform/data/D.h
case_ db-over-os "platform/os is not below db/core" db/core/K.cpp:platform/os/O.h
case_ db-test-over-ui "platform/ui is not below db/sql" db/sql/tests/T.cpp:platform/ui/U.h
case_ platform-over-script "script is not below platform/ui" platform/ui/U.cpp:script/S.h
case_ report-over-script-and-ui pass report/F.cpp:script/S.h report/F.cpp:platform/ui/U.h
case_ uipack-over-script "script is not below platform/uipack" platform/uipack/P.cpp:script/S.h
case_ host-over-both pass host/H.cpp:script/S.h host/H.cpp:db/sql/Q.h host/H.cpp:platform/ui/U.h
case_ script-links-ui "qd4_script links qd4_ui: platform/ui is not below script" \
  "platform/ui/CMakeLists.txt:qd4_library(qd4_ui)" "script/CMakeLists.txt:qd4_library(qd4_script DEPS qd4_ui)"
case_ folder-without-layer "nowhere: folder has no layer" nowhere/N.cpp:platform/rtl/R.h

if [ $failed = 0 ]; then echo "layers: the rule refuses every include and link that points up"; fi
exit $failed
