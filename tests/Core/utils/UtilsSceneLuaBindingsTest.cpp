/*
 * Checks the scene operations that Lua reaches through Utils: converting positions, cloning
 * objects, switching buttons, setting the behaviour slots and playing skeletons. The fixture
 * builds a small scene and an interpreter whose script fetches handles by name with Host.Scene,
 * calls Utils, and passes results to Host.Take, which appends them to taken as text. A test calls
 * a method of the script's table C and compares taken, or looks at the C++ objects directly. Lua
 * errors leave CallStatic as exceptions, and CallError turns them into text.
 */
#include "Core/utils/UtilsSceneLuaBindings.h"

#include "Core/utils/Utils.h"
#include "Core/utils/UtilsLuaBindings.h"
#include "engine/core/LogSinks.h"
#include "engine/device/Screen.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/LuaSceneComponent.h"
#include "engine/hotcode/LuaSceneObject.h"
#include "engine/input/Input.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/SkeletonJson.h"
#include "engine/ui/Button.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::LuaValue;
using engine::LuaValues;

// The last key of "bow" is at 0.5, so a one-shot completes after half a second; the spine test's
// frame count rests on this.
constexpr const char* SKELETON = R"({
  "bones": [ { "name": "root" } ],
  "animations": [ { "name": "bow", "timelines": [ { "type": "translate", "bone": "root",
        "keys": [ { "time": 0, "value": [0, 0] }, { "time": 0.5, "value": [0, -2] } ] } ] } ]
})";

// Turns values of different Lua types into text, so that one vector of strings can hold and
// compare them all.
std::string Text(const LuaValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    // Integers print without decimals, so a child count reads "2" where a coordinate would read
    // "2.00".
    if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) {
        char text[32];
        // Values that round to zero are printed as plain 0.00. Without this a tiny negative such
        // as -0.001 would print as "-0.00" and fail the comparison.
        std::snprintf(text, sizeof text, "%.2f", std::fabs(*d) < 0.005 ? 0.0 : *d);
        return text;
    }
    if (std::holds_alternative<std::monostate>(value)) return "nil";
    return "?";
}

