/*
 * Runs a download worker against the local content server and checks what it requests, reports and
 * leaves on disk. A test queues ThreadEvents, each with a consumer; OnUpdate takes one request per
 * turn, and the consumer then receives progress and completion notices, which a Recorder keeps in
 * order. Downloads run as routines of the orchestrator, so the fixture adds it before making the
 * worker and drops the worker before the scene goes. Engine frames have to run for a transfer to
 * advance.
 */
#include "UpdateFlowFixture.h"

#include "Main/update/NotiConst.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/ThreadManager.h"

#include "engine/core/LogSinks.h"

using namespace updatetest;

namespace {
struct Recorder {
    std::vector<std::string> names;
    std::vector<NotiParam> params;
    // The callback holds this, so the Recorder must not move or go away while the worker may still
    // call it.
    ThreadManager::Consumer Consumer() {
        return [this](const NotiData& d) {
            names.push_back(d.evName);
            params.push_back(d.evParam);
        };
    }
};

ThreadEvent Download(const std::string& url, const std::string& path) {
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_DOWNLOAD;
    ev.evParams = {url, path};
    return ev;
}
} // namespace

class WorkerTest : public UpdateFlowFixture {
protected:
    WorkerTest() : UpdateFlowFixture(Time::Real) {}
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        AddOrchestrator();
        worker = std::make_unique<ThreadManager>();
        worker->fileName = "files.txt";
        worker->downSize = 0;
    }
    void TearDown() override {
        worker.reset();
        UpdateFlowFixture::TearDown();
    }
    // Pumps the worker once per frame until the recorder saw a completion.
    bool RunToCompletion(Recorder& r, double seconds = 20.0) {
        // The condition itself turns the worker. Since names are not cleared, a second run with
        // the same Recorder would end at once on the first completion.
        return RunUntil(
            [&] {
                worker->OnUpdate();
                return std::find(r.names.begin(), r.names.end(), NotiConst::UPDATE_DOWNLOAD) != r.names.end();
            },
            seconds);
    }
    std::unique_ptr<ThreadManager> worker;
};

TEST_F(WorkerTest, ANewFileAsksForEverythingFromByteZeroAndReportsProgressThenCompletion) {
    std::string data = Pattern(50000);
    Publish("n.bin", data);
    const std::string local = (DataFolder() / "n.bin").string();
    fs::create_directories(DataFolder());
    worker->allSize = static_cast<double>(data.size());
    Recorder r;
    worker->AddEvent(Download(server->Url(ContentUrlPath("n.bin")), local), r.Consumer());
    ASSERT_TRUE(RunToCompletion(r));
    EXPECT_EQ(ReadFile(local), data);
    EXPECT_EQ(server->LastRequest(ContentUrlPath("n.bin")).Header("Range").value_or(""), "bytes=0-");
    // Fatal, since size() - 2 on an unsigned count would wrap round with fewer than two notices.
    ASSERT_GE(r.names.size(), 2u);
    EXPECT_EQ(r.names[r.names.size() - 2], NotiConst::UPDATE_PROGRESS) << "progress comes before completion";
    EXPECT_EQ(std::get<std::string>(r.params.back()), local);
    EXPECT_DOUBLE_EQ(worker->downSize, static_cast<double>(data.size()));
}

TEST_F(WorkerTest, ACompleteLocalFileSendsNoGetAndNoProgress) {
    engine::ScopedLogCapture capture;
    std::string data = Pattern(4000);
    Publish("c.bin", data);
    const std::string local = (DataFolder() / "c.bin").string();
    // 4,005 bytes on disk against 4,000 on the server: length alone makes the file complete here,
    // and its bytes are not compared.
    WriteFile(local, data + "extra");
    worker->allSize = 1;
    Recorder r;
    worker->AddEvent(Download(server->Url(ContentUrlPath("c.bin")), local), r.Consumer());
    ASSERT_TRUE(RunToCompletion(r));
    EXPECT_EQ(r.names, std::vector<std::string>{NotiConst::UPDATE_DOWNLOAD});
    EXPECT_EQ(server->RequestCount(ContentUrlPath("c.bin"), "GET"), 0);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "下载成功" + local));
    EXPECT_FALSE(capture->ContainsAny("curSize:"));
    EXPECT_DOUBLE_EQ(worker->downSize, static_cast<double>(data.size() + 5)) << "the bytes on disk count once";
}

