// What the render part (the renderer on EGL and OpenGL ES, a shared library loaded on demand)
// gives the program through PlatformRender: the frame as a picture and the window's figures.
// Thread rule: main thread. Lifetime: the part's one instance lives as long as the process.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Engine;

struct DrawFigures {
    uint64_t framesDrawn = 0;
    // Real seconds the main thread spent drawing into the window and presenting it.
    double drawSeconds = 0.0;
    double presentSeconds = 0.0;
};

class RenderPart {
public:
    static constexpr const char* FILE = "libengine_render.so";
    static constexpr const char* ENTRY = "mirto_render_part";
    using Entry = RenderPart* (*)();

    // Draws the frame (the window's, else off-screen at the screen's size) into a PNG; throws why not.
    virtual void SaveScreenshot(Engine& engine, const std::string& path) = 0;
    virtual DrawFigures Figures(Engine& engine) = 0;

protected:
    ~RenderPart() = default;
};

} // namespace engine
