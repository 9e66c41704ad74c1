// Shared pieces of the UI tests: an engine on a manual clock with a 1080 x 1920 screen and a root
// canvas, and the small bitmap font whose glyph coordinates the expected meshes are written from.
#pragma once

#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/BitmapFontReader.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIFont.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace uitest {

// Size 10, line height 12, baseline 9 below the line's top, a 64 x 32 texture.
inline constexpr const char* FIXTURE_FONT = R"(info face="Fixture" size=10 bold=0 italic=0 charset="" unicode=1
common lineHeight=12 base=9 scaleW=64 scaleH=32 pages=1 packed=0
page id=0 file="fixture_0.png"
chars count=4
char id=65 x=0 y=0 width=6 height=8 xoffset=1 yoffset=1 xadvance=7 page=0 chnl=15
char id=66 x=8 y=0 width=5 height=8 xoffset=0 yoffset=1 xadvance=6 page=0 chnl=15
char id=103 x=16 y=0 width=5 height=10 xoffset=0 yoffset=3 xadvance=6 page=0 chnl=15
char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=3 page=0 chnl=15
kernings count=0
)";

inline std::shared_ptr<engine::UIFont> FixtureFont() {
    return engine::UIFont::FromBitmapFont("fixture", engine::BitmapFontReader::Read("fixture.fnt", FIXTURE_FONT));
}

class UiTest : public ::testing::Test {
protected:
    UiTest() : clock(std::make_shared<engine::ManualClock>()), engine(clock) {
        engine::Screen::SetResolution(1080, 1920);
        canvasObject = &engine::GameObject::Create("Canvas");
        canvas = &canvasObject->AddComponent<engine::Canvas>();
    }

    // A child of the canvas with a rect transform of the given size, centred.
    engine::GameObject& Widget(const char* name, engine::Vector2 size, engine::GameObject* parent = nullptr) {
        engine::GameObject& o = engine::GameObject::Create(name, parent ? parent : canvasObject);
        o.AddComponent<engine::RectTransform>().SetSizeDelta(size);
        return o;
    }
    void Rebuild() { engine.GetService<engine::UIRebuildRegistry>().RebuildNow(); }

    std::shared_ptr<engine::ManualClock> clock;
    engine::Engine engine;
    engine::GameObject* canvasObject = nullptr;
    engine::Canvas* canvas = nullptr;
};

} // namespace uitest
