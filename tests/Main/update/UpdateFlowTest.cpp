// The start routine and the version check end to end: the four outcomes and what each writes,
// the first start after installation, a newer app over older content and an unreachable server.
#include "UpdateFlowFixture.h"

#include "Main/update/ContentSettleFlush.h"
#include "Main/update/ContentSettleMarker.h"

#include "engine/core/FileUtil.h"
#include "engine/core/LogSinks.h"
#include "support/ZipWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using engine::LogLevel;
using engine::PlayerPrefs;
using namespace updatetest;

namespace {

// The two sets differ in a.txt alone, and "alpha one" and "alpha two" are both nine bytes long, so
// a comparison by size would miss the change and only the digest shows it.
const std::vector<FileSpec> CONTENT_V1 = {{"a.txt", "alpha one"}, {"lua/b.txt", "bravo one"}};
const std::vector<FileSpec> CONTENT_V2 = {{"a.txt", "alpha two"}, {"lua/b.txt", "bravo one"}};

// The parent folder has to exist before the writer opens the path. There is no explicit Close: the
// writer goes out of scope on return, before a test lets the flow ask for the archive.
void WriteHall(const fs::path& path, const std::vector<FileSpec>& files) {
    fs::create_directories(path.parent_path());
    testsupport::ZipWriter zip(path.string());
    for (const auto& f : files) zip.File(f.path, f.data);
}

} // namespace

// ---- the four outcomes ----------------------------------------------------------------------

struct OutcomeCase {
    // More than a label: it becomes the test's suffix, and the last check of the test body
    // compares it with "b_package", so renaming that case changes what is expected of the log.
    const char* name;
    std::string serverVersion;
    int storedZipVersion; // the "ZipVersion" preference before the run
    // expected
    bool updateCallback;
    // Only "server" is compared for; any other word selects the local record written before the
    // run.
    std::string localAfter; // "server" or "old"
    int zipVersionAfter;
    // Seen from two sides after the run: a request for poker.txt and the presence of a "poker"
    // preference. Both must agree with this flag.
    bool modulesChecked;
    std::string aAfter; // content of a.txt after the run
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in a
// failure; without it the struct would be shown as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class VersionOutcomeTest : public UpdateFlowFixture, public ::testing::WithParamInterface<OutcomeCase> {};

// Local content: generation 1, package 5, file list 3, in line with the packaged record.
TEST_P(VersionOutcomeTest, EndsInItsOutcomeAndWritesOnlyWhatItOwns) {
    // Packaged and local record are the same string, so nothing calls for an extraction and a.txt
    // can change only through the server's content.
    const OutcomeCase& c = GetParam();
    const std::string local = VersionJson(1, 5, 3, {"poker"});
    Package({}, local);
    Local(CONTENT_V1, local);
    PlayerPrefs::SetInt("ZipVersion", c.storedZipVersion);
    ServeVersion(c.serverVersion);
    ServeList("files.txt", CONTENT_V2);
    ServeList("poker.txt", {});
    // The newer archive and list are served in every case, including those that must not use them.
    // That makes "alpha one" after the run proof that the flow left them alone, not that they
    // could not be had.
    WriteHall(ContentFolder() / "Hall.zip", CONTENT_V2);

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    RunFrames(5); // nothing more may follow the callback

    EXPECT_EQ(done, c.updateCallback ? 0 : 1);
    EXPECT_EQ(outdated, c.updateCallback ? 1 : 0);
    EXPECT_EQ(DownLoadManager::StrongUpdate, c.updateCallback);
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), c.localAfter == "server" ? c.serverVersion : local);
    // The default -100 is no expected value, so a preference that is missing fails the comparison
    // instead of passing by chance.
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion", -100), c.zipVersionAfter);
    EXPECT_EQ(Requests("poker.txt") > 0, c.modulesChecked);
    EXPECT_EQ(PlayerPrefs::HasKey("poker"), c.modulesChecked);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), c.aAfter);
    EXPECT_FALSE(fs::exists(TempArchive()));
    EXPECT_EQ(log->Contains(LogLevel::Info, "CallJsLoadStart"), std::string(c.name) == "b_package");
}

