#include "UpdateFlowFixture.h"

#include "Main/update/FreeSpace.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/UpdateRetry.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/FileUtil.h"
#include "engine/core/LogSinks.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>

using namespace updatetest;

namespace {

// Keeps every progress report in order of arrival. The callback holds a pointer to this object, so
// the object must stay alive and in place while reports can come in.
struct Progress {
    std::vector<float> fractions;
    std::vector<std::string> names;
    ProgressCallback Callback() {
        return [this](const std::string& file, const std::string&, float f) {
            names.push_back(file);
            fractions.push_back(f);
        };
    }
};

} // namespace

class SyncTest : public UpdateFlowFixture {
protected:
    SyncTest() : UpdateFlowFixture(Time::Real) {}
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        AddOrchestrator();
    }
    // Runs a sync of the list to its completion callback.
    bool Sync(const std::string& list, double seconds = 20.0) {
        bool finished = false;
        orchestrator->DownLoadGameFiles(list, [&] { finished = true; });
        return RunUntil([&] { return finished; }, seconds);
    }
};

TEST_F(SyncTest, StaleAndMissingFilesAreDownloadedAndCurrentOnesLeftAlone) {
    std::string current = Pattern(1000, 1), stale = Pattern(3000, 2), missing = Pattern(70000, 3);
    Publish("a/current.bin", current);
    Publish("b/c/stale.bin", stale);
    Publish("missing.bin", missing);
    Publish("files.txt",
            ListLine("a/current.bin", current) + ListLine("b/c/stale.bin", stale) + ListLine("missing.bin", missing));
    WriteFile(DataFolder() / "a/current.bin", current);
    WriteFile(DataFolder() / "b/c/stale.bin", "old bytes");

    Progress reported;
    orchestrator->onDownLoad = reported.Callback();
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "b/c/stale.bin"), stale);
    EXPECT_EQ(ReadFile(DataFolder() / "missing.bin"), missing);
    EXPECT_EQ(orchestrator->allSize, static_cast<int64_t>(stale.size() + missing.size()))
        << "a current file is not counted";
    EXPECT_EQ(server->RequestCount(ContentUrlPath("a/current.bin"), "GET"), 0);
    EXPECT_EQ(server->RequestCount(ContentUrlPath("a/current.bin"), "HEAD"), 0);
    EXPECT_TRUE(DownLoadManager::IsDownOK((DataFolder() / "missing.bin").string()));
    EXPECT_TRUE(orchestrator->threadDic.empty()) << "the worker is dropped when the list is done";
    ASSERT_FALSE(reported.fractions.empty());
    EXPECT_EQ(reported.fractions.front(), 0.0f);
    EXPECT_FLOAT_EQ(reported.fractions.back(), 1.0f);
    for (size_t i = 1; i < reported.fractions.size(); ++i) EXPECT_LE(reported.fractions[i], 1.0f);
    EXPECT_FALSE(fs::exists(PartialDownloadRecord::PathFor((DataFolder() / "missing.bin").string())))
        << "the resume record goes once the file is complete";
}

TEST_F(SyncTest, AnEmptyOrCurrentListReportsZeroOnceAndFinishes) {
    std::string data = Pattern(10);
    Publish("x.bin", data);
    WriteFile(DataFolder() / "x.bin", data);
    for (const std::string& list : std::vector<std::string>{"", "x.bin|" + Md5(data) + "|10\n"}) {
        SCOPED_TRACE(list);
        Publish("list.txt", list);
        Progress reported;
        orchestrator->onDownLoad = reported.Callback();
        ASSERT_TRUE(Sync("list.txt"));
        EXPECT_EQ(reported.fractions, std::vector<float>{0.0f});
        EXPECT_EQ(orchestrator->allSize, 0);
    }
}

TEST_F(SyncTest, ADigestInCapitalsNeverMatchesAndDuplicatesDownloadOnce) {
    std::string data = Pattern(500);
    std::string upper = Md5(data);
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    Publish("f.bin", data);
    Publish("files.txt", "f.bin|" + Md5("other") + "|999\nf.bin|" + upper + "|500\n");
    WriteFile(DataFolder() / "f.bin", data);
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(server->RequestCount(ContentUrlPath("f.bin"), "GET"), 1);
    EXPECT_EQ(orchestrator->allSize, 500) << "the later line's values, at the first line's place";
    EXPECT_EQ(ReadFile(DataFolder() / "f.bin"), data) << "the bytes are right, whatever the digest's case";
}

