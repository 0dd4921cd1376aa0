#!/usr/bin/env bash
# Command-line checks of qd4-fake-server, with qd4-tool packing the requests
# and curl sending them.
set -u
server=$1
tool=$2
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$tmp"' EXIT
key=000102030405060708090a0b0c0d0e0f

cat > "$tmp/table.json" <<'JSON'
{"1": {"text": "ответ"},
 "570": {"status": 570, "reason": "Algorithm failed", "text": "нет данных"},
 "7": {"hex": "00ff"},
 "8": {"fault": "bad-count"}}
JSON
"$server" --key-hex $key --table "$tmp/table.json" --log "$tmp/log" --port-file "$tmp/port" --time-limit 60 \
  > "$tmp/out" &
pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port=$(cat "$tmp/port")
grep -q "listening 127.0.0.1:$port" "$tmp/out" || { echo "FAIL no listening line"; fail=1; }

post() {  # aid command stream-file -> status; answer in $tmp/answer
  "$tool" header encode HID 1 2 "$1" --command "$2" --stream "$3" | "$tool" pack --key-hex $key > "$tmp/req"
  curl -s --data-binary @"$tmp/req" -o "$tmp/answer" -w '%{http_code}' "http://127.0.0.1:$port/"
}
printf 'echo me' > "$tmp/stream"
check echo-status 200 "$(post 42 'команда' "$tmp/stream")"
check echo-body "echo me" "$("$tool" unpack --key-hex $key "$tmp/answer")"
check text-status 200 "$(post 1 '' "$tmp/stream")"
check text-body "ответ" "$("$tool" unpack --key-hex $key "$tmp/answer" | iconv -f cp1251 -t utf-8)"
check hex-body "00ff" "$(post 7 '' "$tmp/stream" >/dev/null; "$tool" unpack --key-hex $key "$tmp/answer" | od -An -tx1 | tr -d ' \n')"
check failed-status 570 "$(post 570 '' "$tmp/stream")"
check failed-body "нет данных" "$(iconv -f cp1251 -t utf-8 < "$tmp/answer")"
post 8 '' "$tmp/stream" > /dev/null
grep -q "Invalid file format" <("$tool" unpack --key-hex $key "$tmp/answer" 2>&1) || { echo "FAIL bad-count body"; fail=1; }
printf 'not packed' > "$tmp/junk"
check junk-status 400 "$(curl -s --data-binary @"$tmp/junk" -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")"

# One JSON line per request, decoded.
check log-lines 6 "$(wc -l < "$tmp/log")"
grep -q '"aid":42.*"command":"команда".*"stream_hex":"6563686f206d65"' "$tmp/log" || { echo "FAIL log line"; fail=1; }
grep -q '"error":"Invalid file format"' "$tmp/log" || { echo "FAIL log of a bad request"; fail=1; }
# A login's password is masked in the log, which only its owner may read.
printf 'Login=DEMO\r\nPassword=s3cret-Word\r\nNext=1\r\n' > "$tmp/login"
check login-status 200 "$(post 201270 LOGIN "$tmp/login")"
check log-mode 600 "$(stat -c %a "$tmp/log")"
masked=$(printf 'Login=DEMO\r\nPassword=***\r\nNext=1\r\n' | od -An -tx1 | tr -d ' \n')
grep -q "\"stream_hex\":\"$masked\",\"stream_masked\":true" "$tmp/log" || { echo "FAIL password not masked: $(tail -1 "$tmp/log")"; fail=1; }
grep -qi "$(printf 's3cret-Word' | od -An -tx1 | tr -d ' \n')" "$tmp/log" && { echo "FAIL password in the log"; fail=1; }
kill $pid; wait $pid 2>/dev/null; pid=

# --fault drop: every 200 answer is dropped, the connection closed unanswered;
# a failed algorithm still answers.
rm -f "$tmp/port"
"$server" --key-hex $key --table "$tmp/table.json" --log "$tmp/droplog" --port-file "$tmp/port" --time-limit 60 \
  --fault drop > /dev/null &
pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port=$(cat "$tmp/port")
check drop-status 000 "$(post 1 '' "$tmp/stream")"
check drop-failed-status 570 "$(post 570 '' "$tmp/stream")"
grep -q '"aid":1,.*"dropped":true.*"status":0' "$tmp/droplog" || { echo "FAIL drop not logged: $(cat "$tmp/droplog")"; fail=1; }
kill $pid; wait $pid 2>/dev/null; pid=

# It stops by itself after its time limit.
start=$(date +%s)
"$server" --key-hex $key --time-limit 1 > /dev/null
check time-limit 0 $?
[ $(( $(date +%s) - start )) -le 4 ] || { echo "FAIL time limit not kept"; fail=1; }

for bad in "" "--key-hex 00" "--key-hex $key --fault nosuch" "--key-hex $key --port x" \
           "--key-hex $key --table /nonexistent" "--key-hex $key --bogus 1"; do
  if "$server" $bad --time-limit 1 > /dev/null 2> "$tmp/err"; then echo "FAIL '$bad' succeeded"; fail=1; fi
  [ -s "$tmp/err" ] || { echo "FAIL '$bad' printed no error"; fail=1; }
done
echo '{"1": {"fault": "wrong"}}' > "$tmp/bad.json"
"$server" --key-hex $key --table "$tmp/bad.json" 2>&1 | grep -q 'entry "1"' || { echo "FAIL table error names the entry"; fail=1; }
"$server" --help | grep -q -- "--drop-first" || { echo "FAIL --help"; fail=1; }
exit $fail
