// The start script: a line in the log and a greeting from the application server.
var
  s: TMemoryStream;
  l: TStringList;
begin
  InLog('server.log', 'Демо: старт, проект ' + IntToStr(IdProject));
  s := TMemoryStream.Create;
  l := TStringList.Create;
  try
    if Get_Data_Remote(1001, 'HELLO', s) then
    begin
      s.Position := 0;
      l.LoadFromStream(s);
      IniParam.WriteString('demo', 'greeting', Trim(l.Text));
      InLog('server.log', 'Демо: сервер ответил: ' + Trim(l.Text));
    end;
  finally
    l.Free;
    s.Free;
  end;
  Result := True;
end.
