// Glyph meshes for the mesh-effect tests: axis-aligned quads with the corners in the order a text
// mesh has them (top-left, top-right, bottom-right, bottom-left), and readers for positions.
#pragma once

#include "engine/ui/UIVertex.h"
#include "engine/ui/VertexHelper.h"

#include <vector>

namespace glyphtest {

struct Box {
    float x0, y0, x1, y1;                 // position, bottom-left to top-right
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1; // uv0, bottom-left to top-right
};

inline void AddGlyph(engine::VertexHelper& vh, const Box& b) {
    engine::UIVertex q[4];
    q[0].position = {b.x0, b.y1, 0};
    q[0].uv0 = {b.u0, b.v1, 0, 0};
    q[1].position = {b.x1, b.y1, 0};
    q[1].uv0 = {b.u1, b.v1, 0, 0};
    q[2].position = {b.x1, b.y0, 0};
    q[2].uv0 = {b.u1, b.v0, 0, 0};
    q[3].position = {b.x0, b.y0, 0};
    q[3].uv0 = {b.u0, b.v0, 0, 0};
    vh.AddUIVertexQuad(q);
}

inline engine::VertexHelper Glyphs(const std::vector<Box>& boxes) {
    engine::VertexHelper vh;
    for (const Box& b : boxes) AddGlyph(vh, b);
    return vh;
}

// Glyphs of the given width in one row from x = 0, with the gap between them; 20 high.
inline engine::VertexHelper Row(int count, float width, float gap = 2) {
    std::vector<Box> boxes;
    for (int i = 0; i < count; ++i) boxes.push_back({i * (width + gap), 0, i * (width + gap) + width, 20});
    return Glyphs(boxes);
}

// The triangle list of the helper, as the effects leave it.
inline std::vector<engine::UIVertex> Stream(const engine::VertexHelper& vh) {
    std::vector<engine::UIVertex> s;
    vh.GetUIVertexStream(s);
    return s;
}

} // namespace glyphtest
