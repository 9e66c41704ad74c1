#include "UiDemo.h"

#include "Core/assets/ResourceManager.h"
#include "Core/ui/ButtonDragComponent.h"
#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "ui/CarouselUpdate.h"
#include "ui/EventSystemValue.h"

#include <string>

namespace HotFix::Script {

namespace {

constexpr const char* BUNDLE = "Promo";
// The templates are laid out on a 1080 x 1920 screen; the canvas scales that area to fit whole on
// any screen (expanding: the tighter of width and height decides), so no widget is cut or covered
// on any window.
constexpr engine::Vector2 REFERENCE_RESOLUTION{1080.0f, 1920.0f};

engine::GameObject* Show(const char* name, engine::GameObject& canvas) {
    auto tpl = ResourceManager::Instance().LoadPrefab(BUNDLE, name);
    if (!tpl) {
        engine::Log::Info(std::string("HotFix: ui ") + name + ": missing");
        return nullptr;
    }
    engine::GameObject& shown = tpl->Instantiate(&canvas);
    engine::Log::Info(std::string("HotFix: ui ") + name + " shown");
    return &shown;
}

} // namespace

void UiDemo::Run() {
    engine::GameObject& canvas = engine::GameObject::Create("PromoCanvas");
    canvas.AddComponent<engine::Canvas>().SetSortingOrder(10);
    auto& scaler = canvas.AddComponent<engine::CanvasScaler>();
    scaler.SetUiScaleMode(engine::ScaleMode::ScaleWithScreenSize);
    scaler.SetReferenceResolution(REFERENCE_RESOLUTION);
    scaler.SetScreenMatchMode(engine::ScreenMatchMode::Expand);
    if (!engine::EventSystem::Current()) {
        engine::GameObject& events = engine::GameObject::Create("EventSystem");
        events.AddComponent<engine::EventSystem>();
        events.AddComponent<EventSystemValue>();
    }

    if (engine::GameObject* banner = Show("Banner", canvas))
        if (auto* carousel = banner->GetComponent<CarouselUpdate>(); carousel && carousel->txt_lunbo)
            carousel->txt_lunbo->OnTextChanged = [](const std::string& text) {
                engine::Log::Info("HotFix: ui banner shows \"" + text + "\"");
            };
    Show("Label", canvas);
    if (engine::GameObject* list = Show("ScrollList", canvas))
        for (ButtonDragComponent* button : list->GetComponentsInChildren<ButtonDragComponent>()) {
            const std::string game = button->GetGameObject().Name();
            button->onClick.AddListener([game] { engine::Log::Info("HotFix: ui game " + game + " chosen"); });
        }
    Show("Score", canvas);
    // A coin spins where the player taps (at the world point under the main camera).
    Show("ClickEffect", canvas);
}

} // namespace HotFix::Script
