/*
 * Checks a component that reads a bitmap font description in its first frame and replaces the
 * character table of a font with the glyphs it finds. The fixture connects a description of two
 * digits to the shared test font. One test compares the converted values and the text mesh built
 * from them; the other checks that a missing or refused input reports an error and leaves the
 * table alone.
 */
#include "ui/NewBehaviourScript.h"

#include "engine/core/LogSinks.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"

#include <string>

using namespace engine;

namespace {

constexpr const char* DESCRIPTION = R"(info face="Digits" size=12 bold=0 italic=0 charset="" unicode=1
common lineHeight=14 base=11 scaleW=256 scaleH=256 pages=1 packed=0
page id=0 file="digits_0.png"
chars count=2
char id=49 x=16 y=32 width=8 height=12 xoffset=1 yoffset=2 xadvance=9 page=0 chnl=15
char id=48 x=0 y=240 width=10 height=16 xoffset=-1 yoffset=0 xadvance=11 page=0 chnl=15
)";

class NewBehaviourScriptTest : public uitest::UiTest {
protected:
    NewBehaviourScriptTest() {
        font = uitest::FixtureFont();
        script = &GameObject::Create("Fonts").AddComponent<NewBehaviourScript>();
        script->m_myFont = font;
        script->m_data = AssetRef<TextAsset>(&description);
    }
    TextAsset description{"digits", DESCRIPTION};
    std::shared_ptr<UIFont> font;
    NewBehaviourScript* script = nullptr;
};

// Compares field by field with float tolerance; a negative height is valid here, as the texture
// rectangles have one.
void ExpectRect(const Rect& got, Rect expected) {
    EXPECT_FLOAT_EQ(got.x, expected.x);
    EXPECT_FLOAT_EQ(got.y, expected.y);
    EXPECT_FLOAT_EQ(got.width, expected.width);
    EXPECT_FLOAT_EQ(got.height, expected.height);
}

} // namespace

TEST_F(NewBehaviourScriptTest, ReplacesTheFontsCharacterTableWithTheDescriptionsGlyphs) {
    Text& text = Widget("Score", {200, 40}).AddComponent<Text>();
    text.SetFont(font);
    text.SetText("10");
    Rebuild();
    // Makes the eight vertices at the end meaningful: they can come only from the replaced table.
    EXPECT_TRUE(text.Mesh().vertices.empty()) << "the fixture font has no digits";

    engine.RunFrame();
    const auto& table = font->CharacterTable();
    ASSERT_EQ(table.size(), 2u);
    // In the reader's order; the first is the 256 x 256 case.
    EXPECT_EQ(table[0].index, 49);
    // Pixels become fractions of the 256 x 256 page, with y measured from the bottom: x = 16 /
    // 256, y = 1 - 32 / 256 = 0.875, width = 8 / 256. The height is negative, -12 / 256, because
    // the rectangle runs down from the glyph's top edge.
    ExpectRect(table[0].uv, {0.0625f, 0.875f, 0.03125f, -0.046875f});
    ExpectRect(table[0].vert, {1, 0, 8, 12});
    EXPECT_EQ(table[0].advance, 9.0f);
    EXPECT_EQ(table[0].size, 0);
    EXPECT_EQ(table[0].style, FontStyle::Normal);
    EXPECT_FALSE(table[0].flipped);
    EXPECT_EQ(table[1].index, 48);
    // The same for \"0\": y = 1 - 240 / 256 = 0.0625 and height = -16 / 256, which ends exactly at
    // the page's bottom edge.
    ExpectRect(table[1].uv, {0, 0.0625f, 0.0390625f, -0.0625f});
    ExpectRect(table[1].vert, {-1, 0, 10, 16}); // the y offset is not used
    EXPECT_EQ(table[1].advance, 11.0f);

    // Texts using the font are rebuilt with the new table.
    engine.RunFrame();
    EXPECT_EQ(text.Mesh().vertices.size(), 8u) << "two glyph quads";
}

TEST_F(NewBehaviourScriptTest, AMissingOrRefusedDescriptionFailsTheFirstFrameAndKeepsTheTable) {
    const size_t before = font->CharacterTable().size();
    // A page width of 0 is refused, since glyph positions are divided by it.
    TextAsset broken{"broken", "common lineHeight=14 base=11 scaleW=0 scaleH=256 pages=1\n"};
    struct Case {
        const char* name;
        TextAsset* data;
        bool withFont;
        const char* error;
    };
    const Case cases[] = {
        {"no description", nullptr, true, "NewBehaviourScript: the font description m_data is not set"},
        {"no font", &description, false, "NewBehaviourScript: the font m_myFont is not set"},
        {"refused description", &broken, true, "bitmap font \"broken\" line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->m_data = AssetRef<TextAsset>(c.data);
        script->m_myFont = c.withFont ? font : nullptr;
        ScopedLogCapture logs;
        engine.RunFrame();
        EXPECT_TRUE((*logs).Contains(LogLevel::Error, c.error));
        // Only the size is compared, which is enough to notice a table that was cleared or
        // replaced by the two digits.
        EXPECT_EQ(font->CharacterTable().size(), before);
        GameObject::Destroy(&script->GetGameObject());
        // The work is done in a component's first frame, so the next case needs a new one.
        script = &GameObject::Create("Fonts").AddComponent<NewBehaviourScript>();
    }
}
