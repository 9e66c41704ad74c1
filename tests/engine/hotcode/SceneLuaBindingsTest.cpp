#include "engine/hotcode/SceneLuaBindings.h"

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/LogSinks.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

#include "support/LuaScriptRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace engine {
namespace {

class SceneLuaBindingsTest : public ::testing::Test {
protected:
    // Declared before the engine because the engine's initializer uses it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    std::unique_ptr<LuaRuntime> lua;

    void SetUp() override {
        SceneLuaBindings::Register();
        lua = std::make_unique<LuaRuntime>("scene.bytes");
        LuaBindings::ApplyAll(*lua);
        lua->SetFunction("Check", [this](const LuaValues& args) {
            for (const LuaValue& v : args)
                if (auto* s = std::get_if<std::string>(&v)) seen.push_back(*s);
            return LuaValues{};
        });
    }
    void TearDown() override { lua.reset(); }
    // Defines the given functions of table T (each body a function of its own) and runs T.Run.
    void Load(const std::string& source) { lua->Load(testsupport::LuaTableModule(source, "scene.bytes")); }
    LuaValues Call(const std::string& fn) { return lua->CallStatic("T", fn); }
    std::string ErrorOf(const std::string& fn) { return testsupport::LuaErrorOf(*lua, fn); }
    void Frame() {
        clock->Advance(0.1);
        engine.RunFrame();
    }
    std::vector<std::string> seen;
};

// The table is placed at local (1, 2, 3) and its parent moved to (10, 0, 0) afterwards, so its
// world position must come out as (11, 2, 3); its own scale and rotation do not shift it. Separate
// lookups of one object must compare equal, a failed lookup gives nil, and GetChild counts from 1.
TEST_F(SceneLuaBindingsTest, ObjectsAreCreatedFoundAndMovedThroughTheirTransform) {
    Load(R"(
        function T.Run()
            local hall = Scene.Create("Hall")
            local table = Scene.Create("Table", hall)
            table:SetLocalPosition(1, 2, 3)
            hall:SetPosition(10, 0, 0)
            table:SetLocalScale(2, 2, 1)
            table:SetLocalEulerAngles(0, 0, 90)
            local x, y, z = table:GetPosition()
            Check("world " .. x .. " " .. y .. " " .. z)
            local found = Scene.Find("Hall/Table")
            Check("found same " .. tostring(found == table) .. " " .. tostring(found.parent == hall))
            Check("missing " .. tostring(Scene.Find("Hall/Chair")) .. " " .. tostring(hall:Find("Chair")))
            table.name = "Card table"
            Check(tostring(table) .. " " .. table.name .. " " .. hall.childCount .. " " .. tostring(hall:GetChild(1) == table))
            table:SetActive(false)
            Check("active " .. tostring(table.activeSelf) .. " " .. tostring(hall.activeSelf))
        end
    )");
    Call("Run");
    EXPECT_EQ(seen, (std::vector<std::string>{"world 11.0 2.0 3.0", "found same true true", "missing nil nil",
                                              "GameObject Card table 1 true", "active false true"}));
    GameObject* hall = engine.FindRoot("Hall");
    ASSERT_NE(hall, nullptr);
    // Found under the new name, which shows that assigning name in the script renamed the engine's
    // object and not just the handle.
    GameObject* table = hall->FindChild("Card table");
    ASSERT_NE(table, nullptr);
    EXPECT_FLOAT_EQ(table->GetTransform().LocalScale().x, 2.0f);
    EXPECT_NEAR(table->GetTransform().LocalEulerAngles().z, 90.0f, 1e-3);
    EXPECT_FALSE(table->ActiveSelf());
}

// The script sets color without an alpha and reads back 1.0, the value it had before. Adding Text
// must also bring a RectTransform, which the script never adds itself. fontSize reads back as the
// integer 40, while color parts are floats.
TEST_F(SceneLuaBindingsTest, ComponentsAreAddedByNameAndTheWidgetsPropertiesReadAndWrite) {
    Load(R"(
        function T.Run()
            local label = Scene.Create("Label")
            local text = label:AddComponent("Text")
            text.text = "Royal flush"
            text.color = { r = 1, g = 0.5, b = 0 }
            text.fontSize = 40
            text.enabled = false
            Check(text.type .. " " .. text.text .. " " .. text.fontSize .. " " .. text.color.g .. " " .. text.color.a)
            Check("required " .. tostring(label:GetComponent("RectTransform") ~= nil) .. " " .. tostring(text.gameObject == label))
            Check("same " .. tostring(label:GetComponent("Text") == text))
        end
        function T.UnknownType() Scene.Find("Label"):AddComponent("Hologram") end
        function T.UnknownField() return Scene.Find("Label"):GetComponent("Text").glow end
        function T.WrongValue() Scene.Find("Label"):GetComponent("Text").fontSize = "big" end
        function T.NestedTable() Scene.Find("Label"):GetComponent("Text").color = { r = { 1 } } end
        function T.LongName() Scene.Create(string.rep("n", 1025)) end
        function T.LongText() Scene.Find("Label"):GetComponent("Text").text = string.rep("x", 300000) end
    )");
    Call("Run");
    EXPECT_EQ(seen, (std::vector<std::string>{"Text Royal flush 40 0.5 1.0", "required true true", "same true"}));
    GameObject* label = engine.FindRoot("Label");
    ASSERT_NE(label, nullptr);
    auto* text = label->GetComponent<Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "Royal flush");
    EXPECT_FLOAT_EQ(text->GetColor().r, 1.0f);
    EXPECT_FLOAT_EQ(text->GetColor().g, 0.5f);
    EXPECT_FLOAT_EQ(text->GetColor().a, 1.0f) << "a part the table leaves out keeps its value";
    EXPECT_FALSE(text->Enabled());

