-- Start-up class of the sample game logic: fills the hub's frame hooks and, once the content is
-- current, keeps the first game module's files in sync.
local StartUp = {}

local frames = 0
local fixedSteps = 0

function StartUp.new()
    Log.Info("HotFix: start-up class created")
    return setmetatable({}, { __index = StartUp })
end

function StartUp.Start()
    Utils.OnUpdate = function()
        frames = frames + 1
        if frames == 1 then Log.Info("HotFix: frames reach the game logic") end
    end
    Utils.OnFixUpdate = function() fixedSteps = fixedSteps + 1 end
    Utils.OnApplicationPauseCallBack = function(paused)
        Log.Info(paused and "HotFix: paused" or "HotFix: resumed")
    end

    local version = Utils.version
    if version == nil then
        -- The update flow did not run (or left no record): play with what the data folder holds.
        Log.Info("HotFix: started without a content version")
        return
    end
    Log.Info("HotFix: started with content version ", tostring(version.smallVersion), " (interpreted)")
    -- The tour is a demonstration: should it fail, the game logic still starts.
    local toured, why = pcall(require("HotFix.Script.SceneDemo").Run)
    if not toured then Log.Error("HotFix: scene tour failed: ", tostring(why)) end

    require("HotFix.Script.AssetDemo").Run()
    local modules = version.moudleList
    if modules == nil or #modules == 0 then return end
    local listName = modules[1].gameName .. ".txt"
    Log.Info("HotFix: synchronising ", listName)
    Utils.DownLoadGameFiles(listName, function() Log.Info("HotFix: ", listName, " is current") end)
end

return StartUp
