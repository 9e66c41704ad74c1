/*
 * Runs a letter and line spacing effect on hand-built glyph meshes and measures how far each glyph
 * moved. The tests call ModifyMesh directly, without a frame or a rebuild, and it changes the mesh
 * in place, so the input is copied or built again for comparison. The effect turns quads of four
 * vertices into a list of six per glyph, which is why both sides are flattened to such a list
 * before they are compared. When it has nothing to do, the quads stay as they were.
 */
#include "ui/TextSpacingEx.h"

#include "GlyphQuads.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"

#include <limits>
#include <vector>

using namespace engine;
using glyphtest::Box;

namespace {

class TextSpacingExTest : public uitest::UiTest {
protected:
    TextSpacingExTest() {
        GameObject& o = Widget("Label", {400, 100});
        o.AddComponent<Text>();
        effect = &o.AddComponent<TextSpacingEx>();
    }

    // Each glyph's move (x, y) in the triangle list; all six vertices of a glyph must move alike.
    static std::vector<Vector2> Moves(const VertexHelper& before, const VertexHelper& after) {
        const auto a = glyphtest::Stream(before);
        const auto b = glyphtest::Stream(after);
        EXPECT_EQ(a.size(), b.size());
        std::vector<Vector2> moves;
        // Bounded by both lists, so a difference in size is reported by the check above and never
        // read past the end.
        for (size_t i = 0; i + 6 <= a.size() && i + 6 <= b.size(); i += 6) {
            moves.push_back({b[i].position.x - a[i].position.x, b[i].position.y - a[i].position.y});
            for (size_t k = i; k < i + 6; ++k) {
                // The move is taken from the glyph's first vertex, and the whole vertex is
                // compared after applying it, so a change of colour or texture coordinates fails
                // too.
                UIVertex expected = a[k];
                expected.position.x += moves.back().x;
                expected.position.y += moves.back().y;
                EXPECT_EQ(b[k], expected) << "vertex " << k;
            }
        }
        return moves;
    }

    TextSpacingEx* effect = nullptr;
};

} // namespace

// Within a line, glyph k moves right by k * x; line n moves down by n * y. With x = 5 and y = 4,
// the left edges 0, 32, 0, 32 make two lines, and the last glyph moves by (5, -4). The narrow
// glyphs start at 0, 9 and 18, each a line of its own, so they never move right and go down by 0,
// 3 and 6.
TEST_F(TextSpacingExTest, SpreadsEachLineFromItsFirstGlyphAndMovesLaterLinesDown) {
    // Wide glyphs (30 units): lines are told apart by the left edge jumping back.
    const std::vector<Box> twoLines = {{0, 30, 30, 50}, {32, 30, 62, 50}, {0, 0, 30, 20}, {32, 0, 62, 20}};
    // Narrow glyphs (8 units, 1 apart): each next left edge is within 10 units, so each one "begins a line".
    const std::vector<Box> narrow = {{0, 0, 8, 20}, {9, 0, 17, 20}, {18, 0, 26, 20}};
    struct Case {
        const char* name;
        float x, y;
        VertexHelper mesh;
        std::vector<Vector2> moves;
    };
    const Case cases[] = {
        {"one line", 5, 0, glyphtest::Row(3, 30), {{0, 0}, {5, 0}, {10, 0}}},
        {"two lines", 5, 0, glyphtest::Glyphs(twoLines), {{0, 0}, {5, 0}, {0, 0}, {5, 0}}},
        {"two lines, moved down", 5, 4, glyphtest::Glyphs(twoLines), {{0, 0}, {5, 0}, {0, -4}, {5, -4}}},
        {"narrow glyphs", 5, 0, glyphtest::Glyphs(narrow), {{0, 0}, {0, 0}, {0, 0}}},
        {"narrow glyphs, moved down", 5, 3, glyphtest::Glyphs(narrow), {{0, 0}, {0, -3}, {0, -6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One effect serves all the cases, so both spacings are set each time, zeros included;
        // otherwise a case would inherit the last one's values.
        effect->SetSpacingX(c.x);
        effect->SetSpacingY(c.y);
        VertexHelper vh = c.mesh;
        effect->ModifyMesh(vh);
        EXPECT_EQ(Moves(c.mesh, vh), c.moves);
    }
}

TEST_F(TextSpacingExTest, HandsAOneGlyphMeshBackAsATriangleList) {
    effect->SetSpacingX(5);
    VertexHelper vh = glyphtest::Row(1, 30);
    const auto stream = glyphtest::Stream(vh);
    effect->ModifyMesh(vh);
    // A lone glyph has no gap to widen and keeps its place, yet its four vertices still come back
    // as six.
    EXPECT_EQ(vh.CurrentVertCount(), 6);
    EXPECT_EQ(vh.Vertices(), stream);
}

TEST_F(TextSpacingExTest, LeavesTheMeshAloneWhenInactiveOrWithoutSpacing) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        effect->SetEnabled(enabled);
        // Each pass has a single reason to do nothing: first a disabled effect with spacing 5,
        // then an enabled one with spacing 0.
        effect->SetSpacingX(enabled ? 0 : 5);
        VertexHelper vh = glyphtest::Row(3, 30);
        effect->ModifyMesh(vh);
        EXPECT_EQ(vh.CurrentVertCount(), 12) << "still four vertices per glyph";
        EXPECT_EQ(vh.Vertices(), glyphtest::Row(3, 30).Vertices());
    }
}

TEST_F(TextSpacingExTest, AGlyphAtANonNumberPositionContinuesTheLine) {
    // Comparisons with NaN are false, so the second glyph's left edge cannot mark a new line, and
    // the glyph is spaced as the second of its line.
    effect->SetSpacingX(5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VertexHelper vh = glyphtest::Glyphs({{0, 0, 30, 20}, {nan, 0, 62, 20}, {0, 0, 30, 20}});
    effect->ModifyMesh(vh);
    const auto out = glyphtest::Stream(vh);
    ASSERT_EQ(out.size(), 18u);
    // Vertex 7 is the second corner of the second glyph: 62 + 5 = 67. Vertex 12 is the first
    // corner of the third glyph.
    EXPECT_EQ(out[7].position.x, 67.0f) << "the second glyph's right edge moved by 5";
    EXPECT_EQ(out[12].position.x, 0.0f) << "the third glyph begins a new line";
}

TEST_F(TextSpacingExTest, AMeshLongerThanTheLastListReusesTheList) {
    effect->SetSpacingX(1);
    VertexHelper big = glyphtest::Row(5, 30);
    effect->ModifyMesh(big);
    VertexHelper small = glyphtest::Row(2, 30);
    effect->ModifyMesh(small);
    // The first call needs 30 vertices and this one 12; leftovers from the first would show in the
    // count.
    EXPECT_EQ(small.CurrentVertCount(), 12) << "the previous, longer contents do not leak into the next rebuild";
    // Vertex 6 opens the second glyph, which starts at 32 in the row and moves by 1.
    EXPECT_EQ(glyphtest::Stream(small)[6].position.x, 33.0f);
}
