// The package update through the version check's package outcome: capped progress, a missing or
// damaged archive (a failed update that the next start repeats), hostile entry names, and the
// host-page calls of the browser build.
#include "UpdateFlowFixture.h"

#include "engine/core/LogSinks.h"
#include "support/ZipWriter.h"

#include <algorithm>

using engine::LogLevel;
using engine::PlayerPrefs;
using testsupport::ZipMethod;
using testsupport::ZipWriter;
using namespace updatetest;

namespace {

// Local content of package generation 5 whose preference says 4: the check picks the package.
class PackageUpdateTest : public UpdateFlowFixture {
protected:
    // The local and packaged records say zip version 5, the preference 4 and the server 6. The
    // module poker has an empty list, so it becomes current as soon as the module check runs, and
    // its preference key tells whether the update got that far.
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        Package({}, localRecord);
        Local({{"a.txt", "alpha one"}, {"keep.txt", "not in the archive"}}, localRecord);
        PlayerPrefs::SetInt("ZipVersion", 4);
        ServeVersion(serverRecord);
        ServeList("poker.txt", {});
    }
    // The archive as the server offers it. Writing or replacing this file changes what the next
    // request receives.
    fs::path Hall() const { return ContentFolder() / "Hall.zip"; }
    // Checks the traces of a completed update: callback, local record, preference and module key.
    // The preference has to stay at 4, because that is what makes the next start choose the
    // package again.
    void ExpectNothingRecorded() {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), localRecord);
        EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 4);
        EXPECT_FALSE(PlayerPrefs::HasKey("poker"));
    }

    // Both records are member initialisers, so they are set before SetUp uses them although they
    // are declared below it.
    const std::string localRecord = VersionJson(1, 5, 3);
    const std::string serverRecord = VersionJson(1, 6, 3, {"poker"});
};

TEST_F(PackageUpdateTest, ExtractsOverTheDataFolderAndKeepsProgressAtMostTheCap) {
    std::string big(3 * 1024 * 1024, '\0');
    // The product is shifted before the cast keeps its low byte, so a byte depends on its
    // position: index 1 gives 324027, low byte 187. A block lost or out of place would break the
    // comparison with the extracted file.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    // Stored without compression, so the download is at least 3 MiB long.
    ZipWriter(Hall().string()).File("a.txt", "alpha two").File("res/big.bin", big, ZipMethod::Store);

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    EXPECT_EQ(Slurp(DataFolder() / "res/big.bin"), big);
    EXPECT_EQ(Slurp(DataFolder() / "keep.txt"), "not in the archive");
    EXPECT_FALSE(fs::exists(TempArchive()));
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), serverRecord);
    // The preference takes 5, the zip version of the local and packaged records, although the
    // server record says 6.
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 5);

    // The download's share of the bar, then the one module's step to 1.
    ASSERT_GE(progress.size(), 2u);
    // The last report is left out because it belongs to the module check. The size check above
    // keeps the range from being empty; with one report max_element would return the end of the
    // range, which is that last report.
    EXPECT_LE(*std::max_element(progress.begin(), progress.end() - 1), 0.97f);
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "Hall download progress: "));
    EXPECT_TRUE(log->Contains(LogLevel::Info, "Hall update completed!"));
    // Only the browser build has a host page to call.
    EXPECT_FALSE(log->ContainsAny("UnityCallJsLoad"));
}

TEST_F(PackageUpdateTest, AMissingArchiveIsRetriedWithBackOffAndFetchedByItsGeneration) {
    Launch();
    const std::string failure = "Error downloading Hall update: HTTP/1.1 404";
    ASSERT_TRUE(engine.RunUntil([&] { return log->Count(LogLevel::Error, failure) >= 2; }, 10.0));
    // The clock is not advanced during these frames, so a retry that waits for its back-off cannot
    // come due.
    RunFrames(20);
    EXPECT_EQ(log->Count(LogLevel::Error, failure), 2u) << "the first retry at once, the next one waits";
    ExpectNothingRecorded();

    ZipWriter(Hall().string()).File("a.txt", "alpha two");
    // At most 200 steps of 0.25, or 50 seconds on the test's clock. Each step also runs the engine
    // briefly, so that a retry that has come due can do its transfer.
    for (int i = 0; i < 200 && done == 0; ++i) {
        clock->Advance(0.25);
        engine.RunUntil([&] { return done > 0; }, 0.05);
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    // The address carries the server's zip version, 6, not the 5 that ends up in the preference.
    EXPECT_EQ(server->LastRequest(CONTENT + "Hall.zip").target, CONTENT + "Hall.zip?v=6");
}

TEST_F(PackageUpdateTest, ACutDownloadResumesAfterItsLastByte) {
    std::string big(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    ZipWriter(Hall().string()).File("res/big.bin", big, ZipMethod::Store);
    // One response is cut after 700000 bytes, inside an archive of more than 2 MiB.
    server->CutAfter(700000, CONTENT + "Hall.zip", 1);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "res/big.bin"), big);
    const auto last = server->LastRequest(CONTENT + "Hall.zip");
    // Byte positions count from 0, so with bytes 0 to 699999 on disk the rest begins at 700000.
    // If-Range asks for that part only if the archive is unchanged; otherwise the server answers
    // with the whole, and two different archives are never joined.
    EXPECT_EQ(last.Header("Range").value_or(""), "bytes=700000-");
    EXPECT_TRUE(last.Header("If-Range").has_value());
    EXPECT_EQ(Requests("Hall.zip"), 2);
}

