#!/usr/bin/env bash
# Command-line checks of zevdb's codec commands: known outputs and round trips.
source "$(dirname "$0")/common.sh" "$@"

check crc32 ca6598d0 "$(printf abc | "$zevdb" crc32)"
check md4 a448017aaf21d8525fc10ae87aa6729d "$(printf abc | "$zevdb" hash md4)"
check ripemd128 c14a12199c66e4ba84636b0f69144c77 "$(printf abc | "$zevdb" hash ripemd128)"
check base64 Zm9vYmFy "$(printf foobar | "$zevdb" base64)"
check base64-d fooba "$(printf Zm9vYmE= | "$zevdb" base64 -d)"
printf abc > "$dir/abc"
check crc32-file ca6598d0 "$("$zevdb" crc32 "$dir/abc")"

head -c 20000 /dev/urandom > "$dir/data"
for alg in zlib bzip ppm; do
  "$zevdb" compress $alg 5 "$dir/data" > "$dir/c" || { echo "FAIL compress $alg"; fail=1; }
  "$zevdb" decompress $alg 5 --size=20000 "$dir/c" | cmp -s - "$dir/data" || { echo "FAIL round trip $alg"; fail=1; }
done
printf 'secret\n' > "$dir/pw"
for a in 0 3 7; do
  ZEVDB_PASSWORD=secret "$zevdb" encipher $a "$dir/data" > "$dir/e"
  cmp -s "$dir/e" "$dir/data" && { echo "FAIL encipher $a left data in the clear"; fail=1; }
  "$zevdb" decipher $a "$dir/e" --password-file "$dir/pw" | cmp -s - "$dir/data" || { echo "FAIL decipher $a"; fail=1; }
  ZEVDB_PASSWORD=other "$zevdb" decipher $a "$dir/e" | cmp -s - "$dir/data" && { echo "FAIL wrong password $a"; fail=1; }
done

# Refusals exit non-zero with a message on stderr.
for bad in "encipher 8" "encipher" "hash sha1" "compress lzma 5" "compress zlib 12" "nosuch"; do
  if "$zevdb" $bad < "$dir/abc" > /dev/null 2> "$dir/err"; then echo "FAIL '$bad' succeeded"; fail=1; fi
  [ -s "$dir/err" ] || { echo "FAIL '$bad' printed no error"; fail=1; }
done
"$zevdb" --help | grep -q "encipher" || { echo "FAIL --help"; fail=1; }
exit $fail