    // These calls work on the Label left by Run, apart from LongName, which fails on creation. The
    // long name is one byte past its limit of 1024, and the long text has 300000 bytes against
    // 262144.
    const struct {
        const char* fn;
        const char* error;
    } cases[] = {
        {"UnknownType", "unknown component type \"Hologram\""},
        {"UnknownField", "Text has no field \"glow\""},
        {"WrongValue", "fontSize takes an integer"},
        {"NestedTable", "a table of named numbers, booleans or strings"},
        {"LongName", "a name is at most 1024 bytes"},
        {"LongText", "text takes at most 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn);
        EXPECT_NE(ErrorOf(c.fn).find(c.error), std::string::npos) << ErrorOf(c.fn);
    }
}

// Top is level 1 and the loop adds L2 to L64, so the chain is exactly full. Deeper walks to the
// last object and tries to add a level 65.
TEST_F(SceneLuaBindingsTest, ObjectsNestAtMostSixtyFourLevelsWhetherCreatedOrMoved) {
    Load(R"(
        function T.Chain()
            local top = Scene.Create("Top")
            local last = top
            for i = 2, 64 do last = Scene.Create("L" .. i, last) end
            Check("built " .. last.name)
            return top, last
        end
        function T.Deeper()
            local top = Scene.Find("Top")
            local last = top
            while last.childCount > 0 do last = last:GetChild(1) end
            Scene.Create("L65", last)
        end
        function T.MoveUnder()
            local other = Scene.Create("Pair")
            Scene.Create("Below", other)
            local top = Scene.Find("Top")
            local last = top
            for i = 1, 62 do last = last:GetChild(1) end
            other:SetParent(last)
        end
    )");
    Call("Chain");
    EXPECT_EQ(seen, (std::vector<std::string>{"built L64"}));
    EXPECT_NE(ErrorOf("Deeper").find("objects nest at most 64 levels deep"), std::string::npos);
    // MoveUnder takes 62 steps down from level 1 and stops at level 63. Pair alone would fit at
    // 64, but its child Below would land on 65, so a move has to count the levels under the moved
    // object too.
    EXPECT_NE(ErrorOf("MoveUnder").find("objects nest at most 64 levels deep"), std::string::npos)
        << "a pair moved under level 63 would reach 65";
}

// What the asset loads hand out as templates becomes a tree of the module's, under a parent or as
// a root; the tree counts against the nesting bound, and other handles are refused.
TEST_F(SceneLuaBindingsTest, TemplatesInstantiateUnderAParentWithinTheNestingBound) {
    GameObject& prototype = GameObject::Create("Row");
    GameObject::Create("Label", &prototype).AddComponent<Text>().SetText("Poker");
    prototype.SetActive(false);
    auto tpl = std::make_unique<ObjectTemplate>("Row", prototype);
    lua->SetFunction("Template",
                     [&tpl](const LuaValues&) { return LuaValues{LuaAssetHandle::Make(AssetRef<Asset>(tpl.get()))}; });
    Load(R"(
        function T.Run()
            local list = Scene.Create("List")
            local row = Scene.Instantiate(Template(), list)
            Check(row.parent.name .. " " .. row:GetChild(1):GetComponent("Text").text)
            Check("root " .. tostring(Scene.Instantiate(Template()).parent))
        end
        function T.NotATemplate() Scene.Instantiate(Scene.Create("Plain")) end
        function T.Nothing() Scene.Instantiate(nil) end
        function T.TooDeep()
            local last = Scene.Create("Top")
            for i = 2, 63 do last = Scene.Create("L" .. i, last) end
            Scene.Instantiate(Template(), last)
        end
    )");
    Call("Run");
    EXPECT_EQ(seen, (std::vector<std::string>{"List Poker", "root nil"}));
    ASSERT_NE(engine.FindRoot("List"), nullptr);
    EXPECT_EQ(engine.FindRoot("List")->ChildCount(), 1u);
    for (const char* fn : {"NotATemplate", "Nothing"}) {
        SCOPED_TRACE(fn);
        EXPECT_NE(ErrorOf(fn).find("argument 1 must be an ObjectTemplate"), std::string::npos) << ErrorOf(fn);
    }
    EXPECT_NE(ErrorOf("TooDeep").find("objects nest at most 64 levels deep"), std::string::npos)
        << "a row and its label under level 63 would reach 65";
    Frame();
    GameObject* last = engine.FindRoot("Top");
    while (last != nullptr && last->ChildCount() > 0) last = &last->GetChild(0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Name(), "L63") << "the refused tree is gone";
    lua.reset();
}

// kept and keptText are Lua globals, so the handles outlive the call that made them and still
// exist when the object is gone.
TEST_F(SceneLuaBindingsTest, HandlesReadAsAbsentOnceTheObjectIsDestroyed) {
    Load(R"(
        function T.Keep()
            kept = Scene.Create("Temp")
            keptText = kept:AddComponent("Text")
        end
        function T.Look()
            Check("alive " .. tostring(kept.alive) .. " " .. tostring(keptText.alive))
            Check("name " .. tostring(kept.name) .. " " .. tostring(keptText.text) .. " " .. tostring(kept))
            Check("found " .. tostring(Scene.Find("Temp")))
        end
        function T.Move() kept:SetPosition(1, 2, 3) end
        function T.Assign() keptText.text = "late" end
    )");
    Call("Keep");
    // The object is destroyed from the C++ side, without the script being told, and a frame is run
    // before the handles are looked at.
    GameObject::Destroy(engine.FindRoot("Temp"));
    Frame();
    Call("Look");
    // Reading a field of a dead handle gives nil instead of an error, and tostring still works, so
    // a script can test alive or print the handle.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"alive false false", "name nil nil GameObject (destroyed)", "found nil"}));
    // A method is read like a field and so comes back nil, which makes the call fail with Lua's
    // own message. Assignment has no such nil to fall on and raises an error that says the object
    // has been destroyed.
    EXPECT_NE(ErrorOf("Move").find("attempt to call a nil value (method 'SetPosition')"), std::string::npos);
    EXPECT_NE(ErrorOf("Assign").find("has been destroyed"), std::string::npos);
}

TEST_F(SceneLuaBindingsTest, AnEventTakesTheScriptsListenersAndFiresForTheWidgetAndTheScriptAlike) {
    ScopedLogCapture log;
    Load(R"(
        function T.Run()
            local button = Scene.Create("Ok"):AddComponent("Button")
            button.onClick:AddListener(function() Check("clicked") end)
            button.onClick:AddListener(function() error("the second listener fails") end)
            Check("listeners " .. button.onClick.listenerCount .. " " .. tostring(button.onClick))
            button.onClick:Invoke()
            local slider = Scene.Create("Volume"):AddComponent("Slider")
            slider.onValueChanged:AddListener(function(v) Check("value " .. v) end)
            slider.onValueChanged:Invoke(0.5)
        end
        function T.Clear() Scene.Find("Ok"):GetComponent("Button").onClick:RemoveAllListeners() end
        function T.NotAFunction() Scene.Find("Ok"):GetComponent("Button").onClick:AddListener(3) end
        function T.TooMany()
            local event = Scene.Find("Volume"):GetComponent("Slider").onValueChanged
            for i = 1, 300 do event:AddListener(function() end) end
        end
        function T.Assign() Scene.Find("Ok"):GetComponent("Button").onClick = function() end end
    )");
    Call("Run");
    auto* button = engine.FindRoot("Ok")->GetComponent<Button>();
    ASSERT_NE(button, nullptr);
    button->onClick.Invoke();
    EXPECT_EQ(seen, (std::vector<std::string>{"listeners 2 Button.onClick", "clicked", "value 0.5", "clicked"}));
    EXPECT_EQ(log->Count(LogLevel::Error, "Button.onClick listener:"), 2u) << "once per firing, and no further";
    const size_t held = lua->HostMemoryInUse();
    EXPECT_NE(ErrorOf("TooMany").find("an event takes at most 256 listeners"), std::string::npos);
    EXPECT_GT(lua->HostMemoryInUse(), held + 200 * 100) << "the listeners the event keeps count";
    Call("Clear");
    EXPECT_EQ(button->onClick.ListenerCount(), 0u);
    EXPECT_NE(ErrorOf("NotAFunction").find("Button.onClick:AddListener: argument 1 must be a function"),
              std::string::npos)
        << ErrorOf("NotAFunction");
    EXPECT_NE(ErrorOf("Assign").find("onClick"), std::string::npos);
}

TEST_F(SceneLuaBindingsTest, RepeatingCallsFireOnGameTimeUntilCancelled) {
    ScopedLogCapture log;
    Load(R"(
        function T.Start()
            local c = Scene.Create("Clock"):AddComponent("Text")
            c:InvokeRepeating("tick", function() Check("tick") end, 0.1, 0.2)
            c:InvokeRepeating("once", function() Check("once") end, 0, 0)
            c:InvokeRepeating("fails", function() error("a failing tick") end, 0, 0)
            Check("invoking " .. tostring(c:IsInvoking("tick")) .. " " .. c.invokeCount)
        end
        function T.Stop()
            local c = Scene.Find("Clock"):GetComponent("Text")
            c:CancelInvoke("tick")
            Check("after " .. tostring(c:IsInvoking("tick")) .. " " .. c.invokeCount)
        end
        function T.Negative() Scene.Find("Clock"):GetComponent("Text"):InvokeRepeating("x", function() end, -1, 0) end
        function T.NoFunction() Scene.Find("Clock"):GetComponent("Text"):InvokeRepeating("x", 1, 0, 0) end
    )");
    Call("Start");
    for (int i = 0; i < 6; ++i) Frame();
    Call("Stop");
    for (int i = 0; i < 6; ++i) Frame();
    const auto ticks = std::count(seen.begin(), seen.end(), "tick");
    EXPECT_EQ(seen.front(), "invoking true 3");
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 3);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "once"), 1);
    EXPECT_EQ(seen.back(), "after false 0");
    EXPECT_EQ(log->Count(LogLevel::Error, "InvokeRepeating fails: "), 1u);
    EXPECT_NE(ErrorOf("Negative").find("Text:InvokeRepeating: argument 3 (delay) must be 0 to 86400 seconds"),
              std::string::npos)
        << ErrorOf("Negative");
    EXPECT_NE(ErrorOf("NoFunction").find("argument 2 must be a function"), std::string::npos);
}

