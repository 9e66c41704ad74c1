// The text effects drawn off-screen: the two-colour gradient and the letter spacing, with facts
// computed by hand and a reference image each (the outline has its own test).
#include "Core/ui/TextVerticalGradientTwoColor.h"
#include "ScreenshotCheck.h"
#include "engine/render/RenderService.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"
#include "ui/TextSpacing.h"

using namespace engine;

namespace {

constexpr int WIDTH = 240;
constexpr int HEIGHT = 100;

class TextEffectsRenderTest : public uitest::UiTest {
protected:
    // Set before the test body makes its widgets, so the frame has the size that the pixel loops
    // below walk through.
    TextEffectsRenderTest() { Screen::SetResolution(WIDTH, HEIGHT); }
    ~TextEffectsRenderTest() override { engine.DestroyAll(); }

    // The text is centred in a widget that fits inside the screen, so a wider run grows to both
    // sides and has room before it reaches the frame's edge.
    Text& Label(const char* content) {
        GameObject& o = Widget("Label", {220, 80});
        Text& text = o.AddComponent<Text>();
        text.SetFont(UIFont::Default());
        text.SetFontSize(48);
        text.SetAlignment(TextAnchor::MiddleCenter);
        text.SetText(content);
        return text;
    }
    Capture Draw() {
        engine.RunFrame();
        return engine.GetService<RenderService>().CaptureFrame();
    }
    // Red is in the highest byte and alpha in the lowest, so the value compared with is opaque
    // black, the empty background. Even a faint edge pixel counts as lit.
    static bool Lit(uint32_t p) { return p != 0x000000FFu; }
    // Leftmost and rightmost lit columns.
    static std::pair<int, int> LitColumns(const Capture& frame) {
        // The start values lie outside the frame on opposite sides, so the first lit pixel
        // replaces both. A frame with nothing lit gives {240, -1}.
        int left = WIDTH, right = -1;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                if (Lit(testsupport::PixelAt(frame, x, y))) left = std::min(left, x), right = std::max(right, x);
        return {left, right};
    }
};

} // namespace

TEST_F(TextEffectsRenderTest, TheGradientRunsFromTheTopColourToTheBottomColour) {
    Text& text = Label("HH");
    auto& gradient = text.GetGameObject().AddComponent<TextVerticalGradientTwoColor>();
    gradient.colorTop = Color(1, 0, 0, 1);
    gradient.colorBottom = Color(0, 0, 1, 1);
    const Capture frame = Draw();
    int top = -1, bottom = -1;
    // Row 0 is the top of the frame. The search ends after the first row with a strongly red pixel
    // and leaves -1 when there is none.
    for (int y = 0; y < HEIGHT && top < 0; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (testsupport::PixelAt(frame, x, y) >> 24 > 128) top = y;
    // The same search from the last row upwards, for strong blue, finds the lowest row of the
    // glyphs.
    for (int y = HEIGHT - 1; y >= 0 && bottom < 0; --y)
        for (int x = 0; x < WIDTH; ++x)
            if (((testsupport::PixelAt(frame, x, y) >> 8) & 0xFF) > 128) bottom = y;
    ASSERT_GE(top, 0);
    ASSERT_GE(bottom, 0);
    EXPECT_LT(top, bottom) << "red at the top, blue at the bottom";
    // The middle row of the "H" bar is half way: red and blue about equal.
    const uint32_t mid = testsupport::PixelAt(frame, LitColumns(frame).first + 2, (top + bottom) / 2);
    EXPECT_NEAR(int(mid >> 24), int((mid >> 8) & 0xFF), 60);
    EXPECT_TRUE(testsupport::MatchesReference(frame, "text_gradient", 48, 40));
}

TEST_F(TextEffectsRenderTest, SpacingWidensTheRunByTheSpacingPerGap) {
    Text& text = Label("HHH");
    // Measured before the effect is added: comparing widths with and without it cancels out the
    // glyphs' own widths.
    const auto [left0, right0] = LitColumns(Draw());
    auto& spacing = text.GetGameObject().AddComponent<TextSpacing>();
    spacing.fSpacing = 12;
    // Marks the mesh for rebuilding, so the next draw passes through the effect with the new
    // spacing.
    text.SetVerticesDirty();
    const Capture frame = Draw();
    const auto [left1, right1] = LitColumns(frame);
    // Three glyphs have two gaps, 2 * 12 = 24. Centring shares this out as moves of -12, 0 and 12,
    // so the midpoint checked next stays put.
    EXPECT_NEAR((right1 - left1) - (right0 - left0), 24, 1) << "two gaps of 12 pixels";
    EXPECT_NEAR((left1 + right1) / 2.0, (left0 + right0) / 2.0, 1) << "centred text stays centred";
    EXPECT_TRUE(testsupport::MatchesReference(frame, "text_spacing", 48, 40));
}
