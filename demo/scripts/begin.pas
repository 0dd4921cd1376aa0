// The second start script: the precompiled module 300 sums the balances in
// this process (no source text of it is stored).
var
  s: TMemoryStream;
  l: TStringList;
  i: Integer;
  row: Variant;
begin
  s := TMemoryStream.Create;
  l := TStringList.Create;
  try
    for i := 1 to 3 do
    begin
      row := CDataExecWP('SELECT balance FROM clients WHERE id = :id', [i]);
      l.Add(VarToStr(row[0]));
    end;
    l.SaveToStream(s);
    if Get_Data_Remote(300, 'TOTAL', s, True) then
    begin
      s.Position := 0;
      l.LoadFromStream(s);
      IniParam.WriteString('demo', 'total', Trim(l.Text));
      InLog('server.log', 'Демо: итог по модулю 300: ' + Trim(l.Text));
    end;
  finally
    l.Free;
    s.Free;
  end;
end.