TEST_F(SceneLuaBindingsTest, TreesAreSearchedInTheEnginesOrderCopiedAndConvertPoints) {
    Load(R"(
        function T.Run()
            local root = Scene.Create("Table")
            local seat = Scene.Create("Seat", root)
            local hidden = Scene.Create("Hidden", root)
            seat:AddComponent("Text").text = "seat"
            hidden:AddComponent("Text").text = "hidden"
            hidden:SetActive(false)
            Check("first " .. root:GetComponentInChildren("Text").text .. " " .. tostring(hidden:GetComponentInChildren("Text")))
            Check("active " .. #root:GetComponentsInChildren("Text") .. " all " .. #root:GetComponentsInChildren("Text", true))
            Check("components " .. #seat:GetComponents() .. " " .. seat:GetComponents()[1].type)
            local copy = seat:Clone(root)
            copy:GetComponent("Text").text = "copy"
            Check("copy " .. copy.name .. " " .. seat:GetComponent("Text").text .. " " .. root.childCount)
            root:SetPosition(10, 0, 0)
            local x = root:TransformPoint(1, 2, 3)
            local back = root:InverseTransformPoint(11, 2, 3)
            Check("points " .. x .. " " .. back .. " " .. tostring(copy.isDestroyScheduled))
            copy:Destroy()
            Check("scheduled " .. tostring(copy.isDestroyScheduled))
        end
        function T.UnknownType() Scene.Find("Table"):GetComponentsInChildren("Hologram") end
    )");
    Call("Run");
    EXPECT_EQ(seen, (std::vector<std::string>{"first seat nil", "active 1 all 2", "components 2 RectTransform",
                                              "copy Seat seat 3", "points 11.0 1.0 false", "scheduled true"}));
    EXPECT_NE(ErrorOf("UnknownType").find("no component type is registered as \"Hologram\""), std::string::npos);
}

} // namespace
} // namespace engine
