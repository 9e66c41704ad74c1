/*
 * Checks how a coroutine moves onto a synchronization context by awaiting it. If the context is
 * already current the coroutine goes straight on; otherwise its continuation is posted and runs
 * when the engine's next frame drains the queue. The helper coroutines write what they saw into a
 * shared Trace, which the tests read after the call, after joining the worker or after RunFrame.
 */
#include "Core/assets/AsyncUtility.h"
#include "Core/assets/Extensions.h"
#include "engine/routine/Task.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Resumes the awaiting code on a new thread, which the test joins.
struct ResumeOnWorker {
    // Belongs to the test, which must keep it alive and join it; destroying a joinable std::thread
    // ends the process.
    std::thread* worker;
    bool await_ready() const noexcept { return false; }
    // The rest of the coroutine runs on the new thread up to its next suspension, while the thread
    // that started the task returns to the test.
    void await_suspend(std::coroutine_handle<> h) {
        *worker = std::thread([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

// Held through shared_ptr by both the test and the coroutine, so neither depends on the other's
// lifetime.
struct Trace {
    bool done = false;
    bool failed = false;
    std::string error;
    std::thread::id before, between, after;
};

engine::Task<void> HopBack(engine::SynchronizationContext* context, std::thread* worker, std::shared_ptr<Trace> t) {
    t->before = std::this_thread::get_id();
    co_await ResumeOnWorker{worker};
    t->between = std::this_thread::get_id();
    // From here the code is a posted continuation, so "after" is recorded by whichever thread
    // drains the context.
    co_await context;
    t->after = std::this_thread::get_id();
    t->done = true;
}

engine::Task<void> AwaitContext(engine::SynchronizationContext* context, std::shared_ptr<Trace> t) {
    try {
        // The await stands inside the try block so that an awaiter's exception ends up in the
        // trace, where the test can read it.
        co_await context;
        t->done = true;
    } catch (const std::exception& ex) {
        t->failed = true;
        t->error = ex.what();
    }
}

class SynchronizationContextAwaiterTest : public ::testing::Test {
protected:
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
};

} // namespace

TEST_F(SynchronizationContextAwaiterTest, AwaitingTheCurrentContextGoesOnInTheSameCallWithoutAPost) {
    SynchronizationContextAwaiter awaiter = Extensions::GetAwaiter(&engine.MainContext());
    EXPECT_TRUE(awaiter.IsCompleted());
    auto t = std::make_shared<Trace>();
    engine::StartTask(AwaitContext(&engine.MainContext(), t));
    EXPECT_TRUE(t->done);
    EXPECT_FALSE(engine.MainContext().HasPending());
}

TEST_F(SynchronizationContextAwaiterTest, AContextAwaitedFromAWorkerResumesOnTheMainThreadInTheNextDrain) {
    AsyncUtility::UnitySyncContext = &engine.MainContext();
    std::thread worker;
    auto t = std::make_shared<Trace>();
    engine::StartTask(HopBack(AsyncUtility::UnitySyncContext, &worker, t));
    // Joining first makes the worker's writes visible to this thread and guarantees that its post
    // has already been made.
    worker.join();
    EXPECT_NE(t->between, t->before) << "the middle part ran on the worker";
    EXPECT_FALSE(t->done) << "posted, not run on the worker";
    EXPECT_TRUE(engine.MainContext().HasPending());
    engine.RunFrame();
    ASSERT_TRUE(t->done);
    EXPECT_EQ(t->after, t->before);
}

TEST_F(SynchronizationContextAwaiterTest, AnEmptyContextFailsTheTaskWhereAContextIsCurrentAndNotElsewhere) {
    auto onMain = std::make_shared<Trace>();
    engine::StartTask(AwaitContext(nullptr, onMain));
    EXPECT_TRUE(onMain->failed);
    EXPECT_NE(onMain->error.find("empty synchronization context"), std::string::npos);

    // A thread without a current context goes on at once, on that thread.
    auto elsewhere = std::make_shared<Trace>();
    // The whole task is started on the worker because the outcome depends on the context current
    // on the calling thread.
    std::thread worker([&] { engine::StartTask(AwaitContext(nullptr, elsewhere)); });
    worker.join();
    EXPECT_TRUE(elsewhere->done);
}

TEST_F(SynchronizationContextAwaiterTest, TheProtocolOperationsPostAndReturnNothing) {
    SynchronizationContextAwaiter awaiter(&engine.MainContext());
    int runs = 0;
    awaiter.OnCompleted([&] { ++runs; });
    EXPECT_EQ(runs, 0) << "a post, never a call";
    // The posted callback runs only once a frame drains the context.
    engine.RunFrame();
    EXPECT_EQ(runs, 1);
    awaiter.GetResult();
    EXPECT_THROW(SynchronizationContextAwaiter(nullptr).OnCompleted([] {}), std::invalid_argument);
}
