// The loading view as the player sees it, drawn off-screen: the bar's fill and the percentage.
#include "Main/boot/LoadView.h"

#include "ScreenshotCheck.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/device/Screen.h"
#include "engine/render/RenderService.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <gtest/gtest.h>

namespace {

constexpr int WIDTH = 360;
constexpr int HEIGHT = 640;

// One case: the slider's value as a share of 1, the label to show with it, and a name that serves
// both the reference picture and the test's own name.
struct Stage {
    float fraction;
    const char* text;
    const char* reference;
};

class LoadViewRenderTest : public ::testing::TestWithParam<Stage> {
protected:
    LoadViewRenderTest() : engine(std::make_shared<engine::ManualClock>()) {
        engine::Screen::SetResolution(WIDTH, HEIGHT);
    }
    // The destructor's body runs before the members go, so the objects are destroyed while the
    // engine still exists.
    ~LoadViewRenderTest() override { engine.DestroyAll(); }
    engine::Engine engine;
};

// Red sits in the top byte and alpha in the lowest: 0.18 * 255 rounds to 46 (2E), 0.8 * 255 is 204
// (CC), 0.44 * 255 rounds to 112 (70). The match is exact, so a blended edge pixel counts as
// neither fill nor track.
bool IsFill(uint32_t p) { return p == 0x2ECC70FFu; } // (0.18, 0.8, 0.44) in bytes
bool IsTrack(uint32_t p) { return p == 0x333333FFu; }

} // namespace

TEST_P(LoadViewRenderTest, TheBarFillsItsShareOfTheTrackAndThePercentShowsAboveIt) {
    const Stage stage = GetParam();
    LoadView::RegisterTemplate(engine);
    engine::GameObject& canvas = engine::GameObject::Create("Canvas");
    canvas.AddComponent<engine::Canvas>();
    engine::GameObject& view = engine.GetService<engine::BuiltinResources>()
                                   .LoadAsset<engine::ObjectTemplate>(LoadView::TEMPLATE_NAME)
                                   ->Instantiate(&canvas);
    // Bar and label are set independently, and both before the single frame that is run, so the
    // capture shows the two together.
    view.FindChild(LoadView::SLIDER)->GetComponent<engine::Slider>()->SetValue(stage.fraction);
    view.FindChild(LoadView::PERCENT_TEXT)->GetComponent<engine::Text>()->SetText(stage.text);
    engine.RunFrame();
    const engine::Capture frame = engine.GetService<engine::RenderService>().CaptureFrame();

    // The track spans 10% to 90% of the width, 24 pixels high, centred 20% above the bottom.
    const int row = HEIGHT - 1 - static_cast<int>(HEIGHT * 0.2f);
    // The row comes to 639 - 128 = 511, counted from the top. A firstFill of -1 means no fill
    // pixel has been met yet.
    int fill = 0, track = 0, firstFill = -1;
    for (int x = 0; x < WIDTH; ++x) {
        const uint32_t p = testsupport::PixelAt(frame, x, row);
        if (IsFill(p)) {
            ++fill;
            if (firstFill < 0) firstFill = x;
        }
        track += IsTrack(p) ? 1 : 0;
    }
    const float trackWidth = WIDTH * 0.8f;
    // The track is 288 pixels wide: 0.46 of it is 132.48, so 132 or 133 fill pixels pass, and 0.97
    // is 279.36, so 279 or 280 pass.
    EXPECT_NEAR(fill, stage.fraction * trackWidth, 1.0) << "the fill covers its share of the bar within a pixel";
    // Fill and track together must make up the whole bar, which leaves room for one blended pixel
    // where they meet.
    EXPECT_NEAR(fill + track, trackWidth, 1.0);
    // At 0% there is no fill and so no left end to check; otherwise it lies near x = 36.
    if (fill > 0) {
        EXPECT_NEAR(firstFill, WIDTH * 0.1f, 1.0) << "the fill starts at the bar's left end";
    }

    // The percentage is drawn in white, inside its 400 x 60 box above the bar and nowhere else.
    int lit = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t p = testsupport::PixelAt(frame, x, y);
            if (p == 0x000000FFu || IsFill(p) || IsTrack(p)) continue;
            ++lit;
            const int fromBottom = HEIGHT - 1 - y;
            // With HEIGHT * 0.2f at 128, text may lie from 158 to 218 rows above the bottom.
            EXPECT_TRUE(fromBottom >= HEIGHT * 0.2f + 30 && fromBottom <= HEIGHT * 0.2f + 90)
                << "text pixel at " << x << ", " << y;
        }
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(testsupport::MatchesReference(frame, stage.reference, 48, 40));
}

INSTANTIATE_TEST_SUITE_P(Progress, LoadViewRenderTest,
                         ::testing::Values(Stage{0.0f, "0%", "loading_view_0"}, Stage{0.46f, "46%", "loading_view_46"},
                                           Stage{0.97f, "97%", "loading_view_97"}),
                         [](const ::testing::TestParamInfo<Stage>& stage) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // which the reference names are and labels such as "46%" are not.
                             return std::string(stage.param.reference);
                         });
