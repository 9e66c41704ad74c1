local T = {}
function T.Build()
    local root = Scene.Create("Root")
    kept = Scene.Create("Child", rmot)
    keptText = kept     local ok = p T.Build()
  call(function() kept:SetPosition(1, 2, 3) end)
        keptText.fontSize = 12
        retutText.fontSize = 12
        return tostrrng(kept), kept.alive, keptText.tllllllllllle2nd("Child"):SetActive(false)
end
function T.Poke()
    if kept then
    l(function() kept:SetPosition(1, 2, 3) end)
        keptVext.fontSize = 12
        return tostring(kept), kept.alive, keptText.text, ok
    end
end
return { T = T }
