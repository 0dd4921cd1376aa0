#!/usr/bin/env bash
# The demo application end to end: its client database from demo.cdata, the
# test application server on a free loopback port with the demo's answers,
# and qd4 on it.  With windows where there is a display and the window
# backend is built (the user clicks); headless otherwise, where the user's
# part comes from answers.jsonl and the transcript and the log are printed.
#   demo/run.sh BIN_DIR [WORK_DIR]
set -euo pipefail
# A folder made here goes at the end, with the secrets in it; WORK_DIR stays.
bin=$(cd "${1:?usage: run.sh BIN_DIR [WORK_DIR]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
server=
made=
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  made=$work
fi
trap '[ -n "$server" ] && kill $server 2>/dev/null && wait $server; [ -n "$made" ] && rm -rf "$made"; true' EXIT
work=$(cd "$work" && pwd)
rm -f "$work/cdata.dat" "$work/server.log" "$work/transcript.jsonl" "$work/requests.jsonl" "$work/port"

"$bin/qd4-cdata" create "$here/demo.cdata" "$work/cdata.dat"
# The stream key's pass phrase and the user's password: readable by the owner only.
(
  umask 077
  printf 'qd4 demo stream key\n' >"$work/passphrase"
  printf 'demo-secret-7\n' >"$work/password"
)
"$bin/qd4-fake-server" --passphrase-file "$work/passphrase" --table "$here/server.json" \
  --port-file "$work/port" --log "$work/requests.jsonl" --time-limit 120 >/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
"$bin/qd4-cdata" set "$work/cdata.dat" "lib 2 lint3=$(cat "$work/port")"

headless=1
if [ "${QD4_UI:-}" != headless ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then headless=0; fi
cd "$work"
export QD4_LOCALE=${QD4_LOCALE:-ru-RU}
status=0
if [ $headless = 1 ]; then
  QD4_UI=headless QD4_APPDIR="$work" QD4_TRANSCRIPT="$work/transcript.jsonl" QD4_ANSWERS="$here/answers.jsonl" \
    "$bin/qd4" -idproject 2 -user demo -password-file "$work/password" || status=$?
  echo "== transcript (boxes, dialogs and the user's actions)"
  cat "$work/transcript.jsonl"
else
  QD4_APPDIR="$work" "$bin/qd4" -idproject 2 -user demo -password-file "$work/password" || status=$?
fi
echo "== server.log"
iconv -f CP1251 -t UTF-8 "$work/server.log"
echo "== requests the application server received (a Password= value masked)"
cat "$work/requests.jsonl"
exit $status