// The local record is 1/5/3. In a, generation 2 wins although package and list differ too. In b
// the stored 4 differs from the local record's 5, so the package is fetched, and the preference
// ends at that 5, not at the server's 6. In c the server's package number 6 alone changes nothing,
// as the list number is still 3. In d the stored 5 matches, so list 4 against 3 leads to a file
// sync.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, VersionOutcomeTest,
    ::testing::Values(
        OutcomeCase{"a_newApp", VersionJson(2, 6, 4, {"poker"}), 5, true, "old", 5, false, "alpha one"},
        OutcomeCase{"b_package", VersionJson(1, 6, 4, {"poker"}), 4, false, "server", 5, true, "alpha two"},
        OutcomeCase{"c_current", VersionJson(1, 6, 3, {"poker"}), 5, false, "old", 5, false, "alpha one"},
        OutcomeCase{"d_files", VersionJson(1, 6, 4, {"poker"}), 5, false, "server", 5, true, "alpha two"}),
    [](const auto& outcome) { return std::string(outcome.param.name); });

// Halting writes nothing, so the second start finds the same local generation 1 against the
// server's 2 and must end the same way. An outcome that saved the server's record would let the
// second start through.
TEST_F(UpdateFlowFixture, NewAppGenerationOnTheServerHaltsAtEveryStart) {
    const std::string local = VersionJson(1, 5, 3);
    Package({}, local);
    Local(CONTENT_V1, local);
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeVersion(VersionJson(2, 5, 3));

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The second start has to count from zero again: outdated is expected to be 1 in each run,
        // not 2 after the second.
        if (run)
            Relaunch();
        else
            Launch();
        ASSERT_TRUE(RunUntilEnded());
        EXPECT_EQ(outdated, 1);
        EXPECT_TRUE(DownLoadManager::StrongUpdate);
    }
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), local);
    EXPECT_EQ(Requests("files.txt") + Requests("Hall.zip"), 0);
}

TEST_F(UpdateFlowFixture, UpdateSwitchOffCallsBackWithoutAnyRequest) {
    GameConfig::IsUpdate = false;
    // The package does hold content here, so the missing data folder at the end shows that the
    // switch skips the extraction as well as the requests.
    Package(CONTENT_V1, VersionJson(1, -1, 1));
    Launch();
    RunFrames(3);
    EXPECT_EQ(done, 1);
    // The bridge's page may be fetched from the same test server; no content may be.
    for (const auto& request : server->Requests())
        EXPECT_EQ(request.target.find("/StreamingAssets/"), std::string::npos) << request.target;
    EXPECT_FALSE(fs::exists(DataFolder()));
}

// ---- first start, reinstall --------------------------------------------------------------

TEST_F(UpdateFlowFixture, FreshInstallExtractsThenComparesServerWithPackagedRecord) {
    // A package number of -1 stands for a record without a package: with no "ZipVersion" stored,
    // this start must neither ask for Hall.zip nor create the preference.
    const std::string packaged = VersionJson(1, -1, 7);
    Package(CONTENT_V1, packaged);
    ServeVersion(VersionJson(1, 3, 7)); // the server's zipVersion alone triggers nothing

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), packaged);
    EXPECT_EQ(Slurp(DataFolder() / "lua/b.txt"), "bravo one");
    // The packaged list has to arrive byte for byte, since later starts compare the data folder
    // with it.
    EXPECT_EQ(Slurp(DataFolder() / "files.txt"), Slurp(PackagedFolder() / "files.txt"));
    EXPECT_FALSE(PlayerPrefs::HasKey("ZipVersion"));
    EXPECT_EQ(Requests("Hall.zip") + Requests("files.txt"), 0);
}

