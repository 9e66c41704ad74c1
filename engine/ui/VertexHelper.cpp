/*
 * Collects vertices and triangle indices for a mesh and converts between indexed form and a flat
 * stream of three vertices per triangle. Indices from callers are checked on entry, so the later
 * reads through m_Indices need no check.
 */
#include "engine/ui/VertexHelper.h"

#include <stdexcept>
#include <string>

namespace engine {

namespace {
void CheckIndex(int index, size_t count) {
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw std::out_of_range("vertex index " + std::to_string(index) + " outside the mesh of " +
                                std::to_string(count) + " vertices");
}
} // namespace

void VertexHelper::PopulateUIVertex(UIVertex& vertex, int index) const {
    CheckIndex(index, m_Vertices.size());
    vertex = m_Vertices[static_cast<size_t>(index)];
}

void VertexHelper::SetUIVertex(const UIVertex& vertex, int index) {
    CheckIndex(index, m_Vertices.size());
    m_Vertices[static_cast<size_t>(index)] = vertex;
}

void VertexHelper::AddTriangle(int a, int b, int c) {
    // All three are checked before any is stored, so a throw leaves no partial triangle.
    for (int i : {a, b, c}) CheckIndex(i, m_Vertices.size());
    m_Indices.push_back(static_cast<uint32_t>(a));
    m_Indices.push_back(static_cast<uint32_t>(b));
    m_Indices.push_back(static_cast<uint32_t>(c));
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
    int start = CurrentVertCount();
    for (const UIVertex& v : quad) m_Vertices.push_back(v);
    // The two triangles share the diagonal: with 4 vertices present they are 4, 5, 6 and 6, 7, 4.
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
    stream.clear();
    stream.reserve(m_Indices.size());
    for (uint32_t i : m_Indices) stream.push_back(m_Vertices[i]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
    size_t start = m_Vertices.size();
    m_Vertices.insert(m_Vertices.end(), stream.begin(), stream.end());
    // Rounds down to whole triangles: of 7 vertices all are appended, but only 6 get indices.
    size_t whole = stream.size() / 3 * 3;
    m_Indices.reserve(m_Indices.size() + whole);
    for (size_t i = 0; i < whole; ++i) m_Indices.push_back(static_cast<uint32_t>(start + i));
}

void VertexHelper::FillMesh(UIMesh& mesh) const {
    // Assignment reuses the mesh's buffers when they are large enough.
    mesh.vertices.assign(m_Vertices.begin(), m_Vertices.end());
    mesh.indices.assign(m_Indices.begin(), m_Indices.end());
}

} // namespace engine
