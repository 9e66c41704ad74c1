/*
 * Awaits web requests served by a local test server and checks when the coroutine resumes and what
 * it receives. Fetch sends the request and waits for it, while AwaitSent wraps a request that was
 * sent earlier. Both store the resulting pointer in a shared Seen, so a test can compare it with
 * the request it owns. Completion arrives while RunUntil drives the engine.
 */
#include "Core/assets/Extensions.h"
#include "engine/net/WebRequest.h"
#include "engine/routine/Task.h"
#include "engine/runtime/Engine.h"

#include "TestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Seen {
    bool done = false;
    engine::WebRequest* result = nullptr;
    bool resumedInsideTheCall = false;
};

// The request is taken by reference and used after the suspension, so the caller must keep it
// alive until done is set.
engine::Task<void> Fetch(engine::WebRequest& request, std::shared_ptr<Seen> seen) {
    engine::WebRequest& result = co_await request.SendWebRequest();
    seen->result = &result;
    seen->done = true;
}

engine::Task<void> AwaitSent(engine::WebRequest& request, std::shared_ptr<Seen> seen) {
    // Builds an operation around the request without sending it again.
    seen->result = &co_await Extensions::GetAwaiter(engine::WebRequestAsyncOperation(&request));
    seen->done = true;
}

class UnityWebRequestAwaiterTest : public ::testing::Test {
protected:
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
    testsupport::TestServer server;

    UnityWebRequestAwaiterTest() {
        // Only "/ok" has a handler, so "/missing" serves as the failing request.
        server.Handle("GET", "/ok", [](const testsupport::HttpRequest&) {
            return testsupport::HttpResponse{200, {}, {}, "hi"};
        });
    }
    bool RunUntil(const std::function<bool()>& done) { return engine.RunUntil(done, 20.0); }
};

} // namespace

TEST_F(UnityWebRequestAwaiterTest, AwaitingASentRequestResumesOnItsCompletionWithTheRequest) {
    for (const char* path : {"/ok", "/missing"}) {
        SCOPED_TRACE(path);
        auto request = engine::WebRequest::Get(server.Url(path));
        auto seen = std::make_shared<Seen>();
        engine::StartTask(Fetch(*request, seen));
        // Sending alone does not complete the request; the engine has to run first.
        EXPECT_FALSE(seen->done);
        ASSERT_TRUE(RunUntil([&] { return seen->done; }));
        EXPECT_EQ(seen->result, request.get()) << "the same request, failed or not";
        // A failed request resumes the coroutine normally, and the failure is read from Error()
        // rather than caught as an exception.
        EXPECT_EQ(request->Error().empty(), std::string(path) == "/ok");
    }
}

TEST_F(UnityWebRequestAwaiterTest, ARequestAwaitedAfterItCompletedGoesOnAtOnce) {
    auto request = engine::WebRequest::Get(server.Url("/ok"));
    request->Send();
    ASSERT_TRUE(RunUntil([&] { return request->IsDone(); }));
    UnityWebRequestAwaiter awaiter(engine::WebRequestAsyncOperation(request.get()));
    EXPECT_TRUE(awaiter.IsCompleted());
    auto seen = std::make_shared<Seen>();
    // No engine run follows, so the task must finish inside StartTask.
    engine::StartTask(AwaitSent(*request, seen));
    EXPECT_TRUE(seen->done) << "no wait, nothing registered";
    EXPECT_EQ(&awaiter.GetResult(), request.get());
}

TEST_F(UnityWebRequestAwaiterTest, AnAwaiterWithoutAnOperationFailsAtFirstUse) {
    // Building the awaiter from an empty operation is allowed; the exception comes with the first
    // question put to it.
    UnityWebRequestAwaiter awaiter{engine::WebRequestAsyncOperation()};
    EXPECT_THROW(awaiter.IsCompleted(), std::logic_error);
    EXPECT_THROW(awaiter.GetResult(), std::logic_error);
}
