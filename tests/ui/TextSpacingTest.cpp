/*
 * Checks a letter spacing effect that shifts whole glyph quads sideways by their place in the
 * mesh, anchored by the alignment of the text beside it. Most tests call ModifyMesh directly on a
 * hand-built mesh, which is changed in place, and compare it with an untouched copy. The last test
 * goes through the text's own rebuild to show that the effect is applied there as well. Unlike the
 * effect that splits text into lines, this one keeps four vertices per glyph.
 */
#include "ui/TextSpacing.h"

#include "GlyphQuads.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"

#include <vector>

using namespace engine;
using glyphtest::Box;

namespace {

class TextSpacingTest : public uitest::UiTest {
protected:
    TextSpacingTest() {
        GameObject& o = Widget("Label", {400, 100});
        text = &o.AddComponent<Text>();
        effect = &o.AddComponent<TextSpacing>();
    }

    // The x shift of each glyph's four corners; fails when the corners of one glyph moved apart
    // or anything but x changed.
    static std::vector<float> Shifts(const VertexHelper& before, const VertexHelper& after) {
        std::vector<float> shifts;
        // Steps through whole quads only, so up to three leftover vertices are not compared. The
        // mesh after the effect must be at least as long as the one before it.
        for (int i = 0; i + 4 <= before.CurrentVertCount(); i += 4) {
            shifts.push_back(after.Vertices()[i].position.x - before.Vertices()[i].position.x);
            for (int k = i; k < i + 4; ++k) {
                UIVertex expected = before.Vertices()[k];
                expected.position.x += shifts.back();
                EXPECT_EQ(after.Vertices()[k], expected) << "vertex " << k;
            }
        }
        return shifts;
    }

    Text* text = nullptr;
    TextSpacing* effect = nullptr;
};

} // namespace

// Glyph i of n moves by spacing * (i - anchor), where the anchor is 0 for left, n - 1 for right
// and (n - 1) / 2 for centre. Four centred glyphs with spacing 2 have their anchor at 1.5, so the
// first moves by (0 - 1.5) * 2 = -3 and the last by 3. The upper, middle or lower part of the
// alignment makes no difference.
TEST_F(TextSpacingTest, ShiftsEachGlyphByItsIndexAnchoredByTheAlignment) {
    // Five glyphs, so the centre is glyph 2. The fourth glyph moves by (3 - 2) * 2 = 2 although it
    // starts the second line.
    const std::vector<Box> twoLines = {
        {0, 20, 10, 40}, {12, 20, 22, 40}, {24, 20, 34, 40}, {0, 0, 10, 20}, {12, 0, 22, 20}};
    struct Case {
        const char* name;
        TextAnchor alignment;
        float spacing;
        VertexHelper mesh;
        std::vector<float> shifts;
    };
    const Case cases[] = {
        {"left", TextAnchor::UpperLeft, 2, glyphtest::Row(4, 10), {0, 2, 4, 6}},
        {"middle left", TextAnchor::MiddleLeft, 2, glyphtest::Row(4, 10), {0, 2, 4, 6}},
        {"right", TextAnchor::MiddleRight, 2, glyphtest::Row(4, 10), {-6, -4, -2, 0}},
        {"lower right", TextAnchor::LowerRight, 2, glyphtest::Row(4, 10), {-6, -4, -2, 0}},
        {"centre", TextAnchor::LowerCenter, 2, glyphtest::Row(4, 10), {-3, -1, 1, 3}},
        {"one glyph, left", TextAnchor::UpperLeft, 2, glyphtest::Row(1, 10), {0}},
        {"one glyph, centre", TextAnchor::MiddleCenter, 2, glyphtest::Row(1, 10), {0}},
        {"one glyph, right", TextAnchor::UpperRight, 2, glyphtest::Row(1, 10), {0}},
        {"closer together", TextAnchor::UpperLeft, -1.5f, glyphtest::Row(3, 10), {0, -1.5f, -3}},
        {"closer, centred", TextAnchor::UpperCenter, -2, glyphtest::Row(3, 10), {2, 0, -2}},
        // Two lines of 3 and 2 glyphs are one run.
        {"two lines, centred", TextAnchor::MiddleCenter, 2, glyphtest::Glyphs(twoLines), {-4, -2, 0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text->SetAlignment(c.alignment);
        effect->fSpacing = c.spacing;
        VertexHelper vh = c.mesh;
        effect->ModifyMesh(vh);
        // Exact comparison works because the positions and shifts are small multiples of a half,
        // which floats hold without rounding.
        EXPECT_EQ(Shifts(c.mesh, vh), c.shifts);
    }
}

TEST_F(TextSpacingTest, LeavesTheMeshAloneWhenInactiveWithoutSpacingOrWithoutAWholeGlyph) {
    // A quad without its last corner: there are vertices, but no glyph to shift.
    VertexHelper three;
    for (int i = 0; i < 3; ++i) three.AddVert(glyphtest::Row(1, 10).Vertices()[i]);
    struct Case {
        const char* name;
        bool enabled;
        float spacing;
        VertexHelper mesh;
    };
    // Each case has one reason to leave the mesh alone, and everything else about it would allow a
    // shift, so no reason can hide behind another.
    const Case cases[] = {
        {"disabled", false, 2, glyphtest::Row(4, 10)},
        {"spacing 0", true, 0, glyphtest::Row(4, 10)},
        {"three vertices", true, 2, three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect->SetEnabled(c.enabled);
        effect->fSpacing = c.spacing;
        VertexHelper vh = c.mesh;
        effect->ModifyMesh(vh);
        EXPECT_EQ(vh.Vertices(), c.mesh.Vertices());
    }
}

TEST_F(TextSpacingTest, VerticesThatDoNotFillAQuadStayWhereTheyAre) {
    effect->fSpacing = 2;
    VertexHelper vh = glyphtest::Row(2, 10);
    UIVertex extra;
    extra.position = {100, 5, 0};
    vh.AddVert(extra);
    effect->ModifyMesh(vh);
    // Two quads and one loose vertex, 2 * 4 + 1; the loose one is at index 8 and would be part of
    // a third glyph.
    ASSERT_EQ(vh.CurrentVertCount(), 9);
    // The second glyph of the row starts at 12, and 12 + 2 = 14.
    EXPECT_EQ(vh.Vertices()[4].position.x, 14.0f) << "the second glyph's top-left corner moved by 2";
    EXPECT_EQ(vh.Vertices()[8].position.x, 100.0f);
}

TEST_F(TextSpacingTest, RunsOnTheTextMeshAtEachRebuild) {
    text->SetFont(uitest::FixtureFont());
    text->SetFontSize(10);
    text->SetText("AB");
    effect->SetEnabled(false);
    Rebuild();
    // A copy, since the next rebuild replaces the contents of this mesh. The effect is off at this
    // point, so these are the positions without spacing.
    const std::vector<UIVertex> plain = text->Mesh().vertices;
    effect->SetEnabled(true);
    effect->fSpacing = 3;
    // Asks for new vertices, so that the second rebuild makes the mesh again with the effect
    // switched on.
    text->SetVerticesDirty();
    Rebuild();
    const std::vector<UIVertex>& spaced = text->Mesh().vertices;
    ASSERT_EQ(spaced.size(), 8u);
    // Vertices 0 to 3 belong to "A", which is the anchor and stays; 4 to 7 belong to "B" and move
    // by one spacing.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(spaced[i].position.x - plain[i].position.x, i < 4 ? 0.0f : 3.0f) << i;
}
