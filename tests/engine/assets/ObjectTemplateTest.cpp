/*
 * Checks that a JSON template turns into a live tree of game objects, and that bad documents are
 * refused with a message that helps. A document goes through TemplateDocument::Parse, then into an
 * ObjectTemplate with a resolver for its asset references, and Instantiate builds the objects
 * through the component registry. The fixture registers the probe types before each test and owns
 * the engine the objects live in. The registry is one instance shared by the tests, so a test that
 * adds types or changes limits puts things back before it ends. The last test loads templates from
 * zip bundles, where the bundles resolve the references instead of the fixture.
 */
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "tools/zip/ZipArchiveWriter.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// A stand-in widget: every field kind a template can set, a required companion and two methods.
struct Companion : Cloneable<Companion> {};

struct Probe : Cloneable<Probe> {
    bool flag = false;
    int count = 0;
    float speed = 0;
    std::string label;
    Color tint;
    Vector2 size;
    WeakRef<GameObject> target;
    WeakRef<Probe> peer;
    AssetRef<Texture> picture;
    ComponentEvent<std::string> onChanged;
    // Collects calls in order, so a test can tell which Probe an event reached and with what
    // argument.
    std::vector<std::string> received;
    bool awakeSawPeer = false;

    void OnValue(const std::string& v) { received.push_back(v); }
    void Ping() { received.push_back("ping"); }

protected:
    // Records whether the reference was already set at wake time. Looking at peer after
    // Instantiate could not show this, because by then it is filled in either way.
    void OnAwake() override { awakeSawPeer = static_cast<bool>(peer); }
};

// Runs again before each test against the same registry, so it relies on the registry accepting
// the same type under the same name more than once.
void RegisterProbeTypes() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Companion>("Companion");
    r.Register<Probe>("Probe")
        .Field("flag", &Probe::flag)
        .Field("count", &Probe::count)
        .Field("speed", &Probe::speed)
        .Field("label", &Probe::label)
        .Field("tint", &Probe::tint)
        .Field("size", &Probe::size)
        .Field("target", &Probe::target)
        .Field("peer", &Probe::peer)
        .Field("picture", &Probe::picture)
        .Field("onChanged", &Probe::onChanged)
        .Method("OnValue", &Probe::OnValue)
        .Method("Ping", &Probe::Ping)
        .Requires("Companion");
}

// A parent is a zero-based index into the objects array: Panel names 0 (Root) and Label names 1
// (Panel). Object references are paths from the root without the root's own name, hence
// "Panel/Label". The Probe on Label sets no fields and keeps its defaults.
const char* DOC = R"({"format": 1, "objects": [
  {"name": "Root", "position": [1, 2, 3], "components": [
     {"type": "Probe", "fields": {"flag": true, "count": 7, "speed": 2.5, "label": "hi", "tint": [1, 0, 0],
        "size": [10, 20], "target": {"object": "Panel/Label"}, "peer": {"object": "Panel/Label", "component": "Probe"},
        "picture": {"asset": "bg", "type": "texture"},
        "onChanged": [{"object": "Panel/Label", "component": "Probe", "method": "OnValue"}]}}]},
  {"name": "Panel", "parent": 0, "active": false},
  {"name": "Label", "parent": 1, "scale": [2, 2, 2], "components": [{"type": "Probe"}]}
]})";

class ObjectTemplateTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterProbeTypes(); }
    Engine m_Engine{std::make_shared<ManualClock>()};
    Texture m_Texture{"bg", 1, 1, {1, 2, 3, 4}};
    // Looks at the asset name alone and ignores type and bundle. Any name but "bg" gives an empty
    // reference.
    ObjectTemplate::AssetResolver m_Resolve = [this](const TemplateAssetKey& key) {
        return key.asset == "bg" ? AssetRef<Asset>(&m_Texture) : AssetRef<Asset>();
    };
};

} // namespace

