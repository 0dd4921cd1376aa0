#!/usr/bin/env bash
# Runs check_errors.sh over small trees made for it: sites that throw by name
# pass; a bare code, a message literal, a code listed twice or a name given
# twice fail with the rule they break.  Usage: check_errors_test.sh
# [SOURCE_DIR] (CTest: tree.errors.refuses)
set -euo pipefail
check="$(cd "${1:-$(dirname "$0")/..}" && pwd)/cmake/check_errors.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# case_ NAME EXPECT DEF SOURCE: a tree whose table is DEF and whose one
# engine source db/sql/S.cpp is SOURCE; EXPECT is "pass" or a text the
# check's failure must contain.
case_() {
  local name=$1 expect=$2 dir="$tmp/$1" out rc
  mkdir -p "$dir/db/core" "$dir/db/sql/tests"
  printf '%s\n' "$3" >"$dir/db/core/ABSErrors.def"
  printf '%s\n' "$4" >"$dir/db/sql/S.cpp"
  echo 'void T() { throw EABSException(30001, u"Invalid pointer"); }' >"$dir/db/sql/tests/T.cpp"
  rc=0
  out=$(bash "$check" "$dir" 2>&1) || rc=$?
  if [ "$expect" = pass ]; then
    [ $rc = 0 ] || { echo "$name: expected to pass, got: $out"; failed=1; }
  elif [ $rc = 0 ] || ! grep -qF -- "$expect" <<<"$out"; then
    echo "$name: expected a failure naming '$expect', got (exit $rc): $out"
    failed=1
  fi
}

table='ABS_ERROR(InvalidPointer, 30001, u"Invalid pointer")
ABS_ERROR(ValueIsNull, 30016, u"Value is Null")
ABS_ERROR_TWIN(ValueIsNullHere, 30016, u"Null")'
case_ by-name pass "$table" '// A comment may say EABSException(30001) in prose.
bool Fail(EABSException e);
void F(bool c) {
  if (c) throw EABSException(ABSErr::InvalidPointer);
  throw EABSException(c ? ABSErr::ValueIsNull : ABSErr::ValueIsNullHere, {1});
}'
case_ bare-code "db/sql/S.cpp:2: EABSException with a bare code" "$table" '
void F() { throw EABSException(30001, u"Invalid pointer"); }'
case_ bare-code-in-a-choice "EABSException with a bare code" "$table" '
void F(bool c) { throw EABSException(c ? 30001 : ABSErr::ValueIsNull); }'
case_ message-literal "EABSException with a message literal" "$table" '
void F(int32_t Code) { EABSException e(Code, u"Invalid pointer"); }'
case_ code-twice "code 30001 after 30016" 'ABS_ERROR(ValueIsNull, 30016, u"Value is Null")
ABS_ERROR(InvalidPointer, 30001, u"Invalid pointer")
ABS_ERROR(NilPointer, 30001, u"Nil pointer occured")' ''
case_ name-twice "name InvalidPointer also on line 1" 'ABS_ERROR(InvalidPointer, 30001, u"Invalid pointer")
ABS_ERROR(InvalidPointer, 30002, u"Invalid pointer")' ''
case_ twin-apart "twin of code 30001 does not follow" 'ABS_ERROR(InvalidPointer, 30001, u"Invalid pointer")
ABS_ERROR(ValueIsNull, 30016, u"Value is Null")
ABS_ERROR_TWIN(NilPointer, 30001, u"Nil pointer occured")' ''

exit $failed
