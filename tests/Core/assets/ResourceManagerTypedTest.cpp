/*
 * Exercises the typed load calls of the resource manager against small bundles on disk, in both
 * bundle mode and built-in mode. A bundle test writes its bundle, calls InitializeBundleMode and
 * then loads by a mixed-case name, while Count shows the references held under the lower-case key
 * and the captured log shows which failures were reported. Asynchronous loads go through Start,
 * which gives a record of done, value and error, and RunUntil drives the engine until that record
 * is complete. The reference counts add up within a test, so adding or moving a load changes the
 * later expected numbers.
 */
#include "RegistryFixture.h"

#include "engine/assets/BuiltinResources.h"

using assettest::RegistryTest;
using engine::LogLevel;

namespace {
// Callers say "Hall/Materials"; the registry counts under this form, in lower case with the
// resource folder in front and the extension behind.
const std::string KEY = "gameres/hall/materials.unity3d";
}

TEST_F(RegistryTest, TypedLoadsFindEachTypeInABundleAndCountTheBundleEveryCall) {
    WriteBundle(KEY);
    InitializeBundleMode();
    EXPECT_TRUE(Rm().LoadMaterial("Hall/Materials", "mat"));
    EXPECT_EQ(Count(KEY), 1);
    EXPECT_TRUE(Rm().LoadMaterial("Hall/Materials", "mat"));
    EXPECT_EQ(Count(KEY), 2);
    EXPECT_TRUE(Rm().LoadSprite("Hall/Materials", "icon"));
    EXPECT_TRUE(Rm().LoadTexture("Hall/Materials", "tex"));
    // The result is dereferenced at once, so a missing text asset would crash here rather than
    // report a failed expectation.
    EXPECT_EQ(Rm().LoadTextAsset("Hall/Materials", "notes")->Text(), "notes of B");
    auto prefab = Rm().LoadPrefab("Hall/Materials", "Panel");
    ASSERT_TRUE(prefab);
    EXPECT_EQ(prefab->Instantiate().Name(), "Panel");
    EXPECT_FALSE(Rm().LoadTexture("Hall/Materials", "icon")) << "a sprite is not a texture";
    // Seven calls give seven references: two for "mat", one each for the sprite, texture, text and
    // prefab, and one for the texture look-up that found nothing. A failed look-up inside a loaded
    // bundle still counts.
    EXPECT_EQ(Count(KEY), 7);
    EXPECT_FALSE(log->ContainsAny("资源不存在")) << "a missing asset is silent in the synchronous form";
}

TEST_F(RegistryTest, SynchronousLoadFailuresLogTheNamesAndTheErrorAndGiveEmpty) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        const char* message;
    } cases[] = {
        {"no table", [] {}, "no bundle table"},
        {"no file", [this] { InitializeBundleMode(); }, "nope.unity3d"},
        {"no bundle in the bytes",
         [this] {
             // The registry is initialized while the file is absent and the junk is written
             // afterwards, so the file exists at load time but yields no bundle.
             InitializeBundleMode();
             std::filesystem::create_directories(Folder() / "gameres");
             testsupport::WriteFile(Folder() / "gameres/nope.unity3d", "junk");
         },
         "holds no loaded bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new registry and an empty log, and only then runs its own setup.
        // In another order, a table or an error line from the previous case could satisfy this
        // one.
        FreshRegistry();
        log->Clear();
        c.setUp();
        EXPECT_FALSE(Rm().LoadTexture("Nope", "tex"));
        auto lines = log->Messages(LogLevel::Error);
        ASSERT_FALSE(lines.empty());
        // The last error is the one compared, so lines logged earlier on the way to the failure do
        // not matter.
        const std::string& line = lines.back();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(line.rfind("资源不存在,名字为Nope assetname:tex=====", 0), 0u) << line;
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
    }
}

TEST_F(RegistryTest, AsynchronousLoadsLogAMissingAssetAndNeverFail) {
    WriteBundle(KEY);
    InitializeBundleMode();
    // All three loads are started before the engine is driven, so they are in flight together.
    auto sprite = Start(Rm().LoadSpriteAsync("Hall/Materials", "icon"));
    auto missing = Start(Rm().LoadSpriteAsync("Hall/Materials", "absent"));
    auto noFile = Start(Rm().LoadTextureAsync("Nope", "tex"));
    ASSERT_TRUE(RunUntil([&] { return sprite->done && missing->done && noFile->done; }));
    // Two levels are checked: the outer value says that the task returned instead of raising, the
    // inner one says whether an asset was found.
    ASSERT_TRUE(sprite->value);
    EXPECT_TRUE(*sprite->value);
    ASSERT_TRUE(missing->value) << missing->Message();
    EXPECT_FALSE(*missing->value);
    EXPECT_EQ(log->Count(LogLevel::Error, "资源不存在,名字为Hall/Materials assetname:absent"), 1u);
    ASSERT_TRUE(noFile->value);
    EXPECT_FALSE(*noFile->value);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "holds no loaded bundle")) << "an empty record: the error alone";
    EXPECT_FALSE(log->ContainsAny("资源不存在,名字为Nope"));
    // "icon" and "absent" took one reference each; "Nope" belongs to another key.
    EXPECT_EQ(Count(KEY), 2);

    FreshRegistry();
    auto noTable = Start(Rm().LoadMaterialAsync("Hall/Materials", "mat"));
    ASSERT_TRUE(RunUntil([&] { return noTable->done; }));
    ASSERT_TRUE(noTable->value) << "the failure is logged, not raised";
    EXPECT_TRUE(log->Contains(LogLevel::Error, "no bundle table"));
}

