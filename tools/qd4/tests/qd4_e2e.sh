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
lacks() { # WHAT TEXT (read whole: a reader cut short by grep would fail the pipe)
  local what=$1 text=$2 out
  out=$($what)
  ! grep -qF -- "$text" <<<"$out" || fail "$what has: $text"
}
requests() { cat "$work/requests.jsonl" 2>/dev/null; }

start_server() { # [extra options]
  printf 'qd4 demo stream key\n' >"$work/passphrase"
  # A port file of an earlier server would be read while the new one writes it.
  rm -f "$work/port"
  "$bin/qd4-fake-server" --passphrase-file "$work/passphrase" --table "${TABLE:-$demo/server.json}" \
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

run_login() { # ANSWERS [env ...]: no project on the command line, so the login dialog
  local answers=$1
  shift
  (cd "$app" && "$@" env QD4_TRANSCRIPT="$app/transcript.jsonl" QD4_ANSWERS="$answers" "$bin/qd4")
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
  (cd "$app" && QD4_TRANSCRIPT="$work/second.jsonl" "$bin/qd4") 2>"$work/second.err"
  expect_rc $? 1
  grep -qxF "qd4: Внимание!: Программа уже запущена." "$work/second.err" || fail "stderr: $(cat "$work/second.err")"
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
login)
  # The login dialog (lib 1 lint1 bit 0, no -idproject): the project, the
  # user and the password typed, the password saved; the server checks the
  # login and the run goes on.  The next start offers the saved login.
  make_demo "lib 1 lint1=1"
  start_server
  cat >"$work/login.jsonl" <<'JSON'
{"action":"select","form":"StartFrm","control":"lcbProject","item":"Демо"}
{"action":"settext","control":"teUser","text":"demo"}
{"action":"settext","control":"tePsw","text":"secret-1"}
{"action":"click","control":"cbSavePsw"}
{"action":"click","control":"btnOk"}
JSON
  cat "$demo/answers.jsonl" >>"$work/login.jsonl"
  run_login "$work/login.jsonl"
  expect_rc $? 0
  has transcript '"kind":"modal","name":"StartFrm","caption":"Демонстрация","answer":"OK"'
  has log "конец работы"
  has requests '"aid":201270,"cid":7,"command":"LOGIN"'
  # The password reaches no line of the transcript (its typing is "***") and
  # no line of the server's log.
  lacks transcript 'secret-1'
  has transcript '"kind":"action","action":"settext","control":"tePsw","text":"***"'
  has transcript '"kind":"action","action":"settext","control":"teUser","text":"demo"'
  lacks requests "$(printf 'secret-1' | od -An -tx1 | tr -d ' \n')"
  "$bin/qd4-cdata" dump "$app/cdata.dat" | grep '^lib 10 ' >"$work/row10"
  grep -q 'lid1=2 ' "$work/row10" && grep -q 'lint1=1' "$work/row10" || fail "row 10: $(cat "$work/row10")"
  grep -q 'secret-1\|demo' "$work/row10" && fail "row 10 keeps the login in the clear: $(cat "$work/row10")"
  # The saved login: only OK to press; the server sees the saved password.
  rm -f "$work/requests.jsonl" "$app/transcript.jsonl"
  printf '{"action":"click","form":"StartFrm","control":"btnOk"}
' >"$work/again.jsonl"
  cat "$demo/answers.jsonl" >>"$work/again.jsonl"
  run_login "$work/again.jsonl"
  expect_rc $? 0
  has transcript '"kind":"modal","name":"StartFrm","caption":"Демонстрация","answer":"OK"'
  has requests '"aid":201270,"cid":7,"command":"LOGIN"'
  ;;
login_refused)
  # A refused login keeps the dialog open; cancelling it then ends the run
  # without starting anything, and the password is not saved.
  cat >"$work/refuse.json" <<'JSON'
{"201270": {"status": 570, "text": "Неверный пароль"}}
JSON
  make_demo "lib 1 lint1=1"
  TABLE="$work/refuse.json" start_server
  cat >"$work/login.jsonl" <<'JSON'
{"action":"select","form":"StartFrm","control":"lcbProject","item":"Демо"}
{"action":"settext","control":"teUser","text":"demo"}
{"action":"settext","control":"tePsw","text":"wrong"}
{"action":"click","control":"cbSavePsw"}
{"action":"click","control":"btnOk"}
{"answer":"OK"}
{"action":"click","control":"btnCancel"}
JSON
  run_login "$work/login.jsonl"
  expect_rc $? 0
  has transcript 'Неверный пароль'
  has transcript '"kind":"modal","name":"StartFrm","caption":"Демонстрация","answer":"Cancel"'
  lacks log "старт"
  "$bin/qd4-cdata" dump "$app/cdata.dat" | grep '^lib 10 ' >"$work/row10"
  grep -q 'lint1=1' "$work/row10" && fail "a refused password was saved: $(cat "$work/row10")"
  # Cancelled at once: the user name is still kept.
  printf '{"action":"settext","form":"StartFrm","control":"teUser","text":"other"}
{"action":"click","control":"btnCancel"}
' >"$work/cancel.jsonl"
  rm -f "$work/requests.jsonl"
  run_login "$work/cancel.jsonl"
  expect_rc $? 0
  lacks requests '"aid":201270'
  printf '{"action":"click","form":"StartFrm","control":"btnCancel"}
