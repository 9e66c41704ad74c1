local C = {}
local function Nest(n) local t = "x" for i = 1, n do t = { t, k = i } end return t end
function C.Deep() return Host.Echo(Nest(8)), pcall(Host.Echo, Nest(9)) end
function C.Cycle() local t = {} t[1] = t t.me = t return pcall(Host.Echo, t) end
function C.Wide() local t = {} for i = 1, 5000 do t[i] = i end return pcall(Host.Echo, t) end
function C.Keys() return pcall(Host.Echo, { [0] = 1, [1.5] = 2, [true] = 3, name = { 1, 2, [4] = 4 } }) end
function C.Back() local t = { 1, { a = "b" }, f = function() end } return t, Host.Echo(t, t) end
function C.Thread() return pcall(Host.Echo, { coroutine.create(function() end) }) end
return { C = C }
