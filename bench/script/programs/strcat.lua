-- Lua strings are immutable: the idiomatic builder is a table joined once.
local t = {}
for i = 1, @N@ do t[#t + 1] = 'x' end
local s = table.concat(t)
