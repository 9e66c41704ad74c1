#include "engine/skeleton/RegionQuads.h"

#include "engine/skeleton/AnimationState.h"

#include "SkeletonFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(RegionQuadsTest, OneQuadPerShownRegionThroughItsBonesWorldTransform) {
    Skeleton skeleton(skeletontest::ArmSkeleton());
    std::vector<RegionQuad> quads;
    std::vector<std::string> asked;
    RegionQuads::Build(skeleton, quads, [&](std::string_view sprite) -> std::optional<SpriteUv> {
        asked.emplace_back(sprite);
        return SpriteUv{0.25f, 0.5f, 0.75f, 1.0f};
    });
    // Only "body" shows a region (20 x 40 on the root at (10, 0), turned 90 degrees): its width
    // runs along world y and its height along world -x.
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(asked, std::vector<std::string>{"torso_png"});
    const RegionQuad& q = quads[0];
    EXPECT_EQ(q.region->name, "torso");
    const float expectX[4] = {-10, -10, 30, 30};
    const float expectY[4] = {-10, 10, 10, -10};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(q.x[k], expectX[k], 1e-4);
        EXPECT_NEAR(q.y[k], expectY[k], 1e-4);
    }
    EXPECT_EQ(q.u, (std::array<float, 4>{0.25f, 0.75f, 0.75f, 0.25f}));
    EXPECT_EQ(q.v, (std::array<float, 4>{1.0f, 1.0f, 0.5f, 0.5f}));

    // Hiding the attachment removes the quad; an unknown sprite uses the whole texture.
    skeleton.Slots()[0].attachment = nullptr;
    RegionQuads::Build(skeleton, quads);
    EXPECT_TRUE(quads.empty());
    skeleton.Slots()[0].attachment = &skeleton.Data().slots[0].attachments[1];
    RegionQuads::Build(skeleton, quads, [](std::string_view) { return std::nullopt; });
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].u, (std::array<float, 4>{0, 1, 1, 0}));
}

} // namespace
} // namespace engine