TEST_F(ObjectTemplateTest, InstantiatesTheTreeWithFieldsAndInternalReferences) {
    ObjectTemplate tpl("Panel", TemplateDocument::Parse(DOC, "Panel.prefab.json"), m_Resolve);
    GameObject& root = tpl.Instantiate();
    GameObject* label = root.FindChild("Panel/Label");
    // Fatal on purpose, as label is dereferenced below. Panel is inactive, so this lookup also
    // shows that FindChild passes through inactive objects.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(root.GetTransform().LocalPosition(), Vector3(1, 2, 3));
    EXPECT_FALSE(root.FindChild("Panel")->ActiveSelf());
    EXPECT_EQ(label->GetTransform().LocalScale(), Vector3(2, 2, 2));

    auto* probe = root.GetComponent<Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(root.GetComponent<Companion>(), nullptr) << "required component added with it";
    EXPECT_TRUE(probe->flag);
    EXPECT_EQ(probe->count, 7);
    EXPECT_FLOAT_EQ(probe->speed, 2.5f);
    EXPECT_EQ(probe->label, "hi");
    // The document gives three numbers for the tint; the alpha left out becomes 1.
    EXPECT_EQ(probe->tint, Color(1, 0, 0, 1));
    EXPECT_EQ(probe->size, Vector2(10, 20));
    EXPECT_EQ(probe->target.Get(), label);
    EXPECT_EQ(probe->peer.Get(), label->GetComponent<Probe>());
    EXPECT_TRUE(probe->awakeSawPeer) << "components wake only once the tree is complete";
    EXPECT_EQ(probe->picture.Get(), &m_Texture);

    // The binding sits on the root's Probe but its target is the one on Label, so the argument has
    // to turn up in Label's list.
    probe->onChanged.Invoke("typed");
    EXPECT_EQ(label->GetComponent<Probe>()->received, std::vector<std::string>{"typed"});
}

TEST_F(ObjectTemplateTest, ClonedTreesReferenceTheirOwnCopy) {
    ObjectTemplate tpl("Panel", TemplateDocument::Parse(DOC, "Panel.prefab.json"), m_Resolve);
    GameObject& first = tpl.Instantiate();
    GameObject& copy = first.Clone();
    auto* probe = copy.GetComponent<Probe>();
    // Looked up in the copy, not in the first tree. A clone that kept the old pointers would still
    // hold valid references, but to the wrong Label, and the comparisons below would fail.
    GameObject* label = copy.FindChild("Panel/Label");
    EXPECT_EQ(probe->target.Get(), label);
    EXPECT_EQ(probe->peer.Get(), label->GetComponent<Probe>());
    ASSERT_EQ(probe->onChanged.Bindings().size(), 1u);
    EXPECT_EQ(probe->onChanged.Bindings()[0].target.Get(), label->GetComponent<Probe>());
    EXPECT_EQ(probe->picture.Get(), &m_Texture) << "assets are shared, not copied";
}

TEST_F(ObjectTemplateTest, RefusesUnknownTypesFieldsAndBadValuesNamingThem) {
    // Each document is well formed and gets through Parse, which runs outside the try block; the
    // error has to come from Instantiate. In the last case the empty object path stands for the
    // root itself, so the lookup gets as far as the method name.
    struct Case {
        const char* doc;
        const char* message;
    } cases[] = {
        {R"({"objects": [{"name": "R", "components": [{"type": "Nope"}]}]})", "unknown component type \"Nope\""},
        {R"({"objects": [{"name": "R", "components": [{"type": "Probe", "fields": {"colour": 1}}]}]})",
         "no field \"colour\""},
        {R"({"objects": [{"name": "R", "components": [{"type": "Probe", "fields": {"count": "x"}}]}]})",
         "\"count\" must be an integer"},
        {R"({"objects": [{"name": "R", "components": [{"type": "Probe", "fields": {"target": {"object": "Gone"}}}]}]})",
         "\"Gone\""},
        {R"({"objects": [{"name": "R", "components": [{"type": "Probe", "fields": {"onChanged": [{"object": "", "component": "Probe", "method": "Nope"}]}}]}]})",
         "unknown method \"Nope\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        ObjectTemplate tpl("T", TemplateDocument::Parse(c.doc, "T.prefab.json"), m_Resolve, "T.prefab.json");
        // Counted anew for each case, because the cases share one engine.
        size_t roots = m_Engine.Roots().size();
        try {
            tpl.Instantiate();
            ADD_FAILURE() << "instantiated";
        } catch (const TemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("T.prefab.json"), std::string::npos) << e.what();
        }
        // One frame runs before the count, so objects whose removal waits for the frame are gone
        // as well.
        m_Engine.RunFrame();
        EXPECT_EQ(m_Engine.Roots().size(), roots) << "nothing of a failed copy stays";
    }
}

