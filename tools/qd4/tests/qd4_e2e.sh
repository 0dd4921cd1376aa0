#!/usr/bin/env bash
# qd4 end to end, headless, against qd4-fake-server: one case per call.
#   qd4_e2e.sh BIN_DIR CASE
# Each case builds its client database with qd4-cdata in a folder of its own
# (the program's folder, QD4_APPDIR) with its own runtime folder (so the
# instance lock is the case's), runs qd4 and compares the transcript, the
# log (without dates) and the requests the server received with what it
# expects.
set -uo pipefail
bin=$(cd "$1" && pwd)
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
demo=$(cd "$here/../../../demo" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" QD4_UI=headless QD4_LOCALE=ru-RU QD4_APPDIR="$work/app"
unset QD4_ANSWERS QD4_TRANSCRIPT QD4_STRICT QD4_ACCEPT_ANY_LOGIN QD4_KEY_FILE QD4_CDATA_PASSWORD QD4_LIB_KEY
mkdir -p "$work/run" "$work/app"
chmod 700 "$work/run"
app=$work/app
fails=0

fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect_rc() { [ "$1" = "$2" ] || fail "exit code $1, expected $2"; }
# The transcript's lines without their sequence numbers.
transcript() { sed -E 's/"seq":[0-9]+,//' "$app/transcript.jsonl" 2>/dev/null; }
# The log in UTF-8 without its dates.
log() { iconv -f CP1251 -t UTF-8 "$app/server.log" 2>/dev/null | sed -E 's/^[^-]* - //; s/\r$//'; }
has() { # WHAT TEXT: the text must appear in what
  local what=$1 text=$2 out
  out=$($what)
  grep -qF -- "$text" <<<"$out" || { fail "$what lacks: $text"; echo "--- $what:"; echo "$out"; }
}
lacks() {
  local what=$1 text=$2
  ! $what | grep -qF -- "$text" || fail "$what has: $text"
}
requests() { cat "$work/requests.jsonl" 2>/dev/null; }

start_server() { # [extra options]
  printf 'qd4 demo stream key\n' >"$work/passphrase"
  "$bin/qd4-fake-server" --passphrase-file "$work/passphrase" --table "$demo/server.json" \
    --port-file "$work/port" --log "$work/requests.jsonl" --time-limit 60 "$@" >/dev/null &
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  "$bin/qd4-cdata" set "$app/cdata.dat" "lib 2 lint3=$(cat "$work/port")" || fail "set port"
}

# The demo's database, optionally with other description lines applied.
make_demo() {
  "$bin/qd4-cdata" create "$demo/demo.cdata" "$app/cdata.dat" || fail "qd4-cdata create"
  [ $# -gt 0 ] && { (cd "$work" && "$bin/qd4-cdata" set "$app/cdata.dat" "$@") || fail "qd4-cdata set $*"; }
  return 0
}

run_qd4() { # ANSWERS [args...]: runs in the program's folder, as the demo does
  local answers=$1
  shift
  printf 'demo\n' >"$work/password"
  (cd "$app" && QD4_TRANSCRIPT="$app/transcript.jsonl" QD4_ANSWERS="$answers" \
    "$bin/qd4" -idproject 2 -user demo -password-file "$work/password" "$@")
}

case $case_name in
demo)
  # The demo end to end: login, start script with a server call, the local
  # module, the form with a scripted click, the end script.
  make_demo
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  diff <(transcript) "$here/expected/demo.transcript" || fail "transcript differs"
  diff <(log) "$here/expected/demo.log" || fail "log differs"
  for aid in '"aid":201270,"cid":7,"command":"LOGIN"' '"aid":1001,"cid":7,"command":"HELLO"' \
    '"aid":1002,"cid":7,"command":"ECHO"'; do
    has requests "$aid"
  done
  lacks requests '"aid":300'
  lacks requests '"aid":201280'
  # The precompiled module is stored without its source.
  "$bin/qd4-cdata" dump "$app/cdata.dat" >"$work/dump"
  grep -q "^cfg 300 kvalue='ModuleDestroy' # kform" "$work/dump" || grep -q "^cfg 300 kvalue='ModuleDestroy' # kcode" "$work/dump" ||
    fail "module 300 not stored as intermediate form: $(grep '^cfg 300' "$work/dump")"
  grep -A1 "^cfg 300" "$work/dump" | grep -q '^#|' && fail "module 300 keeps a source text"
  ;;
second)
  # A second instance while the first waits for its login answer.
  make_demo
  start_server --delay-ms 3000
  run_qd4 "$demo/answers.jsonl" >/dev/null 2>&1 &
  first=$!
  # Until the first holds its lock (a lock file that flock cannot take).
  for _ in $(seq 200); do
    lockfile=$(ls "$XDG_RUNTIME_DIR"/qd4/*.lock 2>/dev/null | head -1)
    [ -n "$lockfile" ] && ! flock -n "$lockfile" true && break
    sleep 0.05
  done
  (cd "$app" && QD4_TRANSCRIPT="$work/second.jsonl" "$bin/qd4")
  expect_rc $? 1
  grep -qF '"kind":"MessageBox","caption":"Внимание!","text":"Программа уже запущена.","icon":"warning"' "$work/second.jsonl" ||
    fail "no second-instance box: $(cat "$work/second.jsonl")"
  wait $first
  expect_rc $? 0
  ;;
missing)
  run_qd4 /dev/null
  expect_rc $? 1
  has transcript '"caption":"Ошибка","text":"Не найден файл cdata.dat","icon":"error"'
  # -cdata names another file; a database without lib.
  printf 'sql CREATE TABLE other (id INTEGER)\n' >"$work/nolib.cdata"
  "$bin/qd4-cdata" create "$work/nolib.cdata" "$app/nolib.dat"
  run_qd4 /dev/null -CDATA nolib.dat
  expect_rc $? 1
  has transcript '"caption":"Ошибка","text":"Не найдена таблица lib в клиентской базе nolib.dat","icon":"error"'
  ;;
stop)
  # A start script that leaves False ends the run: no form, no end script.
  printf 'begin\n  InLog(%s, %s);\n  Result := False;\nend.\n' "'server.log'" "'stopping'" >"$work/stop.pas"
  make_demo "cfg 10 source=stop.pas"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "stopping"
  lacks log "конец работы"
  lacks log "итог по модулю"
  lacks requests '"aid":1002'
  # Null (no assignment) goes on.
  printf 'begin\n  InLog(%s, %s);\nend.\n' "'server.log'" "'going on'" >"$work/null.pas"
  rm -f "$app/server.log"
  make_demo "cfg 10 source=null.pas"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "going on"
  has log "конец работы"
  ;;
compile)
  # A compile error in the begin script: the box with its position, the
  # report to the server, and the run goes on.
  printf 'begin\n  x := ;\nend.\n' >"$work/bad.pas"
  make_demo "cfg 11 source=bad.pas"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has transcript '"caption":"Ошибка KID = 11"'
  has transcript 'Position: 2:'
  has requests '"aid":201280,"cid":7,"command":"11"'
  has log "конец работы"
  ;;
local)
  # A local call to a module that is not stored fails (no echo of the
  # request); RunScript answers false for a script that left an error.
  cat >"$work/local.pas" <<'PAS'
var
  s: TMemoryStream;
  v: Variant;
begin
  s := TMemoryStream.Create;
  try
    s.Write('request', 7);
    if Get_Data_Remote(999, 'X', s, True) then InLog('server.log', 'local 999: ran') else InLog('server.log', 'local 999: failed');
  finally
    s.Free;
  end;
  if RunScript(12, v) then InLog('server.log', 'script 12: ok') else InLog('server.log', 'script 12: error');
  if RunScript(13, v) then InLog('server.log', 'script 13: ok ' + VarToStr(v)) else InLog('server.log', 'script 13: error');
end.
PAS
  printf 'begin
  Result := ;
end.
' >"$work/bad.pas"
  printf '<type>2</type>
<code>
begin
  Result := Params + 1;
end.
</code>
' >"$work/good.pas"
  make_demo "cfg 11 source=local.pas" "cfg 12 source=bad.pas" "cfg 13 source=good.pas"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "Не найден модуль AID = 999"
  has log "local 999: failed"
  has log "script 12: error"
  has log "script 13: ok"
  has transcript '"caption":"Ошибка KID = 12"'
  ;;
refused)
  # The server refuses the login (its algorithm fails): the run ends.
  cat >"$work/refuse.json" <<'JSON'
{"201270": {"status": 570, "text": "Неверный пароль"}}
JSON
  make_demo
  printf 'qd4 demo stream key\n' >"$work/passphrase"
  "$bin/qd4-fake-server" --passphrase-file "$work/passphrase" --table "$work/refuse.json" \
    --port-file "$work/port" --log "$work/requests.jsonl" --time-limit 60 >/dev/null &
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  "$bin/qd4-cdata" set "$app/cdata.dat" "lib 2 lint3=$(cat "$work/port")"
  run_qd4 /dev/null
  expect_rc $? 1
  has transcript 'Неверный пароль'
  lacks log "старт"
  # No server at all.
  kill %1 2>/dev/null
  wait 2>/dev/null
  run_qd4 /dev/null
  expect_rc $? 1
  has transcript 'Нет связи с сервером приложений'
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac
if [ $fails -gt 0 ]; then
  echo "$case_name: $fails failed"
  exit 1
fi
echo "$case_name: ok"