' >"$work/cancel2.jsonl"
  rm -f "$app/transcript.jsonl"
  QD4_STRICT=1 run_login "$work/cancel2.jsonl"
  expect_rc $? 0
  ;;
projects)
  # The projects editor from the login dialog: a project added and deleted
  # again, a new project with its DLL names, saved to lib; the login dialog
  # then offers it and logs into it.
  # No start scripts and no form: the new project has no server to talk to.
  make_demo "lib 1 lint1=1" "lib 3 lconcept=3 lname='Склад' lid1=1" "lib 30 lid1=0 lint1=0 lint2=0 lint3=0"
  cat >"$work/projects.jsonl" <<'JSON'
{"action":"click","form":"StartFrm","control":"btnProjects"}
{"kind":"InputQuery","answer":"OK","text":"Временный"}
{"kind":"InputQuery","answer":"OK","text":"Новый проект 1"}
{"action":"click","form":"frmProjects","control":"btnAdd"}
{"action":"click","control":"btnDel"}
{"action":"click","control":"btnAdd"}
{"action":"settext","control":"eDllName","text":"new.so"}
{"action":"settext","control":"eBaseDll","text":"store.so"}
{"action":"click","control":"btnOk"}
{"action":"select","form":"StartFrm","control":"lcbProject","item":"Новый проект 1"}
{"action":"settext","control":"teUser","text":"demo"}
{"action":"click","control":"btnOk"}
JSON
  run_login "$work/projects.jsonl" env QD4_ACCEPT_ANY_LOGIN=1
  expect_rc $? 0
  has transcript '"kind":"modal","name":"frmProjects","caption":"Проекты","answer":"OK"'
  has transcript '"kind":"modal","name":"StartFrm","caption":"Демонстрация","answer":"OK"'
  "$bin/qd4-cdata" dump "$app/cdata.dat" >"$work/dump"
  grep -q "lconcept=2 .*lname='Новый проект 1'.*ltext2='new.so'" "$work/dump" || fail "no new project: $(grep '^lib' "$work/dump")"
  grep -q "Временный" "$work/dump" && fail "a project added and deleted reached lib"
  new_id=$(grep "lname='Новый проект 1'" "$work/dump" | awk '{print $2}')
  grep -q "lparent=$new_id lconcept=4 lid1=3 .*ltext2='store.so'\|lconcept=4.*lparent=$new_id" "$work/dump" ||
    fail "no additional database of the new project: $(grep '^lib' "$work/dump")"
  grep '^lib 10 ' "$work/dump" | grep -q "lid1=$new_id" || fail "row 10 not the new project: $(grep '^lib 10' "$work/dump")"
  ;;
message)
  # Two processes: the form of this run gets a copy-data message from
  # another process (qd4script) through its InpMessage.
  cat >"$work/receiver.txt" <<'FORM'
<type>1</type>
<form>
object MsgForm: TDesignForm
  Caption = 'Приёмник 25'
  ClientHeight = 100
  ClientWidth = 200
  object btWait: TButton
    Left = 8
    Top = 8
    Width = 96
    Height = 25
    Caption = 'Ждать'
  end
