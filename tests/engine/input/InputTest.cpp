#include "engine/input/Input.h"

#include "engine/core/Engine.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
class InputTest : public ::testing::Test {
protected:
    InputTest() : engine(std::make_shared<ManualClock>()) { Input::Reset(); }
    ~InputTest() override { Input::Reset(); }
    Engine engine;
};
} // namespace

TEST_F(InputTest, EdgesAndTextLastForTheFrameAfterTheyAreInjected) {
    Input::SetMousePosition({10, 20});
    Input::SetMouseButton(0, true);
    Input::AddText("ab");
    Input::AddText("c");
    EXPECT_FALSE(Input::GetMouseButtonDown(0)) << "not before the next frame";
    engine.RunFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(1));
    EXPECT_EQ(Input::InputString(), "abc");
    EXPECT_EQ(Input::MousePosition(), Vector3(10, 20, 0));
    engine.RunFrame();
    EXPECT_FALSE(Input::GetMouseButtonDown(0)) << "went down one frame ago";
    EXPECT_TRUE(Input::GetMouseButton(0)) << "still held";
    EXPECT_EQ(Input::InputString(), "");
    Input::SetMouseButton(0, false);
    EXPECT_TRUE(Input::GetMouseButton(0)) << "the release belongs to the next frame";
    engine.RunFrame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButton(7)) << "buttons that do not exist are never held";
}

TEST_F(InputTest, TouchesAreKeptUntilReplacedAndBounded) {
    EXPECT_EQ(Input::TouchCount(), 0);
    Input::SetTouches({{1, {5, 6}, {0, 0}, TouchPhase::Began}});
    EXPECT_EQ(Input::TouchCount(), 0);
    engine.RunFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(5, 6));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_THROW(Input::GetTouch(1), std::out_of_range);
    Input::SetTouches(std::vector<Touch>(50));
    engine.RunFrame();
    EXPECT_EQ(Input::TouchCount(), static_cast<int>(Input::MAX_TOUCHES));
}

TEST_F(InputTest, TextOfOneFrameIsCutAtItsCapOnACharacterBoundary) {
    Input::AddText(std::string(Input::MAX_TEXT_PER_FRAME - 1, 'a'));
    Input::AddText("\xE4\xB8\xAD"); // three bytes where one is left
    engine.RunFrame();
    EXPECT_EQ(Input::InputString().size(), Input::MAX_TEXT_PER_FRAME - 1);
}
