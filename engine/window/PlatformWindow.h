// Decides whether the program gets a window: one opens when a display is present and the
// program is not headless; otherwise (or when the window cannot be made) the run goes on with
// no window, drawing off-screen only when asked, and one log line says why.
// Thread rule: main thread. Lifetime: free functions; the window is the engine's service.
#pragma once

#include <string>

namespace engine {

class Engine;

class PlatformWindow {
public:
    // True when the window opened.
    static bool Open(Engine& engine, bool headless, int width, int height, const std::string& title);
    // "WxH" with both sides 1 to 16384; false otherwise.
    static bool ParseSize(const std::string& text, int& width, int& height);
};

} // namespace engine