// An interpreter with the hub's scene operations; "Host.Scene" hands it the objects below, and
// "Host.Take" records what it gives back.
class UtilsSceneLuaTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    engine::GameObject& a = engine::GameObject::Create("a");
    engine::GameObject& src = engine::GameObject::Create("src", &a);
    engine::GameObject& b = engine::GameObject::Create("b");
    engine::GameObject& des = engine::GameObject::Create("des", &b);
    engine::GameObject& panel = engine::GameObject::Create("panel");
    // One button sits on a child of the panel and the next on the panel itself, so a test can tell
    // which of them a call reached.
    engine::Button& okButton = engine::GameObject::Create("ok", &panel).AddComponent<engine::Button>();
    engine::Button& panelButton = panel.AddComponent<engine::Button>();
    engine::GameObject& camObject = engine::GameObject::Create("camera");
    engine::Camera& camera = camObject.AddComponent<engine::Camera>();
    // The lambda lets the reference be bound to a component that already has its skeleton data,
    // before any frame runs it.
    engine::SkeletonGraphic& spine = [this]() -> engine::SkeletonGraphic& {
        auto& s = engine::GameObject::Create("spine").AddComponent<engine::SkeletonGraphic>();
        s.skeletonDataAsset = engine::SkeletonJson::Read(SKELETON, "utils.skeleton.json");
        return s;
    }();
    std::unique_ptr<engine::LuaRuntime> lua;
    std::vector<std::string> taken;

    void SetUp() override {
        // A fixed resolution keeps the conversion between screen and world the same from test to
        // test.
        engine::Screen::SetResolution(1080, 1920);
        a.GetTransform().SetLocalPosition({10, 0, 0});
        // A local position under a, so in the world src sits at (10 + 1, 0 + 2, 0) = (11, 2, 0).
        src.GetTransform().SetLocalPosition({1, 2, 0});
        b.GetTransform().SetLocalPosition({-3, 4, 1});
        UtilsSceneLuaBindings::Register();
        UtilsLuaBindings::Register();
        lua = std::make_unique<engine::LuaRuntime>("test.bytes");
        // Puts the registered bindings into this interpreter, which is why both Register calls
        // come first.
        engine::LuaBindings::ApplyAll(*lua);
        // Has to be set before Load, because the script's top level copies Host.Scene into a local
        // as it loads.
        lua->SetFunction("Host.Scene", [this](const LuaValues& args) {
            const std::string& name = std::get<std::string>(args.at(0));
            // The camera and the OK button come back as component handles, the other names as
            // object handles, so the script can try both kinds of argument.
            if (name == "camera") return LuaValues{engine::LuaSceneComponent::Of(&camera)};
            if (name == "okButton") return LuaValues{engine::LuaSceneComponent::Of(&okButton)};
            if (name == "spine") return LuaValues{engine::LuaSceneObject::Of(&spine.GetGameObject())};
            for (engine::GameObject* o : {&a, &src, &b, &des, &panel, &camObject})
                if (o->Name() == name) return LuaValues{engine::LuaSceneObject::Of(o)};
            return LuaValues{LuaValue{}};
        });
        lua->SetFunction("Host.Take", [this](const LuaValues& args) {
            // A Lua call may pass several results at once. They are appended one by one, so a
            // position becomes three entries.
            for (const LuaValue& v : args) taken.push_back(Text(v));
            return LuaValues{};
        });
        // ConvertRoot through SpineNone each misuse one Utils call. Keep stores a handle in a
        // local that outlives the call, so that SpineKept can use it after the object is gone. The
        // methods before these are the working cases.
        lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
            local C = {}
            local S = Host.Scene
            function C.Convert() Host.Take(Utils.getConvertLocalPos(S("src"), S("des"))) end
            function C.Touch()
                Host.Take(Utils.getTouchPositionForGameObject(S("camera"), S("src")))
                Host.Take(Utils.getTouchPositionForGameObject(S("camera").gameObject, S("src")))
            end
            function C.Clone()
                local copy = Utils.CloneObject(S("src"), "copy", true)
                Host.Take(copy.name, copy.parent == S("a"), copy.parent.childCount)
            end
            function C.Buttons()
                Utils.OnSetButtonStatusEnable(S("okButton"), false)
                Host.Take(S("okButton").interactable)
                Utils.SetButtonStateEnable(S("panel"), false, false)
                Utils.OnSetButtonStatusEnable(nil, true)
                Utils.SetButtonStateEnable(nil, true)
            end
            function C.Behaviour()
                Host.Take(Utils.UnityBehaviour)
                Utils.UnityBehaviour = S("okButton")
                Host.Take(Utils.UnityBehaviour == S("okButton"))
                Utils.UnityBehaviour = nil
                Host.Take(Utils.UnityBehaviour)
                Utils.MainBehaviour = S("okButton")
                Host.Take(Utils.MainBehaviour == S("okButton"))
            end
            function C.Spine()
                Utils.OnPlaySpine(S("spine"), "bow", false, function() Host.Take("bowed") end)
                Utils.OnPlaySpine(S("spine"), "bow", false, function() error("the bow went wrong") end)
            end
            function C.ConvertRoot() Utils.getConvertLocalPos(S("a"), S("des")) end
            function C.ConvertNil() Utils.getConvertLocalPos(nil, S("des")) end
            function C.TouchNoCamera() Utils.getTouchPositionForGameObject(S("a"), S("src")) end
            function C.CloneNumber() Utils.CloneObject(3, "copy") end
            function C.CloneLongName() Utils.CloneObject(S("src"), string.rep("n", 1025)) end
            function C.ButtonOfObject() Utils.OnSetButtonStatusEnable(S("a"), true) end
            function C.BehaviourObject() Utils.UnityBehaviour = S("a") end
            function C.SpineNone() Utils.OnPlaySpine(S("a"), "bow") end
            local kept
            function C.Keep() kept = S("spine") end
            function C.SpineKept() Utils.OnPlaySpine(kept, "bow") end
            return { C = C }
        )"}}),
                                                  "t"));
    }
    // The interpreter goes first, while the scene objects it was given handles to still exist.
    void TearDown() override { lua.reset(); }
    // Returns an empty string when the method raises nothing. A search for the expected message
    // then finds nothing, so an error that fails to appear fails the test.
    std::string CallError(const std::string& method) {
        try {
            lua->CallStatic("C", method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(UtilsSceneLuaTest, PositionsCrossAsThreeNumbersFromObjectAndCameraHandles) {
    lua->CallStatic("C", "Convert");
    // src sits at (11, 2, 0) in the world; des's parent at (-3, 4, 1).
    EXPECT_EQ(taken, (std::vector<std::string>{"14.00", "-2.00", "-1.00"}));

    camObject.GetTransform().SetLocalPosition({0, 0, -10});
    camera.SetOrthographic(false);
    // The same camera projects src's world position to the screen, and that point becomes the
    // mouse position. Converting it back at src's depth must therefore return (11, 2, 0).
    const engine::Vector3 over = camera.WorldToScreenPoint({11, 2, 0});
    engine::Input::SetMousePosition({over.x, over.y});
    engine.RunFrame();
    taken.clear();
    lua->CallStatic("C", "Touch");
    // Touch converts twice, once with the camera component and once with its GameObject, which
    // gives the same three numbers two times.
    EXPECT_EQ(taken, (std::vector<std::string>{"11.00", "2.00", "0.00", "11.00", "2.00", "0.00"}))
        << "the camera's handle or its object's";
}

TEST_F(UtilsSceneLuaTest, CloneButtonsAndTheBehaviourSlotActOnTheHandlesObjects) {
    lua->CallStatic("C", "Clone");
    // The copy is placed beside its source under a, which then has two children.
    EXPECT_EQ(taken, (std::vector<std::string>{"copy", "true", "2"}));
    taken.clear();
    lua->CallStatic("C", "Buttons");
    // Only the state of the OK button is reported. The two calls with nil add nothing and raise no
    // error, or CallStatic would have thrown.
    EXPECT_EQ(taken, std::vector<std::string>{"false"});
    EXPECT_FALSE(okButton.Enabled());
    EXPECT_FALSE(panelButton.Enabled());
    taken.clear();
    lua->CallStatic("C", "Behaviour");
    // The slot is read empty, filled, and empty again after nil is assigned; the last "true"
    // belongs to MainBehaviour.
    EXPECT_EQ(taken, (std::vector<std::string>{"nil", "true", "nil", "true"}));
    EXPECT_FALSE(Utils::UnityBehaviour());
    EXPECT_EQ(Utils::MainBehaviour.Get(), &okButton) << "the routines' host moved where the script put it";
}

TEST_F(UtilsSceneLuaTest, EachCopyCountsWithItsWholeTreeAgainstTheHostMemoryCap) {
    // The text hangs on a child of src, so it weighs on the cap only if a copy is counted with its
    // children.
    engine::GameObject::Create("label", &src).AddComponent<engine::Text>().SetText(std::string(256 * 1024, 't'));
    engine::LuaLimits limits;
    // 8 MiB is 32 times 256 KiB, so the script's loop of 1000 copies must run into the cap.
    limits.hostMemoryBytes = 8u << 20;
    // Takes the place of the fixture's interpreter, so the bindings and the Host functions must be
    // set up again.
    lua = std::make_unique<engine::LuaRuntime>("copies.bytes", limits);
    engine::LuaBindings::ApplyAll(*lua);
    int64_t copies = 0;
    lua->SetFunction("Host.Source", [this](const LuaValues&) { return LuaValues{engine::LuaSceneObject::Of(&src)}; });
    // The script reports i after CloneObject has returned, so copies holds the number of the last
    // clone that succeeded and leaves out the refused one.
    lua->SetFunction("Host.Copied", [&](const LuaValues& args) {
        copies = std::get<int64_t>(args.at(0));
        return LuaValues{};
    });
    lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", R"(
        return { C = { Copy = function()
            for i = 1, 1000 do Utils.CloneObject(Host.Source(), "copy"); Host.Copied(i) end
        end } }
    )"}}),
                                              "t"));
    const std::string error = CallError("Copy");
    EXPECT_NE(error.find("Utils.CloneObject: host memory cap of 8388608 bytes exceeded"), std::string::npos) << error;
    EXPECT_GT(copies, 25) << "a copy of 256 KiB of text each";
    // 32 copies would fill the 8 MiB with text alone, and the objects around the text take room as
    // well.
    EXPECT_LT(copies, 32);
    clock->Advance(0.1);
    // The frame lets the removal of the refused copy take effect before the children are counted.
    // The 1 below is src itself.
    engine.RunFrame();
    EXPECT_EQ(a.ChildCount(), static_cast<size_t>(1 + copies)) << "the copy past the cap went again";
    EXPECT_LE(lua->HostMemoryInUse(), 8u << 20);
}

TEST_F(UtilsSceneLuaTest, ASpineCallbackRunsAtCompletionAndItsErrorIsLoggedOnce) {
    engine::ScopedLogCapture log;
    lua->CallStatic("C", "Spine");
    // 30 frames of 1/30 second make one second, twice the length of "bow", so a callback that ran
    // again would be seen.
    for (int i = 0; i < 30; ++i) {
        clock->Advance(1.0 / 30);
        engine.RunFrame();
    }
    EXPECT_EQ(taken, std::vector<std::string>{"bowed"}) << "a one-shot completes once";
    // The script plays "bow" twice on the same skeleton. The second callback throws, yet the first
    // still delivers its "bowed".
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "Utils.OnPlaySpine callback:"), 1u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "the bow went wrong"));
}