TEST_F(SyncTest, ACutConnectionResumesFromTheFirstMissingByteAndCountsNothingTwice) {
    std::string data = Pattern(300000, 5);
    Publish("big.bin", data);
    Publish("files.txt", ListLine("big.bin", data));
    server->CutAfter(40000, ContentUrlPath("big.bin"), 4);
    Progress reported;
    orchestrator->onDownLoad = reported.Callback();
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "big.bin"), data);
    EXPECT_GE(server->RequestCount(ContentUrlPath("big.bin"), "GET"), 5);
    auto last = server->LastRequest(ContentUrlPath("big.bin"));
    EXPECT_EQ(last.Header("Range").value_or(""), "bytes=160000-");
    for (size_t i = 1; i < reported.fractions.size(); ++i) {
        EXPECT_GE(reported.fractions[i], reported.fractions[i - 1]) << "progress never jumps back";
        EXPECT_LE(reported.fractions[i], 1.0f);
    }
    EXPECT_FLOAT_EQ(reported.fractions.back(), 1.0f);
}

TEST_F(SyncTest, ProgressCountsOnlyTheBytesOfTheCurrentContentAndNeverPassesOneOrFallsBack) {
    // Attempts that fail fast, one after another.
    UpdateSettings::Current().retryBaseSeconds = 0.001;
    UpdateSettings::Current().retryMaxSeconds = 0.002;
    engine::ScopedLogCapture capture;
    const std::string data = Pattern(100000, 9), other = Pattern(20000, 4);
    Publish("other.bin", other);
    Publish("files.txt", ListLine("other.bin", other) + ListLine("endless.bin", data));
    // No length in the HEAD answer, and a body that goes on past the listed size, of wrong bytes.
    std::atomic<int> gets{0};
    std::atomic<bool> honest{false};
    server->Handle("HEAD", ContentUrlPath("endless.bin"), [](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.closeDelimited = true;
        return r;
    });
    server->Handle("GET", ContentUrlPath("endless.bin"), [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        ++gets;
        r.closeDelimited = !honest;
        r.body = honest ? data : std::string(data.size() * 3, 'z');
        return r;
    });
    Progress reported;
    orchestrator->onDownLoad = reported.Callback();
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return gets >= 8; }));
    honest = true;
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(DataFolder() / "endless.bin"), data);
    ASSERT_FALSE(reported.fractions.empty());
    for (size_t i = 1; i < reported.fractions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(reported.fractions[i], reported.fractions[i - 1]) << "progress fell back";
        EXPECT_LE(reported.fractions[i], 1.0f);
    }
    EXPECT_FLOAT_EQ(reported.fractions.back(), 1.0f);
    // The worker's own figure stays within the list too.
    for (const auto& r : capture->Records()) {
        const size_t at = r.message.find(",present");
        if (r.message.rfind("curSize:", 0) != 0 || at == std::string::npos) continue;
        EXPECT_LE(std::stod(r.message.substr(at + 8)), 1.0) << r.message;
    }
}

// ---- a full disk: said, waited on, nothing fetched meanwhile --------------------------------

namespace {

// A file size limit for this process for the guard's life: writes past it fail, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    void Lift() {
        if (m_Lifted) return;
        m_Lifted = true;
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = SIG_DFL;
    bool m_Lifted = false;
};

} // namespace

class FullDiskTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        UpdateSettings::Current().spaceCheckFirstSeconds = 0.02;
        UpdateSettings::Current().spaceCheckMaxSeconds = 0.05;
        FreeSpace::SetProbe([this](const std::string& path) {
            probed.push_back(path);
            return free.load();
        });
        orchestrator->onRetry = [this](const UpdateRetry& r) { retries.push_back(r); };
    }
    void TearDown() override {
        FreeSpace::SetProbe({});
        SyncTest::TearDown();
    }
    size_t SpaceChecks() const {
        return static_cast<size_t>(std::count_if(
            retries.begin(), retries.end(), [](const UpdateRetry& r) { return r.kind == UpdateRetry::Kind::NoSpace; }));
    }
    std::string Need(uint64_t bytes) const { return std::to_string(bytes + UpdateSettings::Current().freeSpaceMargin); }

    std::atomic<uint64_t> free{1000};
    std::vector<std::string> probed;
    std::vector<UpdateRetry> retries;
};

