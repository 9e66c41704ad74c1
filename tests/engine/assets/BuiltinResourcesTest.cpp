#include "engine/assets/BuiltinResources.h"
#include "engine/core/Engine.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(BuiltinResources, InstantiatedTemplatesAreLiveCopiesUnderTheParent) {
    Engine e(std::make_shared<ManualClock>());
    auto& res = e.GetService<BuiltinResources>();
    GameObject& tpl = res.CreateTemplate("LoadView");
    GameObject::Create("Slider", &tpl).AddComponent<Slider>();
    GameObject::Create("txt_proress", &tpl).AddComponent<Text>().SetText("0%");
    EXPECT_FALSE(tpl.ActiveInHierarchy()) << "templates never run";

    auto& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& view = res.Instantiate("LoadView", &canvas);
    EXPECT_TRUE(view.ActiveInHierarchy());
    EXPECT_EQ(view.Parent(), &canvas);
    auto* slider = view.FindChild("Slider")->GetComponent<Slider>();
    slider->SetValue(1.5f);
    EXPECT_EQ(slider->Value(), 1.0f) << "clamped to the range";
    EXPECT_EQ(tpl.FindChild("Slider")->GetComponent<Slider>()->Value(), 0.0f);
    EXPECT_EQ(view.FindChild("txt_proress")->GetComponent<Text>()->GetText(), "0%");
    EXPECT_EQ(BuiltinResources::LoadTemplate("LoadView"), &tpl);
    EXPECT_EQ(BuiltinResources::LoadTemplate("Missing"), nullptr);
    EXPECT_THROW(res.Instantiate("Missing", nullptr), std::runtime_error);
}
