/*
 * Drives a skeleton widget through whole engine frames on the manual clock and checks the quad it
 * leaves in its UI mesh. Each test gives the widget a skeleton and an atlas sprite, steps time and
 * reads the mesh back. Positions come from the posed skeleton, texture coordinates from the
 * sprite's rectangle and the vertex colour from the widget.
 */
#include "engine/ui/SkeletonGraphic.h"

#include "engine/assets/Texture.h"

#include "../skeleton/SkeletonFixture.h"
#include "UiTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

class SkeletonGraphicTest : public uitest::UiTest {
protected:
    Texture texture{"atlas", 100, 100, std::vector<uint8_t>(100 * 100 * 4, 255)};
    // In the 100 x 100 texture this rectangle spans u 0.25 to 0.75 and v 0.5 to 1, the coordinates
    // the mesh test expects.
    Sprite torso{"torso_png", &texture, Rect(25, 50, 50, 50)};
    SkeletonGraphic& spine = Widget("spine", {100, 100}).AddComponent<SkeletonGraphic>();

    void Frame(double dt) {
        // The clock moves first, so that the frame run next already sees dt as elapsed.
        clock->Advance(dt);
        engine.RunFrame();
    }
};

TEST_F(SkeletonGraphicTest, MeshHasOneTintedTexturedQuadPerShownRegionAndFollowsTheAnimation) {
    spine.skeletonDataAsset = skeletontest::ArmSkeleton();
    spine.SetAtlas({AssetRef<Sprite>(&torso)});
    spine.SetColor(Color(1, 0.5f, 1, 1));
    EXPECT_EQ(spine.MainTexture(), &texture);
    spine.Initialize(true);
    spine.GetAnimationState().SetAnimation(0, "jump", false);
    Frame(0.5);

    // The torso (20 x 40 on the root at (10, 0), turned 90 degrees); the glove shows nothing.
    const UIMesh& mesh = spine.Mesh();
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    // For vertex 0, the region's top-left corner (-10, 20) turns to (-20, -10) and the root's
    // offset takes it to (-10, -10); it keeps the sprite's top-left uv (0.25, 1).
    const float x[4] = {-10, -10, 30, 30}, y[4] = {-10, 10, 10, -10};
    const float u[4] = {0.25f, 0.75f, 0.75f, 0.25f}, v[4] = {1, 1, 0.5f, 0.5f};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(mesh.vertices[k].position.x, x[k], 1e-4);
        EXPECT_NEAR(mesh.vertices[k].position.y, y[k], 1e-4);
        EXPECT_NEAR(mesh.vertices[k].uv0.x, u[k], 1e-6);
        EXPECT_NEAR(mesh.vertices[k].uv0.y, v[k], 1e-6);
        // The halved green is 0.5 x 255 = 127.5, which rounds up to 128.
        EXPECT_EQ(mesh.vertices[k].color, (Color32{255, 128, 255, 255}));
    }

    // The stepped jump lands at 1 s: the quad moves with the root.
    Frame(0.5);
    EXPECT_NEAR(spine.Mesh().vertices[0].position.x, 90, 1e-4);
}

TEST_F(SkeletonGraphicTest, WithoutDataTheMeshIsEmptyAndACopyBuildsItsOwnState) {
    Frame(0.1);
    EXPECT_TRUE(spine.Mesh().vertices.empty());
    spine.skeletonDataAsset = skeletontest::ArmSkeleton();
    spine.SetAtlas({AssetRef<Sprite>(&torso)});
    Frame(0.1); // initialised on its frame
    EXPECT_TRUE(spine.IsValid());
    EXPECT_EQ(spine.Mesh().vertices.size(), 4u);

    // The copy takes over the data and the atlas but must build its own animation state, so its
    // mesh is checked only after another frame.
    GameObject& copy = spine.GetGameObject().Clone(canvasObject);
    auto* other = copy.GetComponent<SkeletonGraphic>();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->skeletonDataAsset, spine.skeletonDataAsset);
    EXPECT_EQ(other->MainTexture(), &texture);
    Frame(0.1);
    EXPECT_EQ(other->Mesh().vertices.size(), 4u);
}

} // namespace
} // namespace engine