TEST_F(UpdateFlowFixture, NewerAppOverOlderContentWipesAndExtractsBeforeTheCheck) {
    // The local list number 9 is higher than the packaged 1, so it must be the generation, 1
    // against 2, that decides. left/over.txt is not in the package: it would survive a plain
    // overwrite and disappears only if the folder is wiped.
    Local({{"a.txt", "old alpha"}, {"left/over.txt", "from an earlier update"}}, VersionJson(1, -1, 9));
    const std::string packaged = VersionJson(2, -1, 1);
    Package(CONTENT_V1, packaged);
    // The server repeats the packaged record, which ties the order down: were the check made while
    // the local generation was still 1, the server's 2 would end the run as outdated and done
    // would stay 0.
    ServeVersion(packaged);

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // Matched character for character, "localVerson" included, so a change to the wording or the
    // run of equals signs in the flow has to be repeated here.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "version.largeVersion=============2"
                                               "===========localVerson.largeVersion==============1"));
    EXPECT_FALSE(fs::exists(DataFolder() / "left"));
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha one");
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), packaged);
}

TEST_F(UpdateFlowFixture, UnreadableLocalRecordCountsAsMissing) {
    // The text is cut off inside the JSON object. The flow must log it and then extract the
    // package as on a first start, which replaces "old alpha" and the record itself.
    Local({{"a.txt", "old alpha"}}, "{ torn");
    const std::string packaged = VersionJson(1, -1, 1);
    Package(CONTENT_V1, packaged);
    ServeVersion(packaged);

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(log->Contains(LogLevel::Error, "version.txt"));
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha one");
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), packaged);
}

// The first start after installation with a package generation in the app: the preference is
// absent, so the package is downloaded; the preference then holds the packaged generation, and
// since the server's differs, the next start downloads once more and then settles.
TEST_F(UpdateFlowFixture, FirstStartDownloadsHallAndSettlesOnTheServersGeneration) {
    Package(CONTENT_V1, VersionJson(1, 2, 1));
    const std::string serverVersion = VersionJson(1, 3, 1);
    ServeVersion(serverVersion);
    WriteHall(ContentFolder() / "Hall.zip", CONTENT_V2);

    // Run 0: no preference, local record 2, so one download; the preference becomes 2 and the
    // record the server's, with 3. Run 1: 2 against 3, a second download, preference 3. Run 2: 3
    // against 3, nothing to fetch. The download figures are running totals, because the server
    // keeps its request log across a relaunch.
    const int expectedZip[] = {2, 3, 3};
    const int expectedDownloads[] = {1, 2, 2};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run)
            Relaunch();
        else
            Launch();
        ASSERT_TRUE(RunUntilEnded());
        EXPECT_EQ(done, 1);
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), serverVersion);
        EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
        EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion", -100), expectedZip[run]);
        EXPECT_EQ(Requests("Hall.zip"), expectedDownloads[run]);
    }
}

// ---- the remote record ----------------------------------------------------------------------

