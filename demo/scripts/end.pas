// The end script.
begin
  InLog('server.log', 'Демо: конец работы');
end.
