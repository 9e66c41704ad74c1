/*
 * Runs small Lua scripts against the asset bindings and checks what the script sees, what the
 * registry counts and what the log holds. A test writes its bundles or manifest if it needs them,
 * then Load wraps a script body in a module and starts a new interpreter, whose functions in table
 * C are run by Call, CallError or Routine. Results come back through Host.Take as text in taken,
 * and through Host.Back as an asset handle in back. The bindings must be registered before Load
 * applies them, which SetUp sees to. Calls that wait for an engine task need a routine, driven one
 * resume at a time.
 */
#include "RegistryFixture.h"

#include "Core/assets/MaterialManagerLuaBindings.h"
#include "Core/assets/ResourceManagerLuaBindings.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"

#include <memory>
#include <string>
#include <vector>

using engine::LogLevel;
using engine::LuaValue;
using engine::LuaValues;

namespace {

// The registry key behind the script name "Hall/Materials": lower case, with "gameres/" in front
// and ".unity3d" behind. Counts are looked up by this key, not by the script's name.
const std::string KEY = "gameres/hall/materials.unity3d";

// Turns a value into text so that one list of strings can hold mixed results. A double loses its
// fraction, so 8 and 8.0 both read "8"; a kind not tested here, such as a table, reads "?".
std::string Text(const LuaValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) return std::to_string(static_cast<int64_t>(*d));
    if (std::holds_alternative<std::monostate>(value)) return "nil";
    return "?";
}