TEST_F(UpdateFlowFixture, UnreachableServerIsAskedOncePerSecondUntilItAnswers) {
    const std::string local = VersionJson(1, -1, 1);
    Package({}, local);
    Local({}, local);
    ServeVersion(local);
    // A port that was just in use and released again has no listener, so connections to it are
    // refused quickly instead of running into a timeout.
    int deadPort;
    {
        testsupport::TestServer gone;
        deadPort = gone.Port();
    }
    GameConfig::SetServerBaseUrl("http://127.0.0.1:" + std::to_string(deadPort));

    // An attempt first reports the bare prefix, and a failed one reports it again with the cause
    // behind it. Counting only texts longer than the prefix therefore counts failures, not
    // attempts.
    auto checksSeen = [this] {
        size_t n = 0;
        for (const auto& m : messages) n += m.text.size() > std::string("正在检查版本:").size();
        return n;
    };
    Launch();
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // The ten seconds bound real time for the network. The retry delay runs on the manual
        // clock, which stands still until the test advances it.
        ASSERT_TRUE(engine.RunUntil([&] { return checksSeen() == attempt; }, 10.0));
        // No second request before the second has passed.
        RunFrames(20);
        // Twenty frames without any game time, then twenty more at 0.9 s, must not bring a new
        // attempt; the last 0.1 s below completes the second and releases the next one.
        clock->Advance(0.9);
        RunFrames(20);
        EXPECT_EQ(checksSeen(), attempt);
        const Message& m = messages.back();
        EXPECT_EQ(m.fileName, "");
        EXPECT_EQ(m.fraction, 0.0f);
        EXPECT_EQ(m.text.rfind("正在检查版本:", 0), 0u) << m.text;
        clock->Advance(0.1);
    }
    // The address changes while the flow is waiting, so the next attempt must build its URL
    // afresh. One that kept the first URL would never reach this server.
    GameConfig::SetServerBaseUrl(server->BaseUrl());
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // Still three: the successful attempt adds no message with a cause. The live server sees a
    // single request because the three earlier ones went to the dead port.
    EXPECT_EQ(checksSeen(), 3u);
    EXPECT_EQ(Requests("version.txt"), 1);
}

TEST_F(UpdateFlowFixture, UnreadableRemoteRecordIsRetriedLikeAFailedFetch) {
    const std::string local = VersionJson(1, -1, 1);
    Package({}, local);
    Local({}, local);
    // Three kinds of unusable answer, then a good one. The third is valid JSON, but 4294967296 is
    // 2^32, one more than 32 bits can hold; cut down to 32 bits it would turn into generation 0.
    const std::vector<std::string> answers = {"<html>busy</html>", "", "{\"largeVersion\": 4294967296}", local};
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<size_t> served{0};
    server->Handle("GET", CONTENT + "version.txt", [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        // The index stops at the last answer, so a surplus request would get the good record again
        // and show up in the final count instead of reading past the end.
        r.body = answers[std::min(served++, answers.size() - 1)];
        return r;
    });

    Launch();
    for (size_t bad = 1; bad < answers.size(); ++bad) {
        // Two messages per failed attempt, the bare prefix and the one with the cause: 2, 4 and 6
        // for the three bad answers.
        ASSERT_TRUE(engine.RunUntil([&] { return messages.size() == 2 * bad; }, 10.0)) << bad;
        SCOPED_TRACE(messages.back().text);
        EXPECT_GT(messages.back().text.size(), std::string("正在检查版本:").size());
        EXPECT_EQ(done, 0);
        clock->Advance(1.0);
    }
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(served.load(), answers.size());
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), local);
}

// ---- crash safety of the local record ------------------------------------------------------

