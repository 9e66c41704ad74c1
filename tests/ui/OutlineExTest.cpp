/*
 * Tests the OutlineEx mesh effect at three levels. Some tests pass hand-made meshes straight to
 * ModifyMesh and check the grown positions, the texture coordinates and the original texture
 * rectangle kept in uv1 and uv2. Others run whole frames to see the material, the canvas channels
 * and the rebuilt mesh, with and without a canvas. The last one checks that the built-in shader is
 * installed once and declares the properties that the material tests read.
 */
#include "ui/OutlineEx.h"

#include "Core/assets/ResourceManager.h"
#include "GlyphQuads.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ShaderReader.h"
#include "engine/core/LogSinks.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"
#include "ui/OutlineShader.h"

#include <array>
#include <cmath>

using namespace engine;
using glyphtest::Box;

namespace {

class OutlineExTest : public uitest::UiTest {
protected:
    // The Text is added before the effect and holds a single glyph, so a frame yields a mesh of
    // one quad.
    OutlineEx& Outlined(GameObject& parent, const char* name = "Label") {
        GameObject& o = engine::GameObject::Create(name, &parent);
        o.AddComponent<RectTransform>().SetSizeDelta({200, 50});
        Text& text = o.AddComponent<Text>();
        text.SetFont(uitest::FixtureFont());
        text.SetFontSize(10);
        text.SetText("A");
        return o.AddComponent<OutlineEx>();
    }
};

struct Expected {
    Vector2 position;
    Vector2 uv;
};

// uv1 holds the lower corner of the glyph's own texture rectangle and uv2 the upper one. Their z
// and w must be exactly zero, whatever the arguments carry there.
void ExpectVertex(const UIVertex& v, const Expected& e, Vector4 uv1, Vector4 uv2) {
    EXPECT_FLOAT_EQ(v.position.x, e.position.x);
    EXPECT_FLOAT_EQ(v.position.y, e.position.y);
    EXPECT_FLOAT_EQ(v.uv0.x, e.uv.x);
    EXPECT_FLOAT_EQ(v.uv0.y, e.uv.y);
    EXPECT_FLOAT_EQ(v.uv1.x, uv1.x);
    EXPECT_FLOAT_EQ(v.uv1.y, uv1.y);
    EXPECT_EQ(v.uv1.z, 0.0f);
    EXPECT_EQ(v.uv1.w, 0.0f);
    EXPECT_FLOAT_EQ(v.uv2.x, uv2.x);
    EXPECT_FLOAT_EQ(v.uv2.y, uv2.y);
    EXPECT_EQ(v.uv2.z, 0.0f);
    EXPECT_EQ(v.uv2.w, 0.0f);
}

} // namespace

TEST_F(OutlineExTest, GrowsAGlyphQuadByTheWidthWithItsTextureAndRecordsItsOwnRectangle) {
    // The glyph spans 0.1 of the texture over 10 units and 0.2 over 20, so one unit is 0.01 in
    // both directions. A width of 2 therefore moves each texture edge by 0.02, as in 0.1 - 0.02 =
    // 0.08 and 0.4 + 0.02 = 0.42.
    const Box glyph{0, 0, 10, 20, 0.1f, 0.2f, 0.2f, 0.4f};
    // Corners of the triangle list: top-left, top-right, bottom-right, then bottom-right,
    // bottom-left, top-left.
    struct Case {
        int width;
        std::array<Expected, 6> vertices;
    };
    const Case cases[] = {
        {2,
         {{{{-2, 22}, {0.08f, 0.42f}},
           {{12, 22}, {0.22f, 0.42f}},
           {{12, -2}, {0.22f, 0.18f}},
           {{12, -2}, {0.22f, 0.18f}},
           {{-2, -2}, {0.08f, 0.18f}},
           {{-2, 22}, {0.08f, 0.42f}}}}},
        {0,
         {{{{0, 20}, {0.1f, 0.4f}},
           {{10, 20}, {0.2f, 0.4f}},
           {{10, 0}, {0.2f, 0.2f}},
           {{10, 0}, {0.2f, 0.2f}},
           {{0, 0}, {0.1f, 0.2f}},
           {{0, 20}, {0.1f, 0.4f}}}}},
    };
    OutlineEx& effect = Outlined(*canvasObject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        effect.OutlineWidth = c.width;
        VertexHelper vh = glyphtest::Glyphs({glyph});
        effect.ModifyMesh(vh);
        // A quad goes in with four vertices and comes out as a triangle list of six, with two
        // corners repeated.
        ASSERT_EQ(vh.CurrentVertCount(), 6);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The rectangle is the same for both widths: it records the glyph before growth, not
            // the enlarged quad.
            ExpectVertex(vh.Vertices()[i], c.vertices[i], {0.1f, 0.2f, 0, 0}, {0.2f, 0.4f, 0, 0});
            EXPECT_EQ(vh.Vertices()[i].color, (Color32{255, 255, 255, 255})) << "colour untouched";
        }
    }
}

