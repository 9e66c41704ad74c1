/*
 * Checks when a graphic rebuilds its mesh and how mesh effects take part. Setters mark the graphic
 * dirty, and a later step of the frame builds the quad once and hands it to the effects on the
 * same object. Tests compare rebuild and call counts before and after a frame, then look at the
 * vertices that the effects left behind.
 */
#include "engine/ui/Graphic.h"

#include "UiTestFixture.h"
#include "engine/routine/Waits.h"
#include "engine/ui/BaseMeshEffect.h"
#include "engine/ui/VertexHelper.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

// Set by the one test that needs the order of calls across effects, and put back to null there
// because its list is a local variable.
std::vector<std::string>* g_Trace = nullptr;

// Shifts every vertex right by its offset and records each call.
class ShiftEffect : public Cloneable<ShiftEffect, BaseMeshEffect> {
public:
    explicit ShiftEffect(float offset = 0, std::string name = "shift") : m_Offset(offset), m_Name(std::move(name)) {}
    void ModifyMesh(VertexHelper& vh) override {
        ++calls;
        if (g_Trace) g_Trace->push_back(m_Name + ":" + std::to_string(vh.CurrentVertCount()));
        // Placed after the counting and tracing, so a disabled effect still records that it was
        // called but leaves the vertices alone.
        if (!IsActive()) return;
        for (int i = 0; i < vh.CurrentVertCount(); ++i) {
            UIVertex v;
            vh.PopulateUIVertex(v, i);
            // The vertex is a copy, so the shift takes effect when SetUIVertex writes it back.
            v.position.x += m_Offset;
            vh.SetUIVertex(v, i);
        }
    }
    int calls = 0;

private:
    float m_Offset;
    std::string m_Name;
};

class Quad : public Cloneable<Quad, Graphic> {};

// Marks a graphic dirty from OnFrame and records what the end of the frame saw.
class Toucher : public Component {
public:
    Graphic* target = nullptr;
    unsigned seenAtFrameEnd = 0;
    void OnStart() override {
        // The object is passed as a parameter, not captured: a coroutine keeps its parameters,
        // while the captures would die with the temporary lambda at the end of this statement.
        StartRoutine([](Toucher* self) -> Routine {
            while (true) {
                co_await EndOfFrame{};
                self->seenAtFrameEnd = self->target->RebuildCount();
            }
        }(this));
    }
    // Marks the same graphic through three different calls in every frame, so a rebuild per mark
    // would raise the count by three.
    void OnFrame() override {
        target->SetColor(Color(0.5f, 0.5f, 0.5f, 1));
        target->SetVerticesDirty();
        target->SetLayoutDirty();
    }
};

class GraphicRebuildTest : public uitest::UiTest {};

} // namespace

TEST_F(GraphicRebuildTest, ADirtyWidgetIsRebuiltOnceInTheFrameBeforeItsEndAndEffectsRunOnce) {
    GameObject& o = Widget("Quad", {10, 20});
    Graphic& quad = o.AddComponent<Quad>();
    auto& effect = o.AddComponent<ShiftEffect>(3.0f);
    auto& toucher = GameObject::Create("Toucher").AddComponent<Toucher>();
    toucher.target = &quad;
    // Takes the initial build out of the way, so that the counts read next cover a single ordinary
    // frame.
    engine.RunFrame(); // the first build
    unsigned before = quad.RebuildCount();
    int callsBefore = effect.calls;
    engine.RunFrame();
    EXPECT_EQ(quad.RebuildCount(), before + 1) << "three marks in one frame, one rebuild";
    EXPECT_EQ(effect.calls, callsBefore + 1);
    EXPECT_EQ(toucher.seenAtFrameEnd, quad.RebuildCount()) << "the rebuild runs before the end of the frame";
    ASSERT_EQ(quad.Mesh().vertices.size(), 4u);
    EXPECT_EQ(quad.Mesh().vertices[0].position, Vector3(-5 + 3, 10, 0)) << "top-left, moved by the effect";
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(quad.Mesh().vertices[0].color, Color32(128, 128, 128, 255));
}

TEST_F(GraphicRebuildTest, EffectsRunInComponentOrderAndDecideOnTheirOwnState) {
    std::vector<std::string> trace;
    g_Trace = &trace;
    GameObject& o = Widget("Quad", {10, 10});
    Graphic& quad = o.AddComponent<Quad>();
    o.AddComponent<ShiftEffect>(1.0f, "first");
    auto& second = o.AddComponent<ShiftEffect>(10.0f, "second");
    second.SetEnabled(false);
    Rebuild();
    g_Trace = nullptr;
    EXPECT_EQ(trace, (std::vector<std::string>{"first:4", "second:4"})) << "a disabled effect is still handed the mesh";
    // The left edge at -5 is moved by the first effect alone; the second would have added another
    // 10.
    EXPECT_EQ(quad.Mesh().vertices[0].position.x, -5 + 1) << "but it leaves it alone";
    Rebuild();
    EXPECT_EQ(trace.size(), 2u) << "nothing dirty, nothing rebuilt";
}

TEST_F(GraphicRebuildTest, ClonedWidgetsCarryTheirEffectsAndBuildTheirOwnMesh) {
    GameObject& o = Widget("Quad", {10, 10});
    o.AddComponent<Quad>().SetColor(Color(1, 0, 0, 1));
    o.AddComponent<ShiftEffect>(2.0f);
    // Cloned before anything is built, so the copy's mesh and its single effect call come from its
    // own rebuild.
    GameObject& copy = o.Clone(canvasObject);
    Rebuild();
    const UIMesh& mesh = copy.GetComponent<Quad>()->Mesh();
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // Vertex 1 is the top-right corner: half of 10 is 5, moved right by 2.
    EXPECT_EQ(mesh.vertices[1].position, Vector3(7, 5, 0));
    EXPECT_EQ(mesh.vertices[1].color, Color32(255, 0, 0, 255));
    EXPECT_EQ(copy.GetComponent<ShiftEffect>()->calls, 1);
}
