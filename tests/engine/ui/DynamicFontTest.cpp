/*
 * Checks text drawn with fonts that are rastered on demand, from finding a family to the finished
 * mesh. Laying out a Text makes its font raster the missing characters into a shared GlyphAtlas,
 * whose pixels reach renderers as a texture. Mesh and character data are valid only after Rebuild,
 * so each widget test sets the text first and then rebuilds. The atlas and the rasterizer are also
 * tested alone, for growth, a full atlas and unreadable font data.
 */
#include "engine/ui/FontLocator.h"
#include "engine/ui/FontRasterizer.h"
#include "engine/ui/GlyphAtlas.h"
#include "engine/ui/Text.h"

#include "UiTestFixture.h"

#include <array>

using namespace engine;

namespace {

class DynamicFontTest : public uitest::UiTest {};

// Sum of the atlas coverage inside a glyph's texture rectangle.
long Coverage(const UIFont& font, const CharacterInfo& c) {
    const GlyphAtlas& atlas = *font.Atlas();
    // Adding 0.5 before the cast rounds to the nearest pixel, so a small float error cannot move
    // an edge by one.
    int x0 = static_cast<int>(c.uv.XMin() * atlas.Width() + 0.5f),
        x1 = static_cast<int>(c.uv.XMax() * atlas.Width() + 0.5f);
    // Texture v runs upwards and atlas rows run down, so YMax gives the first row: with a height
    // of 64, a YMax of 0.75 becomes row 16.
    int y0 = static_cast<int>((1 - c.uv.YMax()) * atlas.Height() + 0.5f),
        y1 = static_cast<int>((1 - c.uv.YMin()) * atlas.Height() + 0.5f);
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += atlas.At(x, y);
    return sum;
}

} // namespace

TEST_F(DynamicFontTest, TheDefaultFontRastersTheTextsCharactersOnDemand) {
    ASSERT_TRUE(FontLocator::FindFamily(FontLocator::DEFAULT_FAMILY))
        << "fonts-dejavu-core is installed by scripts/setup";
    // Whether the two ideographs get quads depends on the fonts installed on the machine, so the
    // expected count is 4 quads with such a font and 2 without.
    const bool cjk = FontLocator::FindCovering(U'\u4e2d', "zh-cn").has_value();
    Text& t = Widget("Label", {400, 100}).AddComponent<Text>();
    t.SetFontSize(20);
    t.SetText("Hi 中文");
    Rebuild();
    std::shared_ptr<UIFont> font = t.GetFont();
    ASSERT_TRUE(font && font->IsDynamic());
    EXPECT_EQ(t.Mesh().vertices.size(), (cjk ? 4u : 2u) * 4) << "no quad for the space";
    for (char32_t ch : {U'H', U'i'}) {
        CharacterInfo c;
        ASSERT_TRUE(font->GetCharacterInfo(ch, c, 20));
        EXPECT_EQ(c.size, 20);
        EXPECT_GT(c.advance, 4);
        EXPECT_GT(Coverage(*font, c), 1000) << "the glyph's pixels are in the atlas";
    }
    Texture* texture = t.MainTexture();
    ASSERT_NE(texture, nullptr) << "the atlas as a texture for renderers";
    EXPECT_EQ(texture->Width(), font->Atlas()->Width());
    EXPECT_EQ(texture->Height(), font->Atlas()->Height());
    // The texture carries coverage in its alpha channel, so its alpha sum must equal the sum over
    // the atlas.
    long alpha = 0;
    for (int y = 0; y < texture->Height(); ++y)
        for (int x = 0; x < texture->Width(); ++x) alpha += texture->GetPixel(x, y).a;
    long coverage = 0;
    for (uint8_t c : font->Atlas()->Pixels()) coverage += c;
    EXPECT_EQ(alpha, coverage);
    EXPECT_EQ(t.MainTexture(), texture) << "unchanged glyphs, the same texture";
    // H stands on the first baseline: its bottom edge sits ascent below the top of the rectangle.
    const auto& v = t.Mesh().vertices;
    // The rectangle is 100 high and centred on the origin, so its top is at 50.
    EXPECT_NEAR(v[3].position.y, 50 - font->Ascent(20), 0.5f);
    // The left edge is at -200; the first letter starts within 5 units of it.
    EXPECT_LT(v[0].position.x, -195);
    EXPECT_GT(v[0].position.y, v[3].position.y);
}

