// Launchers through a real caching edge (Traffic Server) in front of nginx as origin, set up as
// docs/DEPLOYMENT.md says, with "content-query": "digest". What the counts include: the origin's
// access log, one line per request that reached nginx; "GETs per file" counts GETs of the
// update's content files (their "?v=" is the file's MD5). The version record and the lists carry
// a fresh stamp and are asked of the origin by every player, as are HEADs for files not cached
// yet; those are counted apart. So is the in-app page, which each headless player fetches.
#include "EndToEndFixture.h"

#include "support/TrafficServer.h"

#include <map>
#include <set>
#include <sstream>

namespace e2e {

namespace {

constexpr int PLAYERS = 8;
constexpr int CHANGED_FILES = 12;

// The "path|md5|size" entries of a list, by path.
std::map<std::string, std::string> ListDigests(const fs::path& list) {
    std::map<std::string, std::string> out;
    std::istringstream in(LauncherHarness::ReadFile(list));
    for (std::string line; std::getline(in, line);) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        out[line.substr(0, bar)] = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
    }
    return out;
}

} // namespace

class EdgeCache : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        origin = std::make_unique<testsupport::NginxServer>(
            harness->ServerRoot(),
            "    location ~ /version\\.txt$ { add_header Cache-Control \"no-cache\" always; }\n"
            "    location /Download/Phone/ { if ($arg_v ~ \"^[0-9a-f]{32}$\") {\n"
            "        add_header Cache-Control \"public, max-age=31536000, immutable\" always; } }\n");
        try {
            edge = std::make_unique<testsupport::TrafficServer>(origin->BaseUrl());
        } catch (const testsupport::TrafficServerMissing& e) {
            GTEST_SKIP() << e.what();
        }
        LauncherHarness::WriteFile(harness->Root() / "digest.json", R"({"content-query": "digest"})");
    }
    void TearDown() override {
        edge.reset();
        origin.reset();
        EndToEnd::TearDown();
    }

    std::unique_ptr<testsupport::NginxServer> origin;
    std::unique_ptr<testsupport::TrafficServer> edge;
};

TEST_F(EdgeCache, PlayersStartingTogetherCostTheOriginOneGetPerChangedFile) {
    ContentSource v1 = Base();
    for (int i = 0; i < CHANGED_FILES; ++i)
        v1.main["GameRes/pack" + std::to_string(i) + ".unity3d"] = Pattern(20000, i);
    harness->Publish(v1, 1, -1, 1, false, true);
    ContentSource v2 = v1;
    for (int i = 0; i < CHANGED_FILES; ++i)
        v2.main["GameRes/pack" + std::to_string(i) + ".unity3d"] = Pattern(20000, 100 + i);
    harness->Publish(v2, 1, -1, 2, true, false);

    std::vector<std::unique_ptr<testsupport::ChildProcess>> players;
    for (int p = 0; p < PLAYERS; ++p)
        players.push_back(harness->StartPlayer(
            edge->BaseUrl(), harness->Root() / ("player" + std::to_string(p)), 90,
            {"--config", (harness->Root() / "digest.json").string(), "--parallel-downloads", "4"}));
    for (int p = 0; p < PLAYERS; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        EXPECT_EQ(players[p]->Wait(120), 0) << harness->Log(p + 1);
        EXPECT_EQ(harness->PlayerMismatches(harness->Root() / ("player" + std::to_string(p)), "files.txt"),
                  std::vector<std::string>{});
    }

    const auto packaged = ListDigests(harness->AppDir() / "StreamingAssets/files.txt");
    const auto served = ListDigests(harness->ContentDir() / "files.txt");
    std::set<std::string> changed;
    for (const auto& [path, md5] : served)
        if (!packaged.count(path) || packaged.at(path) != md5) changed.insert(ContentPath(path));
    ASSERT_EQ(changed.size(), static_cast<size_t>(CHANGED_FILES));

    ASSERT_TRUE(origin->WaitForAccessLines(1));
    std::map<std::string, int> gets, heads;
    int records = 0, lists = 0, pages = 0, others = 0;
    for (const auto& e : origin->AccessLog()) {
        if (e.path == ContentPath("version.txt"))
            ++records;
        else if (e.path == ContentPath("files.txt") || e.path == ContentPath("Poker.txt"))
            ++lists;
        else if (e.path == "/Download/Phone/Android/infoRV.html")
            ++pages;
        else if (changed.count(e.path))
            ++(e.method == "HEAD" ? heads : gets)[e.path];
        else
            ++others;
    }
    for (const std::string& path : changed) {
        SCOPED_TRACE(path);
        EXPECT_EQ(gets[path], 1) << "the edge must fetch each file version once, whole";
        EXPECT_LE(heads[path], PLAYERS);
    }
    EXPECT_EQ(records, PLAYERS) << "one version record per start, never from the cache";
    EXPECT_EQ(others, 0) << "only the update's files, the stamped record and lists and the page reach the origin";
    ::testing::Test::RecordProperty("origin_version_records", records);
    ::testing::Test::RecordProperty("origin_list_gets", lists);

    // The edge answered the players' file GETs from its cache but for one per file.
    ASSERT_TRUE(edge->WaitForLogLines(static_cast<size_t>(PLAYERS * (CHANGED_FILES * 2 + 1))));
    int fileGets = 0, fileHits = 0;
    for (const auto& e : edge->AccessLog())
        if (e.method == "GET" && changed.count(e.path)) {
            ++fileGets;
            fileHits += e.Hit();
        }
    EXPECT_EQ(fileGets, PLAYERS * CHANGED_FILES);
    EXPECT_GE(fileHits, (PLAYERS - 1) * CHANGED_FILES);
}

} // namespace e2e
