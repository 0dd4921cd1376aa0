var flags: array[0..@N@] of Boolean;
    i, j, count: Integer;
begin
  for i := 2 to @N@ do flags[i] := True;
  i := 2;
  while i * i <= @N@ do begin
    if flags[i] then begin
      j := i * i;
      while j <= @N@ do begin flags[j] := False; j := j + i; end;
    end;
    i := i + 1;
  end;
  count := 0;
  for i := 2 to @N@ do if flags[i] then count := count + 1;
end.
