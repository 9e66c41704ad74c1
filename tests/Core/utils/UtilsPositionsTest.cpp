#include "Core/utils/Utils.h"

#include "engine/core/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class UtilsPositionsTest : public ::testing::Test {
protected:
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
};

TEST_F(UtilsPositionsTest, ConvertLocalPosPutsTheDestinationOnTheSourceAcrossTwoParents) {
    auto& a = engine::GameObject::Create("a");
    a.GetTransform().SetLocalPosition({10, 0, 0});
    a.GetTransform().SetLocalEulerAngles({0, 0, 90});
    a.GetTransform().SetLocalScale({2, 2, 2});
    auto& b = engine::GameObject::Create("b");
    b.GetTransform().SetLocalPosition({-3, 4, 1});
    b.GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
    auto& src = engine::GameObject::Create("src", &a);
    src.GetTransform().SetLocalPosition({1, 2, 0});
    auto& des = engine::GameObject::Create("des", &b);

    // src in world: a's rotation turns (2, 4, 0) to (-4, 2, 0), then + (10, 0, 0).
    const engine::Vector3 local = Utils::getConvertLocalPos(&src, &des);
    EXPECT_NEAR(local.x, (6 - -3) / 0.5f, 1e-4);
    EXPECT_NEAR(local.y, (2 - 4) / 0.5f, 1e-4);
    EXPECT_NEAR(local.z, (0 - 1) / 0.5f, 1e-4);
    des.GetTransform().SetLocalPosition(local);
    EXPECT_NEAR(des.GetTransform().Position().x, src.GetTransform().Position().x, 1e-4);
    EXPECT_NEAR(des.GetTransform().Position().y, src.GetTransform().Position().y, 1e-4);
}

TEST_F(UtilsPositionsTest, ConvertLocalPosOfARootOrAbsentObjectRaisesAMissingObjectError) {
    auto& parent = engine::GameObject::Create("parent");
    auto& child = engine::GameObject::Create("child", &parent);
    auto& root = engine::GameObject::Create("root");
    EXPECT_THROW(Utils::getConvertLocalPos(&root, &child), engine::MissingReferenceError);
    EXPECT_THROW(Utils::getConvertLocalPos(&child, &root), engine::MissingReferenceError);
    EXPECT_THROW(Utils::getConvertLocalPos(nullptr, &child), engine::MissingReferenceError);
}

} // namespace