TEST_F(FullDiskTest, TooLittleSpaceForWhatIsMissingIsSaidAndWaitedOnWithoutARequestUntilThereIsRoom) {
    const std::string data = Pattern(50000, 2), current = Pattern(300, 3);
    Publish("a.bin", data);
    Publish("current.bin", current);
    WriteFile(DataFolder() / "current.bin", current);
    Publish("files.txt", ListLine("a.bin", data) + ListLine("current.bin", current));
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return SpaceChecks() >= 6; }));
    EXPECT_EQ(server->RequestCount(ContentUrlPath("a.bin"), "HEAD") + server->RequestCount(ContentUrlPath("a.bin")), 0);
    // Said once, with what is missing (a current file needs nothing) and where; the checks follow.
    const std::string shortage =
        "no space left on \"" + (DataFolder() / "").string() + "\": " + Need(data.size()) + " bytes needed, 1000 free";
    EXPECT_EQ(log->Count(engine::LogLevel::Error, shortage + "; waiting for space"), 1u);
    EXPECT_EQ(retries.front().error, shortage);
    EXPECT_EQ(retries.back().attempt, retries.size());
    EXPECT_GT(retries.back().nextRetrySeconds, retries.front().nextRetrySeconds) << "the checks back off";
    EXPECT_FALSE(orchestrator->UpdateFailed()) << "a watched run waits as long as it takes";

    free = UINT64_MAX;
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(DataFolder() / "a.bin"), data);
}

TEST_F(FullDiskTest, AnUnattendedRunGivesUpAfterItsBoundAndKeepsTheBytesOnDisk) {
    UpdateSettings::Current().spaceWaitSeconds = 0.3;
    const std::string data = Pattern(400000, 5);
    Publish("big.bin", data);
    Publish("files.txt", ListLine("big.bin", data));
    // A partial download an earlier start left, with its record: 100000 bytes kept.
    const std::string local = (DataFolder() / "big.bin").string();
    WriteFile(local, data.substr(0, 100000));
    PartialDownloadRecord record;
    record.md5 = Md5(data);
    record.size = static_cast<int64_t>(data.size());
    record.validator = "\"v1\"";
    record.Write(local);
    orchestrator->DownLoadGameFiles("files.txt", [] { ADD_FAILURE() << "synced without space"; });
    ASSERT_TRUE(RunUntil([&] { return orchestrator->UpdateFailed(); }, 10.0));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "update failed: no space left on \"" +
                                                           (DataFolder() / "").string() + "\": " + Need(300000) +
                                                           " bytes needed"));
    EXPECT_EQ(server->RequestCount(ContentUrlPath("big.bin")), 0);
    EXPECT_EQ(ReadFile(local), data.substr(0, 100000)) << "the bytes kept for the next start";
    EXPECT_TRUE(PartialDownloadRecord::Read(local).has_value());
}

TEST_F(FullDiskTest, AWriteTheDiskRefusesWaitsForSpaceThenResumesAfterTheBytesKept) {
    const std::string data = Pattern(300000, 6);
    Publish("big.bin", data);
    Publish("files.txt", ListLine("big.bin", data));
    // The check at the start passes; once the transfer has begun the disk is as full as the write
    // finds it (answered by the request, not by when this thread gets to it: the write can fail in
    // the very frame the request is made).
    std::atomic<bool> lifted{false};
    FreeSpace::SetProbe([&](const std::string& path) -> uint64_t {
        probed.push_back(path);
        return lifted || server->RequestCount(ContentUrlPath("big.bin")) == 0 ? UINT64_MAX : 50;
    });
    FileSizeLimit limit(100000);
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return SpaceChecks() >= 5 || finished; }));
    EXPECT_FALSE(finished);
    EXPECT_EQ(server->RequestCount(ContentUrlPath("big.bin")), 1) << "fetched again while nothing can be stored";
    const std::string local = (DataFolder() / "big.bin").string();
    EXPECT_EQ(engine::FileLength(local), 100000);
    EXPECT_NE(retries.back().error.find(Need(200000) + " bytes needed, 50 free"), std::string::npos)
        << retries.back().error;

    limit.Lift();
    lifted = true;
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(local), data);
    EXPECT_EQ(server->LastRequest(ContentUrlPath("big.bin")).Header("Range").value_or(""), "bytes=100000-");
}

