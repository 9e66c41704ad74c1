#include "engine/window/PlatformWindow.h"

#include "engine/core/Log.h"
#include "engine/render/RenderError.h"
#include "engine/runtime/Engine.h"
#include "engine/window/SdlWindow.h"

#include <charconv>

namespace engine {

bool PlatformWindow::Open(Engine& engine, bool headless, int width, int height, const std::string& title) {
    if (headless) {
        Log::Info("window: none (headless)");
        return false;
    }
    if (!SdlWindow::DisplayPresent()) {
        Log::Info("window: none (no display: DISPLAY and WAYLAND_DISPLAY are unset)");
        return false;
    }
    try {
        engine.GetService<SdlWindow>().Open(title, width, height);
        return true;
    } catch (const RenderError& e) {
        Log::Warning(std::string("window: ") + e.what() + "; going on without one");
        return false;
    }
}

// Both numbers must fill their side of the first 'x': "1280x720" gives 1280 and 720, while "800x",
// "1x2x3" and "800x600 " fail. On failure width and height stay untouched, so callers can preset
// defaults.
bool PlatformWindow::ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto a = std::from_chars(begin, begin + x, w);
    auto b = std::from_chars(begin + x + 1, end, h);
    if (a.ec != std::errc() || a.ptr != begin + x || b.ec != std::errc() || b.ptr != end) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}

} // namespace engine