TEST_F(WorkerTest, TwoQueuedRequestsNeverRunTwoDownloadsTogether) {
    std::string a = Pattern(100000, 1), b = Pattern(1000, 2);
    Publish("a.bin", a);
    Publish("b.bin", b);
    fs::create_directories(DataFolder());
    // Holds a.bin's transfer open, so the request for b.bin is taken while the first download is
    // under way.
    server->Stall(ContentUrlPath("a.bin"), 10);
    Recorder r;
    worker->AddEvent(Download(server->Url(ContentUrlPath("a.bin")), (DataFolder() / "a.bin").string()), r.Consumer());
    worker->AddEvent(Download(server->Url(ContentUrlPath("b.bin")), (DataFolder() / "b.bin").string()), r.Consumer());
    worker->OnUpdate();
    EXPECT_TRUE(worker->IsDownloading());
    EXPECT_EQ(worker->QueuedCount(), 1u) << "one request per turn";
    ASSERT_TRUE(RunToCompletion(r));
    // The wait ends once a completion is recorded, and the last one must be b.bin's, since a.bin
    // was held and then stopped.
    EXPECT_EQ(std::get<std::string>(r.params.back()), (DataFolder() / "b.bin").string());
    size_t downloads = 0;
    for (auto& c : orchestratorObject->Components())
        if (c.get() == orchestrator) downloads = orchestrator->RoutineCount();
    EXPECT_EQ(downloads, 0u) << "the first download was stopped, the second one ended";
    server->ReleaseStalls();
}

TEST_F(WorkerTest, UnknownAndExtractRequests) {
    engine::ScopedLogCapture capture;
    Recorder r;
    ThreadEvent other;
    other.Key = "Nonsense";
    worker->AddEvent(other, r.Consumer());
    worker->OnUpdate();
    EXPECT_TRUE(r.names.empty());
    ThreadEvent extract;
    extract.Key = NotiConst::UPDATE_EXTRACT;
    // Three parameters give the ">>3" in the warning below. The turn must also survive the
    // consumer's failure and log it, and no path may reach downloadFiles.
    extract.evParams = {"x", "y", "z"};
    // The orchestrator refuses a completion without a path: that failure is logged by the turn.
    worker->AddEvent(extract, [&](const NotiData& d) { orchestrator->OnThreadCompleted(d); });
    worker->OnUpdate();
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "Thread evParams: >>3"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "without the downloaded file's path"));
    EXPECT_TRUE(DownLoadManager::downloadFiles.empty());
}

TEST_F(WorkerTest, OldBytesThatReachTheNewLengthAreNotTakenForTheNewFile) {
    // 100,000 bytes of an old 120,000-byte version are on disk; the server now has 90,000 bytes.
    std::string oldData = Pattern(120000, 1), newData = Pattern(90000, 2);
    Publish("f.bin", newData);
    const std::string local = (DataFolder() / "f.bin").string();
    // The 100,000 old bytes already exceed the new 90,000, so a test by length would accept them.
    // The record, with the old digest and size 120,000, is what marks them as another version.
    WriteFile(local, oldData.substr(0, 100000));
    PartialDownloadRecord record;
    record.md5 = Md5(oldData);
    record.size = 120000;
    record.validator = "\"old-version\"";
    record.Write(local);
    worker->allSize = 90000;
    Recorder r;
    worker->AddEvent(Download(server->Url(ContentUrlPath("f.bin")), local), r.Consumer());
    ASSERT_TRUE(RunToCompletion(r));
    EXPECT_EQ(ReadFile(local), newData);
}

TEST_F(WorkerTest, ARetryAlwaysStartsOnALaterFrame) {
    // An over-long URL fails at once; each new attempt must still wait for a frame of its own.
    const std::string url = server->Url("/" + std::string(9 << 20, 'a'));
    fs::create_directories(DataFolder());
    Recorder r;
    worker->AddEvent(Download(url, (DataFolder() / "x.bin").string()), r.Consumer());
    worker->OnUpdate();
    // No OnUpdate here: retries come from engine frames. One turn and 20 frames allow at most 21
    // attempts; retrying within the same frame could break that bound.
    for (int i = 0; i < 20; ++i) engine.RunFrame();
    EXPECT_LE(worker->AttemptCount(), 21u);
    // Without this lower bound, a worker that never tried would pass.
    EXPECT_GE(worker->AttemptCount(), 1u);
}
