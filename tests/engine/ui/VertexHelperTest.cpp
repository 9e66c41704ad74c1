/*
 * Checks how the mesh builder turns quads into indexed triangles, flattens them to a vertex stream
 * and back, and guards access by index.
 */
#include "engine/ui/VertexHelper.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
// Sets only the position and leaves the other fields at their defaults, so vertices can be
// compared whole.
UIVertex At(float x, float y) {
    UIVertex v;
    v.position = {x, y, 0};
    return v;
}
} // namespace

TEST(VertexHelper, QuadsBecomeTriangleListsInTheOrder0122230) {
    VertexHelper vh;
    UIVertex quad[4] = {At(0, 1), At(1, 1), At(1, 0), At(0, 0)};
    vh.AddUIVertexQuad(quad);
    EXPECT_EQ(vh.CurrentVertCount(), 4);
    EXPECT_EQ(vh.CurrentIndexCount(), 6);
    std::vector<UIVertex> stream;
    vh.GetUIVertexStream(stream);
    ASSERT_EQ(stream.size(), 6u);
    const int order[] = {0, 1, 2, 2, 3, 0};
    // The stream has no indices: the corners 0 and 2, shared by both triangles, appear twice.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stream[i], quad[order[i]]) << i;

    vh.Clear();
    vh.AddUIVertexTriangleStream(stream);
    // Reading a stream back merges nothing, so the quad's 4 vertices are now 6.
    EXPECT_EQ(vh.CurrentVertCount(), 6);
    std::vector<UIVertex> again;
    vh.GetUIVertexStream(again);
    EXPECT_EQ(again, stream) << "a stream round trip keeps the triangles";
}

TEST(VertexHelper, ReadsAndWritesByIndexAndRefusesIndicesOutsideTheMesh) {
    VertexHelper vh;
    vh.AddVert(At(0, 0));
    vh.AddVert(At(1, 0));
    vh.AddVert(At(0, 1));
    vh.AddTriangle(0, 1, 2);
    UIVertex v;
    vh.PopulateUIVertex(v, 1);
    v.position.x += 5;
    // v is a separate vertex, so the change reaches the mesh only by being written back.
    vh.SetUIVertex(v, 1);
    UIMesh mesh;
    vh.FillMesh(mesh);
    EXPECT_EQ(mesh.vertices[1].position, Vector3(6, 0, 0));
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
    // Three vertices make 0 to 2 the valid range; 3 is the first index past it.
    EXPECT_THROW(vh.PopulateUIVertex(v, 3), std::out_of_range);
    EXPECT_THROW(vh.SetUIVertex(v, -1), std::out_of_range);
    EXPECT_THROW(vh.AddTriangle(0, 1, 3), std::out_of_range);
}
