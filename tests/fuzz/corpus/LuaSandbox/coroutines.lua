local C = {}
function C.Co() local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return Host.Echo(b) end) return co(1), co(2) end
function C.Gc() setmetatable({}, { __gc = function() while true do end end }) collectgarbage() end
return { K = C }