end
</form>
<events>
btWait.OnClick=WaitClick
</events>
<code>
var
  Got: string;

function InpMessage(AForm: Variant; ANumber, AText: string): Variant;
begin
  Got := ANumber + ':' + AText;
  InLog('server.log', 'принято ' + Got);
end;

procedure WaitClick(Sender: TObject);
var
  i: Integer;
begin
  i := 0;
  while (Got = '') and (i < 600) do
  begin
    Application.ProcessMessages;
    Sleep(50);
    i := i + 1;
  end;
  Form.Close;
end;

begin
end.
</code>
FORM
  cat >"$work/sender.pas" <<'PAS'
var
  h, i: Integer;
begin
  h := 0;
  i := 0;
  while (h = 0) and (i < 600) do
  begin
    h := FindWindow('', 'Приёмник 25');
    if h = 0 then Sleep(50);
    i := i + 1;
  end;
  if h <> 0 then SendMessageStr(h, 74, 25, 'привет из другого процесса');
end.
PAS
  make_demo "cfg 100 source=receiver.txt"
  start_server
  printf '{"action":"click","form":"MsgForm","control":"btWait"}\n' >"$work/wait.jsonl"
  run_qd4 "$work/wait.jsonl" &
  receiver=$!
  "$bin/qd4script" run "$work/sender.pas" || fail "qd4script sender"
  wait $receiver
  expect_rc $? 0
  has log "принято 25:привет из другого процесса"
  has log "конец работы"
  ;;
tabs)
  # The demo as an MDI application: the main window (cfg 110) opens client
  # cards (cfg 111) as tabs through MDITabSetAddTab, finds and renames them
  # through GetTabForForm and MDITabSetTabCaption; a card closed by its
  # window's close box (one in a tab not shown) or by its own button (the
  # active tab's) is freed and its tab goes.
  make_demo "lib 1 lint1=4" "lib 30 lid1=110"
  start_server
  cat >"$work/tabs.jsonl" <<'JSON'
{"action":"click","form":"MainFrm","control":"btOpen"}
{"action":"click","form":"MainFrm","control":"btOpen"}
{"action":"click","form":"MainFrm","control":"btOpen"}
{"action":"click","form":"MainFrm","control":"btRename"}
{"action":"click","form":"MainFrm","control":"btTabs"}
{"action":"close","form":"CardForm"}
{"action":"click","form":"MainFrm","control":"btTabs"}
{"action":"click","form":"CardForm_2","control":"btClose"}
{"action":"click","form":"MainFrm","control":"btTabs"}
{"action":"click","form":"MainFrm","control":"btQuit"}
JSON
  QD4_STRICT=1 run_qd4 "$work/tabs.jsonl"
  expect_rc $? 0
  has log "Окна: открыта вкладка «ООО «Север»», подсказка «Карточка клиента 1», вкладок 1"
  has log "Окна: открыта вкладка «ИП Орлова», подсказка «Карточка клиента 2», вкладок 2"
  has log "Окна: открыта вкладка «АО «Волга»», подсказка «Карточка клиента 3», вкладок 3"
  has log "Окна: вкладка переименована в «Последняя»"
  has log "Окна: вкладок 3: ООО «Север», ИП Орлова, Последняя"
  has log "Окна: карточка «ООО «Север»» закрыта"
  has log "Окна: вкладок 2: ИП Орлова, Последняя"
  has log "Окна: карточка «АО «Волга»» закрыта"
  has log "Окна: вкладок 1: ИП Орлова"
  # The card still open goes with the main window, after the end script.
  has log "конец работы"
  has log "Окна: карточка «ИП Орлова» закрыта"
  lacks transcript '"kind":"error"'
  ;;
