// The render part's entry: PlatformRender reaches the renderer through it. Its probe draws one
// widget off-screen, which takes the GL driver through its context, shader compiler and draw: a
// trial under a memory limit (PartLibrary) that a driver dying of want of memory fails in a child.
#include "engine/core/Log.h"
#include "engine/device/Screen.h"
#include "engine/display/RenderPart.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

#include <exception>

namespace engine {
namespace {

class RenderPartImpl final : public RenderPart {
public:
    void SaveScreenshot(Engine& engine, const std::string& path) override {
        engine.GetService<RenderService>().SaveScreenshot(path);
    }
    DrawFigures Figures(Engine& engine) override {
        const RenderService& render = engine.GetService<RenderService>();
        return {render.FramesDrawn(), render.DrawSeconds(), render.PresentSeconds()};
    }
};

} // namespace
} // namespace engine

extern "C" __attribute__((visibility("default"))) engine::RenderPart* mirto_render_part() {
    static engine::RenderPartImpl part;
    return &part;
}

extern "C" __attribute__((visibility("default"))) int mirto_render_part_probe() {
    try {
        engine::Engine engine;
        engine::Screen::SetResolution(32, 32);
        engine::GameObject& canvas = engine::GameObject::Create("probe");
        canvas.AddComponent<engine::Canvas>();
        engine::GameObject& widget = engine::GameObject::Create("widget", &canvas);
        widget.AddComponent<engine::RectTransform>().SetSizeDelta({16, 16});
        widget.AddComponent<engine::Image>();
        engine.RunFrame();
        engine.GetService<engine::RenderService>().CaptureFrame();
        return 0;
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("render probe: ") + e.what());
        return 1;
    }
}
