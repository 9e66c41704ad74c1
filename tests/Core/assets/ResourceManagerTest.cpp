/*
 * Checks the bundle registry: how names become keys, how requests and releases move the reference
 * counts of a bundle and its dependencies, and how failures reach the caller. Tests write bundles
 * or a manifest into the fixture's folder, initialize, request by short name and read counts by
 * full key. Synchronous failures are thrown; asynchronous ones are read from the result that Start
 * or StartVoid fills while frames run. How often the "LoadFile::>> " line was logged stands for
 * the number of reads.
 */
#include "RegistryFixture.h"

#include "engine/device/Application.h"

using assettest::RegistryTest;
using engine::LogLevel;

namespace {
// Logged when a bundle is loaded while no manifest is set. Such a load still succeeds, so tests
// count this line instead of expecting an exception.
constexpr const char* MISSING_MANIFEST =
    "Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()";
}

// A name that ends in exactly ".unity3d" is already a key and is kept, capitals included. Any
// other name is lowered and wrapped, and since the suffix test minds case, "x.UNITY3D" ends up
// with the suffix twice.
TEST(ResourceManagerNames, NamingRuleGivesRegistryKeys) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"Hall/Materials", "gameres/hall/materials.unity3d"},
        {"Hall/Ui.unity3d", "Hall/Ui.unity3d"},
        {"x.UNITY3D", "gameres/x.unity3d.unity3d"},
        {"StreamingAssets", "gameres/streamingassets.unity3d"},
        {"", "gameres/.unity3d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceManager::GetAbName(c.name), c.key);
    }
}

TEST_F(RegistryTest, RequestsBeforeABundleModeInitializationFailForWantOfATable) {
    EXPECT_THROW(Rm().LoadAssetBundle("Hall"), std::logic_error);
    // The asynchronous form does not throw from the call: its task is finished at once and carries
    // the error.
    auto out = Start(Rm().LoadAssetBundleAsync("Hall"));
    ASSERT_TRUE(out->done);
    EXPECT_NE(out->Message().find("no bundle table"), std::string::npos);
    // Initializing with false switches bundle mode off and provides no table, so the request fails
    // as before.
    Rm().Initialize(false);
    EXPECT_FALSE(ResourceManager::IsLoadByBundle);
    EXPECT_THROW(Rm().LoadAssetBundle("Hall"), std::logic_error);
}

TEST_F(RegistryTest, SynchronousRequestsShareOneReadAndCountEachRequest) {
    WriteBundle("gameres/hall/materials.unity3d");
    InitializeBundleMode();
    auto first = Rm().LoadAssetBundle("Hall/Materials");
    EXPECT_EQ(log->Count(LogLevel::Error, MISSING_MANIFEST), 1u);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "LoadFile::>> " + Base() + "gameres/hall/materials.unity3d"));
    // These trace lines are logged as errors on a load that succeeds, so a test cannot take an
    // empty error log as its sign of success.
    for (const char* line :
         {"LoadAssetBundle==========", "LoadAssetBundle==========11111", "LoadAssetBundle==========2222"})
        EXPECT_TRUE(log->Contains(LogLevel::Error, line)) << line;
    auto second = Rm().LoadAssetBundle("Hall/Materials");
    EXPECT_EQ(first, second);
    EXPECT_EQ(log->Count(LogLevel::Warning, "LoadFile::>> "), 1u) << "one read";
    EXPECT_EQ(Count("gameres/hall/materials.unity3d"), 2);
    // The first release only lowers the count from 2 to 1; the second reaches 0, removes the entry
    // and unloads the bundle.
    Rm().UnloadAssetBundle("Hall/Materials", false);
    EXPECT_EQ(Count("gameres/hall/materials.unity3d"), 1);
    ASSERT_TRUE(first->m_AssetBundle);
    Rm().UnloadAssetBundle("Hall/Materials", true);
    EXPECT_EQ(Rm().bundles->count("gameres/hall/materials.unity3d"), 0u);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "卸载资源:gameres/hall/materials.unity3d"));
    // The record can still be reached through first after it has left the table, but its bundle is
    // gone.
    EXPECT_FALSE(first->m_AssetBundle);
}

