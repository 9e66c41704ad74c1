// A skeletal animation widget drawn: its region quads with the atlas texture, where the pose puts them.
#include "engine/ui/SkeletonGraphic.h"

#include "../skeleton/SkeletonFixture.h"
#include "RenderFixture.h"

using namespace engine;
using rendertest::RenderTest;
using testsupport::PixelAt;

namespace {
class SkeletonRenderTest : public RenderTest {};
} // namespace

TEST_F(SkeletonRenderTest, ASkeletonWidgetDrawsItsRegionWithTheAtlasWhereThePosePutsIt) {
    // The atlas is blue, with the torso's region (25, 50, 50 x 50 from the bottom-left) red.
    std::vector<uint8_t> px(100 * 100 * 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            uint8_t* p = &px[size_t(y * 100 + x) * 4];
            const bool torso = x >= 25 && x < 75 && y < 50; // rows top to bottom: the top half
            p[0] = torso ? 255 : 0, p[1] = 0, p[2] = torso ? 0 : 255, p[3] = 255;
        }
    Texture texture("atlas", 100, 100, std::move(px));
    Sprite torso("torso_png", AssetRef<Texture>(&texture), Rect(25, 50, 50, 50));
    SkeletonGraphic& spine = Widget("spine", {100, 100}).AddComponent<SkeletonGraphic>();
    spine.skeletonDataAsset = skeletontest::ArmSkeleton();
    spine.SetAtlas({AssetRef<Sprite>(&torso)});
    spine.Initialize(true);
    spine.GetAnimationState().SetAnimation(0, "jump", false);
    clock->Advance(0.5);
    engine.RunFrame();
    const Capture frame = Frame();

    // The torso's quad spans x -10..30 and y -10..10 around the widget's centre (100, 60).
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const int fromBottom = HEIGHT - 1 - y;
            const bool inside = x >= 90 && x < 130 && fromBottom >= 50 && fromBottom < 70;
            const uint32_t p = PixelAt(frame, x, y);
            if (inside)
                ASSERT_EQ(p, 0xFF0000FFu) << x << ", " << y;
            else
                ASSERT_EQ(p, 0x000000FFu) << x << ", " << y;
        }
}