TEST_F(ObjectTemplateTest, RefusesMalformedAndTooDeepDocuments) {
    // Builds a chain of 70 objects, each the child of the one before: object 1 has parent 0, and
    // object 69 has parent 68. That is deeper than the default limit but below the 100 set further
    // down.
    std::string deep = R"({"objects": [{"name": "0"})";
    for (int i = 1; i < 70; ++i) deep += R"(, {"name": "n", "parent": )" + std::to_string(i - 1) + "}";
    deep += "]}";
    // Among these are a second object without a parent, an object that is its own parent (index 1,
    // parent 1) and a position with one number. The asset type "bogus" is refused while parsing,
    // before anyone asks whether Probe has a field "p".
    const std::string cases[] = {
        "",
        "[]",
        R"({"objects": []})",
        R"({"objects": [{"name": "R"}, {"name": "C"}]})",
        R"({"objects": [{"name": "R"}, {"name": "C", "parent": 1}]})",
        R"({"objects": [{"name": "R", "position": [1]}]})",
        R"({"objects": [{"name": "R", "components": [{"type": "Probe", "fields": {"p": {"asset": "x", "type": "bogus"}}}]}]})",
        deep,
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(0, 80));
        EXPECT_THROW(TemplateDocument::Parse(c, "bad.prefab.json"), TemplateError);
    }
    // MaxDepth hands out a reference to the setting itself, which outlives this test. The
    // expectation in between is not fatal, so the old value is restored even when it fails.
    int& depth = TemplateLimits::MaxDepth();
    int saved = depth;
    depth = 100;
    EXPECT_NO_THROW(TemplateDocument::Parse(deep, "deep.prefab.json")) << "the depth limit is a setting";
    depth = saved;
}

TEST_F(ObjectTemplateTest, DocumentsMadeInCodeAreCheckedToo) {
    TemplateDocument empty;
    // Construction and Instantiate sit in one expression, so the test accepts the error from
    // either step.
    EXPECT_THROW(ObjectTemplate("E", empty, nullptr).Instantiate(), TemplateError);
    TemplateDocument orphan;
    orphan.objects.resize(2);
    // There are two objects, so index 5 points past the end of the list.
    orphan.objects[1].parent = 5;
    EXPECT_THROW(ObjectTemplate("O", orphan, nullptr).Instantiate(), TemplateError);
}

TEST_F(ObjectTemplateTest, CanonicalFormRoundTrips) {
    TemplateDocument doc = TemplateDocument::Parse(DOC, "Panel.prefab.json");
    std::string text = doc.Serialize();
    // Compares the first output with the second, not with DOC, whose spacing and field order are
    // its own. Serializing what was just serialized must change nothing.
    EXPECT_EQ(TemplateDocument::Parse(text, "again").Serialize(), text);
    ASSERT_EQ(doc.AssetReferences().size(), 1u);
    EXPECT_EQ(doc.AssetReferences()[0].asset, "bg");
}

TEST_F(ObjectTemplateTest, RegistryAddsByNameWithRequirementsAndRefusesClashes) {
    auto& registry = ComponentRegistry::Instance();
    GameObject& g = GameObject::Create("g");
    Component& added = registry.AddComponent(g, "Probe");
    EXPECT_NE(dynamic_cast<Probe*>(&added), nullptr);
    EXPECT_NE(g.GetComponent<Companion>(), nullptr);
    EXPECT_EQ(registry.FindFor(added)->name, "Probe");
    EXPECT_THROW(registry.AddComponent(g, "Nope"), FieldError);
    EXPECT_THROW(registry.Register<Companion>("Probe"), std::logic_error) << "name taken by another type";
    EXPECT_THROW(registry.Register<Probe>("Probe2"), std::logic_error) << "type registered under another name";
    // Goes through the field setter directly, showing that the type check does not depend on a
    // document being parsed.
    EXPECT_THROW(registry.Find("Probe")->FindField("count")->set(added, FieldValue(std::string("x"))), FieldError);
    struct Base : Cloneable<Base> {};
    struct Middle : Cloneable<Middle> {};
    struct Top : Cloneable<Top> {};
    registry.Register<Base>("Base");
    registry.Register<Middle>("Middle").Requires("Base");
    // Base is reached twice, directly and through Middle. Adding Top must still give three
    // components, in the order Base, Middle, Top.
    registry.Register<Top>("Top").Requires("Middle").Requires("Base");
    GameObject& h = GameObject::Create("h");
    registry.AddComponent(h, "Top");
    ASSERT_EQ(h.Components().size(), 3u) << "requirements of requirements, each once";
    EXPECT_NE(dynamic_cast<Base*>(h.Components()[0].get()), nullptr) << "what others need comes first";
    // Registering Base again replaces its requirements and closes a loop: Top needs Base and Base
    // needs Top.
    registry.Register<Base>("Base").Requires("Top");
    EXPECT_THROW(registry.AddComponent(h, "Top"), FieldError) << "a cycle is refused";
    // These types are local to the test while the registry lives on, so their names are taken out
    // again.
    for (const char* n : {"Base", "Middle", "Top"}) registry.Unregister(n);

    registry.Unregister("Companion");
    EXPECT_EQ(registry.Find("Companion"), nullptr);
    // The component on g outlives its registration; looking up its type then gives null instead of
    // a stale entry.
    EXPECT_EQ(registry.FindFor(*g.GetComponent<Companion>()), nullptr);
    registry.Register<Companion>("Companion");
}

