// The mesh a widget hands to the renderer: its vertices and a triangle list of indices into them.
// Thread rule: plain value. Lifetime: owned by its widget, replaced at each rebuild.
#pragma once

#include "engine/ui/UIVertex.h"

#include <cstdint>
#include <vector>

namespace engine {

struct UIMesh {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
};

} // namespace engine
