// Faults of the network and the server during downloads: cuts, kills of the launcher, a server
// that ignores ranges, a file replaced between attempts, a missing file, a stalled server (and
// how the terminal shows it).
#include "EndToEndFixture.h"
#include "PtyProcess.h"

#include "ChildProcess.h"

#include "engine/core/FileUtil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include <unistd.h>

using namespace e2e;

namespace {
constexpr size_t MIB = 1024 * 1024;

// The program's path from PATH, or empty.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}
} // namespace

TEST_F(EndToEnd, ManyCutsDuringALargeFileCostAtMostATenthMore) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    const size_t size = 200 * MIB;
    v2.main["big/movie.bin"] = Pattern(size, 7);
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->CutAfter(8 * MIB, ContentPath("big/movie.bin"), 20);
    ASSERT_EQ(Run(120), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_GE(proxy->RequestCount(ContentPath("big/movie.bin")), 21);
    EXPECT_LE(proxy->BodyBytes(ContentPath("big/movie.bin")), size + size / 10);
}

TEST_F(EndToEnd, KillingTheLauncherAtRandomPointsNeverCorruptsAndKeepsPartialDownloads) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    const size_t size = 200 * MIB;
    v2.main["big/movie.bin"] = Pattern(size, 8);
    v2.main["config/game.json"] = R"({"tables":12})";
    harness->Publish(v2, 1, -1, 2, true, false);
    // Slow the transfer a little so that kills land inside it.
    proxy->SetLatency(0.02);
    const fs::path big = harness->DataFolder() / "big/movie.bin";
    std::mt19937 rng(20261223);
    // What the kills leave on disk: a later start keeps it, whatever the load (the bytes in flight
    // when a launcher dies are lost with it, so they are not what is measured).
    int64_t kept = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        auto launcher = harness->StartLauncher(proxy->BaseUrl(), 120);
        // Half of the kills aim at moments in time (extraction, checks, record writes), half at
        // a point of the large download.
        bool atTime = rng() % 2 == 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(atTime ? rng() % 400 : 20000);
        int64_t target = static_cast<int64_t>(rng() % size);
        while (launcher->Running() && std::chrono::steady_clock::now() < deadline) {
            if (!atTime && engine::FileLength(big.string()) >= target) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        launcher->Signal(SIGKILL);
        launcher->Wait(10);
        ExpectRecordWhole();
        if (const int64_t now = engine::FileLength(big.string()); now >= 0) {
            EXPECT_GE(now, kept) << "a restart threw away bytes an earlier start kept";
            kept = std::max(kept, now);
        }
        // Every content file is the old one whole, or the new one whole or cut short: never bytes
        // of another file or at another place.
        const ContentSource v1 = Base();
        for (const auto& [path, data] : v2.main) {
            const fs::path local = harness->DataFolder() / path;
            if (!fs::exists(local)) continue;
            std::string have = LauncherHarness::ReadFile(local);
            auto old = v1.main.find(path);
            bool isOld = old != v1.main.end() && have == old->second;
            bool isNewPrefix = have.size() <= data.size() && data.compare(0, have.size(), have) == 0;
            EXPECT_TRUE(isOld || isNewPrefix) << path << " holds " << have.size() << " foreign bytes";
        }
    }
    proxy->SetLatency(0);
    const uint64_t before = static_cast<uint64_t>(std::max<int64_t>(engine::FileLength(big.string()), 0));
    const uint64_t sentBefore = proxy->BodyBytes(ContentPath("big/movie.bin"));
    ASSERT_EQ(Run(120), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    // The last start fetches only what is missing (1 MiB of slack for a piece a dead launcher's
    // connection was still being handed when the count was read).
    EXPECT_LE(proxy->BodyBytes(ContentPath("big/movie.bin")) - sentBefore, size - before + MIB)
        << "partial downloads survive the restarts";
}

TEST_F(EndToEnd, AServerThatIgnoresRangeStillGivesACorrectFile) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big/a.bin"] = Pattern(5 * MIB, 9);
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->CutAfter(1 * MIB, ContentPath("big/a.bin"), 2);
    proxy->DropRange(true);
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}

