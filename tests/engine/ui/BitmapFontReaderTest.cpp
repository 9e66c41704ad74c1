/*
 * Checks the reader for textual bitmap font descriptions: the fields it fills, the glyph table a
 * UIFont derives from them, and the errors for bad input. Read takes a source name and the text,
 * and the name must come back in each BitmapFontError. Lines it has no use for are skipped,
 * whereas a known line with a bad value is refused with its line number.
 */
#include "engine/ui/BitmapFontReader.h"

#include "UiTestFixture.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(BitmapFontReader, ReadsInfoCommonPagesAndChars) {
    BitmapFont f = BitmapFontReader::Read("fixture.fnt", uitest::FIXTURE_FONT);
    EXPECT_EQ(f.face, "Fixture");
    EXPECT_EQ(f.size, 10);
    EXPECT_EQ(f.lineHeight, 12);
    EXPECT_EQ(f.base, 9);
    EXPECT_EQ(f.textureWidth, 64);
    EXPECT_EQ(f.textureHeight, 32);
    ASSERT_EQ(f.pages.size(), 1u);
    EXPECT_EQ(f.pages[0].file, "fixture_0.png");
    ASSERT_EQ(f.glyphs.size(), 4u);
    const BitmapGlyph& g = f.glyphs[2];
    EXPECT_EQ(g.index, 'g');
    EXPECT_EQ(g.x, 16);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 5);
    EXPECT_EQ(g.height, 10);
    EXPECT_EQ(g.offsetX, 0);
    EXPECT_EQ(g.offsetY, 3);
    EXPECT_EQ(g.advance, 6);
}

TEST(BitmapFontReader, AGlyphTableFollowsTheDescriptionsTextureAndOffsets) {
    const char* desc = "common lineHeight=16 base=12 scaleW=256 scaleH=256 pages=1\r\n"
                       "char id=65 x=16 y=32 width=8 height=12 xoffset=1 yoffset=2 xadvance=9\r\n";
    auto font = UIFont::FromBitmapFont("f", BitmapFontReader::Read("f.fnt", desc));
    CharacterInfo c;
    ASSERT_TRUE(font->GetCharacterInfo('A', c));
    // Pixels are divided by the 256-pixel texture: x is 16 / 256 and the width 8 / 256. Texture v
    // runs upwards while the file's y runs down, so the top edge is 1 - 32 / 256 = 0.875 and the
    // height is negative, -12 / 256.
    EXPECT_EQ(c.uv, Rect(0.0625f, 0.875f, 0.03125f, -0.046875f));
    // The top is base minus yoffset, 12 - 2 = 10, and the height again runs downwards.
    EXPECT_EQ(c.vert, Rect(1, 10, 8, -12)) << "the top 2 below the line's top, 12 above the baseline";
    EXPECT_EQ(c.advance, 9);
    EXPECT_FALSE(font->GetCharacterInfo('B', c));
}

TEST(BitmapFontReader, MalformedDescriptionsAreRefusedNamingTheLine) {
    const std::string common = "common lineHeight=12 base=9 scaleW=64 scaleH=32\n";
    struct Case {
        std::string text;
        std::string message;
    };
    // Some limits depend on other values: at x=60 in a texture 64 wide only 4 pixels remain, so a
    // width of 8 is refused. The id 1114112 is one past the last Unicode code point, U+10FFFF.
    const Case cases[] = {
        {"info size=10\n", "has no common line"},
        {"char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n", "line 1: char before the common line"},
        {common + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0\n", "line 2: missing xadvance"},
        {common + "char id=A x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         "line 2: id is not a whole number"},
        {common + "char id=65 x=60 y=0 width=8 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         "line 2: width 8 outside 0 to 4"},
        {common + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=99999999999\n",
         "line 2: xadvance 99999999999 outside"},
        {common + "char id=1114112 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         "line 2: id 1114112 outside"},
        {common + "page id=0 file=\"a.png\n", "line 2: unterminated quoted value of \"file\""},
        {common + "page id=0\n", "line 2: page without a file"},
        {"common lineHeight=12 base=9 scaleW=0 scaleH=32\n", "line 1: scaleW 0 outside 1 to 16384"},
        {"common lineHeight=12 base=9 scaleH=32\n", "line 1: missing scaleW"},
        {common + "char id 65\n", "line 2: expected key=value"},
        {common + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n"
                  "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
         "line 3: duplicate char id 65"},
        {common + std::string(5000, 'x') + "\n", "line 2: line longer than 4096 bytes"},
        {std::string(BitmapFontReader::MAX_BYTES + 1, ' '), "is larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            BitmapFontReader::Read("bad.fnt", c.text);
            // Not a fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const BitmapFontError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"bad.fnt\""), std::string::npos) << e.what();
        }
    }
}

TEST(BitmapFontReader, SkipsKerningsAndUnknownLines) {
    std::string text = std::string(uitest::FIXTURE_FONT) + "kerning first=65 second=66 amount=-1\nmystery a=1\n\n";
    // The fixture's four glyphs remain, so the kerning, unknown and empty lines neither added one
    // nor caused an error.
    EXPECT_EQ(BitmapFontReader::Read("f", text).glyphs.size(), 4u);
}