// The registry fixture with an interpreter holding the asset bindings and "Host.Take", which
// records what the script hands it as text.
class AssetBindingsTest : public assettest::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ResourceManagerLuaBindings::Register();
        MaterialManagerLuaBindings::Register();
    }
    void TearDown() override {
        // The interpreter goes first, while the registry that its script values refer to is still
        // up.
        m_Lua.reset();
        RegistryTest::TearDown();
    }
    // Replaces the interpreter, so script locals last from one Call to the next but not across a
    // second Load. The body sees rm as a local and must put its functions in C to make them
    // callable.
    void Load(const std::string& body) {
        m_Lua = std::make_unique<engine::LuaRuntime>("test.bytes");
        engine::LuaBindings::ApplyAll(*m_Lua);
        m_Lua->SetFunction("Host.Take", [this](const LuaValues& args) {
            // Appends without clearing, so a test that checks several calls clears the list in
            // between.
            for (const LuaValue& v : args) taken.push_back(Text(v));
            return LuaValues{};
        });
        m_Lua->SetFunction("Host.Back", [this](const LuaValues& args) {
            back = engine::LuaAssetHandle::From(args.at(0));
            return LuaValues{};
        });
        const std::string main = "local C = {}\nlocal rm = ResourceManager.Instance\n" + body + "\nreturn { C = C }";
        m_Lua->Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", main}}), "t"));
    }
    void Call(const std::string& method) { m_Lua->CallStatic("C", method); }
    // Gives an empty string when nothing was raised, so a search for the expected message then
    // fails the test.
    std::string CallError(const std::string& method) {
        try {
            Call(method);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Drives the routine C.<method>() returns as a routine host would, one resume per frame.
    std::shared_ptr<engine::LuaCoroutine> Routine(const std::string& method) {
        // The method must return a function as its first result; an empty result or another kind
        // of value throws here.
        return m_Lua->NewCoroutine(std::get<engine::LuaFunctionPtr>(m_Lua->CallStatic("C", method).at(0)));
    }
    // Asks Finished before resuming, so a routine that has ended is not resumed again. An error
    // raised by the routine is not caught here.
    bool RunRoutine(const std::shared_ptr<engine::LuaCoroutine>& co, int* resumes = nullptr) {
        return RunUntil([&] {
            if (!co->Finished()) {
                co->Resume();
                if (resumes) ++*resumes;
            }
            return co->Finished();
        });
    }

    std::unique_ptr<engine::LuaRuntime> m_Lua;
    std::vector<std::string> taken;
    // Turns false once the asset's bundle is unloaded, so holding it does not keep the asset
    // alive.
    engine::AssetRef<engine::Asset> back;
};

TEST_F(AssetBindingsTest, SynchronousLoadsGiveHandlesThatReadAsAbsentOnceTheBundleIsUnloaded) {
    WriteBundle(KEY);
    InitializeBundleMode();
    Load(R"(
        local tex
        function C.Load()
            tex = rm:LoadTexture("Hall/Materials", "tex")
            Host.Back(tex)
            local notes = rm:LoadTextAsset("Hall/Materials", "notes")
            local any = rm:LoadAsset("Hall/Materials", "icon", ".png")
            Host.Take(tex.name, tex.type, tex.width, tex.height, notes.text, any.type, tostring(tex),
                      rm:LoadTexture("Hall/Materials", "absent"), rm:LoadTexture("Hall/Materials", "icon"),
                      tex == rm:LoadTexture("Hall/Materials", "tex"), #rm:LoadAllAssets("Hall/Materials.unity3d", "material"))
        end
        function C.Look() Host.Take(tex.alive, tex.name, tostring(tex)) end
        function C.Nope() Host.Take(rm:LoadSprite("Nope", "icon")) end
    )");
    Call("Load");
    // The first "nil" is a name the bundle lacks; the second is "icon", which exists but is a
    // sprite, not a texture. The "true" shows that two loads of one texture compare equal in the
    // script.
    EXPECT_EQ(taken, (std::vector<std::string>{"tex", "texture", "8", "4", "notes of B", "sprite", "Texture", "nil",
                                               "nil", "true", "2"}));
    ASSERT_TRUE(back) << "a handle passed back gives the asset";
    EXPECT_EQ(back->Name(), "tex");
    taken.clear();
    // Every load took a reference: give them all back, the last one unloads the bundle thoroughly.
    for (int i = 0; i < 32 && Count(KEY) > 0; ++i) Rm().UnloadAssetBundle("Hall/Materials", true);
    ASSERT_EQ(Count(KEY), 0);
    Call("Look");
    EXPECT_EQ(taken, (std::vector<std::string>{"false", "nil", "Texture (destroyed)"}));
    EXPECT_FALSE(back) << "the host's copy is a weak handle too";
    taken.clear();
    // A bundle that cannot be found is no script error for a synchronous load: the script gets
    // nil, and the reason goes to the log under the name as the script wrote it.
    Call("Nope");
    EXPECT_EQ(taken, std::vector<std::string>{"nil"});
    EXPECT_TRUE(log->Contains(LogLevel::Error, "资源不存在,名字为Nope assetname:icon=====")) << "the load's own log";
}

TEST_F(AssetBindingsTest, AnAsynchronousLoadYieldsTheRoutineUntilItsTaskCompletes) {
    WriteBundle(KEY);
    Load(R"(
        function C.Routine()
            return function()
                rm:InitializeAsync(true)
                Host.Take("initialized")
                local sprite = rm:LoadSpriteAsync("Hall/Materials", "icon")
                Host.Take(sprite.name, sprite.width, rm:LoadSpriteAsync("Hall/Materials", "absent"))
                local sprites = rm:LoadUISpritesAsync("Hall/", "Materials.unity3d")
                Host.Take(#sprites, sprites[1].type)
            end
        end
    )");
    Rm().m_BaseDownloadingURL = Base();
    // InitializeAsync reads its manifest from the data folder: give it one naming the bundle.
    WriteManifest({{KEY, {}}});
    // No initialization has run at this point: the routine's own InitializeAsync has to finish
    // before its loads can work.
    auto co = Routine("Routine");
    int resumes = 0;
    ASSERT_TRUE(RunRoutine(co, &resumes));
    EXPECT_EQ(taken, (std::vector<std::string>{"initialized", "icon", "4", "nil", "1", "sprite"}));
    // The first resume starts the body, so a count of one would mean that it ran to the end
    // without yielding.
    EXPECT_GT(resumes, 1) << "the routine waited for at least one task";
    EXPECT_EQ(log->Count(LogLevel::Error, "资源不存在,名字为Hall/Materials assetname:absent"), 1u);
}

TEST_F(AssetBindingsTest, AManifestThatCannotBeReadTellsTheScriptWhy) {
    // pcall gives false and the message; select(2, ...) drops the false, so exactly one text is
    // taken. As pcall wants a plain function, rm is passed by hand as the self argument.
    Load(R"(
        function C.Routine()
            return function() Host.Take(select(2, pcall(rm.InitializeAsync, rm, true))) end
        end
    )");
    Rm().m_BaseDownloadingURL = Base();
    // The bundle names itself as its dependency, which makes reading the manifest fail.
    WriteManifest({{KEY, {KEY}}});
    ASSERT_TRUE(RunRoutine(Routine("Routine")));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].find("bundle \"" + std::string(KEY) + "\" lists itself as a dependency"), std::string::npos)
        << taken[0];
}

TEST_F(AssetBindingsTest, AFailedTaskEndsTheRoutineWithTheLoadErrorAndItsTrace) {
    InitializeBundleMode();
    Load(R"(
        function C.Routine() return function() rm:LoadUISpritesAsync("Nope/", "Missing"); Host.Take("after") end end
        function C.Caught()
            return function()
                local ok, err = pcall(rm.LoadAllAssetsAsync, rm, "Nope/", "Missing", "sprite")
                Host.Take(ok, string.find(err, "LoadAllAssetsAsync", 1, true) ~= nil)
            end
        end
        function C.Direct() rm:LoadSpriteAsync("Hall/Materials", "icon") end
    )");
    auto co = Routine("Routine");
    std::string error;
    // The error leaves through Resume, so the loop catches it and keeps its text. It then relies
    // on the failed routine reporting Finished, which ends the loop.
    RunUntil([&] {
        try {
            co->Resume();
        } catch (const engine::LuaError& e) {
            error = e.what();
        }
        return co->Finished();
    });
    // One message carries three parts: the binding that was called, the task's own error and the
    // script's stack.
    EXPECT_NE(error.find("ResourceManager.Instance.LoadUISpritesAsync"), std::string::npos) << error;
    EXPECT_NE(error.find("holds no loaded bundle"), std::string::npos) << "the task's own error: " << error;
    EXPECT_NE(error.find("stack traceback"), std::string::npos) << error;
    EXPECT_TRUE(taken.empty());

    // Here the error arrives at the call inside the routine, so pcall can catch it and the routine
    // runs on to its end.
    auto caught = Routine("Caught");
    ASSERT_TRUE(RunRoutine(caught));
    EXPECT_EQ(taken, (std::vector<std::string>{"false", "true"}));

    // Called straight from the host there is no routine to yield, so the binding raises instead of
    // blocking.
    const std::string direct = CallError("Direct");
    EXPECT_NE(direct.find("LoadSpriteAsync waits for an engine task"), std::string::npos) << direct;
}

TEST_F(AssetBindingsTest, ABundleRequestAnswersTheRegistrysRecordAndTheVariantsAreTheScriptsToChoose) {
    WriteBundle(KEY);
    InitializeBundleMode();
    Load(R"(
        function C.Run()
            local first = rm:LoadAssetBundle("Hall/Materials")
            local second = rm:LoadAssetBundle("Hall/Materials")
            rm.m_Variants = { "hd", "sd" }
            Host.Take(first == second, second.m_ReferencedCount, second.hasBundle, rm.m_Variants[2], #rm.m_Variants)
            rm:UnloadAssetBundle("Hall/Materials")
            Host.Take(first.m_ReferencedCount, rm.m_BaseDownloadingURL == rm.m_BaseDownloadingURL)
        end
        function C.BaseFolder() rm.m_BaseDownloadingURL = "/etc/" end
        function C.BadVariants() rm.m_Variants = { 1 } end
        function C.LongPath() rm.assetPath = string.rep("p", 1025) end
    )");
    Call("Run");
    // Both requests give the same record, so its count reads 2; after one release the script reads
    // 1 through first, which shows that the field is live and not a snapshot. The "sd" and the
    // second "2" are the list's second entry and its length.
    EXPECT_EQ(taken, (std::vector<std::string>{"true", "2", "true", "sd", "2", "1", "true"}));
    EXPECT_EQ(Rm().m_Variants, (std::vector<std::string>{"hd", "sd"}));
    EXPECT_NE(CallError("BaseFolder").find("m_BaseDownloadingURL is read-only"), std::string::npos);
    EXPECT_NE(CallError("BadVariants").find("a list of strings"), std::string::npos);
    // The script assigns 1025 bytes, one more than the limit.
    EXPECT_NE(CallError("LongPath").find("takes at most 1024 bytes"), std::string::npos) << "the registry keeps it";
    EXPECT_EQ(Rm().m_BaseDownloadingURL, Base());
}

// No bundle is written and no mode is initialized, yet the messages are about the arguments: these
// checks come before the registry is asked for anything. Positions leave out self, so the missing
// asset name is argument 2.
TEST_F(AssetBindingsTest, WrongArgumentsRaiseNamingTheCallAndThePosition) {
    Load(R"(
        function C.NoName() rm:LoadSprite("Hall/Materials") end
        function C.Mode() ResourceManager.IsLoadByBundle = "yes" end
        function C.Type() rm:LoadAllAssets("Hall/Materials", "font") end
        function C.NoType() rm:LoadAllAssets("Hall/Materials", "bogus") end
    )");
    EXPECT_NE(CallError("NoName").find("ResourceManager.Instance.LoadSprite: argument 2 must be a string"),
              std::string::npos);
    EXPECT_NE(CallError("Mode").find("must be a boolean"), std::string::npos);
    // "font" is a known type that this call does not support, while "bogus" is no type at all; the
    // two get different messages.
    EXPECT_NE(CallError("Type").find("assets of type font cannot be loaded by type"), std::string::npos);
    EXPECT_NE(CallError("NoType").find("\"bogus\" is not an asset type"), std::string::npos);
}

TEST_F(AssetBindingsTest, TheMaterialCacheServesOneRecordPerNameAndRefusesOtherBundles) {
    WriteBundle(KEY);
    InitializeBundleMode();
    Load(R"(
        function C.Use()
            local a = MaterialManager.LoadMaterial("Hall/Materials", "ImageGray_mat")
            local b = MaterialManager.LoadMaterial("Hall/Materials", "ImageGray_mat")
            local absent = MaterialManager.LoadMaterial("Hall/Materials", "absent")
            Host.Take(a == b, a.name, a.path, a.material.name, a.material.type, absent.material,
                      MaterialManager.LoadMaterial("Hall/Other", "ImageGray_mat"),
                      MaterialManager.LoadMaterial(nil, "ImageGray_mat"))
            MaterialManager.DeleteMaterials("Hall/Materials", "absent")
            MaterialManager.ClearAllMaterials()
        end
    )");
    Call("Use");
    // An asset that is missing still gives a record, with a nil material. A different bundle path
    // for a cached name, or a nil path, gives nil in place of a record and logs one error.
    EXPECT_EQ(taken, (std::vector<std::string>{"true", "ImageGray_mat", "Hall/Materials", "ImageGray_mat", "material",
                                               "nil", "nil", "nil"}));
    // "ImageGray_mat" and "absent" took one reference each, and the repeated request was served
    // from the cache. Deleting and clearing the records afterwards does not lower the bundle's
    // count.
    EXPECT_EQ(Count(KEY), 2) << "one load per name";
    EXPECT_EQ(log->Count(LogLevel::Error, "非相同路径下的材质，请检查"), 1u);
    EXPECT_EQ(log->Count(LogLevel::Error, "材质路径为空"), 1u);
    EXPECT_EQ(MaterialManager::Count(), 0u);
}

} // namespace

TEST_F(AssetBindingsTest, APrefabListPreloadsEachNameAndAListOfOtherValuesIsRefused) {
    WriteBundle(KEY);
    InitializeBundleMode();
    Load(R"(
        function C.Preload() Host.Take(rm:LoadPrefab("Hall/Materials", { "Panel", "tex", "mat" })) end
        function C.PreloadAsync()
            return function() Host.Take(rm:LoadPrefabAsync("Hall/Materials", { "Panel", "tex" }), "returned") end
        end
        function C.One() Host.Take(rm:LoadPrefab("Hall/Materials", "Panel").type) end
        function C.Numbers() rm:LoadPrefab("Hall/Materials", { "Panel", 2 }) end
        function C.Named() rm:LoadPrefab("Hall/Materials", { first = "Panel" }) end
    )");
    Call("Preload");
    EXPECT_EQ(taken, std::vector<std::string>{}) << "the list form gives nothing back";
    // Three names take three references, although "tex" is a texture and not a prefab.
    EXPECT_EQ(Count(KEY), 3);
    auto co = Routine("PreloadAsync");
    co->Resume();
    EXPECT_TRUE(co->Finished()) << "the list form runs on by itself: the call does not wait";
    // The call is not the last argument, so Lua adjusts its missing result to one nil. In Preload
    // it stands last and adds nothing, which is why that list stayed empty.
    EXPECT_EQ(taken, (std::vector<std::string>{"nil", "returned"}));
    // The two names of the asynchronous list add to the three from before: 3 + 2 = 5.
    ASSERT_TRUE(RunUntil([&] { return Count(KEY) == 5; }));
    taken.clear();
    Call("One");
    EXPECT_EQ(taken, std::vector<std::string>{"template"});
    // One list holds a number, which is not converted to a string, and the other has a named key
    // where a sequence is needed.
    for (const char* method : {"Numbers", "Named"}) {
        SCOPED_TRACE(method);
        EXPECT_NE(CallError(method).find("LoadPrefab: argument 2 must be a list of strings"), std::string::npos)
            << CallError(method);
    }
}