TEST_F(SyncTest, ASyncStoppedMidFileResumesThePartialFileOnTheNextStart) {
    std::string data = Pattern(400000, 7);
    Publish("big.bin", data);
    Publish("files.txt", ListLine("big.bin", data));
    const std::string local = (DataFolder() / "big.bin").string();
    server->Stall(ContentUrlPath("big.bin"), 50000);
    orchestrator->DownLoadGameFiles("files.txt", nullptr);
    ASSERT_TRUE(RunUntil([&] { return server->BodyBytesSent() >= 50000; }));
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    RunUntil([&] { return std::chrono::steady_clock::now() >= settle; }, 1.0);
    // The app closes: the orchestrator goes away with its routines and transfers.
    engine::GameObject::Destroy(orchestratorObject);
    engine.RunFrame();
    ASSERT_EQ(engine::FileLength(local), 50000) << "every byte received is on disk";
    server->ReleaseStalls();
    server->Stall("", UINT64_MAX);
    server.reset();

    server = std::make_unique<testsupport::TestServer>((root / "www").string());
    GameConfig::SetServerBaseUrl(server->BaseUrl());
    EndRun();
    AddOrchestrator();
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(local), data);
    EXPECT_EQ(server->LastRequest(ContentUrlPath("big.bin")).Header("Range").value_or(""), "bytes=50000-");
    EXPECT_LE(server->BodyBytesSent(), data.size() - 50000 + 4096) << "the partial bytes were not fetched again";
}

TEST_F(SyncTest, ASmallFileIsRecordedOnlyOnceItsTransferWasCutAndAStartAfterTheCutResumesIt) {
    // Below the size recorded when a transfer begins: a whole transfer of it writes no record.
    const std::string data = Pattern(100000, 12);
    Publish("small.bin", data);
    Publish("files.txt", ListLine("small.bin", data));
    const std::string local = (DataFolder() / "small.bin").string();
    const std::string record = PartialDownloadRecord::PathFor(local);
    server->CutAfter(40000, ContentUrlPath("small.bin"), 1);
    orchestrator->DownLoadGameFiles("files.txt", nullptr);
    ASSERT_TRUE(RunUntil([&] { return fs::exists(record); })) << "the cut transfer was recorded";
    // The app closes before the next attempt.
    engine::GameObject::Destroy(orchestratorObject);
    engine.RunFrame();
    const int64_t kept = engine::FileLength(local);
    ASSERT_GT(kept, 0);
    EndRun();
    AddOrchestrator();
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(local), data);
    EXPECT_EQ(server->LastRequest(ContentUrlPath("small.bin")).Header("Range").value_or(""),
              "bytes=" + std::to_string(kept) + "-");
    EXPECT_FALSE(fs::exists(record)) << "the record goes once the file is complete";
}

TEST_F(SyncTest, AServerThatIgnoresRangeStillYieldsACorrectFile) {
    std::string data = Pattern(100000, 9);
    Publish("f.bin", data);
    Publish("files.txt", ListLine("f.bin", data));
    const std::string local = (DataFolder() / "f.bin").string();
    // A partial file from an earlier run, recorded for this entry.
    WriteFile(local, data.substr(0, 30000));
    PartialDownloadRecord record;
    record.md5 = Md5(data);
    record.size = static_cast<int64_t>(data.size());
    record.Write(local);
    server->IgnoreRange(true);
    Progress reported;
    orchestrator->onDownLoad = reported.Callback();
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(local), data);
    for (float f : reported.fractions) EXPECT_LE(f, 1.0f);
    EXPECT_FLOAT_EQ(reported.fractions.back(), 1.0f);
}

TEST_F(SyncTest, AFileReplacedOnTheServerBetweenAttemptsArrivesWholeAndNew) {
    std::string oldData = Pattern(120000, 3), newData = Pattern(90000, 4);
    Publish("f.bin", oldData);
    Publish("files.txt", ListLine("f.bin", newData));
    const std::string path = ContentUrlPath("f.bin");
    server->CutAfter(50000, path, 1);
    // Every answer waits a little, which leaves a window after the cut to replace the file.
    server->SetDelay(0.3);
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return server->RequestCount(path, "HEAD") == 2; }));
    const fs::path target = ContentFolder() / "f.bin";
    WriteFile(target.string() + ".new", newData);
    fs::rename(target.string() + ".new", target);
    server->SetDelay(0);
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(DataFolder() / "f.bin"), newData) << "no old bytes in front of the new file";
    const auto last = server->LastRequest(path);
    EXPECT_TRUE(last.Header("If-Range").has_value() || last.Header("Range") == "bytes=0-")
        << "the new file is never appended to old bytes unguarded";
}

