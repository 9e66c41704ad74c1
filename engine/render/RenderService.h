// The draw step of the frame: into an attached window at the display's rate, else only when asked
// (screenshots), off-screen.
// Thread rule: main thread. Lifetime: a service of the Engine; GPU objects are released with it.
#pragma once

#include "engine/render/RenderSurface.h"
#include "engine/render/UiRenderer.h"
#include "engine/runtime/FrameService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class EglContext;
class Engine;

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top to bottom
};

// With a window attached, frames that come sooner than the display's rate (a routine with work ready
// runs frames back to back) skip the draw, so drawing never holds ready work up. Without a window the
// draw goes into an off-screen target of the screen's size on a surfaceless GL context. Errors of GL,
// EGL and the window arrive as RenderError.
class RenderService final : public FrameService {
public:
    explicit RenderService(Engine& engine);
    ~RenderService() override;

    void OnFrame() override {}
    void OnDraw() override;
    // While a window is attached, the idle wait ends by the next display frame.
    void PrepareWait(WaitSet& set) override;

    // Draws into surface from now on; null detaches (back to off-screen).
    void AttachSurface(RenderSurface* surface);
    RenderSurface* Surface() const { return m_Surface; }
    // Draws the UI now and returns the pixels (the window's, else off-screen at the screen's size).
    Capture CaptureFrame();
    // CaptureFrame written as a PNG; throws on failure to draw or write.
    void SaveScreenshot(const std::string& path);

    const RenderStats& LastStats() const { return m_LastStats; }
    uint64_t FramesDrawn() const { return m_FramesDrawn; }
    // Real seconds the main thread spent drawing into the window and presenting it, so far.
    double DrawSeconds() const { return m_DrawSeconds; }
    double PresentSeconds() const { return m_PresentSeconds; }
    // Off-screen draws of the UI at the screen's size (benchmarks).
    RenderStats DrawOffscreen();
    UiRenderer& Renderer();
    GlesDevice& Device();

private:
    void EnsureOffscreen(int width, int height);
    void EnsureDevice();
    void DrawToSurface();
    void ReleaseGpu();

    Engine& m_Engine;
    RenderSurface* m_Surface = nullptr;
    std::unique_ptr<EglContext> m_Egl;
    std::unique_ptr<GlesDevice> m_Device;
    std::unique_ptr<UiRenderer> m_Renderer;
    unsigned m_Target = 0;
    int m_TargetWidth = 0;
    int m_TargetHeight = 0;
    double m_NextPresent = 0.0;
    uint64_t m_FramesDrawn = 0;
    double m_DrawSeconds = 0.0;
    double m_PresentSeconds = 0.0;
    RenderStats m_LastStats;
};

} // namespace engine