TEST_F(PackageUpdateTest, AnArchiveOverTheCapEndsTheUpdateWithItsCause) {
    // Set before Launch. The stored entry alone has 5000 bytes, so the archive is over the cap of
    // 1000 and is refused without being fetched.
    UpdateSettings::Current().maxArchiveBytes = 1000;
    ZipWriter(Hall().string()).File("a.txt", std::string(5000, 'x'), ZipMethod::Store);
    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 10.0));
    EXPECT_NE(failures[0].find("exceed the cap of 1000"), std::string::npos) << failures[0];
    EXPECT_EQ(Requests("Hall.zip"), 0);
    ExpectNothingRecorded();
}

TEST_F(PackageUpdateTest, ABodyWithoutALengthThatPassesTheCapEndsTheUpdateOnceAndKeepsNothing) {
    // The whole body passes the cap (a server sending for ever, cut down to what a test can hold).
    UpdateSettings::Current().maxArchiveBytes = 100000;
    testsupport::HttpResponse endless;
    endless.closeDelimited = true;
    // The lambda copies the response as it is now, still without a body. The body is filled in
    // afterwards for GET, so the order of these statements decides what each handler sends. With
    // the length left out, the cap can be noticed only while the body arrives.
    server->Handle("HEAD", CONTENT + "Hall.zip", [endless](const testsupport::HttpRequest&) { return endless; });
    endless.body = std::string(300000, 'z');
    server->Handle("GET", CONTENT + "Hall.zip", [endless](const testsupport::HttpRequest&) { return endless; });
    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 10.0)) << "the body was taken for a retry";
    EXPECT_NE(failures[0].find("passes the cap of 100000 bytes"), std::string::npos) << failures[0];
    // Forty seconds on the test's clock, with frames in between, give a waiting retry ample time
    // to show itself.
    for (int i = 0; i < 40; ++i) {
        clock->Advance(1.0);
        RunFrames(2);
    }
    EXPECT_EQ(server->RequestCount(CONTENT + "Hall.zip", "GET"), 1) << "fetched again in the same run";
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(fs::exists(TempArchive()));
    ExpectNothingRecorded();
}

TEST_F(PackageUpdateTest, ALinkPlantedAtTheArchivesPlaceIsRemovedNotWrittenThrough) {
    ZipWriter(Hall().string()).File("a.txt", "alpha two");
    const fs::path victim = root / "victim.bin";
    Spit(victim, "keep");
    // Opening the temporary archive for writing through this link would overwrite the victim.
    fs::create_symlink(victim, TempArchive());
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    // This check follows links and the victim still exists, so a link left behind would be noticed
    // too.
    EXPECT_FALSE(fs::exists(TempArchive()));
}

TEST_F(PackageUpdateTest, TooLittleFreeSpaceForTheArchiveEndsTheUpdateAndKeepsNoPartialArchive) {
    ZipWriter(Hall().string()).File("a.txt", std::string(5000, 'x'), ZipMethod::Store);
    Spit(TempArchive(), "part of an earlier download");
    // More than a disk has free. Half of the maximum, not all of it, leaves room to add the
    // archive's size without wrapping round to a small number.
    UpdateSettings::Current().freeSpaceMargin = UINT64_MAX / 2;
    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 10.0));
    EXPECT_NE(failures[0].find("not enough free space for the package archive"), std::string::npos) << failures[0];
    EXPECT_FALSE(fs::exists(TempArchive()));
    ExpectNothingRecorded();
}