TEST_F(OutlineExTest, DegenerateTrianglesStayFinite) {
    OutlineEx& effect = Outlined(*canvasObject);
    effect.OutlineWidth = 2;
    struct Case {
        const char* name;
        std::array<Vector2, 3> corners;
        // Where the third corner must end up. A coordinate above the centre moves by +2, one at or
        // below it by -2.
        Vector2 lastMovedTo;
    };
    // In the first case the centre's x is 5, so the apex (5, 10) goes to 5 - 2 = 3 and 10 + 2 =
    // 12. With all corners at (4, 4) neither coordinate is above the centre, and both go to 2.
    const Case cases[] = {
        // The apex lies exactly on the centre's x: it moves by -W.
        {"apex on the centre", {{{0, 0}, {10, 0}, {5, 10}}}, {3, 12}},
        // An edge of zero length: no texture to step along that edge.
        {"two corners at one place", {{{0, 0}, {0, 0}, {10, 10}}}, {12, 12}},
        {"all corners at one place", {{{4, 4}, {4, 4}, {4, 4}}}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexHelper vh;
        for (int i = 0; i < 3; ++i) {
            UIVertex v;
            v.position = {c.corners[i].x, c.corners[i].y, 0};
            // u rises by 0.1 per corner while v stays the same.
            v.uv0 = {0.1f * static_cast<float>(i), 0.5f, 0, 0};
            vh.AddVert(v);
        }
        vh.AddTriangle(0, 1, 2);
        effect.ModifyMesh(vh);
        ASSERT_EQ(vh.CurrentVertCount(), 3);
        EXPECT_EQ(vh.Vertices()[2].position.x, c.lastMovedTo.x);
        EXPECT_EQ(vh.Vertices()[2].position.y, c.lastMovedTo.y);
        // Dividing by the length of a zero edge would give an infinity or a NaN, which would then
        // spread into the texture coordinates.
        for (const UIVertex& v : vh.Vertices()) EXPECT_TRUE(std::isfinite(v.uv0.x) && std::isfinite(v.uv0.y));
    }
}

// Calls ModifyMesh directly on a disabled effect; with a width of 1 the top-left corner must still
// move from x = 0 to -1.
TEST_F(OutlineExTest, ProcessesTheMeshEvenWhenDisabled) {
    OutlineEx& effect = Outlined(*canvasObject);
    effect.OutlineWidth = 1;
    effect.SetEnabled(false);
    VertexHelper vh = glyphtest::Glyphs({{0, 0, 10, 20}});
    effect.ModifyMesh(vh);
    EXPECT_EQ(vh.Vertices()[0].position.x, -1.0f);
}

TEST_F(OutlineExTest, FirstFrameGivesTheWidgetItsOwnOutlineMaterialAndSwitchesOnTheCanvasChannels) {
    // Set once, before the loop, so the second pass starts from the channels that the first pass
    // left on.
    canvas->SetAdditionalShaderChannels(ADDITIONAL_CHANNELS_TEXCOORD3);
    for (bool byBundle : {true, false}) {
        SCOPED_TRACE(byBundle);
        // The flag is static and outlives each pass; here it decides which of the two log lines is
        // expected.
        ResourceManager::IsLoadByBundle = byBundle;
        ScopedLogCapture logs;
        OutlineEx& first = Outlined(*canvasObject, "First");
        first.OutlineWidth = 3;
        first.OutlineColor = {0, 0, 1, 1};
        OutlineEx& second = Outlined(*canvasObject, "Second");
        engine.RunFrame();

        // Two outlines start in this frame, and each logs the line once.
        EXPECT_EQ((*logs).Count(LogLevel::Error, byBundle ? "开始加载shaderTrue" : "开始加载shaderFalse"), 2u);
        Material* material = first.GetGraphic()->GetMaterial();
        ASSERT_NE(material->GetShader(), nullptr);
        EXPECT_EQ(material->GetShader()->ShaderName(), "OutlineEx_");
        EXPECT_EQ(material->GetInt("_OutlineWidth"), 3);
        EXPECT_EQ(material->GetColor("_OutlineColor"), (Color{0, 0, 1, 1}));
        EXPECT_NE(second.GetGraphic()->GetMaterial(), material) << "each outline has its own material";
        EXPECT_EQ(second.GetGraphic()->GetMaterial()->GetColor("_OutlineColor"), Color::White());
        EXPECT_EQ(canvas->AdditionalShaderChannels(), 7u) << "uv1 and uv2 on, the uv3 flag kept";

        // The refresh marked the mesh dirty, so the outline is already in this frame's mesh: the
        // fixture's "A" glyph is 6 wide, now 12.
        const auto& mesh = first.GetGraphic()->Mesh().vertices;
        ASSERT_EQ(mesh.size(), 6u);
        // Vertices 0 and 1 are the top-left and top-right corners, so their distance is the quad's
        // width: 6 + 2 * 3 = 12.
        EXPECT_FLOAT_EQ(mesh[1].position.x - mesh[0].position.x, 12.0f);

        // Later changes: the width reaches the geometry, the material keeps the first values.
        first.OutlineWidth = 0;
        first.OutlineColor = Color::White();
        // Setting the fields does not rebuild the mesh, so the graphic is marked dirty for the
        // next frame to use the new width.
        first.GetGraphic()->SetVerticesDirty();
        engine.RunFrame();
        EXPECT_FLOAT_EQ(first.GetGraphic()->Mesh().vertices[1].position.x -
                            first.GetGraphic()->Mesh().vertices[0].position.x,
                        6.0f);
        EXPECT_EQ(material->GetInt("_OutlineWidth"), 3);
        EXPECT_EQ(material->GetColor("_OutlineColor"), (Color{0, 0, 1, 1}));
        // Both widgets must be gone, with a frame run to complete it, before the next pass creates
        // its own pair and counts their log lines.
        GameObject::Destroy(&first.GetGameObject());
        GameObject::Destroy(&second.GetGameObject());
        engine.RunFrame();
    }
}

// The parent has no canvas above it. The outline material is set before the failure, but the step
// that copies the width and switches on the canvas channels is not reached, so the width stays 0
// instead of 4 and the fixture's canvas keeps no channels.
TEST_F(OutlineExTest, AWidgetOutsideACanvasFailsItsFirstFrameAfterTheMaterialWasSet) {
    GameObject& loose = GameObject::Create("Loose");
    OutlineEx& effect = Outlined(loose);
    effect.OutlineWidth = 4;
    ScopedLogCapture logs;
    engine.RunFrame();
    EXPECT_TRUE((*logs).Contains(LogLevel::Error, "is not under a canvas"));
    Material* material = effect.GetGraphic()->GetMaterial();
    EXPECT_EQ(material->ShaderName(), "OutlineEx_");
    EXPECT_EQ(material->GetInt("_OutlineWidth"), 0) << "the refresh did not run";
    EXPECT_EQ(canvas->AdditionalShaderChannels(), 0u);
}

TEST_F(OutlineExTest, TheBuiltInShaderDeclaresItsPropertiesAndBothStages) {
    Shader& shader = OutlineShader::Install(engine.GetService<BuiltinResources>());
    // Comparing addresses shows that the second Install returns the same shader rather than an
    // equal copy.
    EXPECT_EQ(&OutlineShader::Install(engine.GetService<BuiltinResources>()), &shader) << "installed once";
    EXPECT_EQ(engine.GetService<BuiltinResources>().FindShader("OutlineEx_").Get(), &shader);
    EXPECT_EQ(shader.ShaderName(), "OutlineEx_");
    ASSERT_NE(shader.FindProperty("_OutlineColor"), nullptr);
    EXPECT_EQ(shader.FindProperty("_OutlineColor")->kind, MaterialPropertyKind::Color);
    ASSERT_NE(shader.FindProperty("_OutlineWidth"), nullptr);
    EXPECT_EQ(shader.FindProperty("_OutlineWidth")->kind, MaterialPropertyKind::Int);
    for (const char* stage : {"vertex", "fragment"}) {
        SCOPED_TRACE(stage);
        EXPECT_NE(shader.StageSource(stage).find("void main()"), std::string::npos);
    }
    // The uniform types must agree with the property kinds above: int for the width and a
    // four-part vector for the colour.
    EXPECT_NE(shader.StageSource("fragment").find("uniform int _OutlineWidth;"), std::string::npos);
    EXPECT_NE(shader.StageSource("fragment").find("uniform vec4 _OutlineColor;"), std::string::npos);
}
