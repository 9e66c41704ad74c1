// The binding table held to the runtime a module really gets: every row is bound as its kind says,
// every binding and every member of every kind of handle has a row, and a call without its
// arguments names the binding and the argument.
#include "Main/boot/GameLogicBindings.h"

#include "Core/assets/RegistryFixture.h"
#include "engine/hotcode/LuaApi.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/hotcode/LuaRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using engine::LuaApi;
using engine::LuaApiEntry;
using engine::LuaApiKind;
using engine::LuaBoundName;
using engine::LuaValues;

// The name a script's runtime binds a row under: a method's colon is a dot there.
std::string RuntimeName(const std::string& name) {
    std::string out = name;
    if (size_t colon = out.rfind(':'); colon != std::string::npos) out[colon] = '.';
    return out;
}

// With neither a dot nor a colon find_first_of gives npos, and substr then returns the whole name,
// so a plain function or a class row is its own class.
std::string ClassOf(const std::string& name) { return name.substr(0, name.find_first_of(".:")); }

// Separates the rows that bind a name in the runtime from those that describe something else, such
// as Table, Class and HandleMethod, for which no bound name is looked up.
bool IsGlobalBinding(LuaApiKind kind) {
    return kind == LuaApiKind::Function || kind == LuaApiKind::Method || kind == LuaApiKind::Waiting ||
           kind == LuaApiKind::Property || kind == LuaApiKind::ReadOnly;
}

// Meant for kinds that IsGlobalBinding accepts. The default is there for Function, but it would
// also turn a Table or a Class into one, so the caller filters first.
LuaBoundName::Kind BoundKindOf(LuaApiKind kind) {
    switch (kind) {
    case LuaApiKind::Method: return LuaBoundName::Kind::Method;
    case LuaApiKind::Waiting: return LuaBoundName::Kind::Waiting;
    case LuaApiKind::Property: return LuaBoundName::Kind::Property;
    case LuaApiKind::ReadOnly: return LuaBoundName::Kind::ReadOnly;
    default: return LuaBoundName::Kind::Function;
    }
}

// The first argument a call cannot leave out, by position from 1; 0 for none.
size_t FirstRequired(const LuaApiEntry& e) {
    // A type ending in "?" may be left out. With the types "string?" and "number" the loop passes
    // the first and returns 2; a "..." reached before a required argument gives 0, as the rest may
    // be empty.
    for (size_t i = 0; i < e.params.size(); ++i) {
        const std::string type = e.params[i].type;
        if (std::string(e.params[i].name) == "...") return 0;
        if (!type.ends_with("?")) return i + 1;
    }
    return 0;
}

// Every member a handle of each kind answers, as its handle lists them: methods with a colon and
// fields with a dot after the table's class name.
struct SeenHandles {
    std::map<std::string, std::set<std::string>> members;
};

// The order of the tests matters: a dot comes first, so "Button.onClick" is a ComponentEvent, then
// the names that are their own class, and what is left, such as "Button", counts as a Component.
std::string TableClassOf(const std::string& typeName) {
    static const std::set<std::string> assets = {"Texture",  "Sprite", "TextAsset", "ObjectTemplate",
                                                 "Material", "Shader", "AudioClip"};
    if (typeName.find('.') != std::string::npos) return "ComponentEvent";
    if (typeName == "GameObject" || typeName == "AssetBundleInfo" || typeName == "MaterialRes" ||
        assets.count(typeName) != 0)
        return typeName;
    return "Component";
}

