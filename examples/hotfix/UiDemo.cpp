/*
 * Builds a canvas, makes sure an event system exists and places four templates from one bundle on
 * the canvas. Show loads and instantiates a template by name, logs it as shown or missing, and
 * hands back the new object or null. Run uses that object to hook log lines onto the banner's text
 * and the list's buttons, so a missing template costs only its own part of the tour.
 */
#include "examples/hotfix/UiDemo.h"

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
    canvas.AddComponent<engine::CanvasScaler>();
    // Created only when none is current, so an event system that the scene already has stays in
    // charge.
    if (!engine::EventSystem::Current()) {
        engine::GameObject& events = engine::GameObject::Create("EventSystem");
        events.AddComponent<engine::EventSystem>();
        events.AddComponent<EventSystemValue>();
    }

    // The template, the carousel component and its text can each be absent; the hook is installed
    // only when all three are there.
    if (engine::GameObject* banner = Show("Banner", canvas))
        if (auto* carousel = banner->GetComponent<CarouselUpdate>(); carousel && carousel->txt_lunbo)
            carousel->txt_lunbo->OnTextChanged = [](const std::string& text) {
                engine::Log::Info("HotFix: ui banner shows \"" + text + "\"");
            };
    Show("Label", canvas);
    if (engine::GameObject* list = Show("ScrollList", canvas))
        for (ButtonDragComponent* button : list->GetComponentsInChildren<ButtonDragComponent>()) {
            // The name is copied into the listener, so a later click does not depend on this
            // local.
            const std::string game = button->GetGameObject().Name();
            button->onClick.AddListener([game] { engine::Log::Info("HotFix: ui game " + game + " chosen"); });
        }
    Show("Score", canvas);
}

} // namespace HotFix::Script
