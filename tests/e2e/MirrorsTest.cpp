// The launcher with two mirrors (--servers), each a fault proxy in front of the same nginx: the
// version record comes from the first that answers and the lists from it, a file whose attempt
// fails asks the next mirror, wrong bytes from a mirror cost a retry and never content, and an
// outage of every mirror is asked no faster than one dead server.
#include "EndToEndFixture.h"
#include "FileWait.h"

#include <chrono>

namespace e2e {

class Mirrors : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        second = std::make_unique<testsupport::FaultProxy>(nginx->BaseUrl());
        harness->Publish(Base(), 1, -1, 1, false, true);
        ContentSource v2 = Base();
        v2.main["config/game.json"] = R"({"tables":9})";
        v2.main["big/a.bin"] = Pattern(200000, 21);
        harness->Publish(v2, 1, -1, 2, true, false);
    }
    void TearDown() override {
        second.reset();
        EndToEnd::TearDown();
    }
    std::vector<std::string> ServersArgs() const { return {"--servers", proxy->BaseUrl() + "," + second->BaseUrl()}; }
    size_t Count(const std::string& text) const {
        const std::string log = harness->LastLog();
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<testsupport::FaultProxy> second;
};

TEST_F(Mirrors, AFirstMirrorThatIsDownLeavesTheWholeUpdateToTheSecond) {
    proxy->GoDown();
    ASSERT_EQ(harness->RunLauncher(proxy->BaseUrl(), 60, ServersArgs()), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_TRUE(LogHas("content from mirror 2 of 2 (" + second->BaseUrl() + ")")) << harness->LastLog();
    EXPECT_EQ(second->RequestCount(ContentPath("version.txt")), 1);
    EXPECT_EQ(second->RequestCount(ContentPath("files.txt")), 1);
    EXPECT_EQ(second->RequestCount(ContentPath("big/a.bin")), 1);
}

TEST_F(Mirrors, AFileAttemptThatFailsAsksTheNextMirror) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const Case cases[] = {{"the first answers 503", 503, ""}, {"the first answers 404", 404, "gone"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(harness->DataRoot());
        proxy->ResetCounters();
        second->ResetCounters();
        proxy->SetStatus(ContentPath("big/a.bin"), c.status, c.body);
        ASSERT_EQ(harness->RunLauncher(proxy->BaseUrl(), 60, ServersArgs()), 0) << harness->LastLog();
        proxy->ClearStatus(ContentPath("big/a.bin"));
        ExpectDataFolderCurrent();
        EXPECT_EQ(second->RequestCount(ContentPath("version.txt")), 0) << "the first mirror answered the record";
        EXPECT_EQ(second->RequestCount(ContentPath("files.txt")), 0) << "the lists come with the record";
        EXPECT_GE(second->RequestCount(ContentPath("big/a.bin")), 1);
        EXPECT_TRUE(LogHas("the next attempt asks mirror 2 of 2")) << harness->LastLog();
        EXPECT_FALSE(LogHas("a new release was published during the sync"));
    }
}

TEST_F(Mirrors, AMirrorServingOtherBytesCostsARetryAndTheRecordIsReadAgainNotTheRelease) {
    // The first mirror holds the same release but other bytes of the same size under one name.
    testsupport::ScratchDir altered("mirror");
    fs::copy(harness->ServerRoot(), altered.Path(), fs::copy_options::recursive);
    LauncherHarness::WriteFile(altered / "Download/Phone/Android_NoAdjust/StreamingAssets/big/a.bin",
                               Pattern(200000, 99));
    testsupport::NginxServer first(altered.Path());
    ASSERT_EQ(harness->RunLauncher(first.BaseUrl(), 60, {"--servers", first.BaseUrl() + "," + second->BaseUrl()}), 0)
        << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_TRUE(LogHas("does not match its list: expected md5")) << harness->LastLog();
    EXPECT_TRUE(LogHas("the server's version record is unchanged")) << harness->LastLog();
    EXPECT_FALSE(LogHas("a new release was published during the sync"));
    EXPECT_EQ(second->RequestCount(ContentPath("big/a.bin")), 1) << "the next attempt asked the second mirror";
}

TEST_F(Mirrors, AnOutageOfEveryMirrorIsAskedNoFasterThanOneDeadServer) {
    proxy->GoDown();
    second->GoDown();
    auto launcher = harness->StartLauncher(proxy->BaseUrl(), 60, ServersArgs());
    // As for one dead server: the rate is judged against the time the checks really took.
    const auto start = std::chrono::steady_clock::now();
    testsupport::WaitForFileText(
        harness->LogFile(harness->Runs()), [&](const std::string&) { return Count("CheckVersion---") >= 4; }, 30);
    const size_t checks = Count("CheckVersion---");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(Count(proxy->BaseUrl() + ContentPath("version.txt")), 2u) << "both mirrors are tried in turn";
    EXPECT_GE(Count(second->BaseUrl() + ContentPath("version.txt")), 2u);
    proxy->ComeUp();
    second->ComeUp();
    ASSERT_EQ(launcher->Wait(60), 0) << harness->LastLog();
    EXPECT_GE(checks, 4u);
    EXPECT_LE(static_cast<double>(checks), elapsed + 2.0) << "once per second for the whole set";
    ExpectDataFolderCurrent();
}

} // namespace e2e