TEST_F(SyncTest, A404KeepsRetryingThatFileWithoutWritingTheErrorBody) {
    std::string good = Pattern(2000, 1), bad = Pattern(3000, 2);
    Publish("good.bin", good);
    Publish("bad.bin", bad);
    Publish("files.txt", ListLine("good.bin", good) + ListLine("bad.bin", bad));
    server->SetStatus(ContentUrlPath("bad.bin"), 404);
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return server->RequestCount(ContentUrlPath("bad.bin"), "HEAD") >= 5; }));
    EXPECT_FALSE(finished);
    EXPECT_EQ(ReadFile(DataFolder() / "good.bin"), good);
    EXPECT_LE(engine::FileLength((DataFolder() / "bad.bin").string()), 0) << "no error body in the file";
    server->ClearStatus(ContentUrlPath("bad.bin"));
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(DataFolder() / "bad.bin"), bad);
}

TEST_F(SyncTest, UnsafeListPathsAreSkippedAndNothingOutsideTheDataFolderIsTouched) {
    engine::ScopedLogCapture capture;
    std::string data = Pattern(100);
    Publish("ok.bin", data);
    const fs::path sentinel = root / "persistent" / "sentinel.txt";
    WriteFile(sentinel, "keep");
    Publish("files.txt", "../sentinel.txt|" + Md5(data) + "|100\n/etc/passwd|" + Md5(data) + "|1\na/../b|" + Md5(data) +
                             "|1\n" + ListLine("ok.bin", data));
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(sentinel), "keep");
    EXPECT_EQ(ReadFile(DataFolder() / "ok.bin"), data);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "../sentinel.txt"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "/etc/passwd"));
    EXPECT_EQ(server->Requests().size(), 3u) << "the list, then HEAD and GET of the one safe file";
}

TEST_F(SyncTest, AnEntryWhoseDigestIsNoMd5IsRefusedUnrequestedAndTheRestSynced) {
    engine::ScopedLogCapture capture;
    const std::string data = Pattern(100), other = Pattern(50, 7);
    Publish("huge-digest.bin", data);
    Publish("short-digest.bin", data);
    Publish("ok.bin", other);
    Publish("files.txt", "huge-digest.bin|" + std::string(10 << 20, 'z') + "|100\nshort-digest.bin|" +
                             Md5(data).substr(0, 31) + "|100\n" + ListLine("ok.bin", other));
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "ok.bin"), other);
    EXPECT_EQ(server->RequestCount(ContentUrlPath("huge-digest.bin"), "HEAD"), 0);
    EXPECT_EQ(server->RequestCount(ContentUrlPath("huge-digest.bin"), "GET"), 0);
    EXPECT_EQ(server->RequestCount(ContentUrlPath("short-digest.bin"), "GET"), 0);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 1"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "files.txt line 2"));
    for (const auto& r : capture->Records()) EXPECT_LT(r.message.size(), engine::Log::RECORD_LIMIT);
}

TEST_F(SyncTest, AListNameThatLeavesTheContentPathIsRefusedToTheCallerWithoutARequest) {
    const std::string names[] = {"../../../../tmp/x.txt",        "/tmp/x.txt", "sub/../../x.txt", "sub\\x.txt",
                                 std::string("x.txt\0.png", 10), "",           "sub//x.txt",      "./x.txt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(engine::Log::Quote(name));
        try {
            orchestrator->DownLoadGameFiles(name, [] { ADD_FAILURE() << "a refused list was synced"; });
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("file list \"" + engine::Log::Quote(name) + "\" is refused: "),
                      std::string::npos)
                << e.what();
        }
    }
    RunFrames(10);
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_TRUE(orchestrator->threadDic.empty());
    EXPECT_FALSE(orchestrator->UpdateFailed()) << "the caller's mistake is no failure of the update";
}

TEST_F(SyncTest, NamesAreFetchedPercentEncoded) {
    std::string data = Pattern(64);
    Publish("dir/a b#1?.bin", data);
    Publish("files.txt", ListLine("dir/a b#1?.bin", data));
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "dir/a b#1?.bin"), data);
}