TEST_F(RegistryTest, StreamingAssetsIsExemptFromTheNamingRuleOnlyInTheSynchronousRequest) {
    WriteManifest({});
    InitializeBundleMode();
    Rm().LoadAssetBundle("StreamingAssets");
    // The synchronous request registers under the plain name, without prefix, lowering or suffix.
    EXPECT_EQ(Count("StreamingAssets"), 1);
    EXPECT_FALSE(log->Contains(LogLevel::Error, "LoadAssetBundle==========11111"));
    // The asynchronous request applies the naming rule and so looks for
    // gameres/streamingassets.unity3d, a different entry from the one above.
    auto out = Start(Rm().LoadAssetBundleAsync("StreamingAssets"));
    ASSERT_TRUE(RunUntil([&] { return out->done; }));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "LoadFile::>> " + Base() + "gameres/streamingassets.unity3d"));
    ASSERT_TRUE(out->value) << out->Message();
    EXPECT_FALSE((*out->value)->m_AssetBundle) << "no such file: an empty record";
    EXPECT_EQ(Count("gameres/streamingassets.unity3d"), 1);
}

TEST_F(RegistryTest, InitializeAsyncLoadsTheManifestWithinTheCall) {
    WriteManifest({{"gameres/p.unity3d", {}}});
    // The work is done inside this call, before the task is handed to StartVoid, so the checks
    // that follow need no frame to run.
    auto task = Rm().InitializeAsync(true);
    EXPECT_EQ(Rm().m_BaseDownloadingURL, GameConfig::DataPath());
    // The manifest's own bundle is loaded before the manifest is set: one missing-manifest line.
    EXPECT_EQ(log->Count(LogLevel::Error, MISSING_MANIFEST), 1u);
    EXPECT_TRUE(Rm().manifest);
    EXPECT_EQ(Count("StreamingAssets"), 1);
    auto out = StartVoid(std::move(task));
    EXPECT_TRUE(out->done) << "nothing to wait for";
    EXPECT_TRUE(out->value) << out->Message();
    // The release turns the name into "gameres/streamingassets.unity3d", which is not registered,
    // so the entry "StreamingAssets" keeps its count.
    Rm().UnloadAssetBundle("StreamingAssets", false);
    EXPECT_EQ(Count("StreamingAssets"), 1) << "the naming rule keeps the manifest bundle out of reach";
}

TEST_F(RegistryTest, DependenciesAreCountedAndReleasedWithTheirDependent) {
    const std::string P = "gameres/p.unity3d", D1 = "gameres/d1.unity3d", D2 = "gameres/d2.unity3d";
    WriteManifest({{P, {D1, D2}}, {D1, {}}, {D2, {}}});
    InitializeWithManifest();
    Rm().LoadAssetBundle("p");
    // Dependencies are requested only by the load that first registers the bundle, so this one
    // raises P to 2 and leaves D1 and D2 at 1.
    Rm().LoadAssetBundle("p");
    EXPECT_EQ(Count(P), 2);
    EXPECT_EQ(Count(D1), 1);
    EXPECT_EQ(Count(D2), 1);
    EXPECT_EQ(Rm().m_Dependencies.at(P), (std::vector<std::string>{D1, D2}));
    // The first release of P already gives its dependencies back and drops their list, although P
    // itself still counts 1. The second release finds no list, so nothing is given back twice.
    Rm().UnloadAssetBundle("p", false);
    EXPECT_EQ(Count(P), 1);
    EXPECT_EQ(Count(D1), 0);
    EXPECT_EQ(Count(D2), 0);
    EXPECT_EQ(Rm().m_Dependencies.count(P), 0u);
    Rm().UnloadAssetBundle("p", false);
    EXPECT_EQ(Count(P), 0);
    EXPECT_EQ(Rm().bundles->size(), 1u) << "only the manifest bundle is left";
}

