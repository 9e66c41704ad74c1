// The outline effect drawn: "OutlineEx_" on the GPU, off-screen, against hand-computed limits.
#include "ui/OutlineEx.h"

#include "ScreenshotCheck.h"
#include "engine/render/RenderService.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"

#include <algorithm>

using namespace engine;

namespace {

constexpr int WIDTH = 240;
constexpr int HEIGHT = 100;
constexpr int OUTLINE = 3;

struct Quad {
    float x0, y0, x1, y1; // pixels from the bottom-left
};

class OutlineRenderTest : public uitest::UiTest {
protected:
    OutlineRenderTest() { Screen::SetResolution(WIDTH, HEIGHT); }
    ~OutlineRenderTest() override { engine.DestroyAll(); }
};

bool IsOutline(uint32_t p) { return (p >> 24) > 160 && ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80; }
bool IsGlyph(uint32_t p) { return (p >> 24) > 200 && ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200; }

} // namespace

TEST_F(OutlineRenderTest, TheOutlineLiesWithinItsWidthAroundEachGlyphAndNoFarther) {
    GameObject& o = Widget("Label", {220, 80});
    Text& text = o.AddComponent<Text>();
    text.SetFont(UIFont::Default());
    text.SetFontSize(40);
    text.SetAlignment(TextAnchor::MiddleCenter);
    text.SetText("Hi 46");
    OutlineEx& outline = o.AddComponent<OutlineEx>();
    outline.OutlineColor = Color(1, 0, 0, 1);
    outline.OutlineWidth = OUTLINE;
    engine.RunFrame(); // the effect's first frame gives the text its material
    engine.RunFrame();
    const Capture frame = engine.GetService<RenderService>().CaptureFrame();
    ASSERT_EQ(text.GetMaterial()->ShaderName(), "OutlineEx_");

    // The effect grows each glyph's quad by the outline width: the quads as built are the glyph
    // boxes plus OUTLINE on every side, the farthest an outline may reach. The widget sits at the
    // screen's centre with no scale, so local units are pixels from the centre.
    std::vector<Quad> reach;
    const auto& v = text.Mesh().vertices;
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
        Quad q{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t k = i; k < i + 4; ++k) {
            q.x0 = std::min(q.x0, v[k].position.x + WIDTH / 2.0f);
            q.x1 = std::max(q.x1, v[k].position.x + WIDTH / 2.0f);
            q.y0 = std::min(q.y0, v[k].position.y + HEIGHT / 2.0f);
            q.y1 = std::max(q.y1, v[k].position.y + HEIGHT / 2.0f);
        }
        reach.push_back(q);
    }
    ASSERT_GE(reach.size(), 4u) << "a quad for each glyph";
    int outlinePixels = 0, glyphPixels = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t p = testsupport::PixelAt(frame, x, y);
            glyphPixels += IsGlyph(p) ? 1 : 0;
            if (!IsOutline(p)) continue;
            ++outlinePixels;
            const float cx = x + 0.5f, cy = (HEIGHT - 1 - y) + 0.5f;
            const bool near = std::any_of(reach.begin(), reach.end(), [&](const Quad& q) {
                return cx >= q.x0 - 1 && cx <= q.x1 + 1 && cy >= q.y0 - 1 && cy <= q.y1 + 1;
            });
            EXPECT_TRUE(near) << "outline pixel at " << x << ", " << y << " is farther than " << OUTLINE
                              << " from every glyph";
        }
    EXPECT_GT(outlinePixels, 150) << "the outline is drawn";
    EXPECT_GT(glyphPixels, 150) << "the glyphs are drawn over it";
    EXPECT_TRUE(testsupport::MatchesReference(frame, "text_outline", 48, 40));
}
