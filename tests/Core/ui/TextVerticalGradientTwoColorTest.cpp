/*
 * Checks a mesh effect that overwrites vertex colours so that each glyph runs from a top colour to
 * a bottom colour. Most tests call ModifyMesh directly on hand-made glyph quads and compare the
 * colours; the others go through a real text rebuild or a Lua script. The effect works by a
 * vertex's place in the six-vertex glyph pattern, so the order of vertices matters as much as
 * their positions.
 */
#include "Core/ui/TextVerticalGradientTwoColor.h"

#include "Core/ui/CoreUiComponentTypes.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"
#include "ui/GlyphQuads.h"

#include <vector>

using namespace engine;

namespace {

class TextVerticalGradientTwoColorTest : public uitest::UiTest {
protected:
    // Only the effect is added here; tests that need the Text component rely on the effect
    // bringing it along.
    TextVerticalGradientTwoColorTest() {
        GameObject& o = Widget("Label", {400, 100});
        effect = &o.AddComponent<TextVerticalGradientTwoColor>();
    }
    TextVerticalGradientTwoColor* effect = nullptr;
};

// These match the effect's default top and bottom colours, since the tests that expect them do not
// set any.
const Color32 RED{255, 0, 0, 255};
const Color32 GREEN{0, 255, 0, 255};

std::vector<Color32> Colors(const VertexHelper& vh) {
    std::vector<Color32> out;
    for (const UIVertex& v : vh.Vertices()) out.push_back(v.color);
    return out;
}

} // namespace

TEST_F(TextVerticalGradientTwoColorTest, AddsATextWidgetWhenThereIsNone) {
    EXPECT_NE(effect->GetGameObject().GetComponent<Text>(), nullptr);
}

TEST_F(TextVerticalGradientTwoColorTest, PaintsEachGlyphTopCornersInTheTopColourAndBottomCornersInTheBottomColour) {
    // Two glyphs of different heights on two lines: each carries the whole gradient itself.
    VertexHelper vh = glyphtest::Glyphs({{0, 30, 10, 50}, {0, 0, 5, 8}});
    // The quads start out white, so any red or green found later was written by the effect.
    for (UIVertex v : vh.Vertices()) EXPECT_EQ(v.color, (Color32{255, 255, 255, 255}));
    effect->ModifyMesh(vh);
    ASSERT_EQ(vh.CurrentVertCount(), 12);
    // A glyph is two triangles, six vertices: top-left, top-right, bottom-right, then
    // bottom-right, bottom-left, top-left. Vertices 0, 1 and 5 are therefore at the top.
    const std::vector<Color32> glyph = {RED, RED, GREEN, GREEN, GREEN, RED};
    std::vector<Color32> expected = glyph;
    // The pattern starts afresh with the second glyph, though it is lower and smaller than the
    // first.
    expected.insert(expected.end(), glyph.begin(), glyph.end());
    EXPECT_EQ(Colors(vh), expected);
    // The top corners are the ones at the top: top-left, top-right, and the closing top-left.
    for (int i : {0, 1, 5}) EXPECT_EQ(vh.Vertices()[i].position.y, 50.0f);
    for (int i : {2, 3, 4}) EXPECT_EQ(vh.Vertices()[i].position.y, 30.0f);
}

TEST_F(TextVerticalGradientTwoColorTest, ConvertsChannelsByClampingAndRoundingHalfToEven) {
    struct Case {
        Color color;
        Color32 expected;
    };
    // Each channel is clamped to 0..1, multiplied by 255 and rounded. 0.5 gives 127.5, which goes
    // to the even 128; 1.2 becomes 255 and -0.3 becomes 0; 0.2 gives 51. Alpha is converted in the
    // same way.
    const Case cases[] = {
        {{0.5f, 1.2f, -0.3f, 1}, {128, 255, 0, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.2f, 0.4f, 0.6f, 0.8f}, {51, 102, 153, 204}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected.r) + " " + testing::PrintToString(c.expected.g));
        // With both colours equal, every vertex must show the converted value, wherever it sits in
        // the glyph.
        effect->colorTop = c.color;
        effect->colorBottom = c.color;
        VertexHelper vh = glyphtest::Glyphs({{0, 0, 10, 20}});
        effect->ModifyMesh(vh);
        for (const Color32& got : Colors(vh)) EXPECT_EQ(got, c.expected);
    }
}