TEST_F(DynamicFontTest, LargeSizesScaleTheCappedRasterSize) {
    Text& t = Widget("Label", {4000, 2000}).AddComponent<Text>();
    t.SetFontSize(UIFont::MAX_RASTER_SIZE * 4);
    t.SetText("H");
    Rebuild();
    CharacterInfo c;
    ASSERT_TRUE(t.GetFont()->GetCharacterInfo(U'H', c, UIFont::MAX_RASTER_SIZE * 4));
    // The glyph is rastered at the cap, a quarter of the requested size, and the quad is stretched
    // by 4 to make up for it.
    EXPECT_EQ(c.size, UIFont::MAX_RASTER_SIZE);
    const auto& v = t.Mesh().vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[1].position.x - v[0].position.x, c.vert.width * 4, 1e-3f);
}

TEST(GlyphAtlas, GrowsKeepingItsGlyphsAndRefusesWhatNoLongerFits) {
    GlyphAtlas atlas(64);
    std::vector<uint8_t> glyph(10 * 10);
    std::vector<Rect> placed;
    // Tries more glyphs than can fit and stops at the first refusal. Each gets its own nonzero
    // value, so an overwritten or misplaced glyph shows up below.
    for (int i = 0; i < 100; ++i) {
        std::fill(glyph.begin(), glyph.end(), static_cast<uint8_t>(i + 1));
        auto r = atlas.Add(10, 10, glyph.data());
        if (!r) break;
        placed.push_back(*r);
    }
    EXPECT_EQ(atlas.Width(), 64);
    EXPECT_EQ(atlas.Height(), 64);
    EXPECT_EQ(placed.size(), 25u) << "11-pixel cells, 5 x 5 in 64 x 64";
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        // Checks the first and the last pixel of each glyph once the atlas has reached its final
        // size.
        EXPECT_EQ(atlas.At(static_cast<int>(placed[i].x), static_cast<int>(placed[i].y)), i + 1);
        EXPECT_EQ(atlas.At(static_cast<int>(placed[i].x) + 9, static_cast<int>(placed[i].y) + 9), i + 1);
    }
    // The buffer holds 100 bytes, enough for this shape, so only the width of 100 against 64 is at
    // fault.
    EXPECT_FALSE(atlas.Add(100, 1, glyph.data())) << "wider than the largest atlas";
}

TEST(FontRasterizer, RefusesBytesThatAreNoFontNamingTheSource) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // No bytes at all and bytes in no font format are told apart by their messages.
    const Case cases[] = {{{}, "is empty"}, {std::vector<uint8_t>(100, 'x'), "cannot read the face"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            FontRasterizer face("banner.ttf", c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const FontError& e) {
            EXPECT_NE(std::string(e.what()).find("banner.ttf"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(DynamicFontTest, CharactersNoFaceHasTakeNoRoomAndAreNotTriedAgain) {
    Text& t = Widget("Label", {400, 100}).AddComponent<Text>();
    // The literal is split because a hex escape takes in all hex digits that follow, and the
    // letter A is one of them.
    t.SetText("A\xF4\x8F\xBF\xBD"
              "A"); // U+10FFFD, in no installed face
    Rebuild();
    // Two quads, both for the letter A; the character between them adds none.
    ASSERT_EQ(t.Mesh().vertices.size(), 8u);
    const auto& v = t.Mesh().vertices;
    CharacterInfo a;
    ASSERT_TRUE(t.GetFont()->GetCharacterInfo(U'A', a, t.FontSize()));
    // Vertex 4 begins the second quad, so the distance between the two is exactly one advance.
    EXPECT_NEAR(v[4].position.x - v[0].position.x, a.advance, 1e-3f) << "the second A follows the first directly";
    const size_t table = t.GetFont()->CharacterTable().size();
    // Changing the colour makes the mesh be built again with the same text, which would add
    // entries if the missing character were looked up anew.
    t.SetColor(Color(1, 0, 0, 1));
    Rebuild();
    EXPECT_EQ(t.GetFont()->CharacterTable().size(), table);
}
