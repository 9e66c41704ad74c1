/*
 * Tests the component that plays a skeleton on a game object: when its animation state exists, how
 * game time reaches it, what a clone takes over, and what happens if a handler rebuilds the state
 * during an update. The skeleton data has to be assigned before Initialize builds the state. Time
 * passes only through the fixture's Frame, which moves the manual clock and then runs one engine
 * frame.
 */
#include "engine/skeleton/SkeletonAnimation.h"

#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include "SkeletonFixture.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

class SkeletonAnimationTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The members depend on each other from top to bottom: clock, engine, object, component.
    // Reordering them would use one before it is constructed.
    Engine engine{clock};
    GameObject& object = GameObject::Create("spine");
    SkeletonAnimation& anim = object.AddComponent<SkeletonAnimation>();

    void Frame(double dt) {
        clock->Advance(dt);
        engine.RunFrame();
    }
};

TEST_F(SkeletonAnimationTest, InitializeKeepsOrReplacesTheStateAsAsked) {
    EXPECT_FALSE(anim.IsValid());
    EXPECT_THROW(anim.Initialize(false), MissingReferenceError);
    EXPECT_THROW(anim.GetAnimationState(), MissingReferenceError);
    anim.skeletonDataAsset = skeletontest::ArmSkeleton();
    // With false, a state is built only if there is none; the second such call below keeps the
    // same state and its track.
    anim.Initialize(false);
    AnimationState* first = &anim.GetAnimationState();
    anim.GetAnimationState().SetAnimation(0, "turn", true);
    anim.Initialize(false);
    EXPECT_EQ(&anim.GetAnimationState(), first);
    EXPECT_NE(anim.GetAnimationState().GetCurrent(0), nullptr);
    anim.Initialize(true);
    // The rebuilt state is recognised by its empty track and not by its address, since a new
    // allocation may reuse the old one.
    EXPECT_EQ(anim.GetAnimationState().GetCurrent(0), nullptr);
}

TEST_F(SkeletonAnimationTest, AdvancesByScaledGameTimeEachFrame) {
    anim.skeletonDataAsset = skeletontest::ArmSkeleton();
    anim.Initialize(true);
    anim.GetAnimationState().SetAnimation(0, "turn", false);
    engine.SetTimeScale(0.5f);
    Frame(1.0); // half a second of game time: the arm at 45 degrees
    EXPECT_NEAR(anim.GetAnimationState().GetCurrent(0)->trackTime, 0.5, 1e-9);
    EXPECT_NEAR(anim.GetSkeleton().FindBone("arm")->WorldRotation(), 135, 1e-3);
}

TEST_F(SkeletonAnimationTest, ACopyFromATemplateSharesTheDataAndSortingButBuildsItsOwnState) {
    anim.skeletonDataAsset = skeletontest::ArmSkeleton();
    anim.SetSortingOrder(150);
    anim.Initialize(true);
    anim.GetAnimationState().SetAnimation(0, "turn", true);
    // The clone is taken while the original is playing, to show that the running state is not
    // carried over.
    GameObject& copy = object.Clone();
    auto* other = copy.GetComponent<SkeletonAnimation>();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SortingOrder(), 150);
    EXPECT_EQ(other->skeletonDataAsset, anim.skeletonDataAsset);
    EXPECT_FALSE(other->IsValid());
    Frame(0.1); // initialised on its first frame
    EXPECT_TRUE(other->IsValid());
    EXPECT_EQ(other->GetAnimationState().GetCurrent(0), nullptr);
}

TEST_F(SkeletonAnimationTest, AHandlerRebuildingTheStateMidUpdateIsSafe) {
    anim.skeletonDataAsset = skeletontest::ArmSkeleton();
    anim.Initialize(true);
    anim.GetAnimationState().SetAnimation(0, "turn", false);
    int calls = 0;
    // This handler replaces the very state that is calling it. The old state must last until its
    // report is done, so the second handler still runs and calls reaches 2. The new state starts
    // without handlers.
    anim.GetAnimationState().AddCompleteHandler([&](TrackEntry&) {
        ++calls;
        anim.Initialize(true);
    });
    anim.GetAnimationState().AddCompleteHandler([&](TrackEntry&) { ++calls; });
    Frame(1.0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(anim.GetAnimationState().CompleteHandlerCount(), 0u);
}

} // namespace
} // namespace engine
