#include "NetTestFixture.h"

#include "engine/core/LogSinks.h"
#include "engine/net/WebRequestManager.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace engine;
using namespace nettest;

namespace {
class WebRequestManagerTest : public NetTest {};
} // namespace

// One completion handler that throws must not keep the other requests finishing in the same frame
// (nor the thrower's own later handlers) from completing; the error is logged.
TEST_F(WebRequestManagerTest, AThrowingCompletionHandlerDoesNotLoseTheOtherCompletions) {
    ScopedLogCapture capture;
    Serve("/a.txt", "a");
    Serve("/b.txt", "b");
    auto first = WebRequest::Get("file://" + (root / "www" / "a.txt").string());
    auto second = WebRequest::Get("file://" + (root / "www" / "b.txt").string());
    int firstLater = 0;
    int secondRaised = 0;
    first->OnCompleted([] { throw std::runtime_error("handler fault"); });
    first->OnCompleted([&] { ++firstLater; });
    second->OnCompleted([&] { ++secondRaised; });
    first->Send();
    second->Send();
    ASSERT_TRUE(engine.RunUntil([&] { return secondRaised == 1 && firstLater == 1; }, 10.0));
    EXPECT_EQ(second->Result(), WebRequestResult::Success);
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "handler fault"));

    // The manager is not left stuck: a later request completes too.
    auto third = WebRequest::Get("file://" + (root / "www" / "b.txt").string());
    bool thirdRaised = false;
    third->OnCompleted([&] { thirdRaised = true; });
    third->Send();
    EXPECT_TRUE(engine.RunUntil([&] { return thirdRaised; }, 10.0));
}

// A handler throwing something that is not a std::exception is contained the same way.
TEST_F(WebRequestManagerTest, ANonStandardThrowFromAHandlerIsContainedAndLogged) {
    ScopedLogCapture capture;
    Serve("/a.txt", "a");
    auto request = WebRequest::Get("file://" + (root / "www" / "a.txt").string());
    bool after = false;
    request->OnCompleted([] { throw 42; });
    request->OnCompleted([&] { after = true; });
    request->Send();
    EXPECT_TRUE(engine.RunUntil([&] { return after; }, 10.0));
    EXPECT_EQ(capture->Count(LogLevel::Error, "not a std::exception"), 1u);
}

// Transfers sent together each open a connection, unless the per-host cap holds them to fewer:
// the others wait for a free one and reuse it.
TEST_F(WebRequestManagerTest, TheHostConnectionCapHoldsTransfersSentTogetherToThatManyConnections) {
    struct Case {
        long cap;
        int connections;
    };
    for (const Case& c : std::vector<Case>{{0, 4}, {2, 2}, {1, 1}}) {
        SCOPED_TRACE("cap " + std::to_string(c.cap));
        server = std::make_unique<testsupport::TestServer>((root / "www").string());
        engine.GetService<WebRequestManager>().SetMaxHostConnections(c.cap);
        std::vector<std::unique_ptr<WebRequest>> requests;
        for (int i = 0; i < 4; ++i) {
            Serve("/f" + std::to_string(i), testsupport::Pattern(2000, i));
            requests.push_back(WebRequest::Get(Url("/f" + std::to_string(i))));
        }
        for (auto& r : requests) r->Send();
        ASSERT_TRUE(engine.RunUntil(
            [&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->IsDone(); }); }, 10.0));
        for (auto& r : requests) EXPECT_EQ(r->Result(), WebRequestResult::Success) << r->Error();
        EXPECT_EQ(server->ConnectionCount(), c.connections);
    }
}

// A wave of transfers that ends leaves its connections open for the next wave (libcurl would keep
// only four per transfer still running, and the last of a wave has none left beside it).
TEST_F(WebRequestManagerTest, ConnectionsOfAFinishedWaveServeTheNextWave) {
    engine.GetService<WebRequestManager>().SetMaxHostConnections(8);
    for (int i = 0; i < 8; ++i) Serve("/f" + std::to_string(i), testsupport::Pattern(2000, i));
    for (int wave = 0; wave < 3; ++wave) {
        SCOPED_TRACE("wave " + std::to_string(wave));
        std::vector<std::unique_ptr<WebRequest>> requests;
        for (int i = 0; i < 8; ++i) requests.push_back(WebRequest::Get(Url("/f" + std::to_string(i))));
        for (auto& r : requests) r->Send();
        ASSERT_TRUE(engine.RunUntil(
            [&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->IsDone(); }); }, 10.0));
        for (auto& r : requests) EXPECT_EQ(r->Result(), WebRequestResult::Success) << r->Error();
    }
    EXPECT_EQ(server->ConnectionCount(), 8);
}