// A child process runs the file-list outcome, which rewrites a large local record; the parent
// kills it at the first sign of that write (the record's inode, size or time changing). What is
// left must be the old record or the new one, never a torn one.
TEST_F(UpdateFlowFixture, KillDuringTheRecordWriteLeavesAReadableRecord) {
    // The size stretches the write, giving the parent a real chance to strike while it is under
    // way.
    const std::string padding(900 * 1024, 'x'); // large, yet within the record cap
    const std::string oldRecord =
        "{\"largeVersion\":1,\"zipVersion\":-1,\"smallVersion\":1,\"pad\":\"" + padding + "\"}";
    // Differs from the old record in one digit, so both have the same length; what is left on disk
    // has to be compared as text, as a size would not tell them apart.
    const std::string newRecord =
        "{\"largeVersion\":1,\"zipVersion\":-1,\"smallVersion\":2,\"pad\":\"" + padding + "\"}";
    Package({}, VersionJson(1, -1, 1));
    ServeVersion(newRecord);
    // An empty list leaves nothing to download, so the child goes from the version check almost
    // straight to writing the record.
    ServeList("files.txt", {});
    // These must be gone before the fork: only the calling thread exists in the child, so a server
    // or worker thread would be missing there with its locks perhaps still held, and an open
    // SQLite connection must not be carried across a fork.
    engine.DestroyAll();
    server.reset();
    engine::PlayerPrefs::Close();

    const fs::path record = DataFolder() / "version.txt";
    fs::create_directories(DataFolder());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        engine::AtomicWriteFile(record.string(), oldRecord);
        // Taken after the old record was put back, so that this write is not itself mistaken for
        // the child's.
        struct stat before {};
        ASSERT_EQ(::stat(record.c_str(), &before), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has to leave through _exit. Returning from here would let a copy of the test
        // process carry on with the remaining rounds and tests and report them a second time.
        if (child == 0) {
            // Only what this process creates after the fork is used here.
            engine::PlayerPrefs::Open((root / ("child-prefs-" + std::to_string(round) + ".sqlite3")).string());
            testsupport::TestServer childServer((root / "www").string());
            GameConfig::SetServerBaseUrl(childServer.BaseUrl());
            engine::Engine childEngine(std::make_shared<engine::ManualClock>());
            auto& launcher = engine::GameObject::Create(childEngine, "Launcher");
            auto& manager = launcher.AddComponent<DownLoadManager>();
            bool finished = false;
            manager.StartRoutine(manager.Start([&] { finished = true; }, nullptr, nullptr));
            bool ok = childEngine.RunUntil([&] { return finished; }, 20.0);
            ::_exit(ok ? 0 : 3);
        }
        int status = 0;
        bool exited = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polled without a pause, since a sleep could outlast the whole write. The loop also ends
        // when the child finishes first or after twenty seconds.
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat now {};
            if (::stat(record.c_str(), &now) != 0 || now.st_ino != before.st_ino || now.st_size != before.st_size ||
                now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
                break;
            if (::waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
        }
        // A child already collected by waitpid must not be signalled or waited for again: its
        // process id is free and may belong to another process.
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        // A killed child did not exit by itself, so it passes. This fails only for a child that
        // ended on its own with a non-zero status, such as the 3 it returns when its flow did not
        // finish.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the child's flow did not finish";
        const std::string text = Slurp(record);
        EXPECT_TRUE(text == oldRecord || text == newRecord) << "a record of " << text.size() << " bytes";
    }
}

// ---- faults the flow cannot mend, planted links, a failing server ------------------------------

TEST_F(UpdateFlowFixture, AStepThatCannotGoOnEndsTheUpdateOnceWithItsCause) {
    Local(CONTENT_V1, VersionJson(1, 5, 3));
    // The folder exists but holds no version.txt, so the missing record is the one fault the flow
    // can meet here.
    fs::create_directories(PackagedFolder()); // an app without its packaged record
    ServeVersion(VersionJson(1, 5, 3));
    Launch();
    // A fixed number of frames instead of a wait for the end, so that a second report of the same
    // failure would still be caught by the count of one.
    RunFrames(10);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("packaged version record"), std::string::npos) << failures[0];
    EXPECT_TRUE(log->Contains(LogLevel::Error, "update failed: "));
    EXPECT_EQ(done + outdated, 0);
}

TEST_F(UpdateFlowFixture, ADataFolderThatIsALinkLosesTheLinkNotTheContentsOfItsTarget) {
    const fs::path outside = root / "outside";
    Spit(outside / "precious.txt", "keep me");
    fs::create_directories(DataFolder().parent_path());
    // The data folder itself is the link, so emptying it by path would delete precious.txt, and
    // extracting into it would create a.txt in the outside folder. The flow has to remove the link
    // and make a real folder in its place.
    fs::create_directory_symlink(outside, DataFolder());
    const std::string packaged = VersionJson(1, -1, 1);
    Package(CONTENT_V1, packaged);
    ServeVersion(packaged);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(outside / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(outside / "a.txt"));
    EXPECT_FALSE(fs::is_symlink(DataFolder()));
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha one");
}

