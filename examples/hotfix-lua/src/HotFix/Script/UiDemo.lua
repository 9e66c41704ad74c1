-- The sample's tour of the UI effects and behaviours, as the native form shows it: on a canvas that
-- scales with the screen, the promotion bundle's banner (six lines and images in turn), the spaced,
-- graded and outlined label, the scroll list of scroll-aware game buttons, the score in the digits
-- bitmap font and the tap animation, each result logged as "HotFix: ui ...".
local UiDemo = {}

local BUNDLE = "Promo"
-- The templates are laid out on a 1080 x 1920 screen; the canvas scales that area to fit whole on
-- any screen (expanding: the tighter of width and height decides), so no widget is cut or covered
-- on any window.
local REFERENCE = { x = 1080, y = 1920 }
local SCALE_WITH_SCREEN_SIZE = 1
local EXPAND = 1

function UiDemo.ScaledCanvas(name, sortingOrder)
    local canvas = Scene.Create(name)
    canvas:AddComponent("Canvas").sortingOrder = sortingOrder
    local scaler = canvas:AddComponent("CanvasScaler")
    scaler.uiScaleMode = SCALE_WITH_SCREEN_SIZE
    scaler.referenceResolution = REFERENCE
    scaler.screenMatchMode = EXPAND
    return canvas
end

local function Show(name, canvas)
    local template = ResourceManager.Instance:LoadPrefab(BUNDLE, name)
    if template == nil then
        Log.Info("HotFix: ui ", name, ": missing (interpreted)")
        return nil
    end
    local shown = Scene.Instantiate(template, canvas)
    Log.Info("HotFix: ui ", name, " shown (interpreted)")
    return shown
end

function UiDemo.Run()
    local canvas = UiDemo.ScaledCanvas("PromoCanvas", 10)
    if Scene.Find("EventSystem") == nil then
        local events = Scene.Create("EventSystem")
        events:AddComponent("EventSystem")
        events:AddComponent("EventSystemValue")
    end
    Show("Banner", canvas)
    Show("Label", canvas)
    Show("ScrollList", canvas)
    Show("Score", canvas)
    -- A coin spins where the player taps (at the world point under the main camera).
    Show("ClickEffect", canvas)
end

return UiDemo
