var i, s: Integer;
begin
  s := 0;
  for i := 1 to @N@ do s := s + (i mod 7);
end.