TEST_F(UtilsSceneLuaTest, WrongOrGoneObjectsAreRefusedNamingTheCall) {
    // Pairs a method of the script with a piece of text its error must contain. The pieces name
    // the Utils call, so a script's author can see which one refused.
    const struct {
        const char* method;
        const char* error;
    } cases[] = {
        {"ConvertRoot", "Utils.getConvertLocalPos: "},
        {"ConvertNil", "Utils.getConvertLocalPos: argument 1 must be a GameObject"},
        {"TouchNoCamera", "Utils.getTouchPositionForGameObject takes a Camera or a GameObject with one"},
        {"CloneNumber", "Utils.CloneObject takes a GameObject or nil"},
        {"CloneLongName", "Utils.CloneObject: a name of at most 1024 bytes"},
        {"ButtonOfObject", "Utils.OnSetButtonStatusEnable takes a Button or a GameObject with one"},
        {"BehaviourObject", "Utils.UnityBehaviour takes a component or nil"},
        {"SpineNone", "Utils.OnPlaySpine: argument 1 must be a SkeletonGraphic, a SkeletonAnimation or a GameObject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string error = CallError(c.method);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The two refused clones left a with src as its only child.
    EXPECT_EQ(a.ChildCount(), 1u) << "no copy made";
    // The handle is taken while the object lives and kept on the Lua side. After Destroy and one
    // frame, using it must give an error that says so.
    lua->CallStatic("C", "Keep");
    engine::GameObject::Destroy(&spine.GetGameObject());
    engine.RunFrame();
    EXPECT_NE(CallError("SpineKept").find("the GameObject has been destroyed"), std::string::npos)
        << CallError("SpineKept");
    // The refused BehaviourObject assignment did not fill the slot.
    EXPECT_FALSE(Utils::UnityBehaviour());
}

} // namespace