// The members the table gives a class: its own rows and its base's, but not every handle's
// "alive" nor the registry's fields, which no handle lists.
std::set<std::string> TableMembers(const std::string& cls) {
    std::set<std::string> members;
    // Climbs from a class to its base, which the class row holds in its result, and ends at
    // Handle, at an empty result or at a class without a row. The chain of bases must not loop.
    for (std::string c = cls; !c.empty() && c != "Handle";) {
        for (const LuaApiEntry& e : LuaApi::Entries()) {
            const std::string name = e.name;
            // Whole class names are compared, so Component does not collect the rows of
            // ComponentEvent. A name equal to the class is the class row itself, not a member.
            if (ClassOf(name) != c || name == c || name.ends_with("[field]")) continue;
            // The separator stays on the name, giving ":Method" or ".field", the same form that
            // Probe.Members records, so the two sets compare directly.
            members.insert(name.substr(c.size()));
        }
        const LuaApiEntry* row = LuaApi::Find(c);
        c = row != nullptr ? row->result : "";
    }
    return members;
}

class GameLogicBindingsTest : public assettest::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        GameLogicBindings::RegisterAll();
        lua = std::make_unique<engine::LuaRuntime>("bindings.bytes");
        engine::LuaBindings::ApplyAll(*lua);
        // A function for the tests alone: it files the members of its arguments under their table
        // class. Several handles of one class add to the same set. It captures the fixture, so the
        // runtime must not outlive it.
        lua->SetFunction("Probe.Members", [this](const LuaValues& args) {
            for (const auto& v : args) {
                const auto* handle = std::get_if<engine::LuaObjectPtr>(&v);
                // Other values and null handles are passed over in silence; a load that gave
                // nothing shows up later as a class that was not probed.
                if (handle == nullptr || !*handle) continue;
                const engine::LuaMembers m = (*handle)->Members();
                auto& seen = handles.members[TableClassOf((*handle)->TypeName())];
                for (const std::string& method : m.methods) seen.insert(":" + method);
                for (const std::string& field : m.fields) seen.insert("." + field);
            }
            return LuaValues{};
        });
    }
    void TearDown() override {
        // The runtime goes first, so that it lets go of its handles while the registry set up by
        // the base fixture still stands.
        lua.reset();
        RegistryTest::TearDown();
    }
    // The body is pasted into a Lua function, so it must be whole statements. A Lua error comes
    // out as a C++ exception, and globals set by one body, such as Handles, are there for the next
    // Run.
    void Run(const std::string& body) {
        const std::string main = "local C = {}\nfunction C.Run()\n" + body + "\nend\nreturn { C = C }";
        lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", main}}), "t"));
        lua->CallStatic("C", "Run");
    }

    std::unique_ptr<engine::LuaRuntime> lua;
    SeenHandles handles;
};

TEST_F(GameLogicBindingsTest, EveryRowIsBoundAsItsKindSaysAndEveryBindingHasARow) {
    // The fixture's own Probe functions have no row in the table and are left out of the
    // comparison.
    std::map<std::string, LuaBoundName::Kind> bound;
    for (const LuaBoundName& b : lua->BoundNames())
        if (b.name.rfind("Probe.", 0) != 0) bound[b.name] = b.kind;
    std::set<std::string> tables;
    for (const LuaApiEntry& e : LuaApi::Entries()) {
        SCOPED_TRACE(e.name);
        if (e.kind == LuaApiKind::Table) tables.insert(e.name);
        if (!IsGlobalBinding(e.kind)) continue;
        auto it = bound.find(RuntimeName(e.name));
        // An assertion that ends the test, because the iterator is dereferenced on the next line.
        ASSERT_NE(it, bound.end()) << "the table lists a binding the runtime lacks";
        EXPECT_EQ(static_cast<int>(it->second), static_cast<int>(BoundKindOf(e.kind)));
    }
    for (const auto& [name, kind] : bound) {
        SCOPED_TRACE(name);
        bool listed = false;
        for (const LuaApiEntry& e : LuaApi::Entries())
            listed = listed || (IsGlobalBinding(e.kind) && RuntimeName(e.name) == name);
        EXPECT_TRUE(listed) << "a binding without a row in the table";
        // Each dotted prefix needs a table row: for "A.B.c" the loop looks up "A" and then "A.B".
        // A name without a dot has no prefix to check.
        for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
            EXPECT_EQ(tables.count(name.substr(0, dot)), 1u) << "its table has no row";
    }
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        bool used = false;
        // The added dot keeps a table "A" from being counted as used because of a name such as
        // "AB.c".
        for (const auto& [name, kind] : bound) used = used || name.rfind(table + ".", 0) == 0;
        EXPECT_TRUE(used) << "a table row with nothing bound under it";
    }
}