TEST_F(RegistryTest, AudioTriesThreeSuffixesAndTakesAReferenceForEach) {
    WriteBundle(KEY);
    InitializeBundleMode();
    EXPECT_FALSE(Rm().LoadAudio("Hall/Materials", "song"));
    // One reference for each suffix tried, although none of them matched.
    EXPECT_EQ(Count(KEY), 3);
    auto async = Start(Rm().LoadAudioAsync("Hall/Materials", "song"));
    ASSERT_TRUE(RunUntil([&] { return async->done; }));
    EXPECT_EQ(Count(KEY), 6);
    // Three errors for two loads: the synchronous form is silent about a missing asset, so these
    // come from the three asynchronous attempts.
    EXPECT_EQ(log->Count(LogLevel::Error, "资源不存在,名字为Hall/Materials assetname:song"), 3u);
}

TEST_F(RegistryTest, AllAssetLoadsPrefixTheFolderAndRaiseTheirErrors) {
    WriteBundle("gameres/hall/ui.unity3d");
    WriteBundle("gameres/gameres/hall.unity3d");
    InitializeBundleMode();
    // A name that already has the extension gets the folder once and is put in lower case:
    // "Hall/UI.unity3d" becomes "gameres/hall/ui.unity3d".
    EXPECT_EQ(Rm().LoadAllAssets<engine::Material>("Hall/UI.unity3d").size(), 2u);
    EXPECT_EQ(Count("gameres/hall/ui.unity3d"), 1);
    // A name without the extension ends up with the folder twice, "gameres/gameres/hall.unity3d",
    // which is why the second bundle was written at that path.
    EXPECT_EQ(Rm().LoadAllAssets<engine::Sprite>("Hall").size(), 1u);
    EXPECT_EQ(Count("gameres/gameres/hall.unity3d"), 1);
    auto sprites = Start(Rm().LoadUISpritesAsync("Hall/", "UI.unity3d"));
    ASSERT_TRUE(RunUntil([&] { return sprites->done; }));
    ASSERT_TRUE(sprites->value) << sprites->Message();
    EXPECT_EQ(sprites->value->size(), 1u);
    EXPECT_EQ(Count("gameres/hall/ui.unity3d"), 2);

    Rm().Initialize(false);
    FreshRegistry();
    ResourceManager::IsLoadByBundle = false;
    EXPECT_THROW(Rm().LoadAllAssets<engine::Sprite>("Hall"), std::logic_error);
    // The same condition that throws from the synchronous call is kept in the task's record here,
    // so the call itself returns normally.
    auto failed = Start(Rm().LoadUISpritesAsync("Hall/", "UI.unity3d"));
    ASSERT_TRUE(RunUntil([&] { return failed->done; }));
    EXPECT_TRUE(failed->error);
}

TEST_F(RegistryTest, BuiltinModeLooksUpBundleSlashAssetWithoutTheRegistry) {
    auto& builtin = engine.GetService<engine::BuiltinResources>();
    // The built-in key is the bundle name, a slash and the asset name, exactly as the caller
    // spells them.
    builtin.RegisterAsset("Hall/Materials/ImageGray_mat", std::make_unique<engine::Material>("ImageGray_mat"));
    Rm().Initialize(false);
    auto material = Rm().LoadMaterial("Hall/Materials", "ImageGray_mat");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->Name(), "ImageGray_mat");
    EXPECT_FALSE(Rm().LoadMaterial("hall/materials", "ImageGray_mat")) << "no change of case";
    auto async = Start(Rm().LoadMaterialAsync("Hall/Materials", "ImageGray_mat"));
    EXPECT_TRUE(async->done) << "complete within the call";
    EXPECT_TRUE(*async->value);
    EXPECT_FALSE(log->ContainsAny("资源不存在"));
    // Built-in loads leave the bundle registry uncreated.
    EXPECT_FALSE(Rm().bundles);
}

TEST_F(RegistryTest, PreloadsTakeOneReferencePerNameAndTheShaderLookUpYieldsFirst) {
    WriteBundle(KEY);
    InitializeBundleMode();
    Rm().LoadPrefab("Hall/Materials", std::vector<std::string>{"Panel", "tex", "mat"});
    EXPECT_EQ(Count(KEY), 3);
    Rm().LoadPrefabAsync("Hall/Materials", std::vector<std::string>{"Panel", "tex"});
    // The preload hands back nothing to wait on, so the count is the signal: three from the first
    // call plus two names makes five.
    ASSERT_TRUE(RunUntil([&] { return Count(KEY) == 5; }));

    engine.GetService<engine::BuiltinResources>().RegisterAsset("UI/Gray",
                                                                std::make_unique<engine::Shader>("Gray", "UI/Gray"));
    auto shader = Start(Rm().LoadUnityShaderAsync("UI/Gray"));
    EXPECT_FALSE(shader->done) << "never within the call";
    // A single frame is enough to finish the look-up.
    engine.RunFrame();
    ASSERT_TRUE(shader->done);
    EXPECT_TRUE(*shader->value);
}
