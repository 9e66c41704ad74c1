/*
 * Drives one Rotate component with a hand-advanced clock and compares its angles and the object's
 * rotation after every frame, so no real time enters the results.
 */
#include "ui/Rotate.h"

#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace engine;

namespace {

// Same orientation: the quaternions agree up to sign.
::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b) {
    // A unit quaternion and its negation describe the same orientation, so the dot product counts
    // by magnitude: 1 and -1 both mean equal.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (std::fabs(std::fabs(dot) - 1.0f) < 1e-5f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rotations differ (dot " << dot << ")";
}

} // namespace

TEST(RotateTest, TurnsTwoDegreesPerFrameAtFiftyFramesASecondAndOverwritesOtherRotations) {
    auto clock = std::make_shared<ManualClock>();
    Engine engine(clock);
    GameObject& o = GameObject::Create("Coin");
    o.GetTransform().SetRotation(Quaternion::Euler({10, 0, 0}));
    Rotate& rotate = o.AddComponent<Rotate>();
    engine.RunFrame(); // first frame: the angles are taken, no time has passed
    EXPECT_NEAR(rotate.Angle().x, 10.0f, 1e-4f);
    EXPECT_NEAR(rotate.Angle().y, 0.0f, 1e-4f);
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        clock->Advance(0.02);
        engine.RunFrame();
        EXPECT_NEAR(rotate.Angle().y, 2.0f * static_cast<float>(frame), 1e-4f);
        EXPECT_TRUE(
            SameRotation(o.GetTransform().Rotation(), Quaternion::Euler({10, 2.0f * static_cast<float>(frame), 0})));
    }
    // Ten steps have brought y to 20 degrees. One more step of 0.02 s makes it 22, while x keeps
    // the 10 taken on the first frame, so nothing of these 45 degrees about z may remain.
    o.GetTransform().SetRotation(Quaternion::Euler({0, 0, 45}));
    clock->Advance(0.02);
    engine.RunFrame();
    EXPECT_TRUE(SameRotation(o.GetTransform().Rotation(), Quaternion::Euler({10, 22, 0})))
        << "the rotation given by another is overwritten";
}
