local T = {}
local kept = {}
function T.Fill()
    local text = string.rep("x", 256 * 1024)
    for i = 1, 9999 do
        local label = Scene.Create("label " .. i)
        kept[i] = label:AddComponent("Text")
        kept[i].text = text
    end
end
function T.Again()
    for i = 1, #kept do
        if kept[i].alive then kept[i].text = "short" end
    end
    local copy = Scene.Create(string.rep("n", 1000))
    copy.name = string.rep("m", 1024)
    return copy.alive
end
return { T = T }