exchange)
  # Client datasets through a stored script (cfg 120 as the begin script):
  # a dataset of every field kind from a definition string to the server
  # and back, its copy through a BLOB field, sent again; then a bad
  # definition string: the box, and nothing sent.
  make_demo "lib 30 lint2=120"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "Обмен: записей 1: id=1; name=ООО «Север»; note=Договор № 17; active=True; since=15.03.2024 9:30:00; rate=12,5"
  has log "Обмен: из поля BLOB: id=1; name=ООО «Север»; note=Договор № 17; active=True; since=15.03.2024 9:30:00; rate=12,5"
  has log "Обмен: снова: id=1; name=ООО «Север»; note=Договор № 17; active=True; since=15.03.2024 9:30:00; rate=7,25"
  has log "Обмен: неверное описание отклонено, набор закрыт"
  has transcript '"kind":"MessageBox","caption":"","text":"Не указан тип данных x","icon":"error"'
  has requests '"aid":1003,"cid":7,"command":"CARD"'
  has requests '"aid":1003,"cid":7,"command":"SEND"'
  lacks requests '"command":"BAD"'
  # The packet went as the parameter stream, not empty.
  requests | grep '"command":"CARD"' | grep -q '"stream_size":0,' && fail "CARD sent an empty stream"
  has log "конец работы"
  ;;
cdata)
  # qd4-cdata builds beside the database and replaces it only when every
  # line succeeded: a failed create or set leaves it byte for byte, names the
  # line or argument at fault, and leaves nothing beside it.
  make_demo
  chmod 640 "$app/cdata.dat"
  cp -p "$app/cdata.dat" "$work/before.dat"
  printf 'table lib\nlib 1 lint1=0 lid1=1\nno such statement\n' >"$work/bad.cdata"
  "$bin/qd4-cdata" create "$work/bad.cdata" "$app/cdata.dat" 2>"$work/err"
  expect_rc $? 1
  grep -qF "bad.cdata:3: unknown statement: no" "$work/err" || fail "create error: $(cat "$work/err")"
  cmp -s "$app/cdata.dat" "$work/before.dat" || fail "a failed create changed the database"
  "$bin/qd4-cdata" set "$app/cdata.dat" "lib 1 lint1=5" "cfg 20 kconcept=x" 2>"$work/err"
  expect_rc $? 1
  grep -qF "argument 2 (cfg 20 kconcept=x): not a number, a quoted text or null: x" "$work/err" ||
    fail "set error: $(cat "$work/err")"
  cmp -s "$app/cdata.dat" "$work/before.dat" || fail "a failed set changed the database"
  [ "$(ls -A "$app")" = cdata.dat ] || fail "left beside the database: $(ls -A "$app")"
  # Success: all of it, in one new file with the old one's permissions.
  "$bin/qd4-cdata" set "$app/cdata.dat" "lib 1 lint1=5" "cfg 20 kconcept=3" || fail "set"
  "$bin/qd4-cdata" dump "$app/cdata.dat" >"$work/dump"
  grep -q '^lib 1 .*lint1=5' "$work/dump" && grep -q '^cfg 20 kconcept=3' "$work/dump" || fail "set lost a change"
  [ "$(stat -c %a "$app/cdata.dat")" = 640 ] || fail "set changed the mode to $(stat -c %a "$app/cdata.dat")"
  "$bin/qd4-cdata" create "$demo/demo.cdata" "$app/cdata.dat" || fail "create over the database"
  "$bin/qd4-cdata" dump "$app/cdata.dat" >"$work/dump"
  grep -q '^lib 1 .*lint1=0' "$work/dump" || fail "create did not replace"
  [ "$(ls -A "$app")" = cdata.dat ] || fail "left beside the database: $(ls -A "$app")"
  ;;
display)
  # DISPLAY names a display that nothing serves (a stale remote one): qd4
  # says so on stderr and exits 1 before anything runs, instead of dying in
  # Qt; asked to (QD4_UI=headless), it runs headless.
  make_demo
  start_server
  n=57
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  QD4_UI= DISPLAY=:$n run_qd4 "$demo/answers.jsonl" 2>"$work/err"
  expect_rc $? 1
  grep -qF "qd4: Cannot open the display \":$n\": " "$work/err" || fail "stderr: $(cat "$work/err")"
  [ -e "$app/server.log" ] && fail "the application ran: $(log)"
  DISPLAY=:$n run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "конец работы"
  ;;
