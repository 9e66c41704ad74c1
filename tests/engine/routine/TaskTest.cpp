#include "engine/routine/Task.h"
#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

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
        if (done)
            f();
        else
            handler = std::move(f);
    }
};

// A context that runs each post on a thread of its own; Join waits for all of them, also those
// that posts started.
class WorkerContext : public SynchronizationContext {
public:
    ~WorkerContext() override { Join(); }
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(m_Mutex);
        m_Threads.emplace_back([this, fn = std::move(fn)] {
            SynchronizationContext::SetCurrent(this);
            fn();
        });
    }
    void Join() {
        while (true) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(m_Mutex);
                threads.swap(m_Threads);
            }
            if (threads.empty()) return;
            for (auto& t : threads) t.join();
        }
    }

private:
    std::mutex m_Mutex;
    std::vector<std::thread> m_Threads;
};

// A queue the test drains by hand, with whatever context is current at the time.
class QueueContext : public SynchronizationContext {
public:
    void Post(std::function<void()> fn) override { m_Queue.push_back(std::move(fn)); }
    size_t Drain() {
        auto batch = std::move(m_Queue);
        m_Queue.clear();
        for (auto& fn : batch) fn();
        return batch.size();
    }
    size_t Pending() const { return m_Queue.size(); }

private:
    std::vector<std::function<void()>> m_Queue;
};

// Makes a context current for a scope and restores the previous one.
struct CurrentContext {
    SynchronizationContext* previous = SynchronizationContext::Current();
    explicit CurrentContext(SynchronizationContext* context) { SynchronizationContext::SetCurrent(context); }
    ~CurrentContext() { SynchronizationContext::SetCurrent(previous); }
};

} // namespace

TEST(Task, AwaitReturnsTheValueAndRethrowsErrors) {
    Engine e(std::make_shared<ManualClock>());
    int result = 0;
    std::string error;
    StartTask([](int& theResult, std::string& theError) -> Task<void> {
        theResult = co_await Twice();
        try {
            co_await []() -> Task<void> {
                throw std::runtime_error("bundle missing");
                co_return;
            }();
        } catch (const std::exception& ex) {
            theError = ex.what();
        }
    }(result, error));
    EXPECT_EQ(result, 84);
    EXPECT_EQ(error, "bundle missing");
}

TEST(Task, YieldPostsTheContinuationOnce) {
    Engine e(std::make_shared<ManualClock>());
    std::vector<std::string> log;
    // Coroutine lambdas take what they use as parameters: a capture dies with the closure.
    StartTask([](std::vector<std::string>& seen) -> Task<void> {
        seen.push_back("before");
        co_await Yield{};
        seen.push_back("after");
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
    StartTask([](FakeSource& theSource, bool& theResumed, std::thread::id& theResumedOn) -> Task<void> {
        co_await theSource;
        theResumed = true;
        theResumedOn = std::this_thread::get_id();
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
        StartTask([](std::thread::id& theResumedOn, std::atomic<bool>& theDone) -> Task<void> {
            co_await Yield{};
            theResumedOn = std::this_thread::get_id();
            theDone = true;
        }(resumedOn, done));
    });
    t.join();
    worker.Join();
    ASSERT_TRUE(done);
    EXPECT_EQ(DetachedTaskCount(worker), 0u);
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

// An engine shutting down destroys the tasks started on it, and only those: another engine's
// task lives on, and a completion raised after the shutdown resumes nothing.
TEST(Task, ATaskOutlivingItsEngineIsDestroyedWithItAndOtherEnginesKeepTheirs) {
    Engine outer(std::make_shared<ManualClock>());
    FakeSource outerSource;
    bool outerResumed = false;
    auto waitFor = [](FakeSource& source, bool& resumed) -> Task<void> {
        co_await source;
        resumed = true;
    };
    StartTask(waitFor(outerSource, outerResumed));
    FakeSource innerSource;
    bool innerResumed = false;
    {
        Engine inner(std::make_shared<ManualClock>());
        StartTask(waitFor(innerSource, innerResumed));
        EXPECT_EQ(DetachedTaskCount(inner.MainContext()), 1u);
    }
    EXPECT_EQ(DetachedTaskCount(outer.MainContext()), 1u) << "another engine's shutdown left it alone";
    innerSource.done = true;
    innerSource.handler(); // the frame that awaited it is gone: nothing may resume
    EXPECT_FALSE(innerResumed);

    outerSource.done = true;
    outerSource.handler();
    outer.RunFrame();
    EXPECT_TRUE(outerResumed);
    EXPECT_EQ(DetachedTaskCount(), 0u);
}

// A frame destroyed while its resumption waits in a queue (a yield, a finished child posting back
// to its awaiter) is not resumed when the queue drains.
TEST(Task, AResumptionPostedForAFrameDestroyedSinceRunsNothing) {
    QueueContext queue;
    bool childAfterYield = false;
    bool parentAfterChild = false;
    {
        CurrentContext current(&queue);
        StartTask([](bool& theChildAfterYield, bool& theParentAfterChild) -> Task<void> {
            co_await [](bool& afterYield) -> Task<void> {
                co_await Yield{};
                afterYield = true;
            }(theChildAfterYield);
            theParentAfterChild = true;
        }(childAfterYield, parentAfterChild));
    }
    ASSERT_EQ(queue.Pending(), 1u);
    // Drained from another context, the finished child posts its parent's resumption back.
    queue.Drain();
    EXPECT_TRUE(childAfterYield);
    ASSERT_EQ(queue.Pending(), 1u);
    DestroyDetachedTasks(queue);
    queue.Drain();
    EXPECT_FALSE(parentAfterChild);

    bool afterYield = false;
    {
        CurrentContext current(&queue);
        StartTask([](bool& theAfterYield) -> Task<void> {
            co_await Yield{};
            theAfterYield = true;
        }(afterYield));
    }
    DestroyDetachedTasks(queue);
    queue.Drain();
    EXPECT_FALSE(afterYield);
    EXPECT_EQ(DetachedTaskCount(queue), 0u);
}

// A cancelled task's error goes nowhere; a sibling that was not cancelled still reports its own.
TEST(Task, AnErrorAfterCancellationIsNeitherRaisedNorLogged) {
    ScopedLogCapture capture;
    QueueContext queue;
    auto failLater = [](const char* what) -> Task<void> {
        co_await Yield{};
        throw std::runtime_error(what);
    };
    {
        CurrentContext current(&queue);
        StartTask(failLater("cancelled one failed"));
    }
    DestroyDetachedTasks(queue);
    {
        CurrentContext current(&queue);
        StartTask(failLater("live one failed"));
    }
    for (int i = 0; i < 5 && queue.Pending() > 0; ++i) queue.Drain();
    EXPECT_FALSE(capture->ContainsAny("cancelled one failed"));
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "live one failed"));
    EXPECT_EQ(DetachedTaskCount(queue), 0u);
}
