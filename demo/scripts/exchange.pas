// Client datasets to the application server and back (algorithm 1003 sends
// the dataset it gets back as its answer): a dataset made from a definition
// string with a field of every kind, its copy kept in a BLOB field of
// another dataset and read back, and a definition string with an unknown
// type, which shows its box and sends nothing.
var
  cds, pack, copy: TClientDataSet;
  note: TStringList;
  s: string;

function Fields(d: TClientDataSet): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to d.FieldCount - 1 do
  begin
    if Result <> '' then Result := Result + '; ';
    Result := Result + d.Fields[i].FieldName + '=' + Trim(d.Fields[i].AsString);
  end;
end;

begin
  cds := TClientDataSet.Create(nil);
  pack := TClientDataSet.Create(nil);
  copy := TClientDataSet.Create(nil);
  note := TStringList.Create;
  try
    note.Text := 'Договор № 17';
    if Get_Data_WP(1003, 'CARD', cds, 'id,I;name,C,60;note,B;active,L;since,D;rate,F',
      [1, 'ООО «Север»', note, True, EncodeDate(2024, 3, 15) + EncodeTime(9, 30, 0, 0), 12.5]) then
      InLog('server.log', 'Обмен: записей ' + IntToStr(cds.RecordCount) + ': ' + Fields(cds))
    else
      InLog('server.log', 'Обмен: сервер не ответил');
    // The whole dataset into a BLOB field of another, and back.
    Init_Data_CDS(pack, 'kind,C,10;data,B');
    pack.Append;
    pack.FieldByName('kind').AsString := 'карточка';
    Save_Blob_CDS('data', pack, cds);
    pack.Post;
    Read_Blob_CDS('data', pack, copy);
    InLog('server.log', 'Обмен: из поля BLOB: ' + Fields(copy));
    // Sent again as it stands; the answer replaces the content.
    copy.Edit;
    copy.FieldByName('rate').AsFloat := 7.25;
    copy.Post;
    if Send_Data_CDS(1003, 'SEND', copy) then InLog('server.log', 'Обмен: снова: ' + Fields(copy));
    if Get_Data_WP(1003, 'BAD', cds, 'id,I;x,Q', [1]) then
      InLog('server.log', 'Обмен: неверное описание принято')
    else
    begin
      if cds.Active then s := 'открыт' else s := 'закрыт';
      InLog('server.log', 'Обмен: неверное описание отклонено, набор ' + s);
    end;
  finally
    note.Free;
    copy.Free;
    pack.Free;
    cds.Free;
  end;
end.
