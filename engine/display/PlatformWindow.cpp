/*
 * Opens the window through the window part and turns each expected obstacle into a log line and a
 * false result, so the caller can go on without a window. The checks run from cheap to costly: the
 * library is loaded only after the headless and display tests pass.
 */
#include "engine/display/PlatformWindow.h"

#include "engine/core/Log.h"
#include "engine/display/PartLibrary.h"
#include "engine/display/WindowPart.h"

#include <charconv>
#include <cstdlib>
#include <exception>

namespace engine {

namespace {
bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value && *value;
}
} // namespace

bool PlatformWindow::DisplayPresent() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

bool PlatformWindow::Open(Engine& engine, bool headless, int width, int height, const std::string& title) {
    if (headless) {
        Log::Info("window: none (headless)");
        return false;
    }
    if (!DisplayPresent()) {
        Log::Info("window: none (no display: DISPLAY and WAYLAND_DISPLAY are unset)");
        return false;
    }
    std::string why;
    WindowPart* part = PartLibrary::Interface<WindowPart>(why);
    if (!part) {
        Log::Warning("window: none, the window part cannot be loaded: " + why);
        return false;
    }
    try {
        part->Open(engine, title, width, height);
        return true;
    } catch (const std::exception& e) {
        Log::Warning(std::string("window: ") + e.what() + "; going on without one");
        return false;
    }
}

bool PlatformWindow::ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto a = std::from_chars(begin, begin + x, w);
    auto b = std::from_chars(begin + x + 1, end, h);
    // Both numbers must use up their whole side: "1080x1920px" fails because parsing stops at the
    // p, and "x720" because the left side is empty.
    if (a.ec != std::errc() || a.ptr != begin + x || b.ec != std::errc() || b.ptr != end) return false;
    // from_chars accepts a minus sign, so "-5x10" parses and is refused here. The outputs are
    // written only after this, so a failed call leaves them unchanged.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}

} // namespace engine
