/*
 * Checks when routines started on a component resume, using an engine on a manual clock so that no
 * test depends on real time. A test starts coroutine lambdas on the shared host, which run at once
 * up to their first wait, and then calls Step to advance the clock and run one frame. The routines
 * append to a log or raise a counter, and the test compares that record after each frame. State
 * reaches a coroutine as reference parameters, which live in its frame, and not as captures, which
 * belong to the closure.
 */
#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

struct Host : Component {};

class RoutineTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the engine and the routine frames that
    // hold references to it. The engine in turn needs the clock, and host is created once the
    // engine exists.
    std::vector<std::string> log;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    Host& host = GameObject::Create("host").AddComponent<Host>();

    // With the default of 0 a frame passes but no game time does, so frame waits resume while a
    // wait for a positive time stays where it is.
    void Step(double dt = 0.0) {
        clock->Advance(dt);
        engine.RunFrame();
    }
};

// Signals completion like a web request does.
struct FakeSource {
    bool done = false;
    std::vector<std::function<void()>> handlers;
    bool IsDone() const { return done; }
    // Mirrors a source that may finish before anyone waits: a handler given after completion runs
    // inside this call.
    void OnCompleted(std::function<void()> f) {
        if (done)
            f();
        else
            handlers.push_back(std::move(f));
    }
    void Complete() {
        // Set before the handlers run, so one that registers again is called at once and does not
        // grow the vector being looped over.
        done = true;
        for (auto& h : handlers) h();
    }
};

} // namespace

TEST_F(RoutineTest, FirstStepRunsAtOnceThenOneStepPerFrame) {
    auto r = [](std::vector<std::string>& seen) -> Routine {
        seen.push_back("a");
        co_await NextFrame{};
        seen.push_back("b");
        co_await NextFrame{};
        seen.push_back("c");
    };
    // No frame has run when the log is first checked, so "a" can only come from StartRoutine
    // itself.
    auto h = host.StartRoutine(r(log));
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_TRUE(h.IsRunning());
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(h.IsRunning());
}

TEST_F(RoutineTest, WaitsResumeInTheirFramePhases) {
    struct Updater : Component {
        std::vector<std::string>* log;
        void OnFrame() override { log->push_back("update"); }
    };
    GameObject::Create("u").AddComponent<Updater>().log = &log;
    Step(); // Updater started
    // Drops the "update" of the starting frame, so the log holds just the two frames under test.
    log.clear();
    auto r = [](std::vector<std::string>& seen) -> Routine {
        co_await EndOfFrame{};
        seen.push_back("end-of-frame");
        co_await NextFrame{};
        seen.push_back("next-frame");
    };
    // The body suspends at EndOfFrame here, between frames, so the next frame's update is logged
    // before it resumes. The NextFrame wait then begins at the end of that frame and resumes in
    // the following one, after its update.
    host.StartRoutine(r(log));
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"update", "end-of-frame"}));
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"update", "end-of-frame", "update", "next-frame"}));
}

TEST_F(RoutineTest, SecondsAreScaledGameTime) {
    auto r = [](std::vector<std::string>& seen) -> Routine {
        co_await WaitSeconds{1.0};
        seen.push_back("1s");
    };
    host.StartRoutine(r(log));
    // The steps are exact binary fractions, so 0.5 + 0.25 + 0.25 reaches 1.0 without a rounding
    // error.
    Step(0.5);
    EXPECT_TRUE(log.empty());
    engine.SetTimeScale(0.5f);
    Step(0.5); // 0.25 of game time: 0.75 in all
    EXPECT_TRUE(log.empty());
    engine.SetTimeScale(1.0f);
    Step(0.25); // 1.0
    EXPECT_EQ(log, std::vector<std::string>{"1s"});
}

// Start counts 1 and each of the two frames adds 1, giving 3. If a zero wait did not suspend, the
// endless loop would never return from StartRoutine.
TEST_F(RoutineTest, ZeroSecondsStillWaitsForTheNextFrame) {
    int n = 0;
    auto r = [](int& count) -> Routine {
        for (;;) {
            ++count;
            co_await WaitSeconds{0};
        }
    };
    host.StartRoutine(r(n));
    Step();
    Step();
    EXPECT_EQ(n, 3);
}

TEST_F(RoutineTest, WaitingOnAnotherRoutineResumesWhenItEnds) {
    auto inner = [](std::vector<std::string>& seen) -> Routine {
        co_await NextFrame{};
        seen.push_back("inner done");
    };
    auto outer = [](Host& on, auto nested, std::vector<std::string>& seen) -> Routine {
        // Awaits the routine object itself, while the second wait below goes through a handle from
        // StartRoutine. Both forms must resume the waiter in the frame in which the inner routine
        // ends, so each takes one Step.
        co_await nested(seen);
        seen.push_back("outer resumed");
        RoutineHandle h = on.StartRoutine(nested(seen));
        co_await h;
        seen.push_back("outer resumed again");
    };
    host.StartRoutine(outer(host, inner, log));
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"inner done", "outer resumed"}));
    Step();
    EXPECT_EQ(log.back(), "outer resumed again");
}

