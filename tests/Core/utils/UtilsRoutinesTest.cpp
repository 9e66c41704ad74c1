/*
 * Checks how Utils starts, stops and delays routines, with a manual clock deciding how much game
 * time passes. Routines run on the object in Utils::MainBehaviour, which SetUp points at a new
 * host, and without a live host the calls throw. Forever is the probe: its counter tells how many
 * steps ran. DelayToCall keeps its waiting routine in Utils::delayCor, and a newer call replaces
 * the one that waits.
 */
#include "Core/utils/Utils.h"

#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Host : engine::Component {};

class UtilsRoutinesTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    Host& host = engine::GameObject::Create("host").AddComponent<Host>();

    void SetUp() override { Utils::MainBehaviour = &host; }

    // Frames of dt seconds until the game time reaches `until` (bounded by the frame count).
    void RunFor(double seconds, double dt = 0.1) {
        // Adding 0.5 rounds to the nearest frame count. In doubles 0.3 / 0.1 comes out just under
        // 3, so plain truncation would run 2 frames in place of 3.
        int frames = static_cast<int>(seconds / dt + 0.5);
        for (int i = 0; i < frames; ++i) Step(dt);
    }
    void Step(double dt) {
        clock->Advance(dt);
        engine.RunFrame();
    }
    double Now() const { return engine.Time().time; }
};

// Counts before it waits, so the first step shows as soon as the routine starts. The counter is
// held by reference and must outlive the last step. The bound of 1000 lets the routine end in the
// long run.
engine::Routine Forever(int& steps) {
    for (int i = 0; i < 1000; ++i) {
        ++steps;
        co_await engine::NextFrame{};
    }
}

TEST_F(UtilsRoutinesTest, RoutineOperationsWithoutAHostRaiseAMissingObjectError) {
    Utils::MainBehaviour = nullptr;
    int steps = 0;
    EXPECT_THROW(Utils::StartCoroutine(Forever(steps)), engine::MissingReferenceError);
    EXPECT_THROW(Utils::StartCoroutine("Forever", [&] { return Forever(steps); }), engine::MissingReferenceError);
    EXPECT_THROW(Utils::StopCoroutine(engine::RoutineHandle{}), engine::MissingReferenceError);
    EXPECT_THROW(Utils::StopCoroutine("Forever"), engine::MissingReferenceError);
    EXPECT_THROW(Utils::StopAllCoroutine(), engine::MissingReferenceError);
    EXPECT_THROW(Utils::DelayToCall(1.0f, [] {}), engine::MissingReferenceError);
    // The routine objects were built for these calls, but no body began: the host is checked
    // before the first step.
    EXPECT_EQ(steps, 0);
    // A delayed call that throws for want of a host leaves no handle behind.
    EXPECT_FALSE(Utils::delayCor);

    // A host that was destroyed counts as missing too.
    Utils::MainBehaviour = &host;
    // The slot still names the host, but the object behind it is gone. The fixture's host
    // reference must not be used after this.
    engine.DestroyAll();
    EXPECT_THROW(Utils::StartCoroutine(Forever(steps)), engine::MissingReferenceError);
}

TEST_F(UtilsRoutinesTest, RoutinesRunOnTheHostAndStopByHandleByNameOrAll) {
    int a = 0, b = 0, c = 0;
    auto ha = Utils::StartCoroutine(Forever(a));
    auto hb = Utils::StartCoroutine(Forever(b), "named");
    // This form takes a name and a function that makes the routine, where the two above take the
    // routine itself.
    auto hc = Utils::StartCoroutine("method", [&] { return Forever(c); });
    EXPECT_EQ(host.RoutineCount(), 3u);
    EXPECT_EQ(hb.Name(), "named");
    EXPECT_EQ(hc.Name(), "method");
    EXPECT_EQ(a + b + c, 3); // first steps ran at once

    Utils::StopCoroutine(ha);
    Utils::StopCoroutine("named");
    // One frame moves only the routine that still runs, so c goes from 1 to 2 while a and b stay
    // at 1.
    Step(0.1);
    EXPECT_FALSE(ha.IsRunning());
    EXPECT_FALSE(hb.IsRunning());
    EXPECT_TRUE(hc.IsRunning());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);

    Utils::StopAllCoroutine();
    // Stopping takes effect at once, with no frame in between.
    EXPECT_FALSE(hc.IsRunning());
    EXPECT_EQ(host.RoutineCount(), 0u);
}

