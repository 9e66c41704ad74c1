// The desktop window: an SDL2 window with an OpenGL ES 3 context that the render service draws
// into, and the source of the engine's input.
// Thread rule: main thread. Lifetime: a service of the Engine; the window closes with it.
#pragma once

#include "engine/render/RenderSurface.h"
#include "engine/runtime/FrameService.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace engine {

class Engine;
class RenderService;

class SdlWindow final : public FrameService, public RenderSurface {
public:
    explicit SdlWindow(Engine& engine);
    ~SdlWindow() override;

    // Opens the window (width x height in screen points) and attaches it to the render service.
    // Throws RenderError when no window or context can be made.
    void Open(const std::string& title, int width, int height);
    void Close();
    bool IsOpen() const;

    // Reads the window's events: mouse position, buttons and wheel, keys, touches, text, size and
    // density go to Input and Screen.
    void OnFrame() override;
    // The idle wait also wakes on the window's connection.
    void PrepareWait(WaitSet& set) override;

    void MakeCurrent() override;
    int PixelWidth() const override;
    int PixelHeight() const override;
    void Present() override;
    double RefreshRate() const override;
    void OnDetached() override { m_Render = nullptr; }
    // The window's top-left corner on the display, in screen points.
    std::pair<int, int> ScreenPosition() const;

    // Called when the user closes the window; default: Engine::Stop (the launcher stops the run, as
    // on SIGTERM).
    std::function<void()> OnClose;
    // True when DISPLAY or WAYLAND_DISPLAY names a display to open.
    static bool DisplayPresent();
    // Whether the video subsystem starts on this display (it is stopped again at once).
    static bool ProbeVideo();

private:
    struct State;
    void HandleEvents();
    void UpdateScreen();

    Engine& m_Engine;
    RenderService* m_Render = nullptr; // while attached
    std::unique_ptr<State> m_State;
};

} // namespace engine
