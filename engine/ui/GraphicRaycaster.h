// Finds what a screen point hits: among the active raycast-target graphics under every canvas,
// the top-most one (the canvas with the higher sorting order, then the graphic drawn later, that
// is later in the tree's depth-first order). Screen-space canvases are in pixels; world-space
// ones are projected through the main camera.
// Thread rule: main thread only. Lifetime: stateless.
#pragma once

#include "engine/core/Math.h"

namespace engine {

class Engine;
class Graphic;

class GraphicRaycaster {
public:
    static Graphic* RaycastTop(Engine& engine, const Vector2& screen);
};

} // namespace engine
