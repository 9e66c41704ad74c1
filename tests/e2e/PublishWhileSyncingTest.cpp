// Fifty launchers syncing while `mirto-pack publish` puts ten new releases live in a row, each
// changing every content file under its name: a launcher whose list went stale meets files that
// do not match it, reads the version record again and takes the version decision again with the
// new release. Every launcher must end on the content of a release it was told of (its data
// folder holds exactly that release's files and its version record), none may loop (at most one
// new decision per release), and none may record mixed files as current.
#include "EndToEndFixture.h"

#include "engine/core/Md5.h"

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

constexpr int PLAYERS = 50;
constexpr int RELEASES = 10;
constexpr int FILES = 30;

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The list's entries whose file in the data folder is missing or differs.
std::vector<std::string> Differences(const fs::path& list, const fs::path& dataFolder) {
    std::vector<std::string> out;
    std::istringstream in(LauncherHarness::ReadFile(list));
    for (std::string line; std::getline(in, line);) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const std::string path = line.substr(0, bar);
        const std::string md5 = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
        if (!fs::exists(dataFolder / path) || engine::Md5File((dataFolder / path).string()) != md5) out.push_back(path);
    }
    return out;
}

ContentSource Release(int generation) {
    ContentSource s = Base();
    for (int i = 0; i < FILES; ++i)
        s.main["GameRes/part" + std::to_string(i) + ".unity3d"] = Pattern(16000, generation * 100 + i);
    return s;
}

} // namespace

TEST_F(EndToEnd, FiftyPlayersSyncingThroughTenPublishesEachEndOnOneWholeRelease) {
    harness->Publish(Release(1), 1, -1, 1, false, true);
    std::vector<fs::path> releases;
    for (int g = 2; g <= RELEASES + 2; ++g) releases.push_back(harness->PackRelease(Release(g), 1, -1, g));
    harness->PublishLive(releases[0]);
    // Slow enough that the syncs overlap the publishes on any machine.
    proxy->SetLatency(0.02);

    std::vector<std::unique_ptr<testsupport::ChildProcess>> players;
    const fs::path playersRoot = harness->Root() / "players";
    for (int p = 0; p < PLAYERS; ++p)
        players.push_back(harness->StartPlayer(proxy->BaseUrl(), playersRoot / std::to_string(p), 240, {"--headless"}));
    for (int r = 1; r <= RELEASES; ++r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        harness->PublishLive(releases[static_cast<size_t>(r)]);
    }

    std::map<std::string, int> endedOn; // smallVersion text -> players
    size_t reentries = 0, maxReentries = 0;
    for (int p = 0; p < PLAYERS; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        const std::optional<int> status = players[p]->Wait(300);
        const std::string log = harness->Log(p + 1);
        const std::string output = harness->Output(p + 1);
        EXPECT_EQ(status, 0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0) << "\n--- output ---\n"
                             << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
        const fs::path data = playersRoot / std::to_string(p) / "mirto";
        const std::string record = LauncherHarness::ReadFile(data / "version.txt");
        // The release whose version record it wrote: its files, all of them, are in the folder.
        const fs::path* release = nullptr;
        for (const fs::path& r : releases)
            if (LauncherHarness::ReadFile(r / "version.txt") == record) release = &r;
        ASSERT_NE(release, nullptr) << "a record of no published release: " << record;
        EXPECT_EQ(Differences(*release / "files.txt", data), std::vector<std::string>{}) << "mixed files";
        EXPECT_EQ(LauncherHarness::ReadFile(data / "files.txt"), LauncherHarness::ReadFile(*release / "files.txt"));
        const size_t n = Occurrences(log, "a new release was published during the sync");
        EXPECT_LE(n, static_cast<size_t>(RELEASES)) << "more than one new decision per release";
        reentries += n;
        maxReentries = std::max(maxReentries, n);
        ++endedOn[std::to_string(release - releases.data() + 2)];
    }
    std::string spread;
    for (const auto& [generation, count] : endedOn) spread += " gen " + generation + ": " + std::to_string(count);
    int fileGets = 0;
    for (int i = 0; i < FILES; ++i)
        fileGets += proxy->RequestCount(ContentPath("GameRes/part" + std::to_string(i) + ".unity3d"));
    std::printf("publish while syncing: %d players, %d publishes; new decisions %zu (at most %zu for one player); "
                "ended on%s; version records asked %d, file GETs %d (%.2f per player and file)\n",
                PLAYERS, RELEASES, reentries, maxReentries, spread.c_str(),
                proxy->RequestCount(ContentPath("version.txt")), fileGets, fileGets / double(PLAYERS * FILES));
    RecordProperty("reentries", static_cast<int>(reentries));
    RecordProperty("ended_on", spread);
}

} // namespace e2e
