/*
 * Builds the loading view's template in code: a progress bar and a percentage text under one
 * full-size root. GameManager::StartUpdateFlow instantiates it by TEMPLATE_NAME and finds the two
 * children by SLIDER and PERCENT_TEXT, so the template must be registered before that.
 */
#include "Main/boot/LoadView.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace {

engine::RectTransform& Rect(engine::GameObject& o, engine::Vector2 anchorMin, engine::Vector2 anchorMax,
                            engine::Vector2 size, engine::Vector2 position = {0, 0}) {
    auto& r = o.AddComponent<engine::RectTransform>();
    r.SetAnchors(anchorMin, anchorMax);
    r.SetSizeDelta(size);
    r.SetAnchoredPosition(position);
    return r;
}

} // namespace

engine::GameObject& LoadView::RegisterTemplate(engine::Engine& engine) {
    engine::GameObject& view = engine.GetService<engine::BuiltinResources>().CreateTemplate(TEMPLATE_NAME);
    Rect(view, {0, 0}, {1, 1}, {0, 0});

    // A bar across the lower part of the screen; its fill covers the progress from the left.
    engine::GameObject& sliderObject = engine::GameObject::Create(engine, SLIDER, &view);
    // Both vertical anchors are 0.2, so the height comes from the size, 24; the width spans the
    // parent from 0.1 to 0.9, which is 80%.
    Rect(sliderObject, {0.1f, 0.2f}, {0.9f, 0.2f}, {0, 24});
    sliderObject.AddComponent<engine::Image>().SetColor(engine::Color(0.2f, 0.2f, 0.2f, 1));
    auto& slider = sliderObject.AddComponent<engine::Slider>();
    // Matches the fractions GameManager::ShowProgress passes, such as the 0.97 cap during
    // downloads.
    slider.SetRange(0.0f, 1.0f);
    slider.SetInteractable(false); // progress, not a control
    engine::GameObject& fillArea = engine::GameObject::Create(engine, "Fill Area", &sliderObject);
    Rect(fillArea, {0, 0}, {1, 1}, {0, 0});
    engine::GameObject& fill = engine::GameObject::Create(engine, "Fill", &fillArea);
    // The fill starts with no width, its horizontal anchors both 0; the slider is given the rect
    // to stretch it with the value.
    slider.SetFillRect(&Rect(fill, {0, 0}, {0, 1}, {0, 0}));
    fill.AddComponent<engine::Image>().SetColor(engine::Color(0.18f, 0.8f, 0.44f, 1));

    engine::GameObject& percent = engine::GameObject::Create(engine, PERCENT_TEXT, &view);
    Rect(percent, {0.5f, 0.2f}, {0.5f, 0.2f}, {400, 60}, {0, 60});
    auto& text = percent.AddComponent<engine::Text>();
    text.SetFontSize(40);
    text.SetAlignment(engine::TextAnchor::MiddleCenter);
    text.SetText("0%");
    return view;
}
