/*
 * Runs WebFetch against the local test server from the fixture. Each test builds its fetches from
 * URLs with no separate send call, then drives engine frames until they are done or a time limit
 * passes. Success leaves an empty error, while an HTTP error status or a failed connection leaves
 * text in it. One test awaits the fetch inside a routine instead of polling it.
 */
#include "NetTestFixture.h"

#include "engine/net/WebFetch.h"
#include "engine/routine/Routine.h"
#include "engine/routine/Waits.h"
#include "engine/scene/GameObject.h"

using namespace engine;
using namespace nettest;

static_assert(CompletionSource<WebFetch>);
static_assert(CompletionSource<WebRequest>);

namespace {
class WebFetchTest : public NetTest {};
class Host : public Component {};
} // namespace

TEST_F(WebFetchTest, TextBytesAndAnEmptyErrorOnSuccess) {
    Serve("/version.txt", "1.2.3\n");
    WebFetch fetch(Url("/version.txt"));
    ASSERT_TRUE(engine.RunUntil([&] { return fetch.IsDone(); }, 10));
    EXPECT_EQ(fetch.Text(), "1.2.3\n");
    EXPECT_EQ(fetch.Bytes().size(), 6u);
    EXPECT_EQ(fetch.Error(), "");
    EXPECT_EQ(server->LastRequest("/version.txt").method, "GET");
}

TEST_F(WebFetchTest, ErrorsCarryTheStatusLineOrTheConnectionFault) {
    WebFetch missing(Url("/missing.txt"));
    WebFetch refused("http://127.0.0.1:1/x");
    ASSERT_TRUE(engine.RunUntil([&] { return missing.IsDone() && refused.IsDone(); }, 10));
    EXPECT_EQ(missing.Error(), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(refused.Error().empty());
}

TEST_F(WebFetchTest, ARoutineAwaitsTheFetchAndResumesWithItsResult) {
    Serve("/a.txt", "awaited");
    auto& host = GameObject::Create("host").AddComponent<Host>();
    std::string seen;
    bool finished = false;
    // The lambda has no captures: parameters are kept in the coroutine frame, while captures would
    // stay in the closure object. The two references point at locals of the test, which waits for
    // finished.
    auto routine = [](std::string url, std::string& out, bool& done) -> Routine {
        WebFetch fetch(std::move(url));
        co_await fetch;
        out = fetch.Text();
        done = true;
    };
    host.StartRoutine(routine(Url("/a.txt"), seen, finished));
    ASSERT_TRUE(engine.RunUntil([&] { return finished; }, 10));
    EXPECT_EQ(seen, "awaited");
    engine.DestroyAll();
}

TEST_F(WebFetchTest, AnErrorPageIsKeptOnlyInPartAndABodyOverTheCapFails) {
    server->Handle("GET", "/busy", [](const testsupport::HttpRequest&) {
        return testsupport::HttpResponse{503, std::nullopt, {}, std::string(1 << 20, 'e')};
    });
    Serve("/big.txt", std::string(5000, 'b'));
    WebFetch busy(Url("/busy"));
    // The same 5000-byte body fails under a cap of 1000 and passes under a cap of 5000, so the
    // limit is inclusive.
    WebFetch big(Url("/big.txt"), 1000);
    WebFetch fits(Url("/big.txt"), 5000);
    ASSERT_TRUE(engine.RunUntil([&] { return busy.IsDone() && big.IsDone() && fits.IsDone(); }, 10));
    EXPECT_FALSE(busy.Error().empty());
    EXPECT_LE(busy.Bytes().size(), WebFetch::MAX_ERROR_BODY_BYTES);
    EXPECT_FALSE(big.Error().empty());
    EXPECT_LE(big.Bytes().size(), 1000u);
    EXPECT_EQ(fits.Error(), "");
    EXPECT_EQ(fits.Text(), std::string(5000, 'b'));
}
