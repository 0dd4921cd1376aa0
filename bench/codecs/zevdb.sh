#!/usr/bin/env bash
# zevdb's codec commands against the codecs alone: for crc32, compress zlib 1
# and encipher 1 over a 64 MiB file, the best of five runs of the command,
# of the codec on the same bytes in memory (bench_codecs --file) and of cat
# reading the file; the command should take no more than 1.2 x codec + cat.
#   command <TAB> zevdb s <TAB> codec s <TAB> cat s <TAB> zevdb / (1.2 codec + cat)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_codecs zevdb >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c $((48 << 20)) /dev/urandom | base64 -w 76 > "$dir/in"
truncate -s $((64 << 20)) "$dir/in"
export ZEVDB_PASSWORD=benchmark
TIMEFORMAT=%R
best() {  # seconds of the fastest of five runs of "$@"
  local b=999 t
  for _ in 1 2 3 4 5; do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    b=$(awk -v t="$t" -v b="$b" 'BEGIN { print (t < b) ? t : b }')
  done
  echo "$b"
}
cat_s=$(best cat "$dir/in")
printf 'command\tzevdb s\tcodec s\tcat s\tratio\n'
"$build/bin/bench_codecs" --file "$dir/in" | while IFS=$'\t' read -r cmd codec; do
  # shellcheck disable=SC2086
  z=$(best "$build/bin/zevdb" $cmd "$dir/in")
  printf '%s\t%s\t%s\t%s\t%s\n' "$cmd" "$z" "$codec" "$cat_s" \
    "$(awk -v z="$z" -v c="$codec" -v k="$cat_s" 'BEGIN { printf "%.2f", z / (1.2 * c + k) }')"
done
