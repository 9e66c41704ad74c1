// Decides whether the program gets a window: one opens when a display is present and the
// program is not headless, through the window part (loaded only then, so a headless run maps no
// window or GL library); otherwise, or when the part or the window cannot be had, the run goes on
// with no window, drawing off-screen only when asked, and one log line says why.
// Thread rule: main thread. Lifetime: stateless; the window is the engine's service.
#pragma once

#include <string>

namespace engine {

class Engine;

class PlatformWindow {
public:
    // True when DISPLAY or WAYLAND_DISPLAY names a display.
    static bool DisplayPresent();
    // True when the window opened.
    static bool Open(Engine& engine, bool headless, int width, int height, const std::string& title);
    // "WxH" with both sides 1 to 16384; false otherwise.
    static bool ParseSize(const std::string& text, int& width, int& height);
};

} // namespace engine
