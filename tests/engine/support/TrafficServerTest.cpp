// The Traffic Server edge in front of a real nginx, driven by engine web requests: a file asked
// for by digest with "Range: bytes=0-" reaches the origin once and whole, later ranges come from
// the cache, a no-cache version record is asked of the origin every time, and a herd of
// concurrent misses costs the origin one request. Also: the documented settings are the ones run.
#include "support/TrafficServer.h"
#include "support/NginxServer.h"
#include "support/TestFiles.h"

#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using engine::WebRequest;
using testsupport::NginxServer;
using testsupport::TrafficServer;

constexpr size_t FILE_BYTES = 300000;
// Must stay 32 lowercase hex digits: the origin rules below send the immutable header only for a v
// argument of that form.
constexpr const char* DIGEST = "0123456789abcdef0123456789abcdef";
// In nginx a matching regex location wins over a plain prefix one, so /d/version.txt gets no-cache
// although it also lies under /d/.
const char* ORIGIN_RULES = "    location ~ /version\\.txt$ { add_header Cache-Control \"no-cache\" always; }\n"
                           "    location /d/ { if ($arg_v ~ \"^[0-9a-f]{32}$\") {\n"
                           "        add_header Cache-Control \"public, max-age=31536000, immutable\" always; } }\n";

class TrafficServerTest : public ::testing::Test {
protected:
    // The nginx member is already built here, so its files can be written and its address handed
    // to the edge. Where Traffic Server is missing the test is skipped and its body does not run,
    // which is why the tests use edge without a null check. Other exceptions still fail the test.
    void SetUp() override {
        testsupport::WriteFile(nginx.Root() / "d/f.bin", body);
        testsupport::WriteFile(nginx.Root() / "d/version.txt", R"({"smallVersion":1})");
        try {
            edge = std::make_unique<TrafficServer>(nginx.BaseUrl());
        } catch (const testsupport::TrafficServerMissing& e) {
            GTEST_SKIP() << e.what();
        }
    }
    // Sends all the requests before the engine runs, so with a count above one they are under way
    // together. A timeout is recorded as a failure but the requests are still returned, finished
    // or not.
    std::vector<std::unique_ptr<WebRequest>> Get(const std::string& path, const std::string& range, int count) {
        std::vector<std::unique_ptr<WebRequest>> requests;
        for (int i = 0; i < count; ++i) {
            requests.push_back(WebRequest::Get(edge->BaseUrl() + path));
            requests.back()->SetRequestHeader("Range", range);
            requests.back()->Send();
        }
        EXPECT_TRUE(engine.RunUntil(
            [&] {
                for (auto& r : requests)
                    if (!r->IsDone()) return false;
                return true;
            },
            30.0));
        return requests;
    }
    // Counts by path without the query: a request for /d/f.bin?v=... is found as /d/f.bin.
    int OriginRequests(const std::string& path, const std::string& method = "GET") {
        return nginx.RequestCount(path, method);
    }

    const std::string body = testsupport::Pattern(FILE_BYTES, 3);
    engine::Engine engine;
    NginxServer nginx{{}, ORIGIN_RULES};
    // Declared after nginx and so destroyed before it: the edge goes while its origin is still
    // there.
    std::unique_ptr<TrafficServer> edge;
};

TEST_F(TrafficServerTest, ARangeFromByteZeroFillsTheCacheWithTheWholeFileOnce) {
    const std::string path = std::string("/d/f.bin?v=") + DIGEST;
    for (int round = 0; round < 3; ++round) {
        auto r = Get(path, "bytes=0-", 1);
        EXPECT_EQ(r[0]->ResponseCode(), 206);
        EXPECT_EQ(r[0]->Text(), body);
    }
    auto tail = Get(path, "bytes=1000-", 1);
    EXPECT_EQ(tail[0]->ResponseCode(), 206);
    EXPECT_EQ(tail[0]->Text(), body.substr(1000));

    // The log line may come after the client has its answer, so the count is read only after
    // waiting for it.
    ASSERT_TRUE(nginx.WaitForAccessLines(1));
    ASSERT_EQ(OriginRequests("/d/f.bin"), 1);
    const testsupport::AccessEntry origin = nginx.AccessLog().front();
    EXPECT_EQ(origin.range, "") << "the edge must ask for the whole file to cache it";
    EXPECT_EQ(origin.status, 200);
    // Three rounds and the tail make four edge requests. The first is the miss that fills the
    // cache, which leaves three hits.
    ASSERT_TRUE(edge->WaitForLogLines(4));
    int hits = 0;
    for (const auto& e : edge->AccessLog()) hits += e.Hit();
    EXPECT_EQ(hits, 3);
}

TEST_F(TrafficServerTest, TheVersionRecordIsAskedOfTheOriginEveryTime) {
    for (int round = 0; round < 3; ++round) {
        auto r = Get("/d/version.txt?v=20260101120000", "bytes=0-", 1);
        EXPECT_EQ(r[0]->Text(), R"({"smallVersion":1})");
    }
    ASSERT_TRUE(nginx.WaitForAccessLines(3));
    EXPECT_EQ(OriginRequests("/d/version.txt"), 3) << "no-cache must be revalidated on every request";
}

// All 40 requests are sent before any answer is in, so they meet an empty cache together. The edge
// has to hold them on one origin fetch and still give each the whole body.
TEST_F(TrafficServerTest, AHerdOfConcurrentMissesCostsTheOriginOneRequest) {
    const std::string path = std::string("/d/f.bin?v=") + DIGEST;
    auto herd = Get(path, "bytes=0-", 40);
    for (auto& r : herd) EXPECT_EQ(r->Text(), body) << r->Error();
    ASSERT_TRUE(nginx.WaitForAccessLines(1));
    EXPECT_EQ(OriginRequests("/d/f.bin"), 1);
}

// Needs no fixture and so no running server. Each setting has to stand in the guide word for word,
// so a change to the support class's records or rules needs the same change in the guide.
TEST(TrafficServerSettings, TheDeploymentGuideGivesTheSettingsTheTestsRun) {
    const std::string guide = testsupport::ReadFile(fs::path(MIRTO_SOURCE_DIR) / "docs/DEPLOYMENT.md");
    // Reports a missing or empty guide once instead of once for every setting.
    ASSERT_FALSE(guide.empty());
    std::vector<std::string> lines = TrafficServer::EdgeRecords(true);
    for (const std::string& rule : TrafficServer::OriginWholeRules()) lines.push_back(rule);
    for (const std::string& line : lines) EXPECT_NE(guide.find(line), std::string::npos) << line;
}

} // namespace