namespace {
std::vector<uint8_t> MakeBundle(const std::string& index,
                                const std::vector<std::pair<std::string, std::string>>& entries) {
    // The index is stored under the fixed name "bundle.json"; the other entries must match the
    // "entry" names used inside it.
    ZipArchiveWriter zip;
    zip.Add("bundle.json", index);
    for (auto& [name, data] : entries) zip.Add(name, data);
    return zip.Finish();
}
} // namespace

TEST_F(ObjectTemplateTest, BundleTemplatesReferenceAssetsOfTheirOwnAndOfDependencyBundles) {
    // Four pixels of four bytes each make the 16 bytes.
    auto png = PngCodec::Encode(2, 2, std::vector<uint8_t>(16, 1));
    auto shared = AssetBundle::LoadFromMemory(
        MakeBundle(
            R"({"format": 1, "bundle": "Shared", "assets": [{"name": "bg", "type": "texture", "entry": "bg.png"}]})",
            {{"bg.png", std::string(png.begin(), png.end())}}),
        "shared");
    const std::string tpl = R"({"objects": [{"name": "Lobby", "components": [{"type": "Probe", "fields": {
        "picture": {"asset": "bg", "type": "texture", "bundle": "Shared"}, "target": {"object": "Again"}}}]},
        {"name": "Again", "parent": 0, "components": [{"type": "Probe", "fields": {"picture": null}}]}]})";
    // No component type "Loop" is registered here. The template is loaded but not instantiated, so
    // the unknown type does not matter, and only the reference to itself is tested.
    const std::string loop = R"({"objects": [{"name": "L", "components": [{"type": "Loop", "fields": {
        "self": {"asset": "Loop", "type": "template"}}}]}]})";
    // The index lists no dependencies. Lobby finds its picture because the reference names the
    // bundle "Shared", which is already loaded.
    auto hall = AssetBundle::LoadFromMemory(MakeBundle(R"({"format": 1, "bundle": "Hall", "assets": [
        {"name": "Lobby", "type": "template", "entry": "Lobby.prefab.json"},
        {"name": "Loop", "type": "template", "entry": "Loop.prefab.json"}]})",
                                                       {{"Lobby.prefab.json", tpl}, {"Loop.prefab.json", loop}}),
                                            "hall");
    ASSERT_TRUE(shared && hall);
    auto lobby = hall->LoadAsset<ObjectTemplate>("Lobby");
    ASSERT_TRUE(lobby);
    GameObject& root = lobby->Instantiate();
    auto* probe = root.GetComponent<Probe>();
    ASSERT_NE(probe->picture.Get(), nullptr);
    EXPECT_EQ(probe->picture->Bundle(), shared.get());
    EXPECT_EQ(probe->target.Get(), root.FindChild("Again"));

    // Capture starts after Lobby has loaded, so the warning must come from loading Loop.
    ScopedLogCapture log;
    EXPECT_TRUE(hall->LoadAsset<ObjectTemplate>("Loop")) << "a template naming itself loads, with that reference empty";
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "refers back to itself"));

    // The Probe that uses the picture is still alive here, so its reference has to notice that the
    // texture is gone.
    shared->Unload(true);
    EXPECT_FALSE(probe->picture) << "a thorough unload of the dependency empties the reference";
}
