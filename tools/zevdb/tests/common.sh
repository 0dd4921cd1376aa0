# Sourced by the zevdb command-line checks: the program under test ($1), a
# scratch folder removed at exit, the failure flag and the two comparisons.
set -u
zevdb=$1
dir=$(mktemp -d)
at_exit() { :; }  # a check that starts processes redefines it to stop them
trap 'at_exit; rm -rf "$dir"' EXIT
fail=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  [ "$2" = "$3" ] || { echo "FAIL: $1"; diff <(echo "$2") <(echo "$3"); fail=1; }
}
has() {  # has DESCRIPTION TEXT NEEDLE
  case "$2" in *"$3"*) ;; *) echo "FAIL: $1: no '$3' in:"; echo "$2"; fail=1 ;; esac
}
unset ZEVDB_PASSWORD
