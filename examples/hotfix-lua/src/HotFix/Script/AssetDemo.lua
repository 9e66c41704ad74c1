-- The sample's tour of the asset services, run as a routine: the registry initialised in bundle
-- mode (the call yields until its task completes), a sprite loaded at once and a texture by an
-- asynchronous load, and the grey material twice, the second from the cache. What needs the
-- registry (the UI tour) runs once it is initialised.
local AssetDemo = {}

local function Report(what, ok)
    Log.Info("HotFix: asset ", what, ok and ": ok" or ": missing", " (interpreted)")
end

local function Tour(onRegistryReady)
    local resources = ResourceManager.Instance
    resources:InitializeAsync(true)
    Report("registry in bundle mode", ResourceManager.IsLoadByBundle)
    if onRegistryReady then onRegistryReady() end
    Report("sprite Hall/btn_ok", resources:LoadSprite("Hall", "btn_ok") ~= nil)
    Report("texture Hall/bg", resources:LoadTextureAsync("Hall", "bg") ~= nil)
    local gray = MaterialManager.LoadMaterial("Hall/Materials", "ImageGray_mat")
    local again = MaterialManager.LoadMaterial("Hall/Materials", "ImageGray_mat")
    Report("material ImageGray_mat", gray ~= nil and gray.material ~= nil)
    Log.Info("HotFix: asset material second request ", gray == again and "served from the cache" or "loaded again")
end

function AssetDemo.Run(onRegistryReady)
    -- Asynchronous loads yield, so they run inside a routine on the hub's host.
    if Utils.StartCoroutine == nil then
        Log.Warning("HotFix: no routine host, the asset tour is skipped")
        return
    end
    Utils.StartCoroutine(function() Tour(onRegistryReady) end, "AssetDemo")
end

return AssetDemo
