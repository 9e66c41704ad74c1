#include "Core/utils/Utils.h"

#include "engine/device/Screen.h"
#include "engine/input/Input.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class UtilsPositionsTest : public ::testing::Test {
protected:
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
    void SetUp() override { engine::Screen::SetResolution(1080, 1920); }
};

void ExpectNear(const engine::Vector3& a, const engine::Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(UtilsPositionsTest, TouchPositionIsThePointUnderThePointerInTheObjectsPlaneAndATouchWins) {
    auto& camObject = engine::GameObject::Create("camera");
    // The camera sits at z = -10 and the object at z = 5, so the plane to hit is 15 units away.
    camObject.GetTransform().SetLocalPosition({0, 0, -10});
    auto& camera = camObject.AddComponent<engine::Camera>();
    // Under perspective the world point depends on the depth used, so a wrong depth shows up in x
    // and y. An orthographic camera would hide that.
    camera.SetOrthographic(false);
    auto& obj = engine::GameObject::Create("obj");
    obj.GetTransform().SetLocalPosition({1, 2, 5});
    // The screen points come from the camera's own projection, so the helper has to undo it to get
    // back to the world points.
    const engine::Vector3 over = camera.WorldToScreenPoint({1, 2, 5});
    const engine::Vector3 elsewhere = camera.WorldToScreenPoint({-3, 0, 5});

    // Only x and y are handed over; the depth has to come from the object.
    engine::Input::SetMousePosition({over.x, over.y});
    engine.RunFrame();
    ExpectNear(Utils::getTouchPositionForGameObject(&camera, &obj), {1, 2, 5});

    // A touch wins over the mouse.
    engine::Input::SetMousePosition({over.x, over.y});
    // The mouse stays over the object, so a result of (-3, 0, 5) can come from the touch alone.
    engine::Input::SetTouches({{0, {elsewhere.x, elsewhere.y}, {0, 0}, engine::TouchPhase::Began}});
    engine.RunFrame();
    ExpectNear(Utils::getTouchPositionForGameObject(&camera, &obj), {-3, 0, 5});

    EXPECT_THROW(Utils::getTouchPositionForGameObject(nullptr, &obj), engine::MissingReferenceError);
    EXPECT_THROW(Utils::getTouchPositionForGameObject(&camera, nullptr), engine::MissingReferenceError);
}

TEST_F(UtilsPositionsTest, ConvertLocalPosPutsTheDestinationOnTheSourceAcrossTwoParents) {
    auto& a = engine::GameObject::Create("a");
    a.GetTransform().SetLocalPosition({10, 0, 0});
    a.GetTransform().SetLocalEulerAngles({0, 0, 90});
    a.GetTransform().SetLocalScale({2, 2, 2});
    auto& b = engine::GameObject::Create("b");
    b.GetTransform().SetLocalPosition({-3, 4, 1});
    // b is scaled and moved but not turned, so going into its space is a subtraction and a
    // division by 0.5.
    b.GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
    auto& src = engine::GameObject::Create("src", &a);
    src.GetTransform().SetLocalPosition({1, 2, 0});
    auto& des = engine::GameObject::Create("des", &b);

    // src in world: a's rotation turns (2, 4, 0) to (-4, 2, 0), then + (10, 0, 0).
    const engine::Vector3 local = Utils::getConvertLocalPos(&src, &des);
    // With the source at (6, 2, 0) in world space, the expected local position is (18, -4, -2).
    EXPECT_NEAR(local.x, (6 - -3) / 0.5f, 1e-4);
    EXPECT_NEAR(local.y, (2 - 4) / 0.5f, 1e-4);
    EXPECT_NEAR(local.z, (0 - 1) / 0.5f, 1e-4);
    // The helper returns a position and the test applies it. Going back, -3 + 18 * 0.5 = 6 and 4 -
    // 4 * 0.5 = 2, which is where the source stands.
    des.GetTransform().SetLocalPosition(local);
    EXPECT_NEAR(des.GetTransform().Position().x, src.GetTransform().Position().x, 1e-4);
    EXPECT_NEAR(des.GetTransform().Position().y, src.GetTransform().Position().y, 1e-4);
}

TEST_F(UtilsPositionsTest, ConvertLocalPosOfARootOrAbsentObjectRaisesAMissingObjectError) {
    auto& parent = engine::GameObject::Create("parent");
    auto& child = engine::GameObject::Create("child", &parent);
    auto& root = engine::GameObject::Create("root");
    // The conversion runs between two parents' spaces, so a root on either side is refused just
    // like a null object.
    EXPECT_THROW(Utils::getConvertLocalPos(&root, &child), engine::MissingReferenceError);
    EXPECT_THROW(Utils::getConvertLocalPos(&child, &root), engine::MissingReferenceError);
    EXPECT_THROW(Utils::getConvertLocalPos(nullptr, &child), engine::MissingReferenceError);
}

} // namespace
