-- Start-up class of the sample game logic: fills the hub's frame hooks and, once the content is
-- current, tours the scene, the asset services and the UI, and keeps the first game module's files
-- in sync. The frame hook signs a demo user in once the information page has posted its browser
-- record, as the native form does.
local StartUp = {}

-- The sample's stand-in for a login: the record goes to the device-info service with this id.
local DEMO_USER_ID = "42"

local frames = 0
local fixedSteps = 0
local signedIn = false

local function SignInOnceThePageHasReported()
    if signedIn then return end
    local bridge = WebViewController.Ianstance
    -- The bridge may be gone (a scene without it): then there is nobody to sign in with.
    local ok, record = pcall(bridge.GetBrowserInfo, bridge)
    if not ok or record == nil then return end
    signedIn = true
    Log.Info("HotFix: user ", DEMO_USER_ID, " signed in")
    bridge:UpdateCodeUser(DEMO_USER_ID)
end

-- A demonstration that fails is logged; the game logic still starts.
local function Tour(name, run)
    local ok, why = pcall(run)
    if not ok then Log.Error("HotFix: ", name, " tour failed: ", tostring(why)) end
end

function StartUp.new()
    Log.Info("HotFix: start-up class created")
    return setmetatable({}, { __index = StartUp })
end

function StartUp.Start()
    Utils.OnUpdate = function()
        frames = frames + 1
        if frames == 1 then Log.Info("HotFix: frames reach the game logic") end
        SignInOnceThePageHasReported()
    end
    Utils.OnFixUpdate = function() fixedSteps = fixedSteps + 1 end
    Utils.OnApplicationPauseCallBack = function(paused)
        Log.Info(paused and "HotFix: paused" or "HotFix: resumed")
    end
    SignInOnceThePageHasReported()

    local version = Utils.version
    if version == nil then
        -- The update flow did not run (or left no record): play with what the data folder holds.
        Log.Info("HotFix: started without a content version")
        return
    end
    Log.Info("HotFix: started with content version ", tostring(version.smallVersion), " (interpreted)")
    Tour("scene", require("HotFix.Script.SceneDemo").Run)
    require("HotFix.Script.AssetDemo").Run(function() Tour("ui", require("HotFix.Script.UiDemo").Run) end)

    local modules = version.moudleList
    if modules == nil or #modules == 0 then return end
    local listName = modules[1].gameName .. ".txt"
    Log.Info("HotFix: synchronising ", listName)
    Utils.DownLoadGameFiles(listName, function() Log.Info("HotFix: ", listName, " is current") end)
end

return StartUp
