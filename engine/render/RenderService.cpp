/*
 * Draws the UI either into an attached window surface or, with none attached, into an off-screen
 * target. Each drawing path goes through EnsureDevice, which makes the matching context current
 * and creates the device and renderer on first need. Changing the surface throws all GPU state
 * away, and the next draw rebuilds it. OnDraw paces and presents window frames, while captures
 * draw at once and read the pixels back.
 */
#include "engine/render/RenderService.h"

#include "engine/assets/PngCodec.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/device/Screen.h"
#include "engine/render/EglContext.h"
#include "engine/render/RenderError.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace engine {

RenderService::RenderService(Engine& engine) : m_Engine(engine) {}

RenderService::~RenderService() {
    ReleaseGpu();
    if (m_Surface) m_Surface->OnDetached();
}

// The context is made current first because GL deletions act on the current one. Then the order
// follows dependence: the renderer uses the device, the target is deleted through the device, and
// the context goes last.
void RenderService::ReleaseGpu() {
    if (m_Surface)
        m_Surface->MakeCurrent();
    else if (m_Egl)
        m_Egl->MakeCurrent();
    m_Renderer.reset();
    if (m_Device && m_Target) m_Device->DeleteRenderTarget(m_Target);
    m_Target = 0;
    m_TargetWidth = m_TargetHeight = 0;
    m_Device.reset();
    m_Egl.reset();
}

void RenderService::AttachSurface(RenderSurface* surface) {
    if (surface == m_Surface) return;
    // GPU objects belong to the context they were made in: start again in the new one.
    ReleaseGpu();
    // m_Surface already holds the new value when OnDetached runs, so a callback that asks for
    // Surface() does not see the old one.
    RenderSurface* old = m_Surface;
    m_Surface = surface;
    if (old) old->OnDetached();
    m_NextPresent = 0.0;
}

void RenderService::EnsureDevice() {
    if (m_Surface)
        m_Surface->MakeCurrent();
    else {
        if (!m_Egl) m_Egl = std::make_unique<EglContext>();
        m_Egl->MakeCurrent();
    }
    if (!m_Device) m_Device = std::make_unique<GlesDevice>();
    if (!m_Renderer) m_Renderer = std::make_unique<UiRenderer>(*m_Device);
}

void RenderService::EnsureOffscreen(int width, int height) {
    EnsureDevice();
    // The target is kept between draws and remade only when the size differs.
    if (m_Target && (width != m_TargetWidth || height != m_TargetHeight)) {
        m_Device->DeleteRenderTarget(m_Target);
        m_Target = 0;
    }
    if (!m_Target) {
        m_Target = m_Device->CreateRenderTarget(width, height);
        m_TargetWidth = width;
        m_TargetHeight = height;
    }
    m_Device->BindRenderTarget(m_Target);
}

UiRenderer& RenderService::Renderer() {
    EnsureDevice();
    return *m_Renderer;
}

GlesDevice& RenderService::Device() {
    EnsureDevice();
    return *m_Device;
}

void RenderService::OnDraw() {
    if (!m_Surface) return;
    const double now = m_Engine.GetClock().Now();
    if (now < m_NextPresent) return;
    // A rate below 1, including 0, counts as 1, so the division is safe from zero. At 60 Hz a
    // frame due at 10.000 and drawn at 10.003 makes the next due at about 10.017; drawn at 10.100,
    // the next is due at 10.100.
    const double period = 1.0 / std::max(1.0, m_Surface->RefreshRate());
    // Due frames keep to the display's cadence; after a long frame the next one is due at once.
    m_NextPresent = std::max(m_NextPresent + period, now);
    if (m_NextPresent > now + period) m_NextPresent = now + period;
    try {
        using Steady = std::chrono::steady_clock;
        const auto start = Steady::now();
        DrawToSurface();
        const auto drawn = Steady::now();
        m_Surface->Present();
        m_DrawSeconds += std::chrono::duration<double>(drawn - start).count();
        m_PresentSeconds += std::chrono::duration<double>(Steady::now() - drawn).count();
    } catch (const RenderError& e) {
        // A window that cannot be drawn is not worth the run: say so once and stop drawing into it.
        Log::Error(std::string("render: ") + e.what() + "; the window is no longer drawn");
        AttachSurface(nullptr);
    }
}

void RenderService::PrepareWait(WaitSet& set) {
    if (!m_Surface) return;
    // An overdue frame gives a limit of 0, not a negative wait.
    set.LimitSeconds(std::max(0.0, m_NextPresent - m_Engine.GetClock().Now()));
}

void RenderService::DrawToSurface() {
    EnsureDevice();
    m_Device->BindRenderTarget(0);
    m_LastStats = m_Renderer->Draw(m_Engine, m_Surface->PixelWidth(), m_Surface->PixelHeight());
    ++m_FramesDrawn;
}

RenderStats RenderService::DrawOffscreen() {
    EnsureOffscreen(Screen::Width(), Screen::Height());
    m_LastStats = m_Renderer->Draw(m_Engine, m_TargetWidth, m_TargetHeight);
    ++m_FramesDrawn;
    return m_LastStats;
}

Capture RenderService::CaptureFrame() {
    Capture capture;
    if (m_Surface) {
        DrawToSurface();
        capture.width = m_Surface->PixelWidth();
        capture.height = m_Surface->PixelHeight();
    } else {
        DrawOffscreen();
        capture.width = m_TargetWidth;
        capture.height = m_TargetHeight;
    }
    // Reads whatever target the draw left bound, and before any Present, since a swap may leave
    // the back buffer undefined.
    capture.rgba = m_Device->ReadPixels(capture.width, capture.height);
    return capture;
}

void RenderService::SaveScreenshot(const std::string& path) {
    // Drawing and encoding come before the file is opened, so if either throws, an existing file
    // at path is left as it was.
    const Capture capture = CaptureFrame();
    const std::vector<uint8_t> png = PngCodec::Encode(capture.width, capture.height, capture.rgba);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw RenderError("cannot write the screenshot \"" + path + "\"");
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes buffered bytes, so the check after it also catches a late write failure such
    // as a full disk.
    out.close();
    if (!out) throw RenderError("cannot write the screenshot \"" + path + "\"");
}

} // namespace engine