stderr)
  # Without a display and without a transcript every box also goes to
  # stderr; the box that ends a run goes there in any case, once; a run that
  # cannot go on (a setting that is wrong included) exits 1 and says why.
  (cd "$app" && "$bin/qd4") 2>"$work/err"
  expect_rc $? 1
  grep -qxF "qd4: Ошибка: Не найден файл cdata.dat" "$work/err" || fail "stderr: $(cat "$work/err")"
  run_qd4 /dev/null 2>"$work/err"
  expect_rc $? 1
  has transcript '"text":"Не найден файл cdata.dat"'
  [ "$(grep -c 'Не найден файл cdata.dat' "$work/err")" = 1 ] || fail "stderr: $(cat "$work/err")"
  make_demo
  start_server
  # A script's box while nobody sees it; the run goes on.
  printf 'demo\n' >"$work/password"
  (cd "$app" && QD4_ANSWERS="$demo/answers.jsonl" "$bin/qd4" -idproject 2 -user demo -password-file "$work/password") 2>"$work/err"
  expect_rc $? 0
  grep -qxF "qd4: Клиенты: Сервер: Сколько клиентов?" "$work/err" || fail "stderr: $(cat "$work/err")"
  has log "конец работы"
  # Settings that cannot be used, each named.
  rm -f "$app/server.log"
  printf 'lib-key=000102030405060708090a0b0c0d0e0f\n' >"$work/real.key"
  chmod 600 "$work/real.key"
  ln -s "$work/real.key" "$work/link.key"
  printf 'cdata-password=x\n' >"$work/open.key"
  chmod 644 "$work/open.key"
  while IFS='|' read -r setting message; do
    env $setting bash -c "cd '$app' && QD4_TRANSCRIPT='$app/transcript.jsonl' '$bin/qd4' -idproject 2 -user demo -password-file '$work/password'" 2>"$work/err"
    expect_rc $? 1
    grep -qF "qd4: Ошибка: $message" "$work/err" || fail "$setting: stderr: $(cat "$work/err")"
  done <<EOF
QD4_LIB_KEY=zz|QD4_LIB_KEY must be 32 hexadecimal digits
QD4_KEY_FILE=$work/link.key|The key file $work/link.key is a symbolic link
QD4_KEY_FILE=$work/open.key|The key file $work/open.key has mode 0644
QD4_KEY_FILE=$work/none.key|The key file $work/none.key cannot be opened: 
QD4_ANSWER_LIMIT_MB=0|QD4_ANSWER_LIMIT_MB must be a whole number of MiB
EOF
  lacks log "старт"
  # A damaged precompiled module is named with what of it did not load.
  make_demo "cfg 300 kcode='<?xml damaged'"
  start_server
  run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "Не загружен код (kcode) модуля AID = 300: Invalid file format"
  lacks log "Не найден модуль AID = 300"
  has transcript '"caption":"Ошибка KID = 300","text":"Не загружен код (kcode) модуля AID = 300: Invalid file format"'
  ;;
handler)
  # An exception of a script form's event handler is reported to the server
  # (algorithm 201280, the form's id as the command) and shown, like any
  # unhandled one; the form stays and the run goes on.
  cat >"$work/boom.txt" <<'FORM'
<type>1</type>
<form>
object BoomForm: TDesignForm
  Caption = 'Сбой'
  ClientHeight = 100
  ClientWidth = 200
  object btBoom: TButton
    Left = 8
    Top = 8
    Width = 96
    Height = 25
    Caption = 'Сбой'
  end
end
</form>
<events>
btBoom.OnClick=BoomClick
</events>
<code>
procedure BoomClick(Sender: TObject);
begin
  RaiseException('сбой в обработчике');
end;

begin
end.
</code>
FORM
  make_demo "cfg 100 source=boom.txt"
  start_server
  printf '{"action":"click","form":"BoomForm","control":"btBoom"}\n{"answer":"OK"}\n{"action":"close","form":"BoomForm"}\n' >"$work/boom.jsonl"
  QD4_STRICT=1 run_qd4 "$work/boom.jsonl" 2>/dev/null
  expect_rc $? 0
  has transcript '"kind":"MessageBox","caption":"Ошибка KID = 100","text":"сбой в обработчике","icon":"error"'
  has requests '"aid":201280,"cid":7,"command":"100"'
  # The report is the exception's class and message, in the ANSI code page.
  report=$(printf 'Exception: сбой в обработчике' | iconv -f UTF-8 -t CP1251 | od -An -tx1 | tr -d ' \n')
  has requests "\"stream_hex\":\"$report\""
  has log "конец работы"
  ;;
