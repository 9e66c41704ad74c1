/*
 * Lays out short strings in the fixture's bitmap font and compares the glyph quads with
 * coordinates worked out by hand from that font's table. A test makes a label, sets its text and
 * wrapping, rebuilds, and reads the mesh back, four vertices to a shown glyph. y grows upwards:
 * alignment places the block of lines in the rectangle, and along a line a pen moves right by each
 * glyph's advance. Further tests cover UTF-8 decoding, the glyph cap and rectangles or spacings
 * that are not usable numbers.
 */
#include "engine/ui/Text.h"

#include "UiTestFixture.h"
#include "engine/core/LogSinks.h"

#include <array>
#include <limits>

using namespace engine;

namespace {

class TextTest : public uitest::UiTest {
protected:
    // A 100 x 50 text, centred on its pivot: its rectangle runs from (-50, -25) to (50, 25).
    Text& MakeText(const std::string& s, Vector2 size = {100, 50}) {
        Text& t = Widget("Label", size).AddComponent<Text>();
        t.SetFont(font);
        // Size 10 is the fixture font's own size, so its glyph numbers apply unscaled unless a
        // test changes the size.
        t.SetFontSize(10);
        t.SetText(s);
        return t;
    }
    // Left, top, right, bottom of quad i.
    static std::array<float, 4> Quad(const Text& t, size_t i) {
        const auto& v = t.Mesh().vertices;
        // Vertices 0 and 2 of a quad are its top-left and bottom-right corners, so these two give
        // the whole rectangle. The caller must have checked that quad i exists.
        return {v[4 * i].position.x, v[4 * i].position.y, v[4 * i + 2].position.x, v[4 * i + 2].position.y};
    }
    // Built afresh for each test, so a test that replaces the character table does not disturb the
    // others.
    std::shared_ptr<UIFont> font = uitest::FixtureFont();
};

} // namespace

