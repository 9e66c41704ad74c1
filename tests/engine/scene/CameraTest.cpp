/*
 * Checks how cameras map points between world and screen, in perspective and orthographic mode,
 * and how the main camera is chosen. The fixture runs an engine on a manual clock and fixes the
 * screen at 1080 x 1920, so expected pixels can be written as plain numbers. Each camera sits on a
 * new object of its own, whose transform gives it position and rotation.
 */
#include "engine/scene/Camera.h"

#include "engine/device/Screen.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

class CameraTest : public ::testing::Test {
protected:
    CameraTest() : engine(std::make_shared<ManualClock>()) { Screen::SetResolution(1080, 1920); }
    Camera& MakeCamera(const char* name, Vector3 position) {
        GameObject& o = GameObject::Create(name);
        o.GetTransform().SetLocalPosition(position);
        return o.AddComponent<Camera>();
    }
    Engine engine;
};

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST_F(CameraTest, PerspectiveRoundTripsAndTheScreenCentreLooksAlongTheAxis) {
    Camera& cam = MakeCamera("Main Camera", {0, 0, -10});
    Vector3 screen = cam.WorldToScreenPoint({1, 2, 5});
    // The z of a screen point is the depth along the view axis, here 5 - (-10) = 15. The way back
    // needs it to pick one point on the ray through the pixel.
    EXPECT_NEAR(screen.z, 15, 1e-4f);
    ExpectNear(cam.ScreenToWorldPoint(screen), {1, 2, 5}, 1e-4f);
    ExpectNear(cam.WorldToScreenPoint({0, 0, 0}), {540, 960, 10});
    // 60 degrees: at distance 10 half the view is 10 tan 30 high.
    const float half = 10 * std::tan(3.14159265f / 6);
    ExpectNear(cam.ScreenToWorldPoint({540, 1920, 10}), {0, half, 0});
    // The half width is the half height times the aspect ratio: about 5.77 * 0.5625 = 3.25.
    ExpectNear(cam.ScreenToWorldPoint({1080, 960, 10}), {half * 1080 / 1920, 0, 0});
}

TEST_F(CameraTest, OrthographicAndRotatedCamerasRoundTrip) {
    struct Case {
        const char* name;
        bool ortho;
        Vector3 position, euler, point;
    };
    const Case cases[] = {
        {"orthographic", true, {3, 4, -10}, {0, 0, 0}, {-2, 7, 1}},
        {"orthographic turned", true, {0, 0, -10}, {0, 30, 0}, {1, 1, 1}},
        {"perspective turned", false, {1, 1, -20}, {10, -20, 5}, {2, -3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera& cam = MakeCamera(c.name, c.position);
        cam.GetTransform().SetLocalEulerAngles(c.euler);
        cam.SetOrthographic(c.ortho);
        Vector3 screen = cam.WorldToScreenPoint(c.point);
        ExpectNear(cam.ScreenToWorldPoint(screen), c.point, 1e-3f);
    }
    Camera& ortho = MakeCamera("flat", {0, 0, -10});
    ortho.SetOrthographic(true);
    ExpectNear(ortho.ScreenToWorldPoint({540, 1920, 10}), {0, 5, 0}); // size 5 is half the height
}

TEST_F(CameraTest, MainIsTheMarkedCameraElseTheFirstActiveOne) {
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera& first = MakeCamera("a", {});
    Camera& second = MakeCamera("b", {});
    EXPECT_EQ(Camera::Main(), &first);
    second.SetMainCamera(true);
    EXPECT_EQ(Camera::Main(), &second);
    // The mark alone is not enough: once its object is inactive, the unmarked first camera is
    // chosen again.
    second.GetGameObject().SetActive(false);
    EXPECT_EQ(Camera::Main(), &first);
}
