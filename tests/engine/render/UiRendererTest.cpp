/*
 * Tests how the UI renderer turns a widget tree into pixels, batches and texture uploads. Each
 * test builds widgets under the fixture's canvas, captures a frame, then compares single pixels,
 * draw statistics or a stored reference image. Pixels are read as 0xRRGGBBAA on a 200 x 120 screen
 * whose centre is (100, 60). Textures, sprites and materials are owned by the test body, while the
 * widgets live until the fixture is destroyed, so several tests detach an asset from its image
 * before they end.
 */
#include "engine/render/UiRenderer.h"

#include "RenderFixture.h"
#include "engine/assets/Material.h"
#include "engine/assets/Shader.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIFont.h"

using namespace engine;
using rendertest::RenderTest;
using rendertest::Solid;
using testsupport::PixelAt;

namespace {

// Captures count rows from the top while layouts count up from the bottom, so Row converts: a
// point 20 pixels up is row 99.
class UiRendererTest : public RenderTest {
protected:
    // Top-down row of a point y pixels above the screen's bottom.
    static int Row(int y) { return HEIGHT - 1 - y; }
};

} // namespace

TEST_F(UiRendererTest, WidgetsDrawInTreeOrderWithTheirColoursAndCanvasesInSortingOrder) {
    // Red covers x 50..110 and the blue below covers 90..150, so they overlap in 90..110. The
    // green square covers 95..105, which leaves x = 90 to show the blend alone.
    ImageOf("Red", {60, 40}, {-20, 0}, Color(1, 0, 0, 1));
    ImageOf("HalfBlue", {60, 40}, {20, 0}, Color(0, 0, 1, 0.5f));
    // A second canvas made first but sorted above draws over both.
    GameObject& top = GameObject::Create("Top");
    top.AddComponent<Canvas>().SetSortingOrder(5);
    ImageOf("Green", {10, 10}, {0, 0}, Color(0, 1, 0, 1), &top);
    canvas->SetSortingOrder(1);

    const Capture frame = Frame();
    ASSERT_EQ(frame.width, WIDTH);
    ASSERT_EQ(frame.height, HEIGHT);
    EXPECT_EQ(PixelAt(frame, 75, 60), 0xFF0000FFu);  // red alone
    EXPECT_EQ(PixelAt(frame, 2, 2), 0x000000FFu);    // cleared to black
    const uint32_t blended = PixelAt(frame, 90, 60); // blue at half over red
    // Half of 255 is 127.5 for both red and blue; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(int(blended >> 24), 128, 2);
    EXPECT_NEAR(int((blended >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(PixelAt(frame, 100, 60), 0x00FF00FFu); // the higher canvas on top
    EXPECT_EQ(Render().LastStats().drawCalls, 1);    // same material and texture, in order: one batch
}

TEST_F(UiRendererTest, TexturesAreUploadedOnceRefreshedWhenTheyChangeAndReleasedWithTheirAsset) {
    // Held by pointer so that the test can destroy texture and sprite before the frame that checks
    // their release.
    auto texture = Solid("tile", 4, 4, {255, 0, 255, 255});
    auto sprite = std::make_unique<Sprite>("tile", AssetRef<Texture>(texture.get()), Rect{0, 0, 4, 4});
    Image& image = ImageOf("Tile", {20, 20}, {}, Color::White());
    image.SetSprite(AssetRef<Sprite>(sprite.get()));
    Frame();
    Frame();
    GpuTextures& gpu = Render().Renderer().Textures();
    // Two frames were drawn but the pixels didn't change between them, so the second must reuse
    // the first upload.
    EXPECT_EQ(gpu.Uploads(), 1u);
    EXPECT_EQ(gpu.Bytes(), 4u * 4 * 4);

    // A font atlas that grows replaces its pixels: one more upload, of the new size.
    std::vector<uint8_t> grown(8 * 8 * 4, 255);
    texture->SetPixels(8, 8, std::move(grown));
    const Capture frame = Frame();
    EXPECT_EQ(gpu.Uploads(), 2u);
    EXPECT_EQ(gpu.Bytes(), 8u * 8 * 4);
    EXPECT_EQ(PixelAt(frame, 100, 60), 0xFFFFFFFFu);

    // The image lets go of the sprite before sprite and texture are destroyed, so the next frame
    // draws without either.
    image.SetSprite({});
    sprite.reset();
    texture.reset();
    Frame();
    EXPECT_EQ(gpu.Count(), 0u);
    EXPECT_EQ(gpu.Bytes(), 0u);
}

TEST_F(UiRendererTest, BatchesFollowMaterialAndTextureChanges) {
    auto a = Solid("a", 2, 2, {255, 0, 0, 255});
    auto b = Solid("b", 2, 2, {0, 255, 0, 255});
    Sprite sa("a", AssetRef<Texture>(a.get()), Rect{0, 0, 2, 2});
    Sprite sb("b", AssetRef<Texture>(b.get()), Rect{0, 0, 2, 2});
    // A new batch starts wherever neighbours in tree order differ in texture: "aaaabbbb" changes
    // once and gives 2, "abababab" changes at every step and gives 8.
    struct Case {
        const char* pattern; // one letter per image in tree order
        int drawCalls;
    };
    for (const Case& c : {Case{"aaaaaaaa", 1}, Case{"aaaabbbb", 2}, Case{"abababab", 8}}) {
        std::vector<GameObject*> made;
        int i = 0;
        for (const char* p = c.pattern; *p; ++p, ++i) {
            // Images are 10 wide and 12 apart, so they don't overlap. Draws are still expected in
            // tree order, not regrouped by texture.
            Image& image = ImageOf("I", {10, 10}, {float(i * 12 - 50), 0}, Color::White());
            image.SetSprite(AssetRef<Sprite>(*p == 'a' ? &sa : &sb));
            made.push_back(&image.GetGameObject());
        }
        Frame();
        EXPECT_EQ(Render().LastStats().drawCalls, c.drawCalls) << c.pattern;
        EXPECT_EQ(Render().LastStats().widgets, 8) << c.pattern;
        // Hides this pattern's images so that the next one counts only its own eight widgets.
        for (GameObject* o : made) o->SetActive(false);
    }
}

TEST_F(UiRendererTest, TheGreyMaterialDrawsTheLuminanceTimesItsColour) {
    auto red = Solid("red", 2, 2, {255, 0, 0, 255});
    Sprite sprite("red", AssetRef<Texture>(red.get()), Rect{0, 0, 2, 2});
    Shader gray("UI-Gray", "UI/Gray");
    Material material("ImageGray_mat", AssetRef<Shader>(&gray));
    // The image itself stays white, so the darkening to 0.8 can only come from the material's
    // colour.
    material.SetColor(Color(0.8f, 0.8f, 0.8f, 1));
    Image& image = ImageOf("Grey", {40, 40}, {}, Color::White());
    image.SetSprite(AssetRef<Sprite>(&sprite));
    image.SetMaterial(AssetRef<Material>(&material));
    const Capture frame = Frame();
    // 0.299 * 0.8 = 0.239 -> 61.
    const uint32_t p = PixelAt(frame, 100, 60);
    EXPECT_NEAR(int(p >> 24), 61, 1);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 61, 1);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 61, 1);
    // The material is a local that dies before the fixture destroys the image, so the image drops
    // it and a last frame is drawn without it.
    image.SetMaterial({});
    Frame();
}

TEST_F(UiRendererTest, AShaderThatDoesNotCompileFallsBackToTheDefault) {
    Shader broken("Broken", "Custom/Broken");
    // One stage that fails to compile is enough to make the whole shader unusable, even though the
    // fragment source is valid.
    broken.SetStageSource("vertex", "this is not GLSL");
    broken.SetStageSource("fragment", "void main() {}");
    Material material("broken", AssetRef<Shader>(&broken));
    Image& image = ImageOf("Image", {40, 40}, {}, Color(0, 0, 1, 1));
    image.SetMaterial(AssetRef<Material>(&material));
    // Expects the image's own blue: the fallback must still apply the widget's colour, not draw a
    // blank or skip the widget.
    EXPECT_EQ(PixelAt(Frame(), 100, 60), 0x0000FFFFu);
    image.SetMaterial({});
    Frame();
}

TEST_F(UiRendererTest, ATextureLargerThanTheGpuAllowsDrawsWhite) {
    // Asks the device for its limit, so the texture is one pixel too wide on whatever GPU runs the
    // test. A height of 1 keeps the buffer small.
    const int max = Render().Device().MaxTextureSize();
    auto huge = Solid("huge", max + 1, 1, {255, 0, 0, 255});
    Sprite sprite("huge", AssetRef<Texture>(huge.get()), Rect{0, 0, float(max + 1), 1});
    Image& image = ImageOf("Huge", {40, 40}, {}, Color::White());
    image.SetSprite(AssetRef<Sprite>(&sprite));
    // The texture is red, so white proves that none of its pixels were sampled; the zero byte
    // count below shows that nothing was uploaded.
    EXPECT_EQ(PixelAt(Frame(), 100, 60), 0xFFFFFFFFu);
    EXPECT_EQ(Render().Renderer().Textures().Bytes(), 0u);
    image.SetSprite({});
    Frame();
}

TEST_F(UiRendererTest, ASlicedImageKeepsItsCornersAndMatchesItsReference) {
    // 16 x 16 frame: a 4-pixel red border around a white centre; one blue corner pixel (bottom-left).
    std::vector<uint8_t> px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &px[size_t(y * 16 + x) * 4];
            const bool border = x < 4 || x >= 12 || y < 4 || y >= 12;
            p[0] = 255, p[1] = border ? 0 : 255, p[2] = border ? 0 : 255, p[3] = 255;
            // Rows run from top to bottom, so y == 15 is the bottom row. Green is already 0 here
            // because the pixel lies in the border.
            if (x == 0 && y == 15) p[0] = 0, p[2] = 255;
        }
    Texture texture("frame", 16, 16, std::move(px));
    Sprite sprite("frame", AssetRef<Texture>(&texture), Rect{0, 0, 16, 16}, {0.5f, 0.5f}, {4, 4, 4, 4});
    Image& image = ImageOf("Panel", {160, 80}, {}, Color::White());
    image.SetSprite(AssetRef<Sprite>(&sprite));
    image.SetType(ImageType::Sliced);
    const Capture frame = Frame();
    // The panel spans x 20..180 and y 20..100 (from the bottom); the border stays 4 pixels wide.
    EXPECT_EQ(PixelAt(frame, 21, Row(60)), 0xFF0000FFu);
    // Plain stretching would widen the 4-pixel border tenfold, to x 20..60, and make this pixel
    // red. White shows that only the centre was stretched.
    EXPECT_EQ(PixelAt(frame, 40, Row(60)), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(frame, 100, Row(21)), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(frame, 100, Row(40)), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(frame, 20, Row(20)), 0x0000FFFFu); // the corner pixel, unstretched
    // One pixel left of the panel's edge, which must still be background.
    EXPECT_EQ(PixelAt(frame, 19, Row(60)), 0x000000FFu);
    EXPECT_TRUE(testsupport::MatchesReference(frame, "sliced_image"));
    image.SetSprite({});
}