TEST_F(TextTest, GlyphQuadsRunTopLeftTopRightBottomRightBottomLeftWithTheFontsTextureRectangles) {
    Text& t = MakeText("AB");
    t.SetColor(Color(1, 0, 0, 1));
    Rebuild();
    const auto& v = t.Mesh().vertices;
    ASSERT_EQ(v.size(), 8u);
    // "A": 6 x 8 at xoffset 1, its top 1 below the line's top (the baseline lies 9 below it).
    const Vector3 positions[] = {{-49, 24, 0}, {-43, 24, 0}, {-43, 16, 0}, {-49, 16, 0}};
    // A covers 6 of 64 texels across and 8 of 32 down. v counts from the bottom of the texture
    // while the font file counts from the top, so A runs from v = 1 down to 1 - 8/32 = 0.75.
    const Vector4 uvs[] = {{0, 1, 0, 0}, {0.09375f, 1, 0, 0}, {0.09375f, 0.75f, 0, 0}, {0, 0.75f, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].position, positions[i]);
        EXPECT_EQ(v[i].uv0, uvs[i]);
        EXPECT_EQ(v[i].color, Color32(255, 0, 0, 255));
    }
    EXPECT_EQ(Quad(t, 1), (std::array<float, 4>{-43, 24, -38, 16})) << "B follows A's advance of 7";
    EXPECT_EQ(v[4].uv0, Vector4(0.125f, 1, 0, 0));
    EXPECT_EQ(t.Mesh().indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

TEST_F(TextTest, EachOfTheNineAlignmentsPlacesTheLine) {
    // "AB" is 13 wide and one line is 12 high; listed: the top-left corner of A.
    struct Case {
        TextAnchor anchor;
        const char* name;
        float left, top;
    };
    // For a 13 wide line the pen starts at -50, -6.5 or 37, and the line's top lies at 25, 6 or
    // -13. A's offsets then add 1 to the left and take 1 from the top: the middle centre gives
    // -6.5 + 1 = -5.5 and 6 - 1 = 5.
    const Case cases[] = {
        {TextAnchor::UpperLeft, "upper left", -49, 24},        {TextAnchor::UpperCenter, "upper centre", -5.5f, 24},
        {TextAnchor::UpperRight, "upper right", 38, 24},       {TextAnchor::MiddleLeft, "middle left", -49, 5},
        {TextAnchor::MiddleCenter, "middle centre", -5.5f, 5}, {TextAnchor::MiddleRight, "middle right", 38, 5},
        {TextAnchor::LowerLeft, "lower left", -49, -14},       {TextAnchor::LowerCenter, "lower centre", -5.5f, -14},
        {TextAnchor::LowerRight, "lower right", 38, -14},
    };
    Text& t = MakeText("AB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.SetAlignment(c.anchor);
        Rebuild();
        ASSERT_EQ(t.Mesh().vertices.size(), 8u);
        EXPECT_EQ(Quad(t, 0)[0], c.left);
        EXPECT_EQ(Quad(t, 0)[1], c.top);
        EXPECT_EQ(Quad(t, 1)[0] - Quad(t, 0)[0], 6) << "B starts 7 after A's pen, A's own offset is 1";
    }
}

TEST_F(TextTest, LineBreaksWrappingAndOverflowShapeTheLines) {
    struct Case {
        const char* name;
        std::string text;
        Vector2 size;
        HorizontalWrapMode horizontal;
        VerticalWrapMode vertical;
        std::vector<std::array<float, 4>> quads;
    };
    // In width 20, "AB AB" would need 7 + 6 + 3 + 7 = 23 by its second A, so the second word drops
    // by 12 to the next line; "AAAA" breaks after two letters because 14 fits and 21 does not. In
    // height 20 two lines need 24, so Truncate leaves out the whole second line. An empty line
    // still takes its 12, which puts the top of the third line's A at 25 - 24 - 1 = 0.
    const Case cases[] = {
        {"a line break; g hangs below the baseline",
         "A\nBg",
         {100, 50},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Truncate,
         {{-49, 24, -43, 16}, {-50, 12, -45, 4}, {-44, 10, -39, 0}}},
        {"spaces and line breaks make no quads",
         "A B\n\nA",
         {100, 50},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Truncate,
         {{-49, 24, -43, 16}, {-40, 24, -35, 16}, {-49, 0, -43, -8}}},
        {"words wrap at the last space",
         "AB AB",
         {20, 50},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Truncate,
         {{-9, 24, -3, 16}, {-3, 24, 2, 16}, {-9, 12, -3, 4}, {-3, 12, 2, 4}}},
        {"a word wider than the line is cut",
         "AAAA",
         {20, 50},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Truncate,
         {{-9, 24, -3, 16}, {-2, 24, 4, 16}, {-9, 12, -3, 4}, {-2, 12, 4, 4}}},
        {"overflow runs on",
         "AB AB",
         {20, 50},
         HorizontalWrapMode::Overflow,
         VerticalWrapMode::Truncate,
         {{-9, 24, -3, 16}, {-3, 24, 2, 16}, {7, 24, 13, 16}, {13, 24, 18, 16}}},
        {"lines that do not fit are cut",
         "A\nB",
         {100, 20},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Truncate,
         {{-49, 9, -43, 1}}},
        {"vertical overflow keeps them",
         "A\nB",
         {100, 20},
         HorizontalWrapMode::Wrap,
         VerticalWrapMode::Overflow,
         {{-49, 9, -43, 1}, {-50, -3, -45, -11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text& t = MakeText(c.text, c.size);
        t.SetHorizontalOverflow(c.horizontal);
        t.SetVerticalOverflow(c.vertical);
        Rebuild();
        // The count must stop the test when it is wrong, since Quad indexes the vertices
        // unchecked.
        ASSERT_EQ(t.Mesh().vertices.size(), c.quads.size() * 4);
        for (size_t i = 0; i < c.quads.size(); ++i) EXPECT_EQ(Quad(t, i), c.quads[i]) << "quad " << i;
    }
}

TEST_F(TextTest, SizeAndLineSpacingScaleTheBitmapFont) {
    Text& t = MakeText("A\nA");
    t.SetFontSize(20);
    t.SetLineSpacing(1.5f);
    // The two lines need 24 + 36 = 60, more than the rectangle's 50, so truncation would drop the
    // second one.
    t.SetVerticalOverflow(VerticalWrapMode::Overflow);
    Rebuild();
    ASSERT_EQ(t.Mesh().vertices.size(), 8u);
    EXPECT_EQ(Quad(t, 0), (std::array<float, 4>{-48, 23, -36, 7})) << "twice the size: ascent 18";
    EXPECT_EQ(Quad(t, 1), (std::array<float, 4>{-48, -13, -36, -29})) << "the next line 24 x 1.5 lower";
}

TEST_F(TextTest, ACharacterTableSetAtRunTimeDrivesTheNextMesh) {
    Text& t = MakeText("A");
    Rebuild();
    // A table made the way a scene behaviour makes one: every glyph stands on the baseline.
    CharacterInfo a;
    a.index = 'A';
    // The height is negative because the rectangle starts at the glyph's top edge: v runs from
    // 0.875 down to 0.875 - 0.046875 = 0.828125.
    a.uv = {0.0625f, 0.875f, 0.03125f, -0.046875f};
    // Measured from the pen on the baseline, which still lies 9 below the line's top at 25 - 9 =
    // 16. The glyph therefore spans 16 to 28 and may rise above the rectangle's top at 25.
    a.vert = {1, 0, 8, 12};
    a.advance = 9;
    font->SetCharacterTable({a});
    EXPECT_TRUE(t.IsVerticesDirty()) << "the font tells the texts that use it";
    Rebuild();
    ASSERT_EQ(t.Mesh().vertices.size(), 4u);
    EXPECT_EQ(Quad(t, 0), (std::array<float, 4>{-49, 28, -41, 16}));
    EXPECT_EQ(t.Mesh().vertices[0].uv0, Vector4(0.0625f, 0.875f, 0, 0));
    EXPECT_EQ(t.Mesh().vertices[2].uv0, Vector4(0.09375f, 0.828125f, 0, 0));
    // Setting a table replaces the old one rather than adding to it, and a character without an
    // entry makes no quad.
    t.SetText("AB");
    Rebuild();
    EXPECT_EQ(t.Mesh().vertices.size(), 4u) << "B is no longer in the table";
}

TEST_F(TextTest, AHugeTextIsCutAtTheGlyphCapWithAWarning) {
    auto sink = std::make_shared<CaptureSink>();
    Log::AddSink(sink);
    Text& t = MakeText(std::string(1'000'000, 'A'));
    // With both directions overflowing, neither the width nor the height limits the text, so the
    // cap alone decides the count.
    t.SetHorizontalOverflow(HorizontalWrapMode::Overflow);
    t.SetVerticalOverflow(VerticalWrapMode::Overflow);
    Rebuild();
    // The new colour asks for a second mesh of the same text, which must not repeat the warning.
    t.SetColor(Color(0, 1, 0, 1));
    Rebuild();
    // The log's sinks are shared by the whole process, so this one is taken out before the test
    // ends; the local pointer keeps its records readable.
    Log::RemoveSink(sink);
    EXPECT_EQ(t.Mesh().vertices.size(), TextGenerator::MAX_GLYPHS * 4);
    EXPECT_EQ(sink->Count(LogLevel::Warning, "the rest is not shown"), 1u) << "said once, not at every rebuild";
}

TEST(TextGenerator, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string chars;
    };
    // Each byte that cannot be part of a valid sequence becomes one U+FFFD: the overlong C0 80
    // gives two, the encoded surrogate ED A0 80 three. Decoding goes on with the next byte, so the
    // A after FF survives. That literal is split because a hex escape would otherwise take the A
    // as another digit.
    const Case cases[] = {{"A\xC3\xA9", U"A\u00e9"},
                          {"\xE4\xB8\xAD", U"\u4e2d"},
                          {"\xC3", U"\uFFFD"},
                          {"\xC0\x80", U"\uFFFD\uFFFD"},
                          {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                          {"\xF0\x9F\x98\x80", U"\U0001F600"},
                          {"\xFF"
                           "A",
                           U"\uFFFDA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(TextGenerator::DecodeUtf8(c.bytes), c.chars);
    }
}

TEST_F(TextTest, BrokenRectanglesAndSpacingsGiveNoGarbage) {
    struct Case {
        const char* name;
        Vector2 size;
        float spacing;
        size_t quads;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Only the number of quads is checked, not where they lie. A rectangle without height has no
    // room for a line, and one that is not a number shows nothing, but a bad spacing must not cost
    // any glyphs.
    const Case cases[] = {{"huge", {1e30f, 1e30f}, 1, 2},
                          {"infinite", {inf, inf}, 1, 2},
                          {"not a number", {nan, nan}, 1, 0},
                          {"zero height", {100, 0}, 1, 0},
                          {"spacing not a number", {100, 50}, nan, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text& t = MakeText("A\nB", c.size);
        t.SetLineSpacing(c.spacing);
        Rebuild();
        EXPECT_EQ(t.Mesh().vertices.size(), c.quads * 4);
    }
}
