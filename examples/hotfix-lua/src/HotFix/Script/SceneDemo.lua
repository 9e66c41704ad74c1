-- The sample's tour of the scene and of routines: a label on a canvas of its own, placed and
-- coloured through its handles, a copy of it, and a routine that waits a frame, then game seconds.
-- The labels sit in the free band between the promotion label and the game list of the UI tour.
local SceneDemo = {}

local function Place(label, y)
    local rect = label:GetComponent("RectTransform")
    rect.sizeDelta = { x = 800, y = 60 }
    rect.anchoredPosition = { x = 0, y = y }
    return rect.anchoredPosition.y
end

function SceneDemo.Run()
    local canvas = require("HotFix.Script.UiDemo").ScaledCanvas("LuaCanvas", 20)
    local label = Scene.Create("LuaLabel", canvas)
    local text = label:AddComponent("Text")
    text.text = "Dealt by Lua"
    text.fontSize = 36
    text.alignment = 4
    text.color = { r = 1, g = 0.8, b = 0.2 }
    local y = Place(label, 320)
    Log.Info("HotFix: scene label \"", text.text, "\" at y ", tostring(y), " on ", canvas.name)

    -- A second label cloned from the first and moved below it: the hub's operations take handles.
    local copy = Utils.CloneObject(label, "LuaLabelCopy")
    Place(copy, 250)
    local copyText = copy:GetComponent("Text")
    copyText.text = "Cloned by Lua"
    Log.Info("HotFix: scene clone \"", copyText.text, "\" beside ", label.name, " on ", copy.parent.name)

    Utils.StartCoroutine(function()
        coroutine.yield()
        Log.Info("HotFix: routine resumed on the next frame")
        coroutine.yield(0.5)
        if label.alive then text.text = "Your turn" end
        Log.Info("HotFix: routine resumed after 0.5 s of game time")
    end, "SceneDemo")
end

return SceneDemo
