// Shared pieces of the render tests: an engine on a manual clock with a small screen and a root
// canvas, solid and two-tone textures, and an off-screen capture of the frame.
#pragma once

#include "ScreenshotCheck.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture.h"
#include "engine/device/Screen.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace rendertest {

// Fills a buffer of four bytes per pixel in r, g, b, a order and moves it into the texture; 4 x 4
// gives 64 bytes. The sizes are widened before multiplying so that a large texture doesn't
// overflow int.
inline std::unique_ptr<engine::Texture> Solid(const char* name, int w, int h, engine::Color32 c) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = c.r;
        rgba[i + 1] = c.g;
        rgba[i + 2] = c.b;
        rgba[i + 3] = c.a;
    }
    return std::make_unique<engine::Texture>(name, w, h, std::move(rgba));
}

class RenderTest : public ::testing::Test {
protected:
    static constexpr int WIDTH = 200;
    static constexpr int HEIGHT = 120;

    RenderTest() : clock(std::make_shared<engine::ManualClock>()), engine(clock) {
        engine::Screen::SetResolution(WIDTH, HEIGHT);
        canvasObject = &engine::GameObject::Create("Canvas");
        canvas = &canvasObject->AddComponent<engine::Canvas>();
    }
    ~RenderTest() override { engine.DestroyAll(); }

    // A child with a rect transform of size, its centre at (x, y) from the canvas's centre.
    engine::GameObject& Widget(const char* name, engine::Vector2 size, engine::Vector2 at = {},
                               engine::GameObject* parent = nullptr) {
        engine::GameObject& o = engine::GameObject::Create(name, parent ? parent : canvasObject);
        auto& rect = o.AddComponent<engine::RectTransform>();
        rect.SetSizeDelta(size);
        rect.SetAnchoredPosition(at);
        return o;
    }
    engine::Image& ImageOf(const char* name, engine::Vector2 size, engine::Vector2 at, engine::Color color,
                           engine::GameObject* parent = nullptr) {
        auto& image = Widget(name, size, at, parent).AddComponent<engine::Image>();
        image.SetColor(color);
        return image;
    }
    // Rebuilds pending UI changes first, so edits made since the last capture show up. It runs no
    // engine frame: a test that needs updates or time to pass calls RunFrame itself.
    engine::Capture Frame() {
        engine.GetService<engine::UIRebuildRegistry>().RebuildNow();
        return engine.GetService<engine::RenderService>().CaptureFrame();
    }
    engine::RenderService& Render() { return engine.GetService<engine::RenderService>(); }

    // Must stay declared before engine: members initialise in declaration order, and engine is
    // constructed from this clock.
    std::shared_ptr<engine::ManualClock> clock;
    engine::Engine engine;
    engine::GameObject* canvasObject = nullptr;
    engine::Canvas* canvas = nullptr;
};

} // namespace rendertest
