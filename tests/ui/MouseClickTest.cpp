/*
 * Drives MouseClick through simulated mouse input and a manual clock, and looks at the scene roots
 * it spawns. The fixture sets up the screen, the main camera and the component; each test then
 * sets the input and runs frames, since input takes effect only when a frame runs. The cases cover
 * where a spawn appears and how it plays, a second press that replaces the first spawn, and a
 * press without a camera.
 */
#include "ui/MouseClick.h"

#include "engine/core/LogSinks.h"
#include "engine/device/Screen.h"
#include "engine/input/Input.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/SkeletonFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace engine;

namespace {

// A 1080 x 1920 screen seen by an orthographic camera at (0, 0, -10) that is 1920 world units
// high, so a screen point is the world point (x - 540, y - 960).
class MouseClickTest : public ::testing::Test {
protected:
    MouseClickTest() : clock(std::make_shared<ManualClock>()), engine(clock) {
        Screen::SetResolution(1080, 1920);
        GameObject& cam = GameObject::Create("Main Camera");
        cam.GetTransform().SetPosition({0, 0, -10});
        Camera& camera = cam.AddComponent<Camera>();
        camera.SetOrthographic(true);
        // The size is half the visible height, so 960 shows 1920 world units, one for each pixel.
        camera.SetOrthographicSize(960);
        camera.SetMainCamera(true);
        click = &GameObject::Create("Clicks").AddComponent<MouseClick>();
        click->skeletonDataAsset = skeletontest::ArmSkeleton();
        click->animationName = "jump";
    }

    // The clock moves first, so the frame that follows sees 0.02 seconds gone by.
    void Frame() {
        clock->Advance(0.02);
        engine.RunFrame();
    }
    // Takes two frames, one with the button down and one with it up, so that a later call is a new
    // press and not a held button.
    void Press(Vector2 screen) {
        Input::SetMousePosition(screen);
        Input::SetMouseButton(0, true);
        Frame();
        Input::SetMouseButton(0, false);
        Frame();
    }
    std::vector<GameObject*> Spawns() const {
        std::vector<GameObject*> out;
        // A destroyed object can stay among the roots for a while, so those already scheduled are
        // left out.
        for (auto& root : engine.Roots())
            if (root->Name() == "SpineObject" && !root->IsDestroyScheduled()) out.push_back(root.get());
        return out;
    }

    // Declared before engine because the engine is constructed from it.
    std::shared_ptr<ManualClock> clock;
    Engine engine;
    MouseClick* click = nullptr;
};

} // namespace

TEST_F(MouseClickTest, APressSpawnsTheAnimationAtThePointerAboveNormalContent) {
    engine.RunFrame();
    Press({640, 1060});
    const auto spawns = Spawns();
    ASSERT_EQ(spawns.size(), 1u);
    const Vector3 p = spawns[0]->GetTransform().Position();
    // (640 - 540, 1060 - 960) gives (100, 100).
    EXPECT_NEAR(p.x, 100, 1e-3);
    EXPECT_NEAR(p.y, 100, 1e-3);
    EXPECT_EQ(p.z, 0.0f);
    SkeletonAnimation* animation = spawns[0]->GetComponent<SkeletonAnimation>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(click->CurrentSpawn(), animation);
    EXPECT_EQ(animation->SortingOrder(), 150);
    auto track = animation->GetAnimationState().GetCurrent(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->animation->name, "jump");
    EXPECT_FALSE(track->loop);

    // The spawn stays after its one-second animation has ended.
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_EQ(Spawns().size(), 1u);
}

TEST_F(MouseClickTest, TwoQuickPressesLeaveOneSpawnAtTheSecondPositionPlayingFromItsStart) {
    engine.RunFrame();
    Input::SetMousePosition({540, 960});
    Input::SetMouseButton(0, true);
    Frame();
    Input::SetMouseButton(0, false);
    // The pointer moves while the button is up, so only the second press can account for the new
    // position, (740 - 540, 760 - 960) = (200, -200).
    Input::SetMousePosition({740, 760});
    Frame();
    Input::SetMouseButton(0, true);
    Frame(); // the second press, two frames after the first
    const auto spawns = Spawns();
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_NEAR(spawns[0]->GetTransform().Position().x, 200, 1e-3);
    EXPECT_NEAR(spawns[0]->GetTransform().Position().y, -200, 1e-3);
    auto track = spawns[0]->GetComponent<SkeletonAnimation>()->GetAnimationState().GetCurrent(0);
    ASSERT_NE(track, nullptr);
    // At most one frame of 0.02 seconds may have played; the small addend allows for rounding.
    EXPECT_LE(track->trackTime, 0.02 + 1e-9) << "playing from its start";
    Frame();
    size_t total = 0;
    // Counts the roots directly, including those scheduled for destruction, to show that the first
    // spawn has really left the scene.
    for (auto& root : engine.Roots()) total += root->Name() == "SpineObject";
    EXPECT_EQ(total, 1u) << "the first spawn is gone";
}

TEST_F(MouseClickTest, WithoutAMainCameraThePressFailsWithAnError) {
    engine.RunFrame();
    // The constructor creates the camera before the other object, so it is the first root. The
    // frame after this completes its removal before the press.
    GameObject::Destroy(engine.Roots().front().get());
    engine.RunFrame();
    ScopedLogCapture logs;
    Press({540, 960});
    EXPECT_TRUE((*logs).Contains(LogLevel::Error, "MouseClick: there is no main camera"));
    EXPECT_TRUE(Spawns().empty());
}