TEST_F(UiRendererTest, AScrollViewClipsItsContentToItsRectangle) {
    // View 100 x 60 at the centre (x 50..150, y 30..90); content 180 x 100 of stripes.
    GameObject& view = Widget("View", {100, 60});
    view.AddComponent<Image>().SetColor(Color(0.2f, 0.2f, 0.2f, 1));
    GameObject& content = Widget("Content", {180, 100}, {}, &view);
    // Content is a child of the view and larger than it on both axes, covering x 10..190 and y
    // 10..110, so it would spill over every edge without the clip.
    view.AddComponent<ScrollRect>().SetContent(content.GetComponent<RectTransform>());
    for (int i = 0; i < 9; ++i)
        ImageOf("Stripe", {20, 100}, {float(i * 20 - 80), 0}, i % 2 ? Color(1, 1, 0, 1) : Color(0, 1, 1, 1), &content);
    const Capture frame = Frame();
    int inside = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const bool in = x >= 50 && x < 150 && Row(y) >= 30 && Row(y) < 90;
            const uint32_t p = PixelAt(frame, x, Row(y));
            if (!in)
                ASSERT_EQ(p, 0x000000FFu) << "drawn outside the clip at " << x << ", " << Row(y);
            else
                inside += (p == 0xFFFF00FFu || p == 0x00FFFFFFu) ? 1 : 0;
        }
    // Only pure yellow or cyan is counted, so a gap that let the view's dark background through
    // would bring the total below 6000.
    EXPECT_EQ(inside, 100 * 60);
    EXPECT_TRUE(testsupport::MatchesReference(frame, "clipped_scroll_view"));
}

TEST_F(UiRendererTest, TextDrawsItsGlyphsFromTheFontAtlasInsideItsBox) {
    GameObject& box = Widget("Label", {180, 60});
    Text& text = box.AddComponent<Text>();
    text.SetFont(UIFont::Default());
    text.SetFontSize(28);
    text.SetAlignment(TextAnchor::MiddleCenter);
    text.SetColor(Color(1, 1, 1, 1));
    text.SetText("Mirto 46%");
    const Capture frame = Frame();
    int lit = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t p = PixelAt(frame, x, y);
            if (p == 0x000000FFu) continue;
            ++lit;
            // The box covers rows 30..89 counted from either end of the 120, so y needs no
            // conversion here.
            EXPECT_TRUE(x >= 10 && x < 190 && y >= 30 && y < 90) << "lit at " << x << ", " << y;
        }
    // A frame without glyphs would pass the box check above, so a minimum of lit pixels is
    // required.
    EXPECT_GT(lit, 200);
    EXPECT_TRUE(testsupport::MatchesReference(frame, "text_plain", 48, 40));
}