TEST_F(GameLogicBindingsTest, EveryKindOfHandleAnswersExactlyTheMembersItsRowsList) {
    WriteBundle("gameres/hall.unity3d");
    InitializeBundleMode();
    Run(R"(
        local rm = ResourceManager.Instance
        local object = Scene.Create("probe")
        local button = object:AddComponent("Button")
        Probe.Members(object, button, button.onClick, rm:LoadAssetBundle("Hall"))
        Probe.Members(rm:LoadTexture("Hall", "tex"), rm:LoadSprite("Hall", "icon"), rm:LoadTextAsset("Hall", "notes"))
        Probe.Members(rm:LoadMaterial("Hall", "mat"), rm:LoadPrefab("Hall", "Panel"))
        Probe.Members(MaterialManager.LoadMaterial("Hall", "mat"))
    )");
    for (const char* cls : {"GameObject", "Component", "ComponentEvent", "AssetBundleInfo", "Texture", "Sprite",
                            "TextAsset", "Material", "ObjectTemplate", "MaterialRes"}) {
        SCOPED_TRACE(cls);
        // Asserted before the lookup below, since operator[] would insert an empty set for a
        // missing class.
        ASSERT_EQ(handles.members.count(cls), 1u) << "no handle of this kind was probed";
        // Equality fails both ways: for a member that has no row and for a row that the handle
        // does not answer.
        EXPECT_EQ(handles.members[cls], TableMembers(cls));
    }
    for (const auto& [cls, members] : handles.members) {
        const LuaApiEntry* row = LuaApi::Find(cls);
        ASSERT_NE(row, nullptr) << cls << ": a kind of handle without a row";
        EXPECT_EQ(row->kind, LuaApiKind::Class) << cls;
    }
}

TEST_F(GameLogicBindingsTest, ACallWithoutItsArgumentsNamesTheBindingAndTheArgument) {
    // A handle of each kind a method row is called on.
    Run(R"(
        local object = Scene.Create("probe")
        local button = object:AddComponent("Button")
        Handles = { GameObject = object, Component = button, ComponentEvent = button.onClick }
    )");
    size_t checked = 0;
    for (const LuaApiEntry& e : LuaApi::Entries()) {
        const size_t required = FirstRequired(e);
        const bool handleMethod = e.kind == LuaApiKind::HandleMethod;
        if (required == 0 || !(e.kind == LuaApiKind::Function || e.kind == LuaApiKind::Method || handleMethod))
            continue;
        SCOPED_TRACE(e.name);
        const std::string name = e.name;
        // A row "Component:IsInvoking" becomes "Handles.Component:IsInvoking()". A class absent
        // from Handles would fail with Lua's own nil error, which does not name the binding, so a
        // new class with method rows needs an entry there.
        const std::string call = handleMethod
                                     ? "Handles." + ClassOf(name) + ":" + name.substr(name.find(':') + 1) + "()"
                                     : RuntimeName(name) + "()";
        std::string error;
        try {
            // The assert turns a call that went through into the text "no error". Level 0 makes
            // Lua pass the message on without adding a position to it.
            Run("local ok, why = pcall(function() " + call + " end)\nassert(not ok, 'no error')\nerror(why, 0)");
        } catch (const std::exception& ex) {
            error = ex.what();
        }
        // A handle's errors name its type ("Button:IsInvoking", "Button.onClick:AddListener").
        const std::string named =
            handleMethod ? ":" + name.substr(name.find(':') + 1) + ": " : RuntimeName(name) + ": ";
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_NE(error.find("argument " + std::to_string(required)), std::string::npos) << error;
        ++checked;
    }
    // A floor under the count, so that the test cannot pass by skipping nearly every row.
    EXPECT_GT(checked, 60u);
}

} // namespace
