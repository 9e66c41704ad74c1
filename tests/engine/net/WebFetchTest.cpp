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
