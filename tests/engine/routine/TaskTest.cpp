#include "engine/core/Engine.h"
#include "engine/core/LogSinks.h"
#include "engine/routine/Task.h"

#include <gtest/gtest.h>

#include <thread>

using namespace engine;

namespace {

Task<int> Answer() { co_return 42; }

Task<int> Twice() {
    int a = co_await Answer();
    co_return a * 2;
}

struct FakeSource {
    bool done = false;
    std::function<void()> handler;
    bool IsDone() const { return done; }
    void OnCompleted(std::function<void()> f) {
        if (done) f();
        else handler = std::move(f);
    }
};

// A context that runs posts on its own worker thread.
class WorkerContext : public SynchronizationContext {
public:
    void Post(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
};

} // namespace

TEST(Task, AwaitReturnsTheValueAndRethrowsErrors) {
    Engine e(std::make_shared<ManualClock>());
    int result = 0;
    std::string error;
    StartTask([](int& result, std::string& error) -> Task<void> {
        result = co_await Twice();
        try {
            co_await []() -> Task<void> {
                throw std::runtime_error("bundle missing");
                co_return;
            }();
        } catch (const std::exception& ex) {
            error = ex.what();
        }
    }(result, error));
    EXPECT_EQ(result, 84);
    EXPECT_EQ(error, "bundle missing");
}

TEST(Task, YieldPostsTheContinuationOnce) {
    Engine e(std::make_shared<ManualClock>());
    std::vector<std::string> log;
    // Coroutine lambdas take what they use as parameters: a capture dies with the closure.
    StartTask([](std::vector<std::string>& log) -> Task<void> {
        log.push_back("before");
        co_await Yield{};
        log.push_back("after");
    }(log));
    EXPECT_EQ(log, std::vector<std::string>{"before"});
    e.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST(Task, ACompletionResumesThroughTheContextOfTheAwait) {
    Engine e(std::make_shared<ManualClock>());
    FakeSource source;
    bool resumed = false;
    std::thread::id resumedOn;
    StartTask([](FakeSource& source, bool& resumed, std::thread::id& resumedOn) -> Task<void> {
        co_await source;
        resumed = true;
        resumedOn = std::this_thread::get_id();
    }(source, resumed, resumedOn));
    std::thread worker([&] {
        source.done = true;
        source.handler(); // completion raised elsewhere: the continuation is posted
    });
    worker.join();
    EXPECT_FALSE(resumed);
    e.RunFrame();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(Task, AnAwaitThatBeganOnAnotherContextResumesThere) {
    Engine e(std::make_shared<ManualClock>());
    WorkerContext worker;
    std::atomic<bool> done{false};
    std::thread::id resumedOn;
    std::thread t([&] {
        SynchronizationContext::SetCurrent(&worker);
        StartTask([](std::thread::id& resumedOn, std::atomic<bool>& done) -> Task<void> {
            co_await Yield{};
            resumedOn = std::this_thread::get_id();
            done = true;
        }(resumedOn, done));
    });
    t.join();
    // The worker also finishes the frame after setting the flag: wait for both.
    for (int i = 0; i < 2000 && (!done || DetachedTaskCount() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done);
    EXPECT_NE(resumedOn, std::this_thread::get_id());
}

TEST(Task, FireAndForgetErrorsAreLoggedOnTheMainThread) {
    ScopedLogCapture capture;
    Engine e(std::make_shared<ManualClock>());
    StartTask([]() -> Task<void> {
        throw std::runtime_error("load failed: hall.unity3d");
        co_return;
    }());
    e.RunFrame();
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "load failed: hall.unity3d"));
    EXPECT_EQ(DetachedTaskCount(), 0u);
}
