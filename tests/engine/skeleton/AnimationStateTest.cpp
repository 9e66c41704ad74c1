/*
 * Tests playback of skeleton animations: track replacement, completion reports, event keys and
 * handler changes. One fixture updates an AnimationState directly with chosen time steps; the
 * other plays it through SkeletonAnimation in engine frames at 30 and 60 per second. In both,
 * handlers record what is reported, and the tests compare that record with the expected order,
 * count or frame number.
 */
#include "engine/skeleton/AnimationState.h"

#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/SkeletonAnimation.h"

#include "SkeletonFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

class AnimationStateTest : public ::testing::Test {
protected:
    std::shared_ptr<const SkeletonData> data = skeletontest::ArmSkeleton();
    // Must stay below data, because members are initialised in the order they are declared and the
    // state is built from it.
    AnimationState state{data};
};

// Frames at a fixed rate through the engine, the way a scene plays a skeleton.
class AnimationFramesTest : public ::testing::TestWithParam<int> {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    // The lambda runs while the fixture is being constructed. It has to come after the engine
    // member, since it creates a game object, and it sets the skeleton data before Initialize,
    // which needs it.
    SkeletonAnimation& anim = [this]() -> SkeletonAnimation& {
        auto& a = GameObject::Create("spine").AddComponent<SkeletonAnimation>();
        a.skeletonDataAsset = skeletontest::ArmSkeleton();
        a.Initialize(true);
        return a;
    }();

    std::vector<int64_t> RunFrames(int count) {
        std::vector<int64_t> completedAt;
        anim.GetAnimationState().AddCompleteHandler(
            [&](TrackEntry&) { completedAt.push_back(engine.Time().frameCount); });
        for (int i = 0; i < count; ++i) {
            // The clock moves before the frame runs, so frame n sees n / fps seconds.
            clock->Advance(1.0 / GetParam());
            engine.RunFrame();
        }
        return completedAt;
    }
};

TEST_P(AnimationFramesTest, OneShotCompletesOnceOnTheFrameItsDurationIsReached) {
    const int fps = GetParam();
    anim.GetAnimationState().SetAnimation(0, "turn", false);
    // The clip lasts one second, so at 30 per second it completes on frame 30. Adding 1/30 thirty
    // times need not give exactly 1 in floating point, yet frame 31 would be wrong. The two
    // further seconds must report nothing more.
    EXPECT_EQ(RunFrames(3 * fps), (std::vector<int64_t>{fps}));
    // It holds its last pose.
    EXPECT_NEAR(anim.GetSkeleton().FindBone("hand")->worldX, 8, 1e-4);
}

TEST_P(AnimationFramesTest, LoopCompletesAtTheEndOfEveryLoop) {
    const int fps = GetParam();
    anim.GetAnimationState().SetAnimation(0, "turn", true);
    // One frame more than three loops, to show that the third completion is not repeated: at 30
    // per second, 91 frames give 30, 60 and 90.
    EXPECT_EQ(RunFrames(3 * fps + 1), (std::vector<int64_t>{fps, 2 * fps, 3 * fps}));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, AnimationFramesTest, ::testing::Values(30, 60));

TEST_F(AnimationStateTest, UnknownAnimationLogsItsNameAndLeavesTheTrackAsItWas) {
    auto playing = state.SetAnimation(0, "turn", true);
    ScopedLogCapture capture;
    EXPECT_EQ(state.SetAnimation(0, "no\nsuch", false), nullptr);
    // The line break in the name appears as \x0A, so a strange name cannot split the log entry.
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "animation not found: \"no\\x0Asuch\""));
    EXPECT_EQ(state.GetCurrent(0), playing);
    EXPECT_EQ(state.SetAnimation(1, std::string(5000, 'x'), false), nullptr);
    EXPECT_EQ(state.GetCurrent(1), nullptr);
    EXPECT_LT(capture->Messages(LogLevel::Error).back().size(), 200u); // the long name is cut
    // Valid tracks run from 0 to MAX_TRACKS - 1. A bad track number throws, while an unknown name
    // is only logged and returns null.
    EXPECT_THROW(state.SetAnimation(AnimationState::MAX_TRACKS, "turn", false), std::out_of_range);
    EXPECT_THROW(state.SetAnimation(-1, "turn", false), std::out_of_range);
}

TEST_F(AnimationStateTest, SettingATrackReplacesItsAnimationFromTheStart) {
    state.SetAnimation(0, "turn", false);
    state.Update(0.6);
    auto next = state.SetAnimation(0, "jump", false);
    EXPECT_EQ(state.GetCurrent(0), next);
    EXPECT_EQ(next->trackTime, 0);
    int completions = 0;
    state.AddCompleteHandler([&](TrackEntry& e) {
        EXPECT_EQ(e.animation->name, "jump");
        ++completions;
    });
    // The replaced clip would now stand at 1.2, past its end at 1.0, but the new one is only at
    // 0.6.
    state.Update(0.6);
    EXPECT_EQ(completions, 0); // the old entry's end never comes
    state.Update(0.4);
    EXPECT_EQ(completions, 1);
}

