#!/usr/bin/env bash
# After `make test-asan`: fails when any process the tests ran (test programs
# and the tools they start alike) wrote a sanitizer report, and prints them.
#   sanitizer_reports.sh DIR     (the log_path folder of ASAN_OPTIONS)
# A report counts whatever the test made of the process's exit status.  The
# leak checker's list of suppressions it used is no report.
set -uo pipefail
dir=$1
found=0
for f in "$dir"/*; do
  [ -f "$f" ] || continue
  grep -qE 'ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: [A-Za-z]+Sanitizer' "$f" || continue
  found=$((found + 1))
  echo "==== sanitizer report: $f"
  head -60 "$f"
done
if [ $found -gt 0 ]; then
  echo "sanitizer reports: $found (in $dir)"
  exit 1
fi
echo "sanitizer reports: none"
