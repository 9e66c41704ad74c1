/*
 * Poses the fixture skeleton and checks the world transforms and slot colours that result. The
 * calls follow a fixed order: Update moves the animation time, Apply writes the pose into the
 * skeleton, and UpdateWorldTransform then derives the world values. Skeleton and AnimationState
 * are built from the same shared data. A last test builds data by hand to check that the Skeleton
 * constructor itself enforces the bone order.
 */
#include "engine/skeleton/Skeleton.h"

#include "engine/skeleton/AnimationState.h"

#include "SkeletonFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

constexpr float TOL = 1e-4f;

struct Pose {
    const char* animation;
    double time;
    float handX, handY, armRotation;
};

TEST(SkeletonTest, SetupPoseWorldTransformsFollowTheHierarchy) {
    // No update call follows, so the constructor must already leave the world transforms computed.
    Skeleton skeleton(skeletontest::ArmSkeleton());
    const Bone& root = *skeleton.FindBone("root");
    const Bone& arm = *skeleton.FindBone("arm");
    const Bone& hand = *skeleton.FindBone("hand");
    EXPECT_NEAR(root.worldX, 10, TOL);
    EXPECT_NEAR(root.worldY, 0, TOL);
    EXPECT_NEAR(arm.worldX, 10, TOL);
    EXPECT_NEAR(arm.worldY, 5, TOL);
    EXPECT_NEAR(arm.WorldRotation(), 90, TOL);
    // The arm starts at (10, 5), points straight up and is 2 long, so its tip is (10, 7), which is
    // also where the hand sits.
    EXPECT_NEAR(arm.TipX(), 10, TOL);
    EXPECT_NEAR(arm.TipY(), 7, TOL);
    EXPECT_NEAR(hand.worldX, 10, TOL);
    EXPECT_NEAR(hand.worldY, 7, TOL);
    ASSERT_NE(skeleton.Slots()[0].attachment, nullptr);
    EXPECT_EQ(skeleton.Slots()[0].attachment->sprite, "torso_png");
    EXPECT_EQ(skeleton.Slots()[1].attachment, nullptr);
}

TEST(SkeletonTest, BoneWorldTransformsAtGivenTimesMatchEachCurveType) {
    const float r2 = std::sqrt(2.0f);
    // The arm is 2 long. Halfway through "turn" it stands at 90 + 45 = 135 degrees, so the hand
    // lies root 2 left of and above (10, 5). In "grow" at 0.25 the scale is 1 + 2 * 0.15625 =
    // 1.3125, which puts the hand at 5 + 2.625 = 7.625.
    const Pose poses[] = {
        // linear rotation of the arm by 90 degrees over 1 s
        {"turn", 0.5, 10 - r2, 5 + r2, 135},
        {"turn", 1.0, 8, 5, 180},
        // stepped translation of the root: holds until the next key
        {"jump", 0.5, 10, 7, 90},
        {"jump", 0.99, 10, 7, 90},
        {"jump", 1.0, 110, 7, 90},
        // Bezier (1/3, 0, 2/3, 1) scale of the arm from 1 to 3: y(0.25) = 0.15625, y(0.5) = 0.5
        {"grow", 0.25, 10, 5 + 2 * 1.3125f, 90},
        {"grow", 0.5, 10, 9, 90},
        {"grow", 2.0, 10, 11, 90}, // a one-shot holds its last pose
    };
    auto data = skeletontest::ArmSkeleton();
    for (const Pose& p : poses) {
        SCOPED_TRACE(testing::Message() << p.animation << " at " << p.time);
        // A new skeleton and state for each pose, so the time counts from zero and nothing carries
        // over from the previous case.
        Skeleton skeleton(data);
        AnimationState state(data);
        ASSERT_TRUE(state.SetAnimation(0, p.animation, false));
        state.Update(p.time);
        state.Apply(skeleton);
        skeleton.UpdateWorldTransform();
        const Bone& hand = *skeleton.FindBone("hand");
        EXPECT_NEAR(hand.worldX, p.handX, TOL);
        EXPECT_NEAR(hand.worldY, p.handY, TOL);
        // The same angle may come back negative; adding 360 turns -180 into the expected 180.
        EXPECT_NEAR(skeleton.FindBone("arm")->WorldRotation() < 0 ? skeleton.FindBone("arm")->WorldRotation() + 360
                                                                  : skeleton.FindBone("arm")->WorldRotation(),
                    p.armRotation, 1e-3);
    }
}

TEST(SkeletonTest, ColourTimelinesSetTheSlotAndSetupPoseRestoresIt) {
    auto data = skeletontest::ArmSkeleton();
    Skeleton skeleton(data);
    AnimationState state(data);
    state.SetAnimation(0, "fade", false);
    state.Update(0.5);
    state.Apply(skeleton);
    const SlotColor c = skeleton.FindSlot("glove")->color;
    EXPECT_NEAR(c.r, 0.5, TOL);
    EXPECT_NEAR(c.g, 0.75, TOL);
    EXPECT_NEAR(c.b, 1, TOL);
    EXPECT_NEAR(c.a, 0.75, TOL);
    skeleton.SetToSetupPose();
    EXPECT_EQ(skeleton.FindSlot("glove")->color, (SlotColor{1, 1, 1, 1}));
}

TEST(SkeletonTest, HandBuiltDataWithAParentAfterItsChildIsRefused) {
    auto data = std::make_shared<SkeletonData>();
    // Two default bones; a parent's index must be lower than its child's, and bone 0 breaks that
    // first with 1 and then with 0.
    data->bones.resize(2);
    data->bones[0].parent = 1;
    EXPECT_THROW(Skeleton{data}, std::invalid_argument);
    data->bones[0].parent = 0; // itself
    EXPECT_THROW(Skeleton{data}, std::invalid_argument);
}

} // namespace
} // namespace engine