TEST_F(RegistryTest, AChainOfThreeCountsTheSharedDependencyOncePerRequest) {
    const std::string P = "gameres/p.unity3d", A = "gameres/a.unity3d", B = "gameres/b.unity3d";
    // P lists A and B (its full list); A lists B.
    WriteManifest({{P, {A, B}}, {A, {B}}, {B, {}}});
    InitializeWithManifest();
    Rm().LoadAssetBundle("p");
    EXPECT_EQ(Count(P), 1);
    EXPECT_EQ(Count(A), 1);
    // One reference comes from P's own list and one from loading A, which lists B as well.
    EXPECT_EQ(Count(B), 2);
    // Only P's list is walked: A goes from 1 to 0 and B from 2 to 1. A's own list is not followed,
    // so the reference A took on B remains.
    Rm().UnloadAssetBundle("p", false);
    EXPECT_EQ(Count(P), 0);
    EXPECT_EQ(Count(A), 0);
    EXPECT_EQ(Count(B), 1);
    EXPECT_EQ(Rm().m_Dependencies.count(A), 1u) << "A was released only as a dependency";

    // Registering A again finds its old entry and keeps it; the request succeeds.
    Rm().LoadAssetBundle("a");
    EXPECT_EQ(Count(A), 1);
    // A was no longer registered, so this is a first load again and takes another reference on B,
    // from 1 to 2.
    EXPECT_EQ(Count(B), 2);
}

TEST_F(RegistryTest, ASharedDependencyReleasedByOneDependentStaysForTheOther) {
    const std::string P = "gameres/p.unity3d", Q = "gameres/q.unity3d", S = "gameres/s.unity3d";
    WriteManifest({{P, {S}}, {Q, {S}}, {S, {}}});
    InitializeWithManifest();
    Rm().LoadAssetBundle("p");
    Rm().LoadAssetBundle("q");
    EXPECT_EQ(Count(S), 2);
    // Asking for a thorough unload of P does not force out S, because Q still holds a reference to
    // it.
    Rm().UnloadAssetBundle("p", true);
    EXPECT_EQ(Count(S), 1);
    EXPECT_TRUE(Rm().bundles->at(S)->m_AssetBundle);
}

TEST_F(RegistryTest, HostileManifestsAndNamesAreRefused) {
    const std::string A = "gameres/a.unity3d", B = "gameres/b.unity3d";
    // Reading this manifest succeeds in spite of the cycle; the refusal comes when one of its
    // bundles is requested.
    WriteManifest({{A, {B}}, {B, {A}}, {"gameres/../../escape.unity3d", {}}});
    InitializeWithManifest();
    try {
        Rm().LoadAssetBundle("a");
        ADD_FAILURE() << "a cycle must be refused";
    } catch (const std::runtime_error& ex) {
        EXPECT_NE(std::string(ex.what()).find("dependency cycle"), std::string::npos) << ex.what();
    }
    auto cyclic = Start(Rm().LoadAssetBundleAsync("b"));
    ASSERT_TRUE(RunUntil([&] { return cyclic->done; }));
    EXPECT_NE(cyclic->Message().find("dependency cycle"), std::string::npos) << cyclic->Message();

    // The naming rule turns the first name into "gameres/../outside.unity3d"; the other two
    // already end in the suffix and are used as written. Being listed in the manifest does not
    // help the second.
    for (const char* name : {"../outside", "gameres/../../escape.unity3d", "/etc/passwd.unity3d"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Rm().LoadAssetBundle(name), std::invalid_argument);
    }
}

TEST_F(RegistryTest, AVeryLongChainIsBoundedInsteadOfRecursingWithoutLimit) {
    std::map<std::string, std::vector<std::string>> deps;
    // Each bundle lists only the next one first, so every first load nests one level deeper.
    const int N = static_cast<int>(ResourceManager::MAX_DEPENDENCY_DEPTH) + 8;
    for (int i = 0; i < N; ++i) {
        std::vector<std::string> all;
        for (int j = i + 1; j < N; ++j) all.push_back("gameres/c" + std::to_string(j) + ".unity3d");
        deps["gameres/c" + std::to_string(i) + ".unity3d"] = all;
    }
    WriteManifest(deps);
    InitializeWithManifest();
    try {
        Rm().LoadAssetBundle("c0");
        ADD_FAILURE() << "the chain must be bounded";
    } catch (const std::runtime_error& ex) {
        EXPECT_NE(std::string(ex.what()).find("deeper than"), std::string::npos) << ex.what();
    }
    // Starting at c1 leaves a chain of MAX_DEPENDENCY_DEPTH + 7 bundles, still over the limit, and
    // the asynchronous path has to notice it too.
    auto async = Start(Rm().LoadAssetBundleAsync("c1"));
    ASSERT_TRUE(RunUntil([&] { return async->done; }));
    EXPECT_NE(async->Message().find("deeper than"), std::string::npos) << async->Message();
}

