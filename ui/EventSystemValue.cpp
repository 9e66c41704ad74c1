/*
 * Reads the screen density once, on start, and hands the current event system a whole number of
 * pixels as its drag threshold.
 */
#include "ui/EventSystemValue.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/device/Application.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/EventSystem.h"

#include <cmath>

void EventSystemValue::OnStart() {
    engine::EventSystem* events = engine::EventSystem::Current();
    if (!events) throw engine::MissingReferenceError("EventSystemValue: there is no current UI event system");
    const float dpi = engine::Application::ScreenDpi();
    // Rounding up keeps any positive density at 1 pixel or more: 96 dpi gives 2.4, hence 3.
    const float pixels = std::ceil(dpi / 40.0f);
    // A non-number or absurd density would not fit an int; it leaves no threshold instead.
    events->SetPixelDragThreshold(std::isfinite(pixels) && pixels < 1e6f ? static_cast<int>(pixels) : 0);
}

void EventSystemValue::RegisterType() {
    engine::ComponentRegistry::Instance().Register<EventSystemValue>("EventSystemValue");
}