TEST_F(PackageUpdateTest, DamagedArchiveIsAFailedUpdateThatTheNextStartRepeats) {
    {
        ZipWriter zip(Hall().string());
        zip.File("one.txt", std::string(5000, '1')).File("two.txt", std::string(5000, '2'));
        zip.File("three.txt", std::string(50000, '3')).File("four.txt", "4");
    }
    // Damages the first four data bytes of the third entry, after the writer's block has ended.
    // Entries one and two can still be extracted, and four.txt shows whether extraction went on
    // past the damage.
    ZipWriter::Overwrite(Hall().string(), ZipWriter::EntryDataOffset(Hall().string(), "three.txt"), "\xff\xff\xff\xff");

    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return log->ContainsAny("==================+++++++++======"); }, 10.0));
    RunFrames(10);
    EXPECT_EQ(failures.size(), 1u) << "a damaged archive ends the update with its cause";
    EXPECT_EQ(Slurp(DataFolder() / "one.txt"), std::string(5000, '1'));
    EXPECT_EQ(Slurp(DataFolder() / "two.txt"), std::string(5000, '2'));
    EXPECT_FALSE(fs::exists(DataFolder() / "four.txt"));
    // The damaged archive must not stay, or the next start could take it for a download to
    // continue.
    EXPECT_FALSE(fs::exists(TempArchive()));
    ExpectNothingRecorded();

    // A sound archive takes the damaged one's place. The preference is still 4, so the relaunch
    // picks the package again.
    ZipWriter(Hall().string()).File("four.txt", "4");
    Relaunch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Slurp(DataFolder() / "four.txt"), "4");
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 5);
}

TEST_F(PackageUpdateTest, HostileEntriesLeaveEverythingOutsideTheDataFolderUntouched) {
    const fs::path sentinel = root / "sentinel.txt";
    const fs::path outside = root / "outside";
    Spit(sentinel, "sentinel");
    fs::create_directories(outside);
    // The order matters: each link comes before the entry that would write through it, so a link
    // that had been created would lead the next entry outside. The plain files at both ends show
    // that extraction works before the hostile entries and goes on after them.
    ZipWriter(Hall().string())
        .File("before.txt", "before")
        .File("../sentinel.txt", "climbed")
        .File("../../sentinel.txt", "climbed twice")
        .File(sentinel.string(), "absolute")
        .Symlink("escape", outside.string())
        .File("escape/planted.txt", "through the link")
        .Symlink("sentinel-link", sentinel.string())
        .File("sentinel-link", "through the file link")
        .File("after.txt", "after");

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Slurp(sentinel), "sentinel");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(Slurp(DataFolder() / "before.txt"), "before");
    EXPECT_EQ(Slurp(DataFolder() / "after.txt"), "after");
    // This looks at the path itself and not at a target, so a plain file or folder of the same
    // name is allowed.
    EXPECT_FALSE(fs::is_symlink(DataFolder() / "escape"));
    EXPECT_FALSE(fs::is_symlink(DataFolder() / "sentinel-link"));
    // Skipped entries are not damage: the package counts as done.
    EXPECT_EQ(done, 1);
}

// The browser build reads its packaged content by web address: no list is found there, only the
// version record, and the package update asks the host page to show and hide its loading view.
TEST_F(UpdateFlowFixture, BrowserBuildFetchesThePackagedRecordAndCallsTheHostPage) {
    engine::Application::SetPlatform(engine::RuntimePlatform::WebGLPlayer);
    engine::Application::SetStreamingAssetsPath(server->Url("/pkg"));
    const std::string packaged = VersionJson(1, 2, 1);
    Spit(root / "www/pkg/version.txt", packaged);
    Spit(root / "www/pkg/files.txt", ListText({{"a.txt", "alpha"}}));
    Spit(root / "www/pkg/a.txt", "alpha");
    const fs::path content = root / "www/Download/Phone/WebGL_H5/StreamingAssets";
    Spit(content / "version.txt", packaged);
    fs::create_directories(content);
    ZipWriter((content / "Hall.zip").string()).File("b.txt", "bravo");

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // The list and a.txt are both on the server, so the file is missing because no list was looked
    // for, not because it could not be fetched.
    EXPECT_FALSE(fs::exists(DataFolder() / "a.txt"));
    EXPECT_EQ(Slurp(DataFolder() / "b.txt"), "bravo");
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 2);
    auto infos = log->Messages(LogLevel::Info);
    // Gives the position of a message, or the number of messages if it is missing. A missing end
    // call would therefore pass the first comparison, and the second one rules that out. Together
    // they prove that both calls were logged, in this order.
    auto at = [&](const std::string& text) { return std::find(infos.begin(), infos.end(), text) - infos.begin(); };
    EXPECT_LT(at("host page call: UnityCallJsLoadStart()"), at("host page call: UnityCallJsLoadEnd()"));
    EXPECT_LT(at("host page call: UnityCallJsLoadEnd()"), static_cast<long>(infos.size()));
}

} // namespace