TEST_F(RegistryTest, VariantsRemapToTheMostPreferredVariantBundle) {
    // Variant bundles are "base.variant" keys; these end in the bundle suffix to stay registry keys.
    const std::string P = "gameres/p.unity3d", SD = "gameres/a.sd.unity3d", HD = "gameres/a.hd.unity3d",
                      B = "gameres/b.unity3d";
    WriteManifest({{P, {SD, B}}, {SD, {}}, {HD, {}}, {B, {}}}, {SD, HD});
    InitializeWithManifest();
    // The order is the preference. P lists the sd bundle, but "hd" comes first and such a variant
    // exists, so the hd bundle is loaded in its place; B is no variant and stays as it is.
    Rm().m_Variants = {"hd", "sd"};
    Rm().LoadAssetBundle("p");
    EXPECT_EQ(Rm().m_Dependencies.at(P), (std::vector<std::string>{HD, B}));
    EXPECT_EQ(Count(HD), 1);
    EXPECT_EQ(Count(SD), 0);

    Rm().m_Variants.clear();
    // The list is worked out when a bundle is first loaded, so P has to be released and loaded
    // again before the changed variants take effect.
    Rm().UnloadAssetBundle("p", false);
    Rm().LoadAssetBundle("p");
    EXPECT_EQ(Rm().m_Dependencies.at(P), (std::vector<std::string>{SD, B})) << "no variants: names unchanged";
}

TEST_F(RegistryTest, FailedReadsRaiseAndBytesThatAreNoBundleGiveAnEmptyRecord) {
    InitializeBundleMode();
    // A file that cannot be read throws and leaves no entry behind, so a later request would start
    // afresh.
    EXPECT_THROW(Rm().LoadAssetBundle("missing"), std::runtime_error);
    EXPECT_EQ(Rm().bundles->count("gameres/missing.unity3d"), 0u);
    std::filesystem::create_directories(Folder() / "gameres");
    testsupport::WriteFile(Folder() / "gameres/junk.unity3d", "not a bundle");
    // The file can be read but holds no bundle: the request succeeds, and the empty record is
    // registered and counted like any other.
    auto junk = Rm().LoadAssetBundle("junk");
    EXPECT_FALSE(junk->m_AssetBundle);
    EXPECT_EQ(Count("gameres/junk.unity3d"), 1);
    EXPECT_EQ(Rm().LoadAssetBundle("junk"), junk) << "not tried again while registered";
}

TEST_F(RegistryTest, ReleasingAnUnknownNameOrInBuiltinModeOnlyFreesUnusedAssets) {
    WriteBundle("gameres/p.unity3d");
    InitializeBundleMode();
    Rm().LoadAssetBundle("p");
    Rm().UnloadAssetBundle("never", false);
    // Switching to builtin mode keeps the table, but the release that follows no longer touches
    // it, so the count stays at 1.
    Rm().Initialize(false);
    Rm().UnloadAssetBundle("p", false);
    EXPECT_EQ(Count("gameres/p.unity3d"), 1);
    EXPECT_FALSE(log->ContainsAny("卸载资源"));
}

TEST_F(RegistryTest, AsynchronousRequestForARegisteredBundleYieldsOnceFirst) {
    WriteBundle("gameres/p.unity3d");
    InitializeBundleMode();
    auto record = Rm().LoadAssetBundle("p");
    // The reference is taken only after the wait of one frame, so the count is still 1 when the
    // call returns.
    auto out = Start(Rm().LoadAssetBundleAsync("p"));
    EXPECT_FALSE(out->done) << "never within the call";
    EXPECT_EQ(Count("gameres/p.unity3d"), 1);
    engine.RunFrame();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(*out->value, record);
    EXPECT_EQ(Count("gameres/p.unity3d"), 2);

    // Released in between: the request fails.
    auto gone = Start(Rm().LoadAssetBundleAsync("p"));
    Rm().UnloadAssetBundle("p", false);
    Rm().UnloadAssetBundle("p", false);
    engine.RunFrame();
    ASSERT_TRUE(gone->done);
    EXPECT_NE(gone->Message().find("released"), std::string::npos) << gone->Message();
}

