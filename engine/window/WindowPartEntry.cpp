// The window part's entry: PlatformWindow opens the window through it. Its probe is the
// renderer's (the window draws with it) and the video subsystem's start.
#include "engine/display/WindowPart.h"
#include "engine/runtime/Engine.h"
#include "engine/window/SdlWindow.h"

namespace engine {
namespace {

class WindowPartImpl final : public WindowPart {
public:
    void Open(Engine& engine, const std::string& title, int width, int height) override {
        engine.GetService<SdlWindow>().Open(title, width, height);
    }
};

} // namespace
} // namespace engine

extern "C" __attribute__((visibility("default"))) engine::WindowPart* mirto_window_part() {
    static engine::WindowPartImpl part;
    return &part;
}

extern "C" int mirto_render_part_probe();

extern "C" __attribute__((visibility("default"))) int mirto_window_part_probe() {
    if (int status = mirto_render_part_probe(); status != 0) return status;
    return engine::SdlWindow::ProbeVideo() ? 0 : 1;
}