TEST_F(EndToEnd, AFileReplacedOnTheServerBetweenAttemptsArrivesWhole) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big/a.bin"] = Pattern(4 * MIB, 10);
    harness->Publish(v2, 1, -1, 2, true, false);
    // The list names the new file, but the server still has an older version of the same size at
    // first (a stale copy: a longer one would be refused at once, before any cut). The first
    // attempt is cut after 1 MiB and the server gets the new file at that moment, before the
    // launcher can see the cut: every later attempt meets the new file and its new validator
    // (the old file's time is set back, so the validators differ whatever the clock reads).
    const fs::path served = harness->ContentDir() / "big/a.bin";
    const std::string fresh = LauncherHarness::ReadFile(served);
    LauncherHarness::WriteFile(served, Pattern(4 * MIB, 11));
    fs::last_write_time(served, fs::last_write_time(served) - std::chrono::hours(1));
    // Held by value: the hook runs on a thread of the proxy's.
    auto replaced = std::make_shared<std::atomic<int>>(0);
    proxy->OnCut([served, fresh, replaced](const std::string&) {
        if ((*replaced)++ > 0) return;
        LauncherHarness::WriteFile(served.string() + ".new", fresh);
        fs::rename(served.string() + ".new", served);
    });
    proxy->CutAfter(1 * MIB, ContentPath("big/a.bin"), 1);
    ASSERT_EQ(Run(60), 0) << harness->LastLog();
    EXPECT_EQ(replaced->load(), 1) << "the first attempt was cut";
    EXPECT_GE(proxy->RequestCount(ContentPath("big/a.bin"), "HEAD"), 2);
    EXPECT_TRUE(LogHas("are of another version of the file")) << "the cut bytes were not resumed onto";
    ExpectDataFolderCurrent();
}