limit)
  # An answer over the answer limit (QD4_ANSWER_LIMIT_MB): 2 MiB of zeros,
  # a few kilobytes packed, against a limit of 1 MiB.  The script catches the
  # error, the request was sent once, and the run goes on.
  head -c 2097152 /dev/zero >"$work/zeros.bin"
  head -c 1048576 /dev/zero >"$work/fits.bin"
  cat >"$work/big.json" <<'JSON'
{"201270": {"status": 200, "text": "UserId=1\r\nId_Config=5\r\nUserName=Демо\r\nLevelCFG=1\r\nLevels=5\r\n"},
 "1001": {"status": 200, "text": "привет"},
 "1002": {"echo": true},
 "1004": {"file": "zeros.bin"},
 "1005": {"file": "fits.bin"}}
JSON
  cat >"$work/big.pas" <<'PAS'
var
  s: TMemoryStream;
begin
  s := TMemoryStream.Create;
  try
    try
      Get_Data_Remote(1004, 'BIG', s);
      InLog('server.log', 'большой ответ принят: ' + IntToStr(s.Size));
    except
      InLog('server.log', 'пойман ' + ExceptionClassName + ': ' + ExceptionMessage + ', в потоке ' + IntToStr(s.Size));
    end;
    if Get_Data_Remote(1005, 'FITS', s) then InLog('server.log', 'ответ по пределу: ' + IntToStr(s.Size));
  finally
    s.Free;
  end;
end.
PAS
  make_demo "cfg 11 source=big.pas"
  TABLE="$work/big.json" start_server
  QD4_ANSWER_LIMIT_MB=1 run_qd4 "$demo/answers.jsonl"
  expect_rc $? 0
  has log "пойман EAnswerTooLarge: Ответ сервера на алгоритм 1004 больше 1 МБ (QD4_ANSWER_LIMIT_MB), в потоке 0"
  has log "ответ по пределу: 1048576"
  has log "конец работы"
  [ "$(requests | grep -c '"aid":1004,')" = 1 ] || fail "the big answer was asked for more than once"
  ;;
grid)
  # The demo's form of the clients table in a grid (cfg 112, as the main
  # form): a TABSTable on "CData" through a data source; the row chosen in
  # the grid is the table's current record, and a change posted through the
  # table is in the client database.
  make_demo "lib 30 lid1=112"
  start_server
  cat >"$work/grid.jsonl" <<'JSON'
{"action":"select","form":"GridForm","control":"grClients","col":0,"row":1}
{"action":"click","form":"GridForm","control":"btRaise"}
{"action":"click","form":"GridForm","control":"btClose"}
JSON
  QD4_STRICT=1 run_qd4 "$work/grid.jsonl"
  expect_rc $? 0
  has log "Таблица: строк в сетке 3"
  has log "Таблица: ИП Орлова, сальдо в базе 3500"
  has log "конец работы"
  ;;
demo_run)
  # What make run runs, headless: its whole output shows no password (the
  # server's log masks it), and the folder it made goes with its secrets.
  mkdir -p "$work/tmp"
  TMPDIR="$work/tmp" bash "$demo/run.sh" "$bin" >"$work/out" 2>&1
  expect_rc $? 0
  grep -qF "Демо: конец работы" "$work/out" || fail "the demo did not run: $(cat "$work/out")"
  grep -qF '"command":"LOGIN"' "$work/out" && grep -qF '"stream_masked":true' "$work/out" || fail "no masked login"
  password=$(sed -n "s/^  printf '\(.*\)\\\\n' >\"\$work\/password\"$/\1/p" "$demo/run.sh")
  [ -n "$password" ] || fail "the demo's password not found in run.sh"
  grep -qF -- "$password" "$work/out" && fail "the password is in the output"
  grep -qiF -- "$(printf '%s' "$password" | od -An -tx1 | tr -d ' \n')" "$work/out" && fail "the password is in the output (hex)"
  [ -z "$(ls -A "$work/tmp")" ] || fail "left behind: $(ls -A "$work/tmp")"
  # In a folder given to it the secrets stay, readable by their owner only.
  bash "$demo/run.sh" "$bin" "$work/keep" >/dev/null 2>&1
  expect_rc $? 0
  for f in passphrase password requests.jsonl cdata.dat; do
    [ "$(stat -c %a "$work/keep/$f")" = 600 ] || fail "$f has mode $(stat -c %a "$work/keep/$f")"
  done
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
