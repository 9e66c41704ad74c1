/*
 * Takes the mesh as a triangle stream of six vertices per glyph, gives each glyph a row and column
 * in one walk, offsets it and rebuilds the mesh from the stream. Line breaks are judged on
 * positions before shifting, so the spacing does not affect them.
 */
#include "ui/TextSpacingEx.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/ui/VertexHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The copy starts with spacing_y at 0 and without a working list.
TextSpacingEx::TextSpacingEx(const TextSpacingEx& other) : Cloneable(other), spacing_x(other.spacing_x) {}

float TextSpacingEx::LeftEdge(size_t first) const {
    const auto& list = *mVertexList;
    const size_t end = std::min(first + VERTEXT_RANGE, list.size());
    float edge = std::numeric_limits<float>::infinity();
    for (size_t i = first; i < end; ++i) {
        const float x = list[i].position.x;
        // std::min would drop the NaN here, so it is returned at once for the caller's line test
        // to see.
        if (std::isnan(x)) return x;
        edge = std::min(edge, x);
    }
    return edge;
}

void TextSpacingEx::ShiftGlyph(size_t first, const engine::Vector3& offset) {
    auto& list = *mVertexList;
    const size_t end = std::min(first + VERTEXT_RANGE, list.size());
    for (size_t i = first; i < end; ++i) list[i].position = list[i].position + offset;
}

void TextSpacingEx::ModifyMesh(engine::VertexHelper& vh) {
    if ((spacing_x == 0.0f && spacing_y == 0.0f) || !IsActive() || vh.CurrentVertCount() == 0) return;
    if (!mVertexList) mVertexList = std::make_unique<std::vector<engine::UIVertex>>();
    vh.GetUIVertexStream(*mVertexList);
    const size_t count = mVertexList->size();

    float lineStart = count > 0 ? LeftEdge(0) : 0.0f;
    int row = 1;
    // The first glyph is never moved, so the walk starts at the second, which shifts by one
    // spacing_x.
    int column = 2;
    for (size_t start = VERTEXT_RANGE; start < count; start += VERTEXT_RANGE) {
        // With lineStart at 0, a glyph at 10 begins a new row and one at 10.5 continues the line.
        const float x = LeftEdge(start);
        // A comparison with a non-number is false: the glyph continues the line.
        if (lineStart - x >= -10.0f) {
            ++row;
            lineStart = x;
            column = 1;
        }
        ShiftGlyph(start, {static_cast<float>(column - 1) * spacing_x, -static_cast<float>(row - 1) * spacing_y, 0.0f});
        ++column;
    }
    vh.Clear();
    vh.AddUIVertexTriangleStream(*mVertexList);
}

void TextSpacingEx::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<TextSpacingEx>("TextSpacingEx")
        .Field("spacing_x", &TextSpacingEx::spacing_x);
}