TEST_F(UtilsRoutinesTest, UnityBehaviourIsASeparateSlot) {
    EXPECT_FALSE(Utils::UnityBehaviour());
    Host& other = engine::GameObject::Create("other").AddComponent<Host>();
    // With an argument the function fills the slot; without one it reads it.
    Utils::UnityBehaviour(&other);
    EXPECT_EQ(Utils::UnityBehaviour().Get(), &other);
    EXPECT_EQ(Utils::MainBehaviour.Get(), &host);
}

TEST_F(UtilsRoutinesTest, SecondDelayedCallReplacesTheFirst) {
    std::vector<std::pair<std::string, double>> calls;
    Utils::DelayToCall(1.0f, [&] { calls.emplace_back("first", Now()); });
    EXPECT_EQ(Utils::delayCor.Name(), "DelayCall");
    RunFor(0.5);
    Utils::DelayToCall(1.0f, [&] { calls.emplace_back("second", Now()); });
    // Brings the time to 1.4. The first call was due at 1.0 and the second at 0.5 + 1.0 = 1.5, so
    // an empty list shows that the first was cancelled.
    RunFor(0.9);
    EXPECT_TRUE(calls.empty());
    RunFor(0.2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "second");
    // A call can run only on a frame, so it may come up to one 0.1 second frame late. The 1e-9
    // absorbs the rounding of the summed steps.
    EXPECT_NEAR(calls[0].second, 1.5, 0.1 + 1e-9);
    RunFor(2.0);
    EXPECT_EQ(calls.size(), 1u);
    // The finished routine's handle stays until the next call.
    EXPECT_FALSE(Utils::delayCor.IsRunning());
    EXPECT_EQ(Utils::delayCor.Name(), "DelayCall");
}

TEST_F(UtilsRoutinesTest, ZeroDelayCallsOnALaterFrameAndAnEmptyActionIsSkipped) {
    int calls = 0;
    Utils::DelayToCall(0.0f, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    // No time passes in this frame: a zero delay waits for a frame, not for the clock.
    Step(0.0);
    EXPECT_EQ(calls, 1);

    // An empty action still gets a routine that waits its time; only the call at the end is left
    // out.
    Utils::DelayToCall(0.5f, nullptr);
    EXPECT_TRUE(Utils::delayCor.IsRunning());
    RunFor(1.0);
    EXPECT_FALSE(Utils::delayCor.IsRunning());
}

TEST_F(UtilsRoutinesTest, StopAllWhileADelayedCallWaitsCancelsItAndTheNextCallWorks) {
    int first = 0, second = 0;
    Utils::DelayToCall(1.0f, [&] { ++first; });
    RunFor(0.3);
    // This stops the waiting routine without going through DelayToCall, so the next delayed call
    // starts while delayCor still refers to a stopped routine.
    Utils::StopAllCoroutine();
    RunFor(2.0);
    EXPECT_EQ(first, 0);
    Utils::DelayToCall(1.0f, [&] { ++second; });
    RunFor(1.1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
}

TEST_F(UtilsRoutinesTest, DelayedCallScheduledFromItsOwnCallbackSurvives) {
    std::vector<double> times;
    // The inner call replaces delayCor while the outer routine is still inside its callback. The
    // new wait has to outlive the end of the routine that started it.
    Utils::DelayToCall(1.0f, [&] {
        times.push_back(Now());
        Utils::DelayToCall(0.5f, [&] { times.push_back(Now()); });
    });
    RunFor(3.0);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 1.0, 0.1 + 1e-9);
    EXPECT_NEAR(times[1], 1.5, 0.1 + 1e-9);
}

TEST_F(UtilsRoutinesTest, AThrowingDelayedCallbackEndsWithItsErrorLogged) {
    engine::ScopedLogCapture capture;
    Utils::DelayToCall(0.1f, [] { throw std::runtime_error("callback broke"); });
    // The exception is raised inside one of these frames. RunFor returning normally shows that it
    // does not leave RunFrame.
    RunFor(0.5);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "callback broke"));
    EXPECT_FALSE(Utils::delayCor.IsRunning());
}

} // namespace