TEST_F(AnimationStateTest, EventKeysAreReportedOnceEachAsTheirTimeIsPassed) {
    std::vector<std::string> seen;
    state.AddEventHandler([&](TrackEntry&, const EventData& e) { seen.push_back(e.name); });
    state.AddCompleteHandler([&](TrackEntry&) { seen.push_back("complete"); });
    state.SetAnimation(0, "beat", true);
    state.Update(0.25);
    EXPECT_EQ(seen, (std::vector<std::string>{"step"}));
    state.Update(0.25); // reaches 0.5 exactly: the key at 0.5 waits for the time past it
    EXPECT_EQ(seen.size(), 1u);
    state.Update(0.25);
    EXPECT_EQ(seen.back(), "hit");
    state.Update(0.5); // crosses the loop's end at 1.0 into the second loop
    // The last update runs from 0.75 to 1.25. It reports the remaining step of the first loop,
    // then the completion, then the first step of the second loop, so events and completions come
    // in the order of their times.
    EXPECT_EQ(seen, (std::vector<std::string>{"step", "hit", "step", "complete", "step"}));

    const EventData& hit = data->events[static_cast<size_t>(data->FindEvent("hit"))];
    EXPECT_EQ(hit.intValue, 3);
    EXPECT_FLOAT_EQ(hit.floatValue, 0.5f);
    EXPECT_EQ(hit.stringValue, "boom");
}

TEST_F(AnimationStateTest, HandlersDetachedOrAttachedDuringAReportTakeEffectAtOnceOrNextTime) {
    std::vector<std::string> calls;
    // Both ids exist before the handlers because the first lambda captures them by reference. It
    // reads them only when called, after both have been assigned.
    AnimationState::HandlerId second = 0, self = 0;
    self = state.AddCompleteHandler([&](TrackEntry&) {
        calls.push_back("first");
        state.RemoveCompleteHandler(self);   // itself
        state.RemoveCompleteHandler(second); // one not yet called in this report
        state.AddCompleteHandler([&](TrackEntry&) { calls.push_back("added"); });
    });
    second = state.AddCompleteHandler([&](TrackEntry&) { calls.push_back("second"); });
    state.SetAnimation(0, "turn", true);
    state.Update(1.0);
    // The second handler was removed before its turn and is skipped, while the one added during
    // the report waits for the next.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    state.Update(1.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
    EXPECT_FALSE(state.RemoveCompleteHandler(self));
    // The first handler ran once and so added one handler; with itself and the second removed,
    // that one is left.
    EXPECT_EQ(state.CompleteHandlerCount(), 1u);
}

TEST_F(AnimationStateTest, AHandlerMaySetTheNextAnimationAndAFaultyOneIsLogged) {
    ScopedLogCapture capture;
    std::vector<std::string> completed;
    // Registered first, so the handler after it is reached only if the exception is caught for
    // each handler separately.
    state.AddCompleteHandler([&](TrackEntry&) { throw std::runtime_error("handler broke"); });
    state.AddCompleteHandler([&](TrackEntry& e) {
        completed.push_back(e.animation->name);
        if (e.animation->name == "turn") state.SetAnimation(0, "jump", false);
    });
    state.SetAnimation(0, "turn", false);
    state.Update(1.0);
    state.Update(1.0);
    EXPECT_EQ(completed, (std::vector<std::string>{"turn", "jump"}));
    // Two errors for two completions: a handler that throws stays attached and is called again.
    EXPECT_EQ(capture->Count(LogLevel::Error, "handler broke"), 2u);
}

TEST_F(AnimationStateTest, ZeroLengthAndOddDeltasStayBounded) {
    int completions = 0;
    state.AddCompleteHandler([&](TrackEntry&) { ++completions; });
    state.SetAnimation(0, "blink", false);
    // The clip has no length, so it completes on the first update; without looping, the second
    // adds nothing.
    state.Update(0.1);
    state.Update(0.1);
    EXPECT_EQ(completions, 1);
    state.SetAnimation(0, "blink", true);
    state.Update(0.1);
    EXPECT_EQ(completions, 2);

    state.SetAnimation(0, "turn", true);
    state.Update(1e9); // a million loops in one step report one completion
    EXPECT_EQ(completions, 3);
    // Neither a negative nor a NaN step may produce a completion.
    state.Update(-5);
    state.Update(std::nan(""));
    EXPECT_EQ(completions, 3);
}

} // namespace
} // namespace engine
