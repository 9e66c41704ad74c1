local C = {}
function C.A(n, s) return Host.Echo(n + 1, s .. "y", function() end) end
function C.B() local t = {} for i = 1, 100 do t[i] = tostring(i) end return #t end
function C.C() return pcall(require, "os"), load("return 1")() end
return { K = C }