// Both waiters are suspended on f when it throws in the Step. The first catches the error and logs
// its text; the second lets it pass, so it ends without reaching "never" and keeps the error in
// its own handle. The message is still logged just once, although two routines failed with it.
TEST_F(RoutineTest, AnErrorEndsTheRoutineIsLoggedOnceAndReachesEveryWaiter) {
    ScopedLogCapture capture;
    auto failing = []() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("list fetch exploded");
    };
    auto waiter = [](RoutineHandle target, std::vector<std::string>& seen, bool catches) -> Routine {
        if (catches) {
            try {
                co_await target;
            } catch (const std::exception& e) {
                seen.push_back(std::string("caught ") + e.what());
            }
        } else {
            co_await target;
            seen.push_back("never");
        }
    };
    auto f = host.StartRoutine(failing());
    auto w1 = host.StartRoutine(waiter(f, log, true));
    auto w2 = host.StartRoutine(waiter(f, log, false));
    Step();
    EXPECT_FALSE(f.IsRunning());
    EXPECT_FALSE(w2.IsRunning());
    EXPECT_EQ(log, std::vector<std::string>{"caught list fetch exploded"});
    EXPECT_EQ(capture->Count(LogLevel::Error, "list fetch exploded"), 1u);
    EXPECT_TRUE(w2.Error() != nullptr);
}

TEST_F(RoutineTest, StopByHandleByNameAllAndOnDestroy) {
    auto forever = [](int& n) -> Routine {
        for (;;) {
            ++n;
            co_await NextFrame{};
        }
    };
    int a = 0, b = 0, c = 0, d = 0;
    auto ha = host.StartRoutine(forever(a), "a");
    host.StartRoutine(forever(b), "b");
    host.StartRoutine(forever(c), "c");
    // Each counter is 1 after the start and 2 after this frame; only c reaches 3 in the next one.
    Step();
    host.StopRoutine(ha);
    host.StopRoutine("b");
    Step();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    host.StopAllRoutines();
    Step();
    EXPECT_EQ(c, 3);

    auto& other = GameObject::Create("other").AddComponent<Host>();
    auto hd = other.StartRoutine(forever(d));
    // Destruction waits for the end of the frame, so the routine resumes once more and d goes from
    // 1 to 2.
    GameObject::Destroy(&other.GetGameObject());
    Step();
    EXPECT_FALSE(hd.IsRunning());
    Step();
    EXPECT_EQ(d, 2);
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
    int n = 0;
    auto self = [](Host& on, int& count) -> Routine {
        ++count;
        co_await NextFrame{};
        // The stop does not cut off the running stretch: the increment below still happens, making
        // 2, and the routine ends at its next wait.
        on.StopRoutine("self");
        ++count;
        co_await NextFrame{};
        ++count;
    };
    auto h = host.StartRoutine(self(host, n), "self");
    Step();
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(n, 2);
}

TEST_F(RoutineTest, CompletionSourceResumesInTheFrameItCompletes) {
    FakeSource source;
    auto r = [](FakeSource& s, std::vector<std::string>& seen) -> Routine {
        co_await s;
        seen.push_back("done");
    };
    host.StartRoutine(r(source, log));
    Step();
    EXPECT_TRUE(log.empty());
    // Completed between frames; the check follows the next Step, by which time the waiter must
    // have resumed.
    source.Complete();
    Step();
    EXPECT_EQ(log, std::vector<std::string>{"done"});
    // Already complete: no wait at all.
    host.StartRoutine(r(source, log));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(RoutineTest, RepeatingTimersRunOnGameTimeUntilCancelled) {
    int calls = 0;
    // The first call is due after 0.5 and the later ones every 0.25. A long frame makes up each
    // call that fell due, so the step of 0.5 adds two.
    host.InvokeRepeating(
        "tick", [&] { ++calls; }, 0.5, 0.25);
    Step(0.25);
    EXPECT_EQ(calls, 0);
    Step(0.25); // 0.5
    EXPECT_EQ(calls, 1);
    Step(0.5); // 1.0: due at 0.75 and 1.0
    EXPECT_EQ(calls, 3);
    host.CancelInvoke("tick");
    Step(1.0);
    EXPECT_EQ(calls, 3);
    host.InvokeRepeating(
        "tock", [&] { ++calls; }, 0.0, 1.0);
    GameObject::Destroy(&host.GetGameObject());
    Step(0.0); // due now, runs before the destruction at the end of this frame
    // Five more periods pass, but the timer went with its object: 3 calls from "tick" and one from
    // "tock" make 4.
    Step(5.0);
    EXPECT_EQ(calls, 4);
}
