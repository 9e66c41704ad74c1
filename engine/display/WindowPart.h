// What the window part (the SDL2 window with the renderer, a shared library loaded on demand)
// gives the program through PlatformWindow: a window opened as the engine's service.
// Thread rule: main thread. Lifetime: the part's one instance lives as long as the process.
#pragma once

#include <string>

namespace engine {

class Engine;

class WindowPart {
public:
    static constexpr const char* FILE = "libengine_window.so";
    static constexpr const char* ENTRY = "mirto_window_part";
    using Entry = WindowPart* (*)();

    // Opens the window and attaches the renderer to it; throws why not.
    virtual void Open(Engine& engine, const std::string& title, int width, int height) = 0;

protected:
    ~WindowPart() = default;
};

} // namespace engine
