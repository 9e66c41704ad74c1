// The renderer as the program reaches it: screenshots and the window's figures, through the render
// part, which is loaded the first time one is asked for (a run that never draws never loads EGL or
// OpenGL ES). Thread rule: main thread. Lifetime: stateless; the part stays loaded once loaded.
#pragma once

#include "engine/display/RenderPart.h"

#include <optional>
#include <string>

namespace engine {

class Engine;

class PlatformRender {
public:
    // The frame as it stands written as a PNG; throws why not (a missing part included).
    static void SaveScreenshot(Engine& engine, const std::string& path);
    // Null when the part was never loaded (nothing was drawn) or cannot be.
    static std::optional<DrawFigures> Figures(Engine& engine);
    // The part, loading it when asked to (else only when it is loaded already, as the window
    // part's dependency); null (with why) when it cannot be had.
    static RenderPart* Part(bool load, std::string& why);
};

} // namespace engine
