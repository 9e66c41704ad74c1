// The mesh of a widget while it is being built: vertices and triangles that the widget adds and
// that mesh effects read and change by index, or take and give back as a triangle list (three
// vertices per triangle, so a quad becomes its vertices 0, 1, 2, 2, 3, 0).
// Thread rule: main thread (one rebuild at a time). Lifetime: one rebuild.
#pragma once

#include "engine/ui/UIMesh.h"

#include <cstdint>
#include <vector>

namespace engine {

class VertexHelper {
public:
    int CurrentVertCount() const { return static_cast<int>(m_Vertices.size()); }
    int CurrentIndexCount() const { return static_cast<int>(m_Indices.size()); }
    // Index out of range: std::out_of_range.
    void PopulateUIVertex(UIVertex& vertex, int index) const;
    void SetUIVertex(const UIVertex& vertex, int index);

    void AddVert(const UIVertex& vertex) { m_Vertices.push_back(vertex); }
    // Indices must name vertices already added: std::out_of_range otherwise.
    void AddTriangle(int a, int b, int c);
    // Four corners in order (top-left, top-right, bottom-right, bottom-left for glyphs): two
    // triangles 0, 1, 2 and 2, 3, 0.
    void AddUIVertexQuad(const UIVertex (&quad)[4]);

    // The mesh as a triangle list, into stream (its contents replaced).
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;
    // Appends a triangle list (a length not a multiple of three leaves the tail unindexed).
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);

    void Clear() {
        m_Vertices.clear();
        m_Indices.clear();
    }
    void Reserve(size_t vertices, size_t indices) {
        m_Vertices.reserve(vertices);
        m_Indices.reserve(indices);
    }
    void FillMesh(UIMesh& mesh) const;
    const std::vector<UIVertex>& Vertices() const { return m_Vertices; }

private:
    std::vector<UIVertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
};

} // namespace engine