TEST_F(RegistryTest, AsynchronousFirstLoadWalksDependenciesAndReadsThroughAWebRequest) {
    const std::string P = "gameres/p.unity3d", A = "gameres/a.unity3d", B = "gameres/b.unity3d";
    WriteManifest({{P, {A, B}}, {A, {B}}, {B, {}}});
    InitializeWithManifest();
    auto out = Start(Rm().LoadAssetBundleAsync("p"));
    ASSERT_TRUE(RunUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value) << out->Message();
    EXPECT_TRUE((*out->value)->m_AssetBundle);
    // The counts match those of a synchronous load of the same chain: B is held by P and by A.
    EXPECT_EQ(Count(P), 1);
    EXPECT_EQ(Count(A), 1);
    EXPECT_EQ(Count(B), 2);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, Base() + P)) << "the read logs its location";

    // Unlike the synchronous request, which throws, a missing file here gives an empty record and
    // an error in the log.
    auto missing = Start(Rm().LoadAssetBundleAsync("nothing"));
    ASSERT_TRUE(RunUntil([&] { return missing->done; }));
    ASSERT_TRUE(missing->value) << missing->Message();
    EXPECT_FALSE((*missing->value)->m_AssetBundle);
    EXPECT_TRUE(log->Contains(LogLevel::Error, " url:" + Base() + "gameres/nothing.unity3d"));
}

TEST_F(RegistryTest, OverlappingAsynchronousFirstLoadsShareOneRead) {
    WriteBundle("gameres/p.unity3d");
    InitializeBundleMode();
    auto first = Start(Rm().LoadAssetBundleAsync("p"));
    // The second request arrives while the first is still loading and joins it, so both get the
    // same record and each adds one to its count.
    auto second = Start(Rm().LoadAssetBundleAsync("p"));
    // A synchronous request meanwhile is refused, naming the bundle; the pending load goes on.
    try {
        // A synchronous request cannot wait for the pending read, so it throws.
        Rm().LoadAssetBundle("p");
        ADD_FAILURE() << "must be refused";
    } catch (const std::runtime_error& ex) {
        EXPECT_NE(std::string(ex.what()).find("gameres/p.unity3d"), std::string::npos) << ex.what();
    }
    ASSERT_TRUE(RunUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->value) << first->Message();
    ASSERT_TRUE(second->value) << second->Message();
    EXPECT_EQ(*first->value, *second->value);
    EXPECT_EQ(Count("gameres/p.unity3d"), 2);
    EXPECT_EQ(log->Count(LogLevel::Warning, "LoadFile::>> "), 1u) << "one read";
}

TEST_F(RegistryTest, AManifestThatCannotBeReadFailsInitializeAsyncWithItsReason) {
    WriteManifest({{"gameres/p.unity3d", {"gameres/p.unity3d"}}});
    auto out = StartVoid(Rm().InitializeAsync(true));
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(out->error);
    EXPECT_NE(out->Message().find("bundle \"gameres/p.unity3d\" lists itself as a dependency"), std::string::npos)
        << out->Message();
    // The message gives the reason the manifest was rejected, not a general complaint that the
    // bundle has no asset in it.
    EXPECT_EQ(out->Message().find("holds no asset"), std::string::npos) << out->Message();
    EXPECT_FALSE(Rm().manifest);
}

TEST_F(RegistryTest, AFailedInitializeAsyncFailsItsTaskAndKeepsTheEarlierManifest) {
    WriteManifest({{"gameres/p.unity3d", {}}});
    InitializeWithManifest();
    auto earlier = Rm().manifest;
    // With its file deleted, the second initialization cannot load the manifest bundle.
    std::filesystem::remove(Folder() / "StreamingAssets");
    auto out = StartVoid(Rm().InitializeAsync(true));
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(out->error);
    EXPECT_NE(out->Message().find("StreamingAssets"), std::string::npos) << out->Message();
    EXPECT_EQ(Rm().manifest, earlier);
    EXPECT_TRUE(Rm().manifest) << "the dropped table's bundles stay loaded, as does the manifest in one";
    // The table is replaced even though the initialization fails, so the counts of the earlier one
    // are no longer there to look up.
    EXPECT_TRUE(Rm().bundles->empty()) << "a new, empty table";
}
