local T = {}
function T.Build()
    local root = Scene.Create("Root")
    kept = Scene.Create("Child", root)
    keptText = kept:AddComponent("Text")
    keptText.text = "hi"
    keptText.color = { r = 1, g = 0.5 }
    kept:SetLocalPosition(1, 2, 3)
    kept:SetParent(nil)
    Scene.Find("Child"):SetActive(false)
end
function T.Poke()
    if kept then
        local ok = pcall(function() kept:SetPosition(1, 2, 3) end)
        keptText.fontSize = 12
        return tostring(kept), kept.alive, keptText.text, ok
    end
end
return { T = T }
