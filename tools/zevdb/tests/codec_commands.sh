#!/usr/bin/env bash
# Command-line checks of zevdb's codec commands: known outputs and round trips.
set -u
zevdb=$1
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check crc32 ca6598d0 "$(printf abc | "$zevdb" crc32)"
check md4 a448017aaf21d8525fc10ae87aa6729d "$(printf abc | "$zevdb" hash md4)"
check ripemd128 c14a12199c66e4ba84636b0f69144c77 "$(printf abc | "$zevdb" hash ripemd128)"
check base64 Zm9vYmFy "$(printf foobar | "$zevdb" base64)"
check base64-d fooba "$(printf Zm9vYmE= | "$zevdb" base64 -d)"
printf abc > "$tmp/abc"
check crc32-file ca6598d0 "$("$zevdb" crc32 "$tmp/abc")"

head -c 20000 /dev/urandom > "$tmp/data"
for alg in zlib bzip ppm; do
  "$zevdb" compress $alg 5 "$tmp/data" > "$tmp/c" || { echo "FAIL compress $alg"; fail=1; }
  "$zevdb" decompress $alg 5 --size=20000 "$tmp/c" | cmp -s - "$tmp/data" || { echo "FAIL round trip $alg"; fail=1; }
done
printf 'secret\n' > "$tmp/pw"
for a in 0 3 7; do
  ZEVDB_PASSWORD=secret "$zevdb" encipher $a "$tmp/data" > "$tmp/e"
  cmp -s "$tmp/e" "$tmp/data" && { echo "FAIL encipher $a left data in the clear"; fail=1; }
  "$zevdb" decipher $a "$tmp/e" --password-file "$tmp/pw" | cmp -s - "$tmp/data" || { echo "FAIL decipher $a"; fail=1; }
  ZEVDB_PASSWORD=other "$zevdb" decipher $a "$tmp/e" | cmp -s - "$tmp/data" && { echo "FAIL wrong password $a"; fail=1; }
done

# Refusals exit non-zero with a message on stderr.
for bad in "encipher 8" "encipher" "hash sha1" "compress lzma 5" "compress zlib 12" "nosuch"; do
  if "$zevdb" $bad < "$tmp/abc" > /dev/null 2> "$tmp/err"; then echo "FAIL '$bad' succeeded"; fail=1; fi
  [ -s "$tmp/err" ] || { echo "FAIL '$bad' printed no error"; fail=1; }
done
"$zevdb" --help | grep -q "encipher" || { echo "FAIL --help"; fail=1; }
exit $fail
