// The module check after a file-list sync: progress from 0.97 to 1 in 32-bit steps, the module
// preferences, stale modules, empty and null module lists, and a module without progress callback.
#include "UpdateFlowFixture.h"

#include "engine/core/LogSinks.h"

using engine::LogLevel;
using engine::PlayerPrefs;
using namespace updatetest;

namespace {

// Serves both as local content and as a module's list; a module that lists just this has nothing
// stale.
const std::vector<FileSpec> CURRENT = {{"m/shared.txt", "shared"}};

// Local list generation 3, server 4: the check syncs "files.txt" (already current) and then
// examines the server record's modules.
class ModuleCheckTest : public UpdateFlowFixture {
protected:
    // Launches as its last step, so module lists, preferences and stale files have to be in place
    // before the call.
    void Start(const std::string& serverRecord, bool withProgress = true) {
        const std::string local = VersionJson(1, -1, 3);
        Package({}, local);
        Local(CURRENT, local);
        ServeVersion(serverRecord);
        // The main list names no file here, so it protects none, and a module's stale file may be
        // deleted.
        ServeList("files.txt", {});
        Launch(withProgress);
    }
};

TEST_F(ModuleCheckTest, CurrentModulesAreRecordedAndProgressReachesOne) {
    ServeList("poker.txt", CURRENT);
    ServeList("teen.txt", CURRENT);
    // An older value than the 4 a current module receives, so an unwanted write would show.
    PlayerPrefs::SetInt("rummy", 1);
    // The middle module's list names a file that is stale locally.
    ServeList("rummy.txt", {{"m/shared.txt", "shared"}, {"m/rummy.txt", "new rummy"}});
    Spit(DataFolder() / "m/rummy.txt", "old rummy");
    Start(VersionJson(1, -1, 4, {"poker", "rummy", "teen"}));
    ASSERT_TRUE(RunUntilEnded());

    EXPECT_EQ(done, 1);
    // The remaining 0.03 is shared by three modules, 0.01 each: 0.98, 0.99, 1.00. The stale module
    // moves the bar like the others. The comparison allows 1e-6 because the steps are added up in
    // 32-bit floats.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_NEAR(progress[0], 0.98f, 1e-6);
    EXPECT_NEAR(progress[1], 0.99f, 1e-6);
    EXPECT_NEAR(progress[2], 1.00f, 1e-6);
    // A current module is recorded under its own name with the small version of the server record,
    // 4. The stale one keeps its 1.
    EXPECT_EQ(PlayerPrefs::GetInt("poker", -1), 4);
    EXPECT_EQ(PlayerPrefs::GetInt("rummy", -1), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("teen", -1), 4);
    // The check only deletes the stale file; it downloads nothing.
    EXPECT_FALSE(fs::exists(DataFolder() / "m/rummy.txt"));
    EXPECT_EQ(Requests("m/rummy.txt"), 0);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "================数字=========3"));
    EXPECT_TRUE(log->Contains(LogLevel::Info, "数字=============0.97"));
    // Modules are asked one after another, in list order.
    std::vector<std::string> asked;
    // Keeps the requests for module lists: content files under m/, the main list and the version
    // record are left out, and the content prefix is cut off.
    for (const auto& r : server->Requests())
        if (r.path.size() > 4 && r.path.find("/m/") == std::string::npos && r.path.ends_with(".txt") &&
            !r.path.ends_with("/files.txt") && !r.path.ends_with("/version.txt"))
            asked.push_back(r.path.substr(CONTENT.size()));
    EXPECT_EQ(asked, (std::vector<std::string>{"poker.txt", "rummy.txt", "teen.txt"}));
}

TEST_F(ModuleCheckTest, EmptyOrNullModuleListFinishesAtOnce) {
    const std::string records[] = {VersionJson(1, -1, 4),
                                   "{\"largeVersion\":1,\"zipVersion\":-1,\"smallVersion\":4,\"moudleList\":null}"};
    for (const std::string& record : records) {
        SCOPED_TRACE(record);
        Start(record);
        ASSERT_TRUE(RunUntilEnded());
        EXPECT_EQ(done, 1);
        // With no modules there is nothing to share the rest of the bar among, so no step is
        // reported, yet the server record is still stored as received.
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), record);
        // Start then writes local generation 3 again, so the second record is an update too and
        // not already current.
        EndRun();
    }
}

TEST_F(ModuleCheckTest, WithoutProgressCallbackPreferencesAreStillWritten) {
    ServeList("poker.txt", CURRENT);
    Start(VersionJson(1, -1, 4, {"poker"}), false);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(PlayerPrefs::GetInt("poker", -1), 4);
    EXPECT_EQ(log->Count(LogLevel::Info, "数字============="), 0u);
}

TEST_F(ModuleCheckTest, ModuleNamedLikeALauncherKeyDoesNotOverwriteIt) {
    ServeList("ZipVersion.txt", CURRENT);
    // The module is current, so recording it in the usual way would replace this -1 with 4.
    PlayerPrefs::SetInt("ZipVersion", -1);
    Start(VersionJson(1, -1, 4, {"ZipVersion"}));
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), -1);
    EXPECT_EQ(progress.size(), 1u);
}

TEST_F(ModuleCheckTest, AModuleNamedOutsideTheContentPathIsNotAskedForAndCountsAsNotCurrent) {
    ServeList("poker.txt", CURRENT);
    // A list that really exists where the climbing name leads, so a request for it would succeed
    // and be counted.
    Spit(root / "www" / "evil.txt", ListText(CURRENT));
    Start(VersionJson(1, -1, 4, {"../../../../evil", "poker"}));
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(progress.size(), 2u) << "the bar still moves by one step per module";
    EXPECT_EQ(server->RequestCount("/evil.txt"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("poker", -1), 4);
    EXPECT_FALSE(PlayerPrefs::HasKey("../../../../evil"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "module \"../../../../evil\" is not checked: "));
}

} // namespace

TEST_F(ModuleCheckTest, AModuleListNeverDeletesAFileTheMainListNames) {
    const std::vector<FileSpec> main = {{"m/shared.txt", "shared"}};
    // The module's list disagrees with the main list about the shared file.
    ServeList("poker.txt", {{"m/shared.txt", "the module's idea of it"}});
    // Start is not used because it serves an empty main list, and this test needs the main list to
    // name the shared file.
    const std::string local = VersionJson(1, -1, 3);
    Package({}, local);
    Local(main, local);
    ServeVersion(VersionJson(1, -1, 4, {"poker"}));
    ServeList("files.txt", main);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // The file matches the main list but not the module's. Judged by the module alone it would be
    // stale and deleted, and the finished sync would have lost a file it had just confirmed.
    EXPECT_EQ(Slurp(DataFolder() / "m/shared.txt"), "shared");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "(conflict)"));
    EXPECT_FALSE(PlayerPrefs::HasKey("poker")) << "the module is still not current";
}
