#!/usr/bin/env bash
# Command-line checks of the zevdb value commands: one case per line,
# "stdin|arguments|expected stdout" (expected "!" means: must fail).
source "$(dirname "$0")/common.sh" "$@"
while IFS='|' read -r input args expected; do
  [ -z "$args" ] && continue
  out=$(printf '%s' "$input" | eval "\"$zevdb\" $args" 2>/dev/null)
  rc=$?
  if [ "$expected" = "!" ]; then
    [ $rc -ne 0 ] || { echo "FAIL: zevdb $args succeeded: $out"; fail=1; }
  elif [ $rc -ne 0 ] || [ "$out" != "$expected" ]; then
    echo "FAIL: zevdb $args <<< '$input': got '$out' (rc $rc), expected '$expected'"; fail=1
  fi
done <<'CASES'
|convert VARCHAR DATE 2024-02-29|29.02.2024
|convert VARCHAR UNSIGNEDINT32 3000000000|!
|convert VARCHAR LARGEINT 3000000000|3000000000
|convert SMALLINT WORD -1|65535
|convert DOUBLE DATETIME 3.75|03.01.0001 18:00:00
|convert VARCHAR LOGICAL yes|False
|convert VARCHAR BLOB abc|61626300
|convert BLOB VARCHAR abc|!
|convert NOSUCHTYPE VARCHAR 1|!
12.5|convert VARCHAR DOUBLE|12,5
|compare --ci VARCHAR abc VARCHAR ABD|lower
|compare --ci --partial VARCHAR abc VARCHAR AB|equal
|compare INTEGER 5 VARCHAR 05|greater
|compare VARCHAR '' INTEGER 5|left null
|compare VARCHAR a BLOB b|!
abc|like 'a_c'|true
abc|like ab|false
|like '%%'|true
ABC|like --ci 'a%'|true
50%|like --escape '\' '50\%'|true
500|like --escape '\' '50\%'|false
2.675|round 2 HALFUP|2.68
2.675|round 2 HALFDOWN|2.67
1250|round -2 HALFEVEN|1200
-1.2|round 0 RNDUP|-2
x|round 0 1|!
2024-03-05 13:05:00|datefmt format 'HH12:NN AMPM'|01:05 PM
2024-03-05 00:05:00|datefmt format 'HH12:NN AMPM'|12:05 AM
5/3/24|datefmt parse D/M/YY|2024-03-05 00:00:00
31.02.2024|datefmt parse DD.MM.YYYY|!
|error 30286|Cannot allocate 0 bytes - Native error: 30286
|error 12345|!
CASES
exit $fail