TEST_F(UpdateFlowFixture, LinksPlantedInsideTheDataFolderAreRemovedNeverFollowed) {
    const fs::path outside = root / "outside";
    // Differs from the listed "bravo one", so b.txt needs fetching, and a write that went through
    // the folder link would overwrite this text.
    Spit(outside / "b.txt", "stale bytes outside");
    const std::string local = VersionJson(1, 5, 3);
    Package({}, local);
    Local({}, local);
    fs::create_directory_symlink(outside, DataFolder() / "lua");                      // a folder link
    // Opening a dangling link for writing creates its target, which is why the absence of
    // created-through-link.txt is checked below.
    fs::create_symlink(outside / "created-through-link.txt", DataFolder() / "a.txt"); // a dangling file link
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeVersion(VersionJson(1, 5, 4));
    ServeList("files.txt", CONTENT_V2);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(outside / "b.txt"), "stale bytes outside");
    EXPECT_FALSE(fs::exists(outside / "created-through-link.txt"));
    EXPECT_FALSE(fs::is_symlink(DataFolder() / "lua"));
    EXPECT_FALSE(fs::is_symlink(DataFolder() / "a.txt"));
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    EXPECT_EQ(Slurp(DataFolder() / "lua/b.txt"), "bravo one");
}

// A dead file on a live server: however fast the machine, ten seconds of game time see only the
// back-off's share of attempts.
TEST_F(UpdateFlowFixture, AFailingFileIsAskedAtAFallingRateAndFetchedOnceItIsBack) {
    const std::string local = VersionJson(1, 5, 3);
    Package({}, local);
    Local(CONTENT_V1, local);
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeVersion(VersionJson(1, 5, 4));
    ServeList("files.txt", CONTENT_V2);
    // Only a.txt fails; version record and list are still served, so the flow reaches the download
    // and stays there.
    server->SetStatus(CONTENT + "a.txt", 503);
    Launch();
    // 200 steps of 0.05 s make ten seconds of game time. The predicate is always false, so each
    // step gives the network its 2 ms of real time, about 0.4 s in all.
    for (int step = 0; step < 200; ++step) {
        clock->Advance(0.05);
        engine.RunUntil([] { return false; }, 0.002);
    }
    // Attempts are counted by their HEAD requests. At least two prove that the flow keeps trying;
    // at most twenty, over 200 steps, prove that it waits longer than a step between them.
    const int attempts = Requests("a.txt", "HEAD");
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 20) << "10 s of game time";
    EXPECT_EQ(done, 0);
    server->ClearStatus(CONTENT + "a.txt");
    // Up to 100 s of game time in larger steps, enough to pass a delay that has grown during the
    // failures.
    for (int step = 0; step < 400 && done == 0; ++step) {
        clock->Advance(0.25);
        engine.RunUntil([&] { return done > 0; }, 0.01);
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
}

// ---- self-repair -----------------------------------------------------------------------------

// The data folder's list is what later starts compare with: after a sync it must be the list
// synced, or a module changed by the update looks damaged at every later start.
TEST_F(UpdateFlowFixture, AfterASyncTheLocalListIsTheSyncedOneAndTheNextStartRepairsNothing) {
    const std::vector<FileSpec> v1 = {{"a.txt", "alpha one"}, {"HotFix.dll.bytes", "module one"}};
    const std::vector<FileSpec> v2 = {{"a.txt", "alpha one"}, {"HotFix.dll.bytes", "module two"}};
    // Equal to the package number 5 in both records, so no archive is fetched and the update from
    // list 1 to 2 runs as a file sync.
    PlayerPrefs::SetInt("ZipVersion", 5);
    Package(v1, VersionJson(1, 5, 1));
    ServeVersion(VersionJson(1, 5, 2));
    ServeList("files.txt", v2);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "HotFix.dll.bytes"), "module two");
    // Had the packaged list stayed, the next start would compare "module two" with the digest of
    // "module one" and take the updated module for a damaged one.
    EXPECT_EQ(Slurp(DataFolder() / "files.txt"), ListText(v2));

    DownLoadManager& manager = Relaunch();
    (void)manager;
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // The count covers both starts: one fetch by the sync and none by the second start.
    EXPECT_EQ(Requests("HotFix.dll.bytes"), 1) << "nothing to repair";
    EXPECT_EQ(Slurp(DataFolder() / "HotFix.dll.bytes"), "module two");
    EXPECT_FALSE(log->Contains(engine::LogLevel::Error, "the content is repaired"));
}