TEST_F(SyncTest, TheCheckOnlyPassDeletesOnlyTheFirstStaleFile) {
    engine::ScopedLogCapture capture;
    std::string list;
    for (int i = 1; i <= 6; ++i) {
        std::string data = Pattern(100, i);
        list += ListLine("m/" + std::to_string(i) + ".bin", data);
        if (i == 3)
            WriteFile(DataFolder() / "m/3.bin", "stale");
        else if (i == 5)
            continue; // missing, never looked at
        else
            WriteFile(DataFolder() / ("m/" + std::to_string(i) + ".bin"), data);
    }
    WriteFile(DataFolder() / "m/5.bin.keep", "");
    Publish("Mod.txt", list);
    std::optional<bool> answer;
    orchestrator->StartRoutine(orchestrator->CheckSubGameRequestFile("Mod.txt", [&](bool b) { answer = b; }));
    ASSERT_TRUE(RunUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(fs::exists(DataFolder() / "m/3.bin"));
    EXPECT_TRUE(fs::exists(DataFolder() / "m/4.bin"));
    EXPECT_EQ(capture->Count(engine::LogLevel::Error, "localfile======================"), 3u);
}

// ---- integrity: only verified bytes count as downloaded ------------------------------------

TEST_F(SyncTest, WrongBytesOfTheRightLengthAreDeletedAndFetchedAgain) {
    engine::ScopedLogCapture capture;
    std::string data = Pattern(5000, 1), wrong = Pattern(5000, 2);
    Publish("files.txt", ListLine("f.bin", data));
    std::atomic<int> gets{0};
    server->Handle("HEAD", ContentUrlPath("f.bin"), [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.headers = {{"Content-Length", "5000"}};
        return r;
    });
    server->Handle("GET", ContentUrlPath("f.bin"), [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.body = ++gets == 1 ? wrong : data; // a stale cache object, then the real file
        return r;
    });
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "f.bin"), data);
    EXPECT_EQ(gets.load(), 2);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "f.bin\" does not match its list: expected md5 " +
                                                               Md5(data) + ", got " + Md5(wrong)));
}

TEST_F(SyncTest, TheListedSizeCapsEveryBodyWhateverTheHeadSays) {
    engine::ScopedLogCapture capture;
    std::string data = Pattern(50000, 3);
    Publish("files.txt", ListLine("f.bin", data));
    std::atomic<bool> honest{false};
    server->Handle("HEAD", ContentUrlPath("f.bin"), [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        if (honest)
            r.headers = {{"Content-Length", std::to_string(data.size())}};
        else
            r.headers = {{"Content-Length", "314572800"}};
        return r;
    });
    server->Handle("GET", ContentUrlPath("f.bin"), [&](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        if (honest)
            r.body = data;
        else {
            r.body = Pattern(3 << 20, 4); // far more than listed, with no length
            r.closeDelimited = true;
        }
        return r;
    });
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return server->RequestCount(ContentUrlPath("f.bin"), "GET") >= 3; }));
    EXPECT_FALSE(finished);
    EXPECT_LE(engine::FileLength((DataFolder() / "f.bin").string()), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "announces 314572800 bytes"));
    honest = true;
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_EQ(ReadFile(DataFolder() / "f.bin"), data);
}

TEST_F(SyncTest, AnEmptyListedFileIsCreated) {
    Publish("empty.bin", "");
    Publish("files.txt", ListLine("empty.bin", ""));
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_TRUE(fs::is_regular_file(DataFolder() / "empty.bin"));
    EXPECT_EQ(fs::file_size(DataFolder() / "empty.bin"), 0u);
}

TEST_F(SyncTest, EntriesNamingTheVersionRecordOrAFileAndFolderAtOnceAreSkipped) {
    engine::ScopedLogCapture capture;
    std::string a = Pattern(100, 1), b = Pattern(100, 2);
    Publish("a", a);
    Publish("x/y", b);
    Publish("files.txt", ListLine("version.txt", "{}") + ListLine("./version.txt", "{}") + ListLine("a", a) +
                             ListLine("a/b", b) + ListLine("x/y", b) + ListLine("x", a));
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_FALSE(fs::exists(DataFolder() / "version.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "a"), a);
    EXPECT_EQ(ReadFile(DataFolder() / "x/y"), b);
    EXPECT_EQ(capture->Count(engine::LogLevel::Error, "names the launcher's version record"), 2u);
    EXPECT_EQ(capture->Count(engine::LogLevel::Error, "a file and a folder of the list at once"), 2u);
}

TEST_F(SyncTest, ListNamesAreNormalisedLocallyAndSentAsWritten) {
    std::string data = Pattern(64, 5);
    Publish("d/a b.bin", data); // the list carries the name escaped
    Publish("files.txt", "./d//a%20b.bin|" + Md5(data) + "|64\n");
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "d/a%20b.bin"), data);
}

