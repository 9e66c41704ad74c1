/*
 * Checks the quads that image widgets generate, as positions around the widget's centre and as
 * texture coordinates. A test sets a sprite or texture and a size, calls Rebuild so that the mesh
 * matches the settings, and compares corners through one helper.
 */
#include "engine/ui/Image.h"

#include "UiTestFixture.h"
#include "engine/ui/RawImage.h"

#include <array>

using namespace engine;

namespace {

class ImageTest : public uitest::UiTest {
protected:
    Image& MakeImage(Vector2 size, Sprite* sprite) {
        Image& image = Widget("Image", size).AddComponent<Image>();
        image.SetSprite(AssetRef<Sprite>(sprite));
        return image;
    }
    // Left, bottom, right, top and the uv of the bottom-left and top-right corners of quad i.
    static std::array<float, 8> Quad(const Graphic& g, size_t i) {
        // A quad takes four vertices in a row, starting at the top left, and the third is the
        // bottom right. These two opposite corners give all four sides. The mesh must have been
        // rebuilt, and i must be below a quarter of the vertex count, as nothing is checked here.
        const auto& v = g.Mesh().vertices;
        const UIVertex& tl = v[4 * i];
        const UIVertex& br = v[4 * i + 2];
        return {tl.position.x, br.position.y, br.position.x, tl.position.y, tl.uv0.x, br.uv0.y, br.uv0.x, tl.uv0.y};
    }
    Texture texture{"atlas", 32, 32, std::vector<uint8_t>(32 * 32 * 4, 255)};
};

} // namespace

TEST_F(ImageTest, SlicedImagesKeepTheirCornersAndStretchEdgesAndCentre) {
    // Borders: 8 left and right, 4 bottom and top, in a 32 x 32 sprite.
    Sprite sprite("panel", AssetRef<Texture>(&texture), {0, 0, 32, 32}, {0.5f, 0.5f}, {8, 4, 8, 4});
    Image& image = MakeImage({100, 40}, &sprite);
    image.SetType(ImageType::Sliced);
    Rebuild();
    ASSERT_EQ(image.Mesh().vertices.size(), 9u * 4);
    // Quads run from left to right, bottom row first. Corners keep their pixel size, so the first
    // spans -50 to -50 + 8 = -42 and -20 to -16, with texture coordinates 8 / 32 = 0.25 and 4 / 32
    // = 0.125.
    const std::array<float, 8> expected[] = {
        {-50, -20, -42, -16, 0, 0, 0.25f, 0.125f},
        {-42, -20, 42, -16, 0.25f, 0, 0.75f, 0.125f},
        {42, -20, 50, -16, 0.75f, 0, 1, 0.125f},
        {-50, -16, -42, 16, 0, 0.125f, 0.25f, 0.875f},
        {-42, -16, 42, 16, 0.25f, 0.125f, 0.75f, 0.875f},
        {42, -16, 50, 16, 0.75f, 0.125f, 1, 0.875f},
        {-50, 16, -42, 20, 0, 0.875f, 0.25f, 1},
        {-42, 16, 42, 20, 0.25f, 0.875f, 0.75f, 1},
        {42, 16, 50, 20, 0.75f, 0.875f, 1, 1},
    };
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(Quad(image, i), expected[i]) << "slice " << i;

    // Narrower than both side borders: they shrink in proportion and the middle column goes.
    image.GetRectTransform().SetSizeDelta({10, 40});
    // The side borders need 16 but have 10, so both are scaled by 10 / 16 to 5 wide. They still
    // show their full quarter of the texture. The height is enough, so three rows of two columns
    // remain.
    Rebuild();
    ASSERT_EQ(image.Mesh().vertices.size(), 6u * 4);
    EXPECT_EQ(Quad(image, 0), (std::array<float, 8>{-5, -20, 0, -16, 0, 0, 0.25f, 0.125f}));
    EXPECT_EQ(Quad(image, 1), (std::array<float, 8>{0, -20, 5, -16, 0.75f, 0, 1, 0.125f}));
}

TEST_F(ImageTest, SimpleImagesStretchOrKeepTheSpritesAspect) {
    Sprite wide("wide", AssetRef<Texture>(&texture), {0, 0, 32, 16}, {0.5f, 0.5f}, {}, 50);
    Image& image = MakeImage({100, 100}, &wide);
    image.SetColor(Color(0, 0, 1, 0.5f));
    Rebuild();
    EXPECT_EQ(Quad(image, 0), (std::array<float, 8>{-50, -50, 50, 50, 0, 0, 1, 0.5f}));
    EXPECT_EQ(image.Mesh().vertices[0].color, Color32(0, 0, 255, 128));
    image.SetPreserveAspect(true);
    Rebuild();
    // The sprite is twice as wide as high, so at a width of 100 it gets a height of 50, centred:
    // -25 to 25. It fills the lower half of the texture, hence the 0.5 at the top.
    EXPECT_EQ(Quad(image, 0), (std::array<float, 8>{-50, -25, 50, 25, 0, 0, 1, 0.5f}));
    image.SetType(ImageType::Sliced);
    image.SetPreserveAspect(false);
    Rebuild();
    EXPECT_EQ(image.Mesh().vertices.size(), 4u) << "sliced without a border draws as simple";
    image.SetNativeSize();
    EXPECT_EQ(image.GetRectTransform().Size(), Vector2(64, 32)) << "32 x 16 pixels at 50 pixels per unit";
    EXPECT_EQ(image.MainTexture(), &texture);
    EXPECT_EQ(image.GetMaterial(), &Graphic::DefaultMaterial());
    image.SetSprite({});
    Rebuild();
    EXPECT_EQ(Quad(image, 0), (std::array<float, 8>{-32, -16, 32, 16, 0, 0, 1, 1})) << "no sprite: a plain rectangle";
}

TEST_F(ImageTest, RawImagesShowTheirUvRectangleAndSizeToIt) {
    Texture picture("banner", 64, 32, std::vector<uint8_t>(64 * 32 * 4, 0));
    RawImage& raw = Widget("Raw", {10, 10}).AddComponent<RawImage>();
    raw.SetTexture(AssetRef<Texture>(&picture));
    // Set before the native size, which depends on it: half of 64 pixels by all of 32 gives 32 x
    // 32.
    raw.SetUvRect({0.5f, 0, 0.5f, 1});
    raw.SetNativeSize();
    Rebuild();
    EXPECT_EQ(raw.GetRectTransform().Size(), Vector2(32, 32));
    EXPECT_EQ(Quad(raw, 0), (std::array<float, 8>{-16, -16, 16, 16, 0.5f, 0, 1, 1}));
    EXPECT_EQ(raw.MainTexture(), &picture);
}
