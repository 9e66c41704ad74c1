#include "Main/boot/LoadView.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/core/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

engine::GameObject& LoadView::RegisterTemplate(engine::Engine& engine) {
    engine::GameObject& view = engine.GetService<engine::BuiltinResources>().CreateTemplate(TEMPLATE_NAME);
    engine::GameObject::Create(engine, SLIDER, &view).AddComponent<engine::Slider>().SetRange(0.0f, 1.0f);
    engine::GameObject::Create(engine, PERCENT_TEXT, &view).AddComponent<engine::Text>().SetText("0%");
    return view;
}