TEST_F(SyncTest, TheDigestQueryNamesEachFileVersionByItsMd5) {
    std::string data = Pattern(64, 6);
    Publish("f.bin", data);
    Publish("files.txt", ListLine("f.bin", data));
    // With this setting the address of a file ends in its listed digest, so changed content is
    // asked for under a new address.
    UpdateSettings::Current().ContentQuery = "digest";
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(server->LastRequest(ContentUrlPath("f.bin")).target, ContentUrlPath("f.bin") + "?v=" + Md5(data));
    // The list is not requested under the digest of a file it names.
    EXPECT_NE(server->LastRequest(ContentUrlPath("files.txt")).target, ContentUrlPath("files.txt") + "?v=" + Md5(data));
}

TEST_F(SyncTest, AnOverlongListIsRefusedAndRetried) {
    UpdateSettings::Current().maxFileListBytes = 1000;
    std::string data = Pattern(10, 7);
    Publish("f.bin", data);
    Publish("files.txt", std::string(2000, '\n') + ListLine("f.bin", data));
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return server->RequestCount(ContentUrlPath("files.txt")) >= 2; }));
    EXPECT_FALSE(finished);
    EXPECT_FALSE(fs::exists(DataFolder() / "f.bin"));
}

TEST_F(SyncTest, AnErrorNoRetryCanMendEndsTheUpdateWithItsCause) {
    std::string data = Pattern(10, 8);
    Publish("d/f.bin", data);
    Publish("files.txt", ListLine("d/f.bin", data));
    WriteFile(DataFolder() / "d", "a file where the list needs a folder");
    std::vector<std::string> causes;
    orchestrator->onUpdateFailed = [&](const std::string& cause) { causes.push_back(cause); };
    bool finished = false;
    orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
    ASSERT_TRUE(RunUntil([&] { return !causes.empty(); }));
    for (int i = 0; i < 5; ++i) engine.RunFrame();
    EXPECT_FALSE(finished);
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_NE(causes[0].find("files.txt"), std::string::npos) << causes[0];
}

TEST_F(SyncTest, ResumeRecordsLiveBesideTheDataFolderAndGoWithTheirEntries) {
    std::string big = Pattern(300000, 9), part = Pattern(300000, 10);
    Publish("big.bin", big);
    Publish("big.bin.part", part); // content that happens to carry the record's old name
    Publish("files.txt", ListLine("big.bin", big) + ListLine("big.bin.part", part));
    const std::string stray = PartialDownloadRecord::Folder() + "gone.bin.part";
    WriteFile(stray, "{}");
    server->CutAfter(100000, ContentUrlPath("big.bin"), 1);
    ASSERT_TRUE(Sync("files.txt"));
    EXPECT_EQ(ReadFile(DataFolder() / "big.bin"), big);
    EXPECT_EQ(ReadFile(DataFolder() / "big.bin.part"), part);
    EXPECT_EQ(PartialDownloadRecord::PathFor((DataFolder() / "big.bin").string()),
              PartialDownloadRecord::Folder() + "big.bin.part");
    EXPECT_FALSE(fs::exists(stray)) << "the record of a file no longer listed goes";
}

TEST_F(SyncTest, AfterTheStartAFaultInAGameSyncGivesUpThatListWithoutEndingTheApp) {
    std::string data = Pattern(10, 11);
    Publish("d/f.bin", data);
    Publish("mod.txt", ListLine("d/f.bin", data));
    std::vector<std::string> causes;
    orchestrator->onUpdateFailed = [&](const std::string& cause) { causes.push_back(cause); };
    orchestrator->FinishFlow(nullptr); // the game logic runs
    // A file where the list needs a folder fails the comparison pass; a folder where the file goes
    // fails its worker.
    for (bool inWorker : {false, true}) {
        SCOPED_TRACE(inWorker ? "worker" : "comparison pass");
        engine::ScopedLogCapture capture;
        fs::remove_all(DataFolder() / "d");
        if (inWorker)
            fs::create_directories(DataFolder() / "d/f.bin/inside");
        else
            WriteFile(DataFolder() / "d", "a file where the list needs a folder");
        bool finished = false;
        orchestrator->DownLoadGameFiles("mod.txt", [&] { finished = true; });
        ASSERT_TRUE(RunUntil([&] { return capture->ContainsAny("update failed: "); }));
        for (int i = 0; i < 5; ++i) engine.RunFrame();
        EXPECT_TRUE(causes.empty()) << "the app goes on";
        EXPECT_FALSE(finished);
        EXPECT_FALSE(orchestrator->UpdateFailed()) << "later syncs still run";
        EXPECT_EQ(capture->ContainsAny("is given up"), inWorker);
        EXPECT_TRUE(orchestrator->threadDic.empty());
    }
}

