#!/usr/bin/env bash
# Command-line checks of qd4-tool: the envelope's vectors and round trips,
# amounts in words, the text and bit routines, and refusals.
set -u
tool=$1
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
key=000102030405060708090a0b0c0d0e0f

check pack-empty d9c3518633fd88231cd64f9954fb6786 "$(printf '' | "$tool" pack --key-hex $key | od -An -tx1 | tr -d ' \n')"
printf 'abc\n' > "$tmp/phrase"
head -c 5000 /dev/urandom > "$tmp/data"
"$tool" pack --passphrase-file "$tmp/phrase" "$tmp/data" > "$tmp/packed"
check packed-size 0 $(( $(stat -c %s "$tmp/packed") % 16 ))
"$tool" unpack --key-hex c14a12199c66e4ba84636b0f69144c77 "$tmp/packed" | cmp -s - "$tmp/data" \
  || { echo "FAIL the pass phrase's key is not RIPEMD-128 of it"; fail=1; }

# A request body through the envelope and back.
printf 'params' > "$tmp/stream"
"$tool" header encode HID7 1 -5 201280 --command 'сбой формы' --stream "$tmp/stream" > "$tmp/plain"
check header-text "               HID7         1        -5    201280" "$(head -c 49 "$tmp/plain")"
"$tool" pack --key-hex $key "$tmp/plain" | "$tool" unpack --key-hex $key | "$tool" header decode > "$tmp/fields"
check header-decode "Hid=HID7
Cid=1
Sid=-5
Aid=201280
Command=сбой формы
StreamSize=6" "$(cat "$tmp/fields")"

lex=lexemes-ru.ini
check words-number "Двадцать одна тысяча " "$("$tool" words number 21000 --lexemes $lex)"
check words-money "Сто двадцать три рубля 05 копеек " "$("$tool" words money 123.05 --lexemes $lex)"
check words-comma "Два рубля 100 копеек " "$("$tool" words money 2,999 --lexemes $lex)"

check ExtractWord c "$("$tool" call ExtractWord 3 'a;;c' ';')"
check WordCount 1 "$("$tool" call WordCount '' ';')"
check PadL "[   42]" "[$("$tool" call PadL 42 5)]"
check GetTagValue "True	2" "$("$tool" call GetTagValue type '<TYPE>2</TYPE>' 1)"
check GetSCode 000 "$("$tool" call GetSCode ООО)"
check Convert36to10 71 "$("$tool" call Convert36to10 1Z)"
check RoundCommon 1200 "$("$tool" call RoundCommon 1234.5678 -2)"
check RoundCommon-half -3 "$("$tool" call RoundCommon -2.5 0)"
check UnescapeToString "Aб" "$("$tool" call UnescapeToString '\u0041\u0431')"
check IsEmptyString True "$("$tool" call IsEmptyString "$(printf '\t')")"
check SetBit 5 "$("$tool" call SetBit 1 2)"
check IsBitSet False "$("$tool" call IsBitSet 2.5 0)"

# Refusals exit non-zero with a message on stderr.
"$tool" pack --key-hex $key "$tmp/data" | head -c 100 > "$tmp/cut"
for bad in "unpack --key-hex $key $tmp/cut" "unpack --key-hex $key $tmp/data" "pack" "pack --key-hex 00" \
           "header decode $tmp/stream" "words number 5" "call RoundCommon 1 5" "call UnescapeToString \\u12" \
           "call Nothing" "nosuch"; do
  if "$tool" $bad < /dev/null > /dev/null 2> "$tmp/err"; then echo "FAIL '$bad' succeeded"; fail=1; fi
  [ -s "$tmp/err" ] || { echo "FAIL '$bad' printed no error"; fail=1; }
done
grep -q "Invalid file format" <("$tool" unpack --key-hex $key "$tmp/cut" 2>&1) || { echo "FAIL cut body message"; fail=1; }
"$tool" --help | grep -q "header encode" || { echo "FAIL --help"; fail=1; }
exit $fail
