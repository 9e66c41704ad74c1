/*
 * Builds the loading view from its registered template under a canvas and checks the widgets
 * inside it. The template has to be registered before it is loaded, and a frame has to run before
 * meshes are looked at. The test then moves the slider and follows the new value first into the
 * fill's rectangle and then into its mesh.
 */
#include "Main/boot/LoadView.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <gtest/gtest.h>

TEST(LoadView, IsABuiltInUiTemplateOfRealWidgets) {
    engine::Screen::SetResolution(720, 1280);
    engine::Engine e(std::make_shared<engine::ManualClock>());
    LoadView::RegisterTemplate(e);
    auto tpl = e.GetService<engine::BuiltinResources>().LoadAsset<engine::ObjectTemplate>(LoadView::TEMPLATE_NAME);
    ASSERT_TRUE(tpl) << "the code template is an asset of the built-in resources";
    engine::GameObject& canvas = engine::GameObject::Create("Canvas");
    canvas.AddComponent<engine::Canvas>();
    engine::GameObject& view = tpl->Instantiate(&canvas);
    e.RunFrame();

    auto* slider = view.FindChild(LoadView::SLIDER)->GetComponent<engine::Slider>();
    auto* text = view.FindChild(LoadView::PERCENT_TEXT)->GetComponent<engine::Text>();
    ASSERT_TRUE(slider && text);
    EXPECT_FALSE(slider->Interactable()) << "a progress bar, not a control";
    EXPECT_EQ(text->GetText(), "0%");
    // Each glyph is a quad of 4 vertices, so "0%" makes 2 * 4 = 8.
    EXPECT_EQ(text->Mesh().vertices.size(), 8u) << "two glyphs from the default font";

    slider->SetValue(0.5f);
    engine::RectTransform* fill = slider->FillRect();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill, view.FindChild("Slider/Fill Area/Fill")->GetComponent<engine::RectTransform>())
        << "the copy's own fill";
    // The rectangle follows SetValue at once, with no frame in between; the mesh is only read
    // after the next RunFrame.
    EXPECT_EQ(fill->Size().x, view.FindChild(LoadView::SLIDER)->GetComponent<engine::RectTransform>()->Size().x * 0.5f);
    e.RunFrame();
    const auto& bar = fill->GetGameObject().GetComponent<engine::Image>()->Mesh().vertices;
    ASSERT_EQ(bar.size(), 4u);
    // Vertices 0 and 1 span the quad's width, so their distance in x is the width drawn.
    EXPECT_EQ(bar[1].position.x - bar[0].position.x, fill->Size().x) << "the fill's mesh follows the value";
}