TEST_F(EndToEnd, A404OnOneFileKeepsRetryingItAndLosesNothingElse) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["a.bin"] = Pattern(100000, 12);
    v2.main["z.bin"] = Pattern(100000, 13);
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->SetStatus(ContentPath("z.bin"), 404);
    auto launcher = harness->StartLauncher(proxy->BaseUrl(), 60);
    // The retries thin out (back-off), so a few of them show that it keeps trying.
    for (int i = 0; i < 20000 && proxy->RequestCount(ContentPath("z.bin"), "HEAD") < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(proxy->RequestCount(ContentPath("z.bin"), "HEAD"), 4);
    EXPECT_TRUE(launcher->Running());
    EXPECT_EQ(harness->Mismatches("files.txt"), std::vector<std::string>{"z.bin (missing)"});
    proxy->ClearStatus(ContentPath("z.bin"));
    ASSERT_EQ(launcher->Wait(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}

TEST_F(EndToEnd, OnAFullDiskAnUnattendedRunSaysWhatItNeedsFetchesNothingAndEndsWith5) {
    // A small file system of the test's own at the data root: a mount inside a user namespace,
    // where the system lets an unprivileged user make one.
    const std::string unshare = OnPath("unshare");
    if (unshare.empty()) GTEST_SKIP() << "no unshare here";
    const auto probe = testsupport::ChildProcess::Run({unshare, "--user", "--map-root-user", "--mount", "true"}, 30,
                                                      (harness->Root() / "unshare.out").string());
    if (!probe || *probe != 0)
        GTEST_SKIP() << "no user and mount namespaces here: "
                     << LauncherHarness::ReadFile(harness->Root() / "unshare.out");
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big.bin"] = Pattern(12 * MIB, 21);
    harness->Publish(v2, 1, -1, 2, true, false);
    fs::create_directories(harness->DataRoot());
    harness->RunLauncherThrough({unshare, "--user", "--map-root-user", "--mount", "sh", "-c",
                                 "mount -t tmpfs -o size=8m tmpfs \"$1\" && shift && exec \"$@\"", "sh",
                                 harness->DataRoot().string()});
    const auto status = Run(8);
    ASSERT_TRUE(status.has_value());
    const std::string output = harness->LastOutput();
    EXPECT_EQ(*status, 5) << output;
    EXPECT_NE(output.find("update failed: no space left on \"" + (harness->DataFolder() / "").string() + "\": "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" bytes needed"), std::string::npos) << output;
    EXPECT_TRUE(LogHas("; waiting for space, nothing is downloaded meanwhile")) << harness->LastLog();
    EXPECT_EQ(proxy->RequestCount(ContentPath("big.bin"), "HEAD") + proxy->RequestCount(ContentPath("big.bin")), 0);
}

TEST_F(EndToEnd, TheStallGuardEndsAStalledAttemptAndTheRetrySucceeds) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big/s.bin"] = Pattern(3 * MIB, 14);
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->Stall(512 * 1024, ContentPath("big/s.bin"));
    auto launcher = harness->StartLauncher(proxy->BaseUrl(), 60, {"--stall-seconds", "1"});
    for (int i = 0; i < 20000 && harness->LastLog().find("下载失败 重新下载") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(harness->LastLog().find("下载失败 重新下载"), std::string::npos) << "the guard ended the attempt";
    proxy->ClearFaults();
    proxy->ReleaseStalls();
    ASSERT_EQ(launcher->Wait(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}

// A transfer that gets no bytes is shown as stalled, for how long, and with no estimate of the time
// left (a rate that only decays made that estimate grow to hours); it finishes once bytes come.
TEST_F(EndToEnd, AStalledTransferShowsStalledOnTheTerminalInsteadOfAnEstimate) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big/s.bin"] = Pattern(3 * MIB, 15);
    harness->Publish(v2, 1, -1, 2, true, false);
    proxy->Stall(512 * 1024, ContentPath("big/s.bin"));
    testsupport::PtyProcess launcher({harness->Tools().launcher, "--server", proxy->BaseUrl(), "--data-root",
                                      harness->DataRoot().string(), "--app-dir", harness->AppDir().string(),
                                      "--public-key", harness->PublicKeyHex(), "--stall-seconds", "0",
                                      "--exit-after-start", "120"});
    ASSERT_TRUE(launcher.WaitFor("stalled for ", 60)) << launcher.Screen();
    const std::string screen = launcher.Screen();
    const size_t at = screen.rfind("stalled for ");
    const size_t start = screen.rfind('\n', at) == std::string::npos ? 0 : screen.rfind('\n', at) + 1;
    const std::string line = screen.substr(start, screen.find('\n', at) - start);
    EXPECT_NE(line.find("big/s.bin"), std::string::npos) << line;
    EXPECT_EQ(line.find("ETA"), std::string::npos) << line;
    EXPECT_EQ(line.find("/s  "), std::string::npos) << "no speed either: " << line;
    proxy->ReleaseStalls();
    EXPECT_EQ(launcher.Wait(120), 0) << launcher.Screen();
    ExpectDataFolderCurrent();
}

TEST_F(EndToEnd, EightDownloadsAtOnceThroughLatencyAndCutsEndWithTheServersContent) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    for (int i = 0; i < 60; ++i) v2.main["many/f" + std::to_string(i) + ".bin"] = Pattern(16 * 1024, 100 + i);
    v2.main["many/big.bin"] = Pattern(3 * MIB, 9);
    v2.main["config/game.json"] = R"({"tables":8})";
    harness->Publish(v2, 1, -1, 2, true, false);
    // Every request waits before it is answered (the latency only slows); the first answers under
    // many/ are cut short, the large file's several times.
    proxy->SetLatency(0.02);
    proxy->CutAfter(5000, ContentPath("many/f"), 12);
    proxy->CutAfter(700 * 1024, ContentPath("many/big.bin"), 3);
    ASSERT_EQ(Run(120, {"--parallel-downloads", "8"}), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    // Nothing half-done stays behind: every resume record went with its finished file.
    const fs::path records = harness->DataFolder().string() + ".resume";
    if (fs::exists(records))
        for (const auto& e : fs::recursive_directory_iterator(records))
            if (!e.is_directory()) ADD_FAILURE() << "left behind: " << e.path();
    int gets = 0;
    for (int i = 0; i < 60; ++i) gets += proxy->RequestCount(ContentPath("many/f" + std::to_string(i) + ".bin"));
    EXPECT_GE(gets, 60 + 12) << "every cut file was asked again";
    EXPECT_GE(proxy->RequestCount(ContentPath("many/big.bin")), 4);
    EXPECT_LE(proxy->BodyBytes(ContentPath("many/big.bin")), 3 * MIB + 3 * MIB / 10) << "cuts resume, not restart";
}