TEST_F(TextVerticalGradientTwoColorTest, LeavesTheMeshAloneWhenDisabledAndSkipsAnIncompleteGlyph) {
    effect->SetEnabled(false);
    VertexHelper vh = glyphtest::Glyphs({{0, 0, 10, 20}});
    // A copy taken before the call, because ModifyMesh works in place.
    const VertexHelper before = vh;
    effect->ModifyMesh(vh);
    EXPECT_EQ(vh.Vertices(), before.Vertices());

    effect->SetEnabled(true);
    VertexHelper triangle;
    // The vertices come from the untouched white copy, half a glyph in number.
    for (int i = 0; i < 3; ++i) triangle.AddVert(before.Vertices()[i]);
    triangle.AddTriangle(0, 1, 2);
    effect->ModifyMesh(triangle);
    // The three vertices that exist get the first three colours of the pattern, and nothing is
    // touched past the end of the mesh.
    EXPECT_EQ(Colors(triangle), (std::vector<Color32>{RED, RED, GREEN}));
}

TEST_F(TextVerticalGradientTwoColorTest, RecolorsTheTextMeshAtEveryRebuild) {
    Text& text = *effect->GetGameObject().GetComponent<Text>();
    text.SetFont(uitest::FixtureFont());
    text.SetFontSize(10);
    text.SetText("A");
    text.SetColor({0, 0, 1, 1});
    Rebuild();
    // One character makes one glyph of six vertices, so index 0 is a top corner and index 2 a
    // bottom one.
    ASSERT_EQ(text.Mesh().vertices.size(), 6u);
    EXPECT_EQ(text.Mesh().vertices[0].color, RED) << "the text's own colour is replaced";
    effect->colorTop = {0, 0, 0, 1};
    // The text is marked dirty after the field is assigned, so that the next rebuild produces its
    // vertices again and passes them through the effect.
    text.SetVerticesDirty();
    Rebuild();
    EXPECT_EQ(text.Mesh().vertices[0].color, (Color32{0, 0, 0, 255}));
    EXPECT_EQ(text.Mesh().vertices[2].color, GREEN);
}

TEST_F(TextVerticalGradientTwoColorTest, AScriptAddsItByItsRegisteredNameAndSetsItsColours) {
    // Both registrations come before ApplyAll, which installs the bindings in the new runtime; the
    // script needs the component's name and the Scene functions.
    RegisterCoreUiComponentTypes();
    SceneLuaBindings::Register();
    {
        // The runtime lives only in this block, so the checks after it also show that the created
        // object outlives the script.
        LuaRuntime lua("gradient.bytes");
        LuaBindings::ApplyAll(lua);
        lua.Load(LuaModuleArchive::Parse(LuaModuleArchive::Build({{"main.lua", R"(
            local T = {}
            function T.Run()
                local title = Scene.Create("Title")
                local gradient = title:AddComponent("TextVerticalGradientTwoColor")
                gradient.colorTop = { r = 0, g = 0, b = 1 }
                gradient.colorBottom = { g = 0.25 }
                title:GetComponent("Text").text = "Jackpot"
                return gradient.colorTop.b, gradient.colorBottom.r
            end
            return { T = T }
        )"}}),
                                         "gradient.bytes"));
        const LuaValues results = lua.CallStatic("T", "Run");
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(std::get<double>(results[0]), 1.0);
        // The script gave only g for the bottom colour; the missing r reads as 0, the red part of
        // the default green.
        EXPECT_EQ(std::get<double>(results[1]), 0.0) << "red of the default bottom colour";
    }
    GameObject* title = engine.FindRoot("Title");
    ASSERT_NE(title, nullptr);
    auto* gradient = title->GetComponent<TextVerticalGradientTwoColor>();
    ASSERT_NE(gradient, nullptr);
    EXPECT_FLOAT_EQ(gradient->colorTop.b, 1.0f);
    EXPECT_FLOAT_EQ(gradient->colorTop.r, 0.0f);
    EXPECT_FLOAT_EQ(gradient->colorBottom.g, 0.25f);
    EXPECT_EQ(title->GetComponent<Text>()->GetText(), "Jackpot") << "the text it requires came with it";
}
