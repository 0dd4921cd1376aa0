local s = 0
for i = 1, @N@ do s = s + string.len(tostring(i)) end
