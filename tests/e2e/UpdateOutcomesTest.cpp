// The four outcomes of a start against a real web server, and a server that is down at first.
#include "EndToEndFixture.h"

#include "engine/prefs/PlayerPrefs.h"

#include <chrono>
#include <thread>

using namespace e2e;

// Two starts in one data folder. The first moves from the packaged version 1 to version 2 on the
// server, and the second takes version 3, where a single file differs. The request counts then
// show that only the changed file was fetched.
TEST_P(EndToEndEachRuntime, FreshInstallThenFileUpdateWithFramesForwarded) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["config/game.json"] = R"({"tables":6})";
    v2.main["GameRes/events/winter.unity3d"] = Pattern(300000, 2);
    harness->Publish(v2, 1, -1, 2, true, false);
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_EQ(harness->Mismatches("Poker.txt"), std::vector<std::string>{});
    EXPECT_TRUE(StartedWith(2)) << harness->LastLog();
    EXPECT_TRUE(LogHas("HotFix: frames reach the game logic")) << "the frame hooks run before the run ends";

    ContentSource v3 = v2;
    v3.main["GameRes/events/winter.unity3d"] = Pattern(310000, 3);
    harness->Publish(v3, 1, -1, 3, true, false);
    // The first start made requests of its own, so the counters are reset here to make the counts
    // below belong to the second start alone.
    proxy->ResetCounters();
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_TRUE(StartedWith(3)) << harness->LastLog();
    EXPECT_EQ(proxy->RequestCount(ContentPath("GameRes/events/winter.unity3d")), 1);
    EXPECT_EQ(proxy->RequestCount(ContentPath("GameRes/hall/lobby.unity3d")), 0) << "current files are not fetched";
}

TEST_P(EndToEndEachRuntime, PackageUpdateAndModuleCheck) {
    // The third argument is 4 here, where the file update test passes -1. It comes back at the end
    // of the test as the stored ZipVersion.
    harness->Publish(Base(), 1, 4, 1, false, true);
    ContentSource v2 = Base();
    v2.main["GameRes/events/winter.unity3d"] = Pattern(200000, 4);
    v2.modules["Poker"]["Poker/rules.txt"] = "texas rules";
    v2.modules["Slots"]["Slots/reels.bin"] = Pattern(1000, 5);
    harness->Publish(v2, 1, 4, 2, true, false);
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    EXPECT_TRUE(LogHas("Hall update completed!"));
    EXPECT_TRUE(StartedWith(2)) << harness->LastLog();
    ExpectDataFolderCurrent();
    // The downloaded archive must not stay in the data folder after a completed update.
    EXPECT_FALSE(fs::exists(harness->DataRoot() / "temp.zip"));
    // The module check downloads nothing: both modules are stale here, so neither is recorded.
    engine::PlayerPrefs::Open((harness->DataRoot() / "prefs.sqlite3").string());
    // The default of -1 differs from the expected 4, so a missing key cannot pass as a recorded
    // version.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("ZipVersion", -1), 4);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("Poker"));
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("Slots"));
    engine::PlayerPrefs::Close();
    EXPECT_NE(harness->LastLog().find("子游戏Poker 需要更新"), std::string::npos) << harness->LastLog();
}

// Each TEST_P body above runs twice, once per runtime form, and FormName supplies the suffix of
// the test names.
INSTANTIATE_TEST_SUITE_P(Runtimes, EndToEndEachRuntime, ::testing::Values(NATIVE_FORM, INTERPRETED_FORM), FormName);

// The server's second argument is 2 against the packaged 1. The run must end with status 2 before
// files.txt is requested, and leave version.txt as packaged.
TEST_F(EndToEnd, AnotherAppGenerationHaltsAndWritesNothing) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    harness->Publish(Base(), 2, -1, 5, true, false);
    ASSERT_EQ(Run(), 2) << harness->LastLog();
    std::string record = LauncherHarness::ReadFile(harness->DataFolder() / "version.txt");
    EXPECT_EQ(record, LauncherHarness::ReadFile(harness->AppDir() / "StreamingAssets/version.txt"))
        << "the local record stays the packaged one";
    EXPECT_EQ(proxy->RequestCount(ContentPath("files.txt")), 0);
    ASSERT_EQ(Run(), 2) << "the same decision at every start";
}

TEST_F(EndToEnd, TheLauncherWaitsForAServerThatIsDownAndRetriesOncePerSecond) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["config/game.json"] = R"({"tables":9})";
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->GoDown();
    auto launcher = harness->StartLauncher(proxy->BaseUrl(), 60);
    // Counts the checks made so far by counting their marker in the log. The search resumes one
    // character after each hit, so no marker is counted twice.
    auto checks = [&] {
        const std::string log = harness->LastLog();
        size_t n = 0;
        for (size_t p = log.find("CheckVersion---"); p != std::string::npos; p = log.find("CheckVersion---", p + 1))
            ++n;
        return n;
    };
    // The outage lasts until three checks have failed, however long that takes on this machine;
    // the rate is then judged against the time it really took.
    const auto start = std::chrono::steady_clock::now();
    // The 30 second cap keeps the test from hanging if the launcher stops checking.
    while (checks() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The count is taken before the clock and before the server comes up, so it holds only checks
    // from the outage. Three checks over about 2 seconds give 3 <= 4.0 and pass; three within 20
    // ms give 3 <= 2.02 and fail.
    const size_t failed = checks();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    proxy->ComeUp();
    auto status = launcher->Wait(60);
    ASSERT_EQ(status, 0) << harness->LastLog();
    EXPECT_GE(failed, 3u) << "failed checks are repeated";
    EXPECT_LE(static_cast<double>(failed), elapsed + 2.0) << "once per second, not in a tight loop";
    ExpectDataFolderCurrent();
}