TEST_F(UpdateFlowFixture, ADamagedCodeModuleOrARepairRequestFetchesWhatDiffersFromTheLocalList) {
    const std::vector<FileSpec> files = {
        {"a.txt", "alpha one"}, {"HotFix.dll.bytes", "module bytes"}, {"HotFix.dll.bytes.sig", "signature"}};
    const std::string local = VersionJson(1, 5, 3);
    // The marker an update leaves until its content was flushed: one from an earlier boot means
    // the system went down before that, and the files may not be what the record says.
    enum class Marker { None, ThisBoot, EarlierBoot };
    struct Case {
        const char* name;
        std::string damaged;
        bool repairFlag;
        Marker marker;
        bool repaired;
    } cases[] = {
        {"damaged module", "HotFix.dll.bytes", false, Marker::None, true},
        {"damaged signature", "HotFix.dll.bytes.sig", false, Marker::None, true},
        {"other file, no request", "a.txt", false, Marker::None, false},
        {"other file, --repair", "a.txt", true, Marker::None, true},
        {"other file, an update unflushed at a restart", "a.txt", false, Marker::EarlierBoot, true},
        {"other file, an update unflushed in this boot", "a.txt", false, Marker::ThisBoot, false},
    };
    const std::string marker = ContentSettleMarker::PathFor(DataFolder().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        // The order matters: the list is made from the intact files and the damage comes after it,
        // so the data folder contradicts its own list. The marker is removed because the cases
        // share one folder.
        Package({}, local);
        Local(files, local);
        Spit(DataFolder() / "files.txt", ListText(files));
        Spit(DataFolder() / c.damaged, "damaged");
        std::filesystem::remove(marker);
        if (c.marker == Marker::ThisBoot) ContentSettleMarker::Mark(DataFolder().string());
        // Mark can only stand for the running boot, so a marker from an earlier one is written by
        // hand.
        if (c.marker == Marker::EarlierBoot) Spit(marker, "00000000-0000-0000-0000-000000000000\n");
        PlayerPrefs::SetInt("ZipVersion", 5);
        // Server and local record agree, so no update is due and a fetch can come only from the
        // repair.
        ServeVersion(local);
        ServeList("files.txt", files);
        DownLoadManager& manager = Relaunch();
        // Set after the launch but before frames are run, so the flow has to read the flag later
        // than its very first step.
        manager.repairOnStart = c.repairFlag;
        ASSERT_TRUE(RunUntilEnded());
        EXPECT_EQ(done, 1);
        std::string original;
        for (const FileSpec& f : files)
            if (f.path == c.damaged) original = f.data;
        EXPECT_EQ(Slurp(DataFolder() / c.damaged), c.repaired ? original : "damaged");
        EXPECT_EQ(log->Contains(engine::LogLevel::Error, "may not have reached the disk before the system restarted"),
                  c.marker == Marker::EarlierBoot);
        // The flow's end flushes what it found unsettled and takes the marker away.
        ASSERT_TRUE(ContentSettleFlush::WaitIdle(60));
        // Expected in every case, also where the marker led to no repair: once the content is
        // flushed, a later restart has nothing left to doubt.
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

// Wrong bytes every time, or more bytes than listed: the bytes that arrive are no progress, so
// the attempts still thin out.
TEST_F(UpdateFlowFixture, ABodyThatNeverVerifiesIsAskedAtAFallingRate) {
    // Outlive the loop: a server thread may still be in a handler when the next case replaces it.
    std::atomic<int> counts[2] = {0, 0};
    for (bool oversized : {false, true}) {
        SCOPED_TRACE(oversized ? "more than listed" : "wrong bytes");
        const std::string local = VersionJson(1, 5, 3);
        Package({}, local);
        Local(CONTENT_V1, local);
        PlayerPrefs::SetInt("ZipVersion", 5);
        ServeVersion(VersionJson(1, 5, 4));
        ServeList("files.txt", CONTENT_V2);
        std::atomic<int>& gets = counts[oversized ? 1 : 0];
        server->Handle("GET", CONTENT + "a.txt", [&gets, oversized](const testsupport::HttpRequest&) {
            ++gets;
            testsupport::HttpResponse r;
            // "alpha 2wo" has the nine bytes of "alpha two", so it passes a size check and fails
            // on the digest. The other body sends 100000 bytes where nine are listed.
            r.body = oversized ? std::string(100000, 'x') : std::string("alpha 2wo");
            // The long body ends with the connection instead of an announced length, so the client
            // can notice the excess only by counting what arrives.
            r.closeDelimited = oversized;
            return r;
        });
        Relaunch();
        for (int step = 0; step < 200; ++step) {
            clock->Advance(0.05);
            engine.RunUntil([] { return false; }, 0.002);
        }
        EXPECT_GE(gets.load(), 2);
        EXPECT_LE(gets.load(), 20) << "10 s of game time";
        EXPECT_EQ(done, 0);
        // The record may move to list 4 only when a.txt is verified; moving earlier would make the
        // next start take the old file for current.
        EXPECT_NE(Slurp(DataFolder() / "version.txt"), VersionJson(1, 5, 4));
    }
}

// ---- several downloads at once -------------------------------------------------------------------

TEST_F(UpdateFlowFixture, WithSeveralDownloadsAtOnceTheRecordIsWrittenOnlyAfterEveryFileIsVerified) {
    const std::string local = VersionJson(1, 5, 3);
    const std::string remote = VersionJson(1, 5, 4);
    std::vector<FileSpec> files;
    // Sizes run from 1000 to 19943 bytes and each file has its own seed, so downloads finish at
    // different times and a body stored under the wrong name would be noticed.
    for (int i = 0; i < 20; ++i)
        files.push_back({"c/" + std::to_string(i) + ".bin", testsupport::Pattern(1000 + 997 * i, i + 1)});
    Package({}, local);
    Local({}, local);
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeVersion(remote);
    ServeList("files.txt", files);
    // Set before the launch. With twenty files for eight downloads, finished ones have to make
    // room for those still waiting.
    UpdateSettings::Current().ParallelDownloads = 8;
    // The damaged file's answers note whether the record had moved on already: by its second GET
    // the other files may all be verified, but this one is not yet.
    std::atomic<int> gets{0}, earlyRecords{0};
    const FileSpec damaged = files[3];
    server->Handle("GET", CONTENT + damaged.path, [&](const testsupport::HttpRequest&) {
        if (Slurp(DataFolder() / "version.txt") != local) ++earlyRecords;
        testsupport::HttpResponse r;
        // The first answer has the right size, 3991 bytes, but another pattern, so only the digest
        // rejects it. A flow that wrote its record once every file had merely been fetched would
        // be caught by the check above on the second GET.
        r.body = ++gets == 1 ? testsupport::Pattern(damaged.data.size(), 77) : damaged.data;
        return r;
    });
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(gets.load(), 2) << "the damaged file is fetched again";
    EXPECT_EQ(earlyRecords.load(), 0) << "no record before the last file is verified";
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), remote);
    for (const FileSpec& f : files) EXPECT_EQ(Slurp(DataFolder() / f.path), f.data) << f.path;
    // A body that fails its digest is fetched again and must not be reported as a failure of the
    // update.
    EXPECT_TRUE(failures.empty());
}