// ---- several downloads at once ---------------------------------------------------------------

struct ParallelCase {
    // Number of downloads allowed to run side by side in this round.
    int parallel;
    bool stallFirst;  // the first file's body stops after its first bytes until the others are done
    bool damageThird; // the third file's first GET brings wrong bytes of the right length
};

TEST_F(SyncTest, SeveralDownloadsAtOnceStartInListOrderAndLeaveEveryFileVerified) {
    const std::vector<ParallelCase> cases = {
        {2, true, false},
        {4, false, true},
        {8, true, true},
    };
    for (const ParallelCase& c : cases) {
        SCOPED_TRACE("parallel " + std::to_string(c.parallel) + (c.stallFirst ? " stalled" : "") +
                     (c.damageThird ? " damaged" : ""));
        UpdateSettings::Current().ParallelDownloads = c.parallel;
        engine::ScopedLogCapture capture;

        std::vector<std::string> names, datas;
        std::string list;
        for (int i = 0; i < 12; ++i) {
            names.push_back("p" + std::to_string(c.parallel) + "/f" + std::to_string(i) + ".bin");
            datas.push_back(Pattern(static_cast<size_t>(3000 + 7000 * i), static_cast<unsigned>(i + 1)));
            Publish(names.back(), datas.back());
            list += ListLine(names.back(), datas.back());
        }
        Publish("files.txt", list);
        WriteFile(DataFolder() / names[5], "stale bytes"); // deleted and fetched again
        std::atomic<int> damagedGets{0};
        if (c.damageThird) {
            server->Handle("GET", ContentUrlPath(names[2]), [&, data = datas[2]](const testsupport::HttpRequest&) {
                testsupport::HttpResponse r;
                r.body = ++damagedGets == 1 ? Pattern(data.size(), 99) : data;
                return r;
            });
        }
        if (c.stallFirst) server->Stall(ContentUrlPath(names[0]), 1000);

        Progress reported;
        orchestrator->onDownLoad = reported.Callback();
        bool finished = false;
        orchestrator->DownLoadGameFiles("files.txt", [&] { finished = true; });
        if (c.stallFirst) {
            // The other workers go on while one transfer waits: every other file arrives meanwhile.
            ASSERT_TRUE(RunUntil([&] {
                for (size_t i = 1; i < names.size(); ++i)
                    if (!DownLoadManager::IsDownOK((DataFolder() / names[i]).string())) return false;
                return true;
            }));
            EXPECT_FALSE(finished) << "the list is done only once its every file is";
            server->Stall(ContentUrlPath(names[0]), UINT64_MAX); // no later answer stalls
            server->ReleaseStalls();
        }
        ASSERT_TRUE(RunUntil([&] { return finished; }));

        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(ReadFile(DataFolder() / names[i]), datas[i]);
            if (c.damageThird && i == 2) {
                EXPECT_EQ(damagedGets.load(), 2) << "the damaged file alone is fetched again";
            } else if (!(c.stallFirst && i == 0)) {
                EXPECT_EQ(server->RequestCount(ContentUrlPath(names[i]), "GET"), 1);
            }
        }
        std::vector<std::string> started;
        for (const std::string& line : capture->Messages(engine::LogLevel::Error))
            if (line.rfind("开始下载:", 0) == 0) started.push_back(line);
        ASSERT_EQ(started.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_NE(started[i].find(names[i]), std::string::npos) << "files start in list order";

        ASSERT_FALSE(reported.fractions.empty());
        for (size_t i = 1; i < reported.fractions.size(); ++i)
            ASSERT_GE(reported.fractions[i], reported.fractions[i - 1]) << "progress never goes back";
        EXPECT_FLOAT_EQ(reported.fractions.back(), 1.0f);
        EXPECT_TRUE(orchestrator->threadDic.empty()) << "every worker is dropped when the list is done";
        EXPECT_FALSE(capture->Contains(engine::LogLevel::Error, "update failed"));
    }
}
